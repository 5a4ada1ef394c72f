// Whole formula texts: line splitting, comments, window macros and values of two factory
// formulas (the menu's list of them is tested with the formula tables).
#include "ExpressionTestSupport.h"

#include "expression/CompileExpressions.h"

#include <clocale>
#include <cmath>
#include <locale>

namespace expression_test
{
namespace
{

// Compiled with fresh variables, its value is 0.2, as DefaultFormulaAtTheStartOfTheTable checks.
const char* const defaultFormula
    = "tfold(window3*(tri(w*(1.5+z*4))+0.2*saw(w*(3+(1-z)*8)))+0.2*square(w*(1+z)*4))";

// Evaluates each compiled line, in order, against the variables it was compiled with.
std::vector<double> values(const std::vector<TeskExpression>& lines)
{
    std::vector<double> result;
    for (const auto& line : lines)
        result.push_back(line.getValue());
    return result;
}

// Empty, blank, separator-only and comment-only texts compile to no lines, and the words in a
// comment line are never parsed.
TEST(CompileExpressions, TextsWithoutFormulaLinesGiveNoExpressions)
{
    ExpressionVariables variables;
    for (const char* text : { "", " \t\r\n ", "\n,\n , ,,", "// a\n  // b window1 x y", "\t//c" })
        EXPECT_TRUE(compileExpressions(text, &variables).empty()) << text;
}

TEST(CompileExpressions, SplitsAtLineFeedsAndCommas)
{
    ExpressionVariables variables;
    *variables.x = 3;
    EXPECT_EQ(values(compileExpressions("1,x", &variables)), (std::vector<double> { 1, 3 }));
    EXPECT_EQ(values(compileExpressions("1\nx", &variables)), (std::vector<double> { 1, 3 }));
    // Blank parts and the comment line are dropped, leaving three lines with x*2 = 6.
    EXPECT_EQ(values(compileExpressions(" 1 \r\n// comment\n\n x*2 ,, 4,", &variables)),
              (std::vector<double> { 1, 6, 4 }));
    // A comma ends a comment line too.
    EXPECT_EQ(values(compileExpressions("// note, x", &variables)), (std::vector<double> { 3 }));

    // Line texts are kept without their outer spaces and carriage return.
    const auto lines = compileExpressions("  x + 1 \r\n 2", &variables);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].getText(), "x + 1");
    EXPECT_EQ(lines[1].getText(), "2");
}

TEST(CompileExpressions, CommentOnlyAtTheStartOfALine)
{
    ExpressionVariables variables;
    // A comment after a formula is a syntax error that quotes the whole line.
    EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions("x // note", &variables); }, "syntax error x // note"));
}

TEST(CompileExpressions, TheFirstFailingLineEndsTheCall)
{
    ExpressionVariables variables;
    EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions("x\nsin(1", &variables); }, "no matching parenthesis"));
    // The error quotes the part as split, leading space included, which is why two spaces follow
    // "error".
    EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions("x, 1 ?", &variables); }, "syntax error  1 ?"));
}

struct WindowCase
{
    const char* name;
    double atQuarter;
};

class WindowMacro : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P(WindowMacro, IsZeroAtTheEndsAndOneInTheMiddle)
{
    ExpressionVariables variables;
    const auto lines = compileExpressions(GetParam().name, &variables);
    ASSERT_EQ(lines.size(), 1u);
    // Checks w at 0, 0.25, 0.5 and 1; only the value at the quarter differs between the three
    // windows.
    const std::pair<double, double> points[] = { { 0.0, 0.0 }, { 0.25, GetParam().atQuarter }, { 0.5, 1.0 }, { 1.0, 0.0 } };
    for (const auto& [w, expected] : points)
    {
        *variables.w = w;
        EXPECT_NEAR(lines[0].getValue(), expected, 1e-4) << GetParam().name << " at w = " << w;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowMacro,
                         ::testing::Values(WindowCase { "window1", 0.5 }, WindowCase { "window2", 0.7071 },
                                           WindowCase { "window3", 0.8331 }));

TEST(CompileExpressions, WindowMacrosAreReplacedEverywhereInALine)
{
    ExpressionVariables variables;
    // window1 is replaced by its formula text, and the line's outer spaces are trimmed.
    EXPECT_EQ(compileExpressions(" window1", &variables)[0].getText(), "((-cos(2*pi*w)/2)+0.5)");
    *variables.w = 0.5;
    // At w = 0.5 each window is 1, so 1*1+1*1 gives 2.
    EXPECT_EQ(values(compileExpressions("window1*window2+window3*window1", &variables)), (std::vector<double> { 2.0 }));
    // No macro inside comment lines; only complete names are macros.
    EXPECT_TRUE(compileExpressions("//window1", &variables).empty());
    // A name that only begins like a macro is not replaced and fails to parse.
    EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions("window4", &variables); }, "syntax error window4"));
}

