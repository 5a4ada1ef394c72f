// The white space that formula texts are trimmed of: space and the characters 9 to 13.
// Tabs and line ends inside a formula are not skipped; only spaces are.
#pragma once

#include <string_view>

namespace TeskScript
{

inline bool isTrimmedSpace(char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

inline std::string_view trimmed(std::string_view text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isTrimmedSpace(text[first]))
        ++first;
    while (last > first && isTrimmedSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace TeskScript
