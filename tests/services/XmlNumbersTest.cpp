/*
 * Pins down the text of the number helpers used for saved states: formatXmlNumber's twenty
 * significant digits, and parseLeadingInteger and parseLeadingNumber on text that starts with a
 * number. It also covers the data_<index> children that writeNumberArrayXml writes and
 * readNumberArrayXml reads back. The document test fixes every byte createDocumentText gives, line
 * ends and wrapping included.
 */
#include "services/XmlNumbers.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

TEST (XmlNumbers, NumbersAreWrittenWithTwentySignificantDigits)
{
    // Whole values lose their point, so 1.0 gives "1", and 0.092f widened to double shows its
    // binary error. The exponent form appears below 1e-4 and from 1e20, so 1e19, twenty digits
    // long, is still written in full.
    const std::pair<double, const char*> cases[] = {
        { 0.5, "0.5" },
        { 1.0, "1" },
        { (double) 0.092f, "0.092000000178813934326" },
        { 0.75, "0.75" },
        { 0.1, "0.10000000000000000555" },
        { -2.0, "-2" },
        { 1.0e-5, "1.0000000000000000818e-05" },
        { 123456789012345678901234.0, "1.234567890123456858e+23" },
        { 0.0001, "0.00010000000000000000479" },
        { 1.0e19, "10000000000000000000" },
        { 1.0e20, "1e+20" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ (formatXmlNumber (value), text);

    // Leading blanks and a sign are read and reading stops at the first non-digit. Text without
    // leading digits gives 0, and too many digits give the int64 maximum.
    EXPECT_EQ (parseLeadingInteger ("  -12abc"), -12);
    EXPECT_EQ (parseLeadingInteger ("+7"), 7);
    EXPECT_EQ (parseLeadingInteger ("x1"), 0);
    EXPECT_EQ (parseLeadingInteger ("99999999999999999999999"), std::numeric_limits<std::int64_t>::max());
}

TEST (XmlNumbers, WrittenDocumentText)
{
    juce::XmlElement root ("Morvel");
    root.setAttribute ("data_version", "1");
    for (int i = 0; i < 5; ++i)
        root.setAttribute ("splineEnvelopeCycleModes" + juce::String (i), "0");
    root.setAttribute ("comments", "");
    double values[423] {};
    values[1] = 0.5;
    values[7] = (double) 0.092f;
    values[364] = 0.25;
    // Only non-zero entries become children, so of 423 slots just 1 and 7 appear. Index 364 is
    // listed as one never written, so its 0.25 is left out too.
    writeNumberArrayXml (root, 423, values, "params", { 364 });
    const double zeros[4] {};
    // An all-zero array still yields an empty element, while a null array adds none, which is why
    // "missing" is absent below.
    writeNumberArrayXml (root, 4, zeros, "zeros", {});
    writeNumberArrayXml (root, 4, nullptr, "missing", {});

    // A wrapped attribute of the root is preceded by 8 blanks: "Morvel" plus one, then
    // the attribute's own blank.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<Morvel data_version=\"1\" splineEnvelopeCycleModes0=\"0\" splineEnvelopeCycleModes1=\"0\"\r\n"
        "        splineEnvelopeCycleModes2=\"0\" splineEnvelopeCycleModes3=\"0\" splineEnvelopeCycleModes4=\"0\"\r\n"
        "        comments=\"\">\r\n"
        "  <params>\r\n"
        "    <data_1 value=\"0.5\"/>\r\n"
        "    <data_7 value=\"0.092000000178813934326\"/>\r\n"
        "  </params>\r\n"
        "  <zeros/>\r\n"
        "</Morvel>\r\n";
    EXPECT_EQ (createDocumentText (root), expected);
}

TEST (XmlNumbers, ReadingZeroesFirstAndSkipsUnusableChildren)
{
    // Children the reader must drop: indexes outside 0 to 1023, a name with no number after its
    // last underscore, a missing value, an infinite value and an index too large to use.
    const auto array = juce::parseXML (
        "<spline>"
        "<data_1023 value=\"0.25\"/>"
        "<data_1024 value=\"1\"/>"
        "<data_-1 value=\"1\"/>"
        "<data_x value=\"1\"/>"
        "<data_5 value=\"1\"/>"
        "<data_5 value=\"2\"/>"
        "<data_6/>"
        "<data_7 value=\"1e999\"/>"
        "<data_99999999999 value=\"1\"/>"
        "<a_b_3 value=\"-0.5\"/>"
        "<data_8 value=\" 0.125\"/>"
        "</spline>");
    ASSERT_NE (array, nullptr);
    // Every slot starts at 9.0, so the expected zeros show the reader clears the whole array
    // before filling it.
    std::vector<double> values (1024, 9.0);
    readNumberArrayXml (*array, values.data(), 1024);

    std::vector<double> expected (1024, 0.0);
    expected[1023] = 0.25;
    expected[5] = 2.0; // the later child wins
    expected[3] = -0.5; // the number after the last "_"
    expected[8] = 0.125;
    EXPECT_EQ (values, expected);

    // Round trip of a shape-sized table.
    juce::XmlElement parent ("Spline");
    writeNumberArrayXml (parent, 1024, expected.data(), "spline", {});
    std::vector<double> back (1024, 1.0);
    readNumberArrayXml (*parent.getChildByName ("spline"), back.data(), 1024);
    EXPECT_EQ (back, expected);
}

TEST (XmlNumbers, LeadingNumbersReadAsJuceReadsThemWithoutItsOverflow)
{
    // Reading stops at the first character that cannot continue a number, so "1,5" gives 1 and
    // "0x10" gives 0. Overflow gives a signed infinity and underflow gives 0, even with exponents
    // too long for any integer.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { const char* text; double expected; };
    const Case cases[] = {
        { "0.5", 0.5 }, { " +2.5e1 Hz", 25.0 }, { "-.25", -0.25 }, { "7.", 7.0 }, { "1,5", 1.0 },
        { "0.092000000178813934326", 0.092000000178813934326 }, { "1e400", inf }, { "-1e400", -inf },
        { "1e-400", 0.0 }, { "1e99999999999999999999999999999", inf }, { "2e-99999999999999999999999999", 0.0 },
        { "abc", 0.0 }, { "", 0.0 }, { "-", 0.0 }, { "+-1", 0.0 }, { "0x10", 0.0 }, { "inf", inf }, { "-INF", -inf },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseLeadingNumber (c.text), c.expected) << c.text;
    EXPECT_TRUE (std::isnan (parseLeadingNumber ("nan")));
    EXPECT_TRUE (std::isnan (parseLeadingNumber (" -NaN")));

    // A long exponent in a state's number array is skipped as the infinity it is.
    auto array = juce::parseXML ("<params><data_1 value=\"5e123456789012345678901234567890\"/><data_2 value=\"0.25\"/></params>");
    double values[3] = { 1.0, 1.0, 1.0 };
    // All three slots are cleared first. data_1's infinite value is skipped, leaving values[1] at
    // 0, and only data_2 fills its slot.
    readNumberArrayXml (*array, values, 3);
    EXPECT_EQ (values[0], 0.0);
    EXPECT_EQ (values[1], 0.0);
    EXPECT_EQ (values[2], 0.25);
}