TEST(CompileExpressions, DefaultFormulaAtTheStartOfTheTable)
{
    ExpressionVariables variables;
    const auto lines = compileExpressions(defaultFormula, &variables);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].getValue(), 0.2, 1e-12);
}

// Copies outlive the original list. x+1 with x = 2 gives 3, and window2 at w = 0.5 gives 1.
TEST(CompileExpressions, LinesStayValidWhenTheListIsCopied)
{
    ExpressionVariables variables;
    std::vector<TeskExpression> copy;
    {
        const auto lines = compileExpressions("x+1,window2", &variables);
        copy = lines;
    }
    *variables.x = 2;
    *variables.w = 0.5;
    EXPECT_EQ(values(copy), (std::vector<double> { 3, 1 }));
}

TEST(ExpressionVariables, CopiesPointAtTheirOwnValues)
{
    ExpressionVariables original;
    *original.x = 1;
    *original.w = 4;
    const auto line = compileExpressions("x+w", &original);

    // The copy gets its own storage: its pointers match its own getVariable results, and changing
    // it leaves the original at 1.
    ExpressionVariables copy(original);
    EXPECT_EQ(copy.x, copy.getVariable("x"));
    EXPECT_EQ(copy.w, copy.getVariable("w"));
    EXPECT_EQ(*copy.x, 1);
    *copy.x = 100;
    EXPECT_EQ(*original.x, 1);

    ExpressionVariables assigned;
    assigned = copy;
    EXPECT_EQ(assigned.y, assigned.getVariable("y"));
    EXPECT_EQ(*assigned.x, 100);
    EXPECT_EQ(*assigned.w, 4);

    std::vector<ExpressionVariables> many(1);
    // Each set, moved or not, must still match its own getVariable after the vector grows.
    many.resize(50); // reallocation moves the sets
    for (auto& set : many)
        EXPECT_EQ(set.z, set.getVariable("z"));

    EXPECT_EQ(line[0].getValue(), 5); // compiled against the original, which is unchanged
}

TEST(CompileExpressions, KnownFactoryValues)
{
    ExpressionVariables variables;
    *variables.w = 0.25;
    // Compared exactly, not within a tolerance.
    EXPECT_EQ(compileExpressions("square(w*(0.51+((1-z)*0.49)))", &variables)[0].getValue(), 1.0);
    *variables.x = -1;
    EXPECT_EQ(compileExpressions("(((z+0.5)*x*10.5)%3.3)/4", &variables)[0].getValue(), -0.5);
}

// A decimal-comma numpunct for the C++ global locale, which is always available.
struct CommaNumbers : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

// Parses dot decimals and formats a token; both must ignore any decimal comma set by a locale.
void expectLocaleIndependentNumbers()
{
    ExpressionVariables variables;
    EXPECT_EQ(values(compileExpressions("1.5+0.25,.5", &variables)), (std::vector<double> { 1.75, 0.5 }));
    // The token text keeps a dot and six decimals.
    EXPECT_EQ(Token(numberToken, 2.5).toString(), "(nr: 2.500000)");
}

TEST(CompileExpressions, NumbersIgnoreTheGlobalCppLocale)
{
    // Installs the comma locale globally and restores the previous one after the checks.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
    expectLocaleIndependentNumbers();
    std::locale::global(previous);
}

TEST(CompileExpressions, NumbersIgnoreTheCLocale)
{
    const char* chosen = nullptr;
    // Tries common names of decimal-comma locales, and the test is skipped when none is installed.
    for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8" })
        if (std::setlocale(LC_NUMERIC, name) != nullptr)
        {
            chosen = name;
            break;
        }
    if (chosen == nullptr)
        GTEST_SKIP() << "no decimal-comma locale installed";
    expectLocaleIndependentNumbers();
    // Resets numeric formatting to C so that later tests see the usual locale.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace
} // namespace expression_test
