// docs/architecture.md and the sources its tables describe, read as text for the tests that
// hold those tables to the code. Test threads only.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace morvel::test
{
inline std::string readSourceFile (const std::string& relativePath)
{
    std::ifstream file (std::string (MORVEL_SOURCE_DIR) + "/" + relativePath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string architecturePage() { return readSourceFile ("docs/architecture.md"); }

// The lines between "<!-- NAME: begin -->" and "<!-- NAME: end -->", or empty without both.
inline std::string markedSection (const std::string& text, const std::string& name)
{
    const std::string begin = "<!-- " + name + ": begin -->\n", end = "<!-- " + name + ": end -->";
    const auto from = text.find (begin), to = text.find (end);
    if (from == std::string::npos || to == std::string::npos || to < from)
        return {};
    return text.substr (from + begin.size(), to - from - begin.size());
}
} // namespace morvel::test
