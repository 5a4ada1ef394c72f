// Tokenising and the grouping rules of single lines.
#include "ExpressionTestSupport.h"

#include <cmath>

namespace expression_test
{
namespace
{

// Pairs an input line with the text renderLine gives for it, where every reduced pair is wrapped
// in parentheses and spaced operators separate tokens.
struct ShapeCase
{
    const char* text;
    const char* shape;
};

class ParserShape : public ::testing::TestWithParam<ShapeCase>
{
};

// Parsing happens in the constructor, against an empty variable set. The input text is streamed
// after a failed comparison so the failing case is named in the output.
TEST_P(ParserShape, GroupsAsTheLanguageDefines)
{
    ExpressionVariables variables;
    const TeskExpression expression(GetParam().text, &variables);
    EXPECT_EQ(renderLine(expression, variables), GetParam().shape) << GetParam().text;
}

// Worked case for "1-2-3-4-5": the left-to-right pass makes (1 - 2) and (3 - 4) and leaves 5
// unpaired. The pairs are then paired and joined with 5, giving ((1 - 2) - (3 - 4)) - 5.
INSTANTIATE_TEST_SUITE_P(
    Grouping, ParserShape,
    ::testing::Values(
        // Same-operator chains pair up from the left, then pair the pairs.
        ShapeCase { "1-2-3", "(1 - 2) - 3" },
        ShapeCase { "1-2-3-4", "(1 - 2) - (3 - 4)" },
        ShapeCase { "1-2-3-4-5", "((1 - 2) - (3 - 4)) - 5" },
        ShapeCase { "8/4/2/2", "(8 / 4) / (2 / 2)" },
        ShapeCase { "2^3^2", "(2 ^ 3) ^ 2" },
        ShapeCase { "2^3^2^2", "(2 ^ 3) ^ (2 ^ 2)" },
        // Operator passes run ^ / * - + in this order; % is never grouped.
        ShapeCase { "x+y * z", "x + (y * z)" },
        ShapeCase { "x-y+z", "(x - y) + z" },
        ShapeCase { "x+y-z", "x + (y - z)" },
        ShapeCase { "x*y/z", "x * (y / z)" },
        ShapeCase { "3%2+1", "3 % (2 + 1)" },
        ShapeCase { "1+3%2", "(1 + 3) % 2" },
        ShapeCase { "x^y*z^w", "(x ^ y) * (z ^ w)" },
        // Sign folding: pairs first, then unary signs take exactly the next token.
        ShapeCase { "-x * y", "(- x) * y" },
        ShapeCase { "-x^2", "(- x) ^ 2" },
        ShapeCase { "x * -y", "x * (- y)" },
        ShapeCase { "2--3", "2 + 3" },
        ShapeCase { "x - - - 2", "x - 2" },
        ShapeCase { "x ^ - - - y", "x ^ (- y)" },
        ShapeCase { "1 * - * 2", "(1 * (- *)) 2" },
        ShapeCase { "x * y - -", "(x * y) +" },
        // Three tokens or fewer are never reduced.
        ShapeCase { "--x", "- - x" },
        ShapeCase { "-x", "- x" },
        ShapeCase { "2 3 4", "2 3 4" },
        // Tokens: prefixes, literals, calls and groups.
        ShapeCase { "pix", "3.141592653589793 x" },
        ShapeCase { "e", "2.718281828459045" },
        ShapeCase { "1e3", "1 2.718281828459045 3" },
        ShapeCase { "1.2.3", "1.2 0.3" },
        ShapeCase { ".", "0" },
        ShapeCase { ".5+5.", "0.5 + 5" },
        ShapeCase { "007.250", "7.25" },
        ShapeCase { "wrap(w)", "wrap(w)" },
        ShapeCase { "sign(x)+sin(x)", "sign(x) + sin(x)" },
        ShapeCase { "  ( ( x ) )  ", "((x))" },
        ShapeCase { "( )", "()" },
        ShapeCase { "sin( x*y-1 )", "sin((x * y) - 1)" }));

// Trimming removes tabs, carriage returns and newlines as well as spaces, both from the outer text
// and from the text of the parenthesised group inside it.
TEST(Parser, TextIsTrimmedAtEveryLevel)
{
    ExpressionVariables variables;
    const TeskExpression expression(" \t( x + 1 )\r\n", &variables);
    EXPECT_EQ(expression.getText(), "( x + 1 )");
    ASSERT_EQ(expression.getTokens().size(), 1u);
    EXPECT_EQ(static_cast<const TeskExpression&>(*expression.getTokens()[0]).getText(), "x + 1");

    // A group made by reduction rather than written in parentheses is still a TeskExpression, but
    // its text is empty.
    const TeskExpression reduced("1-2-3-4", &variables);
    EXPECT_EQ(static_cast<const TeskExpression&>(*reduced.getTokens()[0]).getText(), "");
}

TEST(Parser, EmptyAndBlankTextsHaveNoTokens)
{
    ExpressionVariables variables;
    for (const char* text : { "", "   ", "\t\r\n" })
        EXPECT_TRUE(TeskExpression(text, &variables).getTokens().empty()) << text;
}

// Four hundred nines must overflow to HUGE_VAL, and a value far below the smallest double must
// become exactly 0.0. The text "0.1" must equal the C++ literal 0.1, so the decimal point is read
// as '.' whatever the locale.
TEST(Parser, NumbersIgnoreTheLocaleAndOverflowToInfinity)
{
    ExpressionVariables variables;
    EXPECT_EQ(TeskExpression(std::string(400, '9'), &variables).getValue(), HUGE_VAL);
    EXPECT_EQ(TeskExpression("0." + std::string(400, '0') + "1", &variables).getValue(), 0.0);
    EXPECT_EQ(TeskExpression("0.1", &variables).getValue(), 0.1);
}

struct ErrorCase
{
    const char* text;
    const char* message;
};

class ParserError : public ::testing::TestWithParam<ErrorCase>
{
};

// throwsWith checks both the exception type and its message. The constructor is the only call
// made, so every one of these errors is raised while parsing.
TEST_P(ParserError, ThrowsParseErrorWithItsMessage)
{
    ExpressionVariables variables;
    EXPECT_TRUE(throwsWith<ParseError>([&] { TeskExpression(GetParam().text, &variables); }, GetParam().message))
        << GetParam().text;
}

// Syntax errors quote the text being parsed without trimming it. For example, " x$ " keeps both
// spaces after "syntax error ".
INSTANTIATE_TEST_SUITE_P(
    Messages, ParserError,
    ::testing::Values(
        ErrorCase { "sin x", "syntax error sin x" },
        ErrorCase { "sqr(2)", "syntax error sqr(2)" },
        ErrorCase { "x\ty", "syntax error x\ty" },
        ErrorCase { "a", "syntax error a" },
        ErrorCase { "window1", "syntax error window1" },
        ErrorCase { " x$ ", "syntax error  x$ " },
        // The text of the innermost group being parsed, untrimmed.
        ErrorCase { "1+( sin x )", "syntax error  sin x " },
        ErrorCase { "cos(1+(2?))", "syntax error 2?" },
        ErrorCase { "(1))", "syntax error (1))" },
        ErrorCase { "sin(1", "no matching parenthesis" },
        ErrorCase { "((x)", "no matching parenthesis" },
        ErrorCase { "sin()", "empty parenthesis" },
        ErrorCase { "()", "empty parenthesis" },
        ErrorCase { "x * y * -", "bad end in -" },
        ErrorCase { "x * y * +", "bad end in -" },
        ErrorCase { "- - - -", "bad end in -" },
        ErrorCase { "1%2%3", "Syntax error, unable to split tokens" },
        ErrorCase { "1 2 3 4", "Syntax error, unable to split tokens" },
        ErrorCase { "x y z w", "Syntax error, unable to split tokens" }));

// An empty variable set rejects both a lower-case and an upper-case name. An unknown function name
// throws from the TeskFunction1 constructor, before anything is evaluated.
TEST(Parser, LookupErrors)
{
    ExpressionVariables variables;
    EXPECT_TRUE(throwsWith<ParseError>([&] { variables.getVariable("v"); }, "error at variable v"));
    EXPECT_TRUE(throwsWith<ParseError>([&] { variables.getVariable("X"); }, "error at variable X"));
    EXPECT_TRUE(throwsWith<ParseError>(
        [&] { TeskFunction1("sinh", std::make_shared<TeskExpression>("1", &variables)); }, "unknwon function sinh"));
    EXPECT_EQ(findFunctionIndex("square"), 12);
}

// The error is caught by value through TeskScriptError, so the thrown ParseError must be catchable
// as its base, and what() must still give the message after the copy.
TEST(Parser, ErrorsAreCaughtThroughTheBaseAndCopied)
{
    ExpressionVariables variables;
    try
    {
        TeskExpression("sin(", &variables);
        FAIL();
    }
    catch (TeskScriptError error) // by value, as callers do
    {
        EXPECT_STREQ(error.what(), "no matching parenthesis");
    }
}

// length starts at 99 to prove matchNumberLiteral overwrites it. On "12.5.6x" the match stops
// before the second dot, so it covers "12.5" and length becomes 4. isNumberLiteral needs the whole
// text to be one literal, so "1.2.3" and the signed "-1" both fail.
TEST(Parser, NumberLiteralHelpers)
{
    size_t length = 99;
    EXPECT_TRUE(matchNumberLiteral("12.5.6x", length));
    EXPECT_EQ(length, 4u);
    EXPECT_FALSE(matchNumberLiteral("x1", length));
    EXPECT_TRUE(isNumberLiteral("."));
    EXPECT_TRUE(isNumberLiteral("10."));
    EXPECT_FALSE(isNumberLiteral("1.2.3"));
    EXPECT_FALSE(isNumberLiteral("-1"));

    // matchFunctionName needs an opening parenthesis straight after the name. A space before it,
    // or no parenthesis at all, makes the match fail.
    std::string name;
    EXPECT_TRUE(matchFunctionName("sign(x)", name));
    EXPECT_EQ(name, "sign");
    EXPECT_TRUE(matchFunctionName("atan(1)", name));
    EXPECT_EQ(name, "atan");
    EXPECT_FALSE(matchFunctionName("sin (x)", name));
    EXPECT_FALSE(matchFunctionName("sin", name));
}

} // namespace
} // namespace expression_test
