// The juce::String entry point of the formula language.
#include "engine/wavetables/ExpressionJuce.h"

#include <gtest/gtest.h>

namespace
{

using namespace TeskScript;

TEST(ExpressionJuce, CompilesJuceStringsLikeStdStrings)
{
    ExpressionVariables variables;
    *variables.w = 0.5;
    // The juce::String overload splits this text into two lines, and the second, window1 padded
    // with spaces and newline, evaluates to 1.0 with w at 0.5.
    const auto lines = compileExpressions(juce::String("1,\n window1 "), &variables);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].getValue(), 1.0);
    EXPECT_EQ(compileExpressions("w", &variables).size(), 1u); // a literal picks no overload ambiguously
}

TEST(ExpressionJuce, MessagesKeepNonAsciiTextIntact)
{
    ExpressionVariables variables;
    const auto text = juce::String(juce::CharPointer_UTF8("x+\xc3\xa9"));
    try
    {
        compileExpressions(text, &variables);
        FAIL();
    }
    catch (const TeskScriptError& error)
    {
        // The message is read back as UTF-8 and compared as juce text, so a two-byte non-ASCII
        // character that got split or re-encoded on the way fails the match.
        EXPECT_EQ(juce::String(juce::CharPointer_UTF8(error.what())), "syntax error " + text);
    }
}

} // namespace
