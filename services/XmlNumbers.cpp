/*
 * Writes doubles as locale-free text with std::to_chars and reads them back with std::from_chars.
 * It builds on those to store sparse double arrays as child elements and to render whole documents
 * in one fixed text form. setNumberAttribute feeds writeNumberArrayXml, and parseLeadingNumber
 * feeds readNumberAttribute and so readNumberArrayXml. Twenty significant digits are more than a
 * double needs, so a written array reads back to the same values.
 */
#include "services/XmlNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

std::string formatXmlNumber (double value)
{
    // Longest case: sign, 20 digits, point, "e-308".
    char buffer[64];
    // General format with precision 20 picks fixed or scientific notation, whichever is shorter,
    // and drops trailing zeros, as printf's %.20g does.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 20);
    return std::string (buffer, result.ptr);
}

void setNumberAttribute (juce::XmlElement& element, const juce::Identifier& name, double value)
{
    element.setAttribute (name, juce::String (formatXmlNumber (value)));
}

std::int64_t parseLeadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int) (*p - '0');
        // Saturates: once value * 10 + digit would pass the maximum, value sticks there for every
        // later digit. For example, "9223372036854775807" reads exactly, and one more digit still
        // gives that maximum; a leading '-' gives its negation, never the minimum.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

double parseLeadingNumber (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // "nan" and "inf" are matched case-insensitively on their first three letters only, so
    // "Infinity" and "nan(1)" read too; the sign applies to infinity alone.
    if (end - p >= 3)
    {
        const auto word = juce::String (p, 3).toLowerCase();
        if (word == "nan")
            return std::numeric_limits<double>::quiet_NaN();
        if (word == "inf")
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // from_chars would itself take a '-', so this check keeps "+-5" or "--5" reading as 0 rather
    // than -5.
    if (p == end || *p == '-' || *p == '+')
        return 0.0;
    double value = 0.0;
    const auto result = std::from_chars (p, end, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large, or too small to be told from 0: which one the exponent's sign says.
        const auto* e = std::find_if (p, result.ptr, [] (char c) { return c == 'e' || c == 'E'; });
        // result.ptr marks the end of the matched number even when it is out of range, so the
        // search stays inside it. For example, "1e-400" gives 0 and "1e400" gives infinity.
        const bool tiny = e + 1 < result.ptr && e[1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (result.ec != std::errc())
    {
        return 0.0;
    }
    return negative ? -value : value;
}

double readNumberAttribute (const juce::XmlElement& element, const juce::Identifier& name)
{
    return parseLeadingNumber (element.getStringAttribute (name));
}

void writeNumberArrayXml (juce::XmlElement& parent, int count, const double* values, std::string name, std::vector<int> excluded)
{
    if (values == nullptr)
        return;
    auto* array = parent.createNewChildElement (juce::String (name));
    for (int i = 0; i < count; ++i)
    {
        // Zeros can be left out because readNumberArrayXml zeroes the whole array first, so a
        // missing child reads back as 0.
        if (values[i] == 0.0 || std::find (excluded.begin(), excluded.end(), i) != excluded.end())
            continue;
        setNumberAttribute (*array->createNewChildElement ("data_" + juce::String (i)), "value", values[i]);
    }
}

void readNumberArrayXml (const juce::XmlElement& array, double* values, int count)
{
    if (values == nullptr || count <= 0)
        return;
    std::fill (values, values + count, 0.0);
    for (auto* child : array.getChildIterator())
    {
        // The index is the digits after the last underscore, or the whole tag when it has none.
        // "data_12" gives 12; "data_12a", "data_-1" and any index at or beyond count are skipped.
        const auto name = child->getTagName().toStdString();
        const auto underscore = name.find_last_of ('_');
        const auto digits = underscore == std::string::npos ? name : name.substr (underscore + 1);
        int index = -1;
        const auto parsed = std::from_chars (digits.data(), digits.data() + digits.size(), index);
        if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size() || index < 0 || index >= count)
            continue;
        const double value = readNumberAttribute (*child, "value");
        // NaN, "inf" or an exponent beyond a double's range leaves the entry as it was; when two
        // children share an index, the later one wins.
        if (! std::isfinite (value))
            continue;
        values[index] = value;
    }
}

juce::String createDocumentText (const juce::XmlElement& root)
{
    juce::XmlElement::TextFormat format;
    format.addDefaultHeader = true;
    format.customEncoding = "UTF-8";
    // Sixty characters is the width after which attributes wrap onto further lines.
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    return root.toString (format);
}
