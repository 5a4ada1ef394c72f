// Evaluation of compiled lines: operators, signs, built-in functions, constants,
// variables and the errors that only show when a line is evaluated.
#include "ExpressionTestSupport.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace expression_test
{
namespace
{

const double nan = std::numeric_limits<double>::quiet_NaN();

// x = y = -1 and z = w = 0 unless a test says otherwise.
class Evaluation : public ::testing::Test
{
protected:
    Evaluation()
    {
        *variables.x = -1.0;
        *variables.y = -1.0;
    }

    // Compiles the text against this fixture's variables and evaluates it at once, so each call
    // sees the current x, y, z and w; a test that must keep one compiled tree across variable
    // changes builds a TeskExpression itself instead.
    double evaluate(const std::string& text) { return TeskExpression(text, &variables).getValue(); }

    ExpressionVariables variables;
};

// One line of text with its result; a NaN result means any NaN is accepted, since NaN never
// compares equal to itself.
struct ValueCase
{
    const char* text;
    double expected;
};

class EvaluationValue : public Evaluation, public ::testing::WithParamInterface<ValueCase>
{
};

// Comparison is exact, not approximate: library results such as std::sqrt(2.0) must come back bit
// for bit, though == still treats -0 and +0 alike, so signs of zero are checked in ZeroSigns.
TEST_P(EvaluationValue, GivesTheDefinedResult)
{
    const double value = evaluate(GetParam().text);
    if (std::isnan(GetParam().expected))
        EXPECT_TRUE(std::isnan(value)) << GetParam().text << " gave " << value;
    else
        EXPECT_EQ(value, GetParam().expected) << GetParam().text;
}

// Worked cases: "8/4/2/2" gives 2, not the 0.5 of strict left-to-right grouping; "2^3^2^2" is
// ((2^3)^2)^2 = 4096; "-x^2" with x = -1 gives 1, so the sign applies before the power; "3%2+1"
// gives 0 = 3%3, so "%" binds looser than "+"; and (((0+0.5)*-1*10.5)%3.3)/4 rounds -5.25 to -5
// and 3.3 to 3, giving -2/4 = -0.5.
INSTANTIATE_TEST_SUITE_P(
    Operators, EvaluationValue,
    ::testing::Values(
        ValueCase { "1+2*3", 7 }, ValueCase { "2*3-4/2", 4 }, ValueCase { "1-2+3", 2 }, ValueCase { "1+2-3", 0 },
        ValueCase { "1-2-3-4", 0 }, ValueCase { "1-2-3-4-5", -5 }, ValueCase { "8/4/2/2", 2 },
        ValueCase { "2^3^2", 64 }, ValueCase { "2^3^2^2", 4096 }, ValueCase { "2^0.5", std::sqrt(2.0) },
        ValueCase { "(0-8)^(1/3)", nan }, ValueCase { "x/y", 1 }, ValueCase { "10^400", HUGE_VAL },
        // Division by an exact zero of either sign gives 0; a NaN divisor gives NaN.
        ValueCase { "1/0", 0 }, ValueCase { "(0-1)/0", 0 }, ValueCase { "0/0", 0 }, ValueCase { "1/-0", 0 },
        ValueCase { "1/sqrt(0-1)", nan },
        // "%" rounds both sides with floor(v + 0.5) and keeps the sign of the left side.
        ValueCase { "5%0", 0 }, ValueCase { "5%0.4", 0 }, ValueCase { "7%2.5", 1 }, ValueCase { "7.5%4", 0 },
        ValueCase { "(0-7)%3", -1 }, ValueCase { "7%(0-3)", 1 }, ValueCase { "(0-2.5)%2", 0 },
        ValueCase { "3%2+1", 0 }, ValueCase { "1+3%2", 0 }, ValueCase { "(((z+0.5)*x*10.5)%3.3)/4", -0.5 },
        // "%" beyond the 32-bit integers or with NaN gives NaN; a zero modulus still gives 0.
        ValueCase { "(0-2147483648)%(0-1)", 0 }, ValueCase { "(0-2147483648)%2147483647", -1 },
        ValueCase { "2147483647.4%5", 2 }, ValueCase { "2147483647.5%5", nan }, ValueCase { "4294967296%3", nan },
        ValueCase { "5%4294967296", nan }, ValueCase { "5%(0-2147483649)", nan }, ValueCase { "sqrt(0-1)%3", nan },
        ValueCase { "5%sqrt(0-1)", nan }, ValueCase { "(10^400)%3", nan }, ValueCase { "sqrt(0-1)%0", 0 },
        // Signs.
        ValueCase { "-x^2", 1 }, ValueCase { "-2^2", 4 }, ValueCase { "x*-y", -1 }, ValueCase { "2--3", 5 },
        ValueCase { "x - - - 2", -3 }, ValueCase { "+x", -1 }, ValueCase { "-x", 1 }, ValueCase { "-(x)", 1 },
        ValueCase { "sqrt(0-1)+1", nan }));

// rint matches floor(v + 0.5): 2.5 gives 3 and -2.5 gives -2. tfold(3) reflects once about 1 to
// -1, and wrap(3) subtracts 2 to reach 1. sign gives -1 for NaN, square gives -1 for an infinite
// argument, and tfold gives NaN there.
INSTANTIATE_TEST_SUITE_P(
    Functions, EvaluationValue,
    ::testing::Values(
        ValueCase { "sin(1)", std::sin(1.0) }, ValueCase { "cos(1)", std::cos(1.0) },
        ValueCase { "tan(1)", std::tan(1.0) }, ValueCase { "atan(1)", std::atan(1.0) },
        ValueCase { "abs(0-2)", 2 }, ValueCase { "abs(2)", 2 }, ValueCase { "sqrt(4)", 2 },
        ValueCase { "sqrt(0-1)", nan },
        ValueCase { "sign(0)", 1 }, ValueCase { "sign(-0)", 1 }, ValueCase { "sign(0-0.5)", -1 },
        ValueCase { "sign(sqrt(0-1))", -1 },
        ValueCase { "rint(2.5)", 3 }, ValueCase { "rint(0-2.5)", -2 }, ValueCase { "rint(1.4999)", 1 },
        ValueCase { "tfold(0.25)", 0.25 }, ValueCase { "tfold(1.5)", 0.5 }, ValueCase { "tfold(3)", -1 },
        ValueCase { "tfold(5)", 1 }, ValueCase { "tfold(0-1.5)", -0.5 }, ValueCase { "tfold(0-3)", 1 },
        ValueCase { "tfold(10^400)", nan }, ValueCase { "tfold(10^300)", 0 },
        ValueCase { "tri(0.125)", 0.5 }, ValueCase { "tri(0.25)", 1 }, ValueCase { "tri(0.5)", 0 },
        ValueCase { "tri(0.75)", -1 }, ValueCase { "tri(1)", 0 },
        ValueCase { "saw(0.25)", 0.5 }, ValueCase { "saw(0.5)", 1 }, ValueCase { "saw(0.75)", -0.5 },
        ValueCase { "saw(1)", 0 },
        ValueCase { "wrap(0.5)", 0.5 }, ValueCase { "wrap(3)", 1 }, ValueCase { "wrap(1.5)", -0.5 },
        ValueCase { "wrap(0-3)", -1 }, ValueCase { "wrap(0-10^400)", nan },
        ValueCase { "square(0)", 1 }, ValueCase { "square(0.5)", 1 }, ValueCase { "square(0.75)", -1 },
        ValueCase { "square(0.999)", -1 }, ValueCase { "square(1)", 1 }, ValueCase { "square(10^400)", -1 }));

// Names are read at evaluation: x and y come from the fixture, and z and w from
// ExpressionVariables' own start values.
INSTANTIATE_TEST_SUITE_P(
    NamesAndVariables, EvaluationValue,
    ::testing::Values(
        ValueCase { "pi", 3.141592653589793 }, ValueCase { "e", 2.718281828459045 }, ValueCase { "x", -1 },
        ValueCase { "y", -1 }, ValueCase { "z", 0 }, ValueCase { "w", 0 }, ValueCase { "2*pi*x", -2 * 3.141592653589793 }));

// EXPECT_EQ cannot see the sign of zero, so signbit is checked: -0 stays negative, abs clears it,
// and tfold and wrap pass an in-range -0 through unchanged. A value folded in from outside the
// range lands on +0; for example, tfold(0-2) steps to -1-(-2+1), a sum that rounds to +0.
TEST_F(Evaluation, ZeroSigns)
{
    EXPECT_TRUE(std::signbit(evaluate("-0")));
    EXPECT_FALSE(std::signbit(evaluate("abs(-0)")));
    EXPECT_TRUE(std::signbit(evaluate("tfold(-0)")));
    EXPECT_TRUE(std::signbit(evaluate("wrap(-0)")));
    for (const char* text : { "tfold(2)", "tfold(0-2)", "tfold(0-6)", "wrap(2)", "wrap(0-2)", "wrap(0-4)", "(0-6)%3" })
        EXPECT_FALSE(std::signbit(evaluate(text))) << text;
}

// Compiled once, before the assignments: getValue reads the variables each time it is called, so
// later changes show. The name lookup "w" reaches the same storage as variables.w.
TEST_F(Evaluation, ReadsTheCurrentVariableValues)
{
    const TeskExpression expression("x*1000+y*100+z*10+w", &variables);
    *variables.x = 1;
    *variables.y = 2;
    *variables.z = 3;
    *variables.w = 4;
    EXPECT_EQ(expression.getValue(), 1234);
    *variables.getVariable("w") = 5;
    EXPECT_EQ(expression.getValue(), 1235);
}

// The folds are defined by stepping; the stepping below is exact for these arguments.
double steppedFold(double x)
{
    while (x > 1.0 || x < -1.0)
    {
        if (x > 1.0)
            x = 1.0 - (x - 1.0);
        if (x < -1.0)
            x = -1.0 - (x + 1.0);
    }
    return x;
}

// Shifts by the period 2 into [-1, 1], keeping both ends: 3 becomes 1, and -3 becomes -1.
double steppedWrap(double x)
{
    while (x > 1.0)
        x -= 2.0;
    while (x < -1.0)
        x += 2.0;
    return x;
}

// NaN matches NaN, and -0 differs from +0, so a fold must reproduce the stepping's sign of zero as
// well.
bool sameDouble(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST(Folding, MatchesTheSteppedDefinitionExactly)
{
    // Steps of 0.125 are exact in binary, so the loop reaches 13 without drift and hits every
    // multiple of a quarter between -13 and 13.
    std::vector<double> arguments;
    for (double v = -13.0; v <= 13.0; v += 0.125)
        arguments.push_back(v);
    // A fixed seed keeps the arguments, and any failure, the same on every run.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 5000; ++i)
        arguments.push_back(std::ldexp(unit(random), i % 12)); // fine fractions up to +-2048
    // These extra arguments sit just past the fold edges and add a tiny fraction on a large value,
    // plus -0 and NaN.
    arguments.insert(arguments.end(), { 1000.0 + std::ldexp(1.0, -40), 1.0 + DBL_EPSILON, -1.0 - DBL_EPSILON, -0.0,
                                        nan });

    for (const double a : arguments)
    {
        EXPECT_TRUE(sameDouble(triangleFold(a), steppedFold(a))) << a;
        EXPECT_TRUE(sameDouble(wrapToUnit(a), steppedWrap(a))) << a;
    }
}

TEST(Folding, HugeArgumentsReturnAtOnceAndInfinitiesGiveNaN)
{
    // Above 2^53 a step no longer changes the value; the exact remainder still does.
    EXPECT_EQ(triangleFold(9007199254740994.0), 0.0); // 2^53 + 2 folds like 2
    EXPECT_EQ(triangleFold(-9007199254740998.0), 0.0); // like -6
    EXPECT_EQ(wrapToUnit(9007199254740994.0), 0.0);
    // DBL_MAX is a multiple of 4, so, like 0, it folds to 0 at once.
    EXPECT_EQ(triangleFold(DBL_MAX), 0.0);
    EXPECT_EQ(wrapToUnit(-DBL_MAX), 0.0);
    for (const double infinite : { HUGE_VAL, -HUGE_VAL })
    {
        // An infinity has no remainder by the period, so both folds give NaN.
        EXPECT_TRUE(std::isnan(triangleFold(infinite)));
        EXPECT_TRUE(std::isnan(wrapToUnit(infinite)));
    }
}

struct EvaluationErrorCase
{
    const char* text;
    // Picks which of the two error classes the case expects; the other class counts as a failure.
    bool runTime; // RunTimeError rather than ParseError
    const char* message;
};

class EvaluationError : public Evaluation, public ::testing::WithParamInterface<EvaluationErrorCase>
{
};

TEST_P(EvaluationError, ThrowsOnlyWhenEvaluated)
{
    const auto& param = GetParam();
    // The construction stays outside the lambda: if it threw, the test would fail outright, which
    // proves these errors wait for getValue.
    const TeskExpression expression(param.text, &variables);
    const auto evaluateIt = [&] { expression.getValue(); };
    if (param.runTime)
        EXPECT_TRUE(throwsWith<RunTimeError>(evaluateIt, param.message)) << param.text;
    else
        EXPECT_TRUE(throwsWith<ParseError>(evaluateIt, param.message)) << param.text;
}

// The texts "(4)" and "(5)" are the printed forms of the power and modulo tokens checked in
// TokenText. A syntax error inside a group names only the group's own tokens, as with "( 2 3 )+1".
INSTANTIATE_TEST_SUITE_P(
    Messages, EvaluationError,
    ::testing::Values(
        EvaluationErrorCase { "--x", true, "can't get value from (-)" },
        EvaluationErrorCase { "+", true, "can't get value from (+)" },
        EvaluationErrorCase { "- *", true, "can't get value from (*)" },
        EvaluationErrorCase { "x / *", true, "can't get value from (*)" },
        EvaluationErrorCase { "x * /", true, "can't get value from (/)" },
        EvaluationErrorCase { "x * ^", true, "can't get value from (4)" },
        EvaluationErrorCase { "x ^ %", true, "can't get value from (5)" },
        EvaluationErrorCase { "2 3", false, "Syntax error, unhandled case 2 3" },
        EvaluationErrorCase { "2 3 4", false, "Syntax error, unhandled case 2 3 4" },
        EvaluationErrorCase { "pix", false, "Syntax error, unhandled case pix" },
        EvaluationErrorCase { "x * y - -", false, "Syntax error, unhandled case x * y - -" },
        EvaluationErrorCase { "1 * - * 2", false, "Syntax error, unhandled case 1 * - * 2" },
        EvaluationErrorCase { "( 2 3 )+1", false, "Syntax error, unhandled case 2 3" },
        EvaluationErrorCase { "sin(2 3)", false, "Syntax error, unhandled case 2 3" },
        EvaluationErrorCase { "( )", false, "Syntax error, unable to split tokens" },
        EvaluationErrorCase { "", false, "Syntax error, unable to split tokens" },
        // "+", "/" and "%" evaluate the right side first; the others the left side.
        EvaluationErrorCase { "(--x)+(2 3)", false, "Syntax error, unhandled case 2 3" },
        EvaluationErrorCase { "(--x)/(2 3)", false, "Syntax error, unhandled case 2 3" },
        EvaluationErrorCase { "(--x)%(2 3)", false, "Syntax error, unhandled case 2 3" },
        EvaluationErrorCase { "(--x)-(2 3)", true, "can't get value from (-)" },
        EvaluationErrorCase { "(--x)*(2 3)", true, "can't get value from (-)" },
        EvaluationErrorCase { "(--x)^(2 3)", true, "can't get value from (-)" }));

// Left alone, "--x" would throw when evaluated, so a 0 result proves the left side is never read.
// The modulus 0.2 counts as zero because floor(0.2 + 0.5) = 0.
TEST_F(Evaluation, ZeroDivisorOrModulusSkipsTheLeftSide)
{
    EXPECT_EQ(evaluate("(--x)/0"), 0.0);
    EXPECT_EQ(evaluate("(--x)%0.2"), 0.0);
}

// Operators print a symbol or a number. A number prints without decimals when it is integral and
// within the 32-bit range, and -0 prints as 0. Otherwise it prints with six decimals, so
// 2147483648 gets them and 1e-7 shows as 0.000000.
TEST(TokenText, FormsUsedInMessages)
{
    ExpressionVariables variables;
    const struct
    {
        Token token;
        const char* text;
    } cases[] = {
        { Token(plusToken), "(+)" },
        { Token(minusToken), "(-)" },
        { Token(timesToken), "(*)" },
        { Token(divideToken), "(/)" },
        { Token(powerToken), "(4)" },
        { Token(moduloToken), "(5)" },
        { Token(variableToken, 0.0, variables.x), "(8)" },
        { Token(numberToken, 3), "(nr: 3)" },
        { Token(numberToken, -2147483648.0), "(nr: -2147483648)" },
        { Token(numberToken, -0.0), "(nr: 0)" },
        { Token(numberToken, 2.5), "(nr: 2.500000)" },
        { Token(numberToken, 2147483648.0), "(nr: 2147483648.000000)" },
        { Token(numberToken, 1e-7), "(nr: 0.000000)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.token.toString(), c.text);
    // A compiled line and a one-argument function print as fixed tags and do not show their
    // contents.
    EXPECT_EQ(TeskExpression("1", &variables).toString(), "(composed)");
    EXPECT_EQ(TeskFunction1("tri", std::make_shared<TeskExpression>("1", &variables)).toString(), "(func tri)");
}

} // namespace
} // namespace expression_test
