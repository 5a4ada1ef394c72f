// Frame evaluation against the point-by-point evaluator: the same doubles for every point,
// over every function, constant, variable, window macro and operator, at the formula table's
// points and at hostile ones; formulas that may raise an error are left to the point path.
#include "ExpressionTestSupport.h"

#include "expression/BuiltInFunctions.h"
#include "expression/CompileExpressions.h"
#include "expression/FrameEvaluator.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace expression_test
{
namespace
{

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

bool sameDouble(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof(double)) == 0; // tells -0 from +0
}

std::string manyParts(int count)
{
    std::string text = "z*sin(w*1)";
    for (int i = 2; i <= count; ++i)
        text += "+z*sin(w*" + std::to_string(i) + ")-y*cos(x*" + std::to_string(i) + ")";
    return text;
}

// A case is named by its formula, shortened when long (ctest pads every line to its longest name).
struct Formula
{
    Formula(const char* t) : text(t) {}
    Formula(std::string t) : text(std::move(t)) {}
    std::string text;
};

void PrintTo(const Formula& formula, std::ostream* out)
{
    constexpr size_t longest = 48;
    if (formula.text.size() <= longest)
        *out << testing::PrintToString(formula.text);
    else
        *out << testing::PrintToString(formula.text.substr(0, longest)) << "... (" << formula.text.size() << " characters)";
}

// Parts that read both the points and the frame are what the frame path computes itself;
// parts that read only one side it leaves to getValue, so most cases mix them.
const Formula formulas[] = {
    // the default formula and the factory formulas
    "tfold(window3*(tri(w*(1.5+z*4))+0.2*saw(w*(3+(1-z)*8)))+0.2*square(w*(1+z)*4))",
    "sin(w*pi)^0.5*(((x/512)*((z*10.1)+0.5)*1024)%4)*0.5",
    "sin(pi*w)^0.5*sin(2*pi*w*(0.2+(z^(w*5)))*16)",
    "(((z+0.5)*x*10.5)%3.3)/4",
    "sqrt(sin(w*pi))*tfold(x*(1+z*7))*sin(w*pi*(1+z)*13)",
    "((saw(w)*50)%((((1-z)*0.8)+0.2)*50))/(50-z*40.)",
    // every function with a mixed argument
    "sin(x*(z+1)*7)", "cos(w*y*9)", "tan(x*(z+0.5)*3)", "abs(x*y)", "sign(x*z)", "sign(x-y)",
    "sqrt(x*z)", "rint(x*(z+1)*4.5)", "atan(x*y*30)", "tfold(x*(z+1)*5)", "tri(w*(z+0.3)*9)",
    "saw(x*(1+z)*3)", "wrap(x*(1+z)*7)", "square(w*(1+z)*4)",
    // constants, variables, windows
    "pi*x*z+e*w*y", "x", "w", "y", "z", "x+y+z+w", "window1*z", "window2*(y+x)", "window3*w*z",
    // operators and signs, with zero divisors and moduli
    "x-y-z-w", "x/z", "1/(w-0.5)*z", "0/(x*z)", "(x*z)/0", "x^z", "(x*z)^y", "(0-2)^(z+0.5)+x",
    "x*z%0.4", "(x*10.5*(z+1))%3.3", "(x*10^10*(z+1))%7", "(w*z*5)%(0-2)", "x%(z*3)", "(0-7)%(x+z)",
    "-x^2*z", "-(x*z)", "+(x*z)", "x*-z", "1-2-3-4+x*z", "2^3^2^2*x-z",
    // domain errors, infinities and arguments beyond exact stepping
    "sqrt(0-1)*x*z", "sqrt(x-z)", "10^400*x*z", "tfold(10^400*x*(z+1))", "tri(x*2^60*(z+1))",
    "saw(w*3^40*(z+1))", "square(x*10^17*(z+1))", "wrap(x*(z+1)*4503599627370497)", "tfold(x/(z-z))",
    // several lines, comments, and more parts than are kept for all frames
    "x*z\n w*y, -x", "// comment\nx*z,\n1", manyParts(80),
};

class FrameEvaluation : public testing::TestWithParam<Formula>
{
};

// The many-parts case costs more than a formula may: its one line goes to the line parser.
std::vector<TeskExpression> linesOf(const std::string& text, ExpressionVariables& variables)
{
    try
    {
        return compileExpressions(text, &variables);
    }
    catch (const ParseError& e)
    {
        if (e.getMessage() != "formula too complex")
            throw;
    }
    std::vector<TeskExpression> lines;
    lines.emplace_back(text, &variables);
    return lines;
}

TEST_P(FrameEvaluation, GivesThePointByPointValues)
{
    ExpressionVariables variables;
    const auto lines = linesOf(GetParam().text, variables);
    FrameEvaluator evaluator(lines, variables);
    ASSERT_TRUE(evaluator.canEvaluate());

    // The table's points, then hostile ones; the count leaves a part-filled block.
    std::vector<double> x, w;
    for (int k = 0; k < 6144; ++k)
    {
        w.push_back(static_cast<double>(static_cast<float>(k) / 6144.0f));
        x.push_back(2.0 * w.back() - 1.0);
    }
    for (double v : { 0.0, -0.0, 1.0, -1.0, 0.25, 1e300, -1e300, inf, -inf, nan, 4503599627370497.0, 1e-310 })
    {
        x.push_back(v);
        w.push_back(-v * 0.5);
    }
    const int count = static_cast<int>(x.size());
    evaluator.setPoints(x.data(), w.data(), count);

    std::vector<double> values(x.size());
    for (double z : { 0.0, static_cast<double>(1.0f / 255.0f), 0.5, 1.0, -0.0, 1e300, nan })
    {
        const double y = 2.0 * z - 1.0;
        evaluator.evaluateFrame(y, z, values.data());
        for (int k = 0; k < count; ++k)
        {
            *variables.x = x[static_cast<size_t>(k)];
            *variables.w = w[static_cast<size_t>(k)];
            *variables.y = y;
            *variables.z = z;
            double sum = 0.0;
            for (const auto& line : lines)
                sum += line.getValue();
            ASSERT_TRUE(sameDouble(values[static_cast<size_t>(k)], sum))
                << "point " << k << ", z = " << z << ": " << values[static_cast<size_t>(k)] << " instead of " << sum;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formulas, FrameEvaluation, testing::ValuesIn(formulas));

// Whatever getValue would raise, wherever it would raise it, is left to the point path,
// including errors behind a divisor that is zero at some points only.
TEST(FrameEvaluator, FormulasThatMayRaiseAnErrorAreNotTranslated)
{
    for (const char* text : { "--x", "+", "x * ^", "2 3", "2 3 4", "x * y - -", "( )", "( )+x*z", "(--x)/z",
                              "z%(--x)", "sin(x*z)+(2 3)", "x*z\n--x" })
    {
        ExpressionVariables variables;
        const auto lines = compileExpressions(text, &variables);
        EXPECT_FALSE(FrameEvaluator(lines, variables).canEvaluate()) << text;
    }
    ExpressionVariables variables;
    EXPECT_TRUE(FrameEvaluator(compileExpressions("x*z+(-(-1))", &variables), variables).canEvaluate());
    EXPECT_TRUE(FrameEvaluator({}, variables).canEvaluate());

    // Lines that read another variable set cannot take this one's frames.
    ExpressionVariables other;
    EXPECT_FALSE(FrameEvaluator(compileExpressions("x*z", &other), variables).canEvaluate());
}

// The folds take the remainder without fmod; it must be fmod's, exactly, at every magnitude.
TEST(FrameEvaluator, FoldRemaindersAreExactlyFmods)
{
    std::vector<double> values { 1.0000000000000002, 1.5, 2.0, 3.0, 3.9999999999999996, 4.0, 4.000000000000001,
                                 7.5, 1e6 + 0.3, 2251799813685247.5, 4503599627370495.0, 4503599627370495.5,
                                 4503599627370496.0, 4503599627370497.0, 9007199254740992.0, 9007199254740994.0,
                                 18014398509481988.0, 1e300, DBL_MAX };
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    for (int i = 0; i < 200000; ++i)
        values.push_back(std::ldexp(mantissa(random), static_cast<int>(random() % 64)));
    for (double a : values)
        for (double period : { 2.0, 4.0 })
            ASSERT_TRUE(sameDouble(remainderByPeriod(a, period), std::fmod(a, period))) << a << " by " << period;
}

} // namespace
} // namespace expression_test
