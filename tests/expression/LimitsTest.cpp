// Hostile and very long formulas: the caps on a formula's text and cost, nesting caps,
// linear-size parsing of long lines, and stack use of evaluating and destroying the
// deepest accepted tree.
#include "ExpressionTestSupport.h"

#include "expression/CompileExpressions.h"
#include "expression/FrameEvaluator.h"

#include <pthread.h>

#include <random>

#include <algorithm>
#include <cmath>

namespace expression_test
{
namespace
{

const char* const nestingMessage = "formula nested too deeply";

std::string nested(const std::string& open, int depth, const std::string& inner = "x")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    const auto groups = static_cast<size_t>(std::count(open.begin(), open.end(), '('));
    return text + inner + std::string(groups * static_cast<size_t>(depth), ')');
}

std::string repeated(const std::string& term, const std::string& separator, int count)
{
    std::string text = term;
    for (int i = 1; i < count; ++i)
        text += separator + term;
    return text;
}

// The longest sum of term that the cost cap accepts.
int mostAcceptedTerms(const std::string& term)
{
    ExpressionVariables variables;
    int count = 1;
    while (TeskExpression(repeated(term, "+", count + 1), &variables).getCost() <= maxFormulaCost)
        ++count;
    return count;
}

TEST(Limits, FormulaTextIsCapped)
{
    ExpressionVariables variables;
    // Blanks and comments count: the cap is on what is stored and parsed.
    const std::string longest = "x" + std::string(maxFormulaLength - 1, ' ');
    EXPECT_EQ(compileExpressions(longest, &variables).size(), 1u);
    EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions(longest + " ", &variables); }, "formula too long"));
    EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions(std::string(1 << 20, '('), &variables); },
                                       "formula too long"));
}

TEST(Limits, FormulaCostIsCappedOverAllLines)
{
    ExpressionVariables variables;
    EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions(repeated("x", "+", 1000), &variables); },
                                       "formula too complex"));

    // Up to the cap a sum compiles; one term more does not, whatever the terms cost.
    for (const std::string& term : { "x", "sin(x*3)", "tri(w)^2", "(1-(sin(w*pi)))" })
    {
        const int most = mostAcceptedTerms(term);
        EXPECT_EQ(compileExpressions(repeated(term, "+", most), &variables).size(), 1u) << term;
        EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions(repeated(term, "+", most + 1), &variables); },
                                           "formula too complex"))
            << term;
    }
    // Calls of sin, cos and tan count more than cheap ones.
    EXPECT_LT(mostAcceptedTerms("cos(x)"), mostAcceptedTerms("abs(x)"));

    // Lines count together, and comment lines not at all.
    const std::string half = repeated("x", "+", mostAcceptedTerms("x") / 2 + 1);
    EXPECT_EQ(compileExpressions(half + "\n// " + half, &variables).size(), 1u);
    EXPECT_TRUE(throwsWith<ParseError>([&] { compileExpressions(half + "," + half, &variables); }, "formula too complex"));
}

TEST(Limits, GroupsNestUpToTheCap)
{
    ExpressionVariables variables;
    *variables.x = 0.25;
    EXPECT_EQ(TeskExpression(nested("(", TeskExpression::maxGroupDepth), &variables).getValue(), 0.25);
    EXPECT_EQ(TeskExpression(nested("(1-", TeskExpression::maxGroupDepth), &variables).getValue(), 0.25);
    EXPECT_EQ(TeskExpression(nested("tri(", TeskExpression::maxGroupDepth, "0"), &variables).getValue(), 0.0);
    EXPECT_EQ(TeskExpression(nested("((", TeskExpression::maxGroupDepth / 2), &variables).getValue(), 0.25);
}

TEST(Limits, DeeperNestingFailsCleanly)
{
    ExpressionVariables variables;
    const int tooDeep = TeskExpression::maxGroupDepth + 1;
    for (const std::string& text : { nested("(", tooDeep), nested("sin(", tooDeep), nested("(", 200000),
                                     "1+" + nested("(2*", tooDeep) + "+1" })
        EXPECT_TRUE(throwsWith<ParseError>([&] { TeskExpression(text, &variables); }, nestingMessage));
    // An unbalanced flood of "(" is found before any group is parsed.
    EXPECT_TRUE(throwsWith<ParseError>([&] { TeskExpression(std::string(200000, '('), &variables); },
                                       "no matching parenthesis"));
}

// Each level adds 16 to the tree's height: a unary sign, one group and five
// operator chains of eight operands each.
std::string tallLevels(int levels, const std::string& inner = "x")
{
    std::string text = inner;
    for (int i = 0; i < levels; ++i)
        text = "(-" + text + "^1^1^1^1^1^1^1/1/1/1/1/1/1/1*1*1*1*1*1*1*1-1-1-1-1-1-1-1+1+1+1+1+1+1+1)";
    return text;
}

TEST(Limits, TreeHeightIsCappedWithinTheGroupCap)
{
    ExpressionVariables variables;
    const int levels = TeskExpression::maxHeight / 16;
    EXPECT_LE(TeskExpression(tallLevels(levels - 1), &variables).getHeight(), TeskExpression::maxHeight);
    EXPECT_TRUE(throwsWith<ParseError>([&] { TeskExpression(tallLevels(levels), &variables); }, nestingMessage));
}

// Sanitizers enlarge every frame several times over.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t stackScale = 8;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t stackScale = 8;
#else
constexpr size_t stackScale = 1;
#endif
#else
constexpr size_t stackScale = 1;
#endif

struct StackJob
{
    std::string text;
    double value = 0.0;
    double frameValue = 0.0;
    bool done = false;
};

void* compileEvaluateAndDestroy(void* argument)
{
    auto& job = *static_cast<StackJob*>(argument);
    ExpressionVariables variables;
    *variables.x = 0.5;
    *variables.z = 0.25;
    {
        // Past the formula's cost cap: the line parser itself.
        std::vector<TeskExpression> lines;
        lines.emplace_back(job.text, &variables);
        job.value = lines.at(0).getValue();
        // The frame path walks the same tree to translate it.
        FrameEvaluator evaluator(lines, variables);
        const double x = 0.5, w = 0.0;
        evaluator.setPoints(&x, &w, 1);
        evaluator.evaluateFrame(0.0, 0.25, &job.frameValue);
    }
    job.done = true;
    return nullptr;
}

// A crash here means the caps no longer bound the stack that a host thread needs.
TEST(Limits, DeepestAcceptedFormulasRunOnASmallThreadStack)
{
    for (const std::string& text : { tallLevels(TeskExpression::maxHeight / 16 - 1),
                                     tallLevels(TeskExpression::maxHeight / 16 - 1, "x*z"),
                                     nested("sin(1-", TeskExpression::maxGroupDepth),
                                     nested("(z-", TeskExpression::maxGroupDepth) })
    {
        StackJob job { text };
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        // 512 KB: the least a host thread is likely to have.
        pthread_attr_setstacksize(&attributes, stackScale * 512 * 1024);
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, compileEvaluateAndDestroy, &job), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
        EXPECT_TRUE(job.done);
        EXPECT_TRUE(std::isfinite(job.value));
        EXPECT_EQ(job.frameValue, job.value);
    }
}

// Longer than a whole formula may be: the line parser stays linear and low anyway.
TEST(Limits, LongFlatLinesParseWithALowTree)
{
    ExpressionVariables variables;
    *variables.x = -1;
    *variables.y = 2;
    *variables.z = 0.5;
    *variables.w = 0.25;
    // Every piece is 2x + y/4 - z^2 + w = -2 + 0.5 - 0.25 + 0.25 = -1.5, exact in any grouping.
    const int pieces = 20000;
    std::string text = "x*2+y/4-z^2+w";
    for (int i = 1; i < pieces; ++i)
        text += "+x*2+y/4-z^2+w";
    const TeskExpression line(text, &variables);
    EXPECT_EQ(line.getValue(), -1.5 * pieces);
    EXPECT_LT(line.getHeight(), 40);

    std::string ones = "1";
    for (int i = 1; i < 100000; ++i)
        ones += "+1";
    EXPECT_EQ(TeskExpression(ones, &variables).getValue(), 100000.0);
}

// Random texts over the language's own characters either compile and evaluate or
// raise one of its errors; nothing else may escape.
TEST(Limits, RandomTextsOnlyRaiseLanguageErrors)
{
    const std::string alphabet = "0123456789..++--**//^^%%(((()))) xyzw pi e sin tfold sqrt square wrap,\n\t";
    const char* const names[] = { "sin(", "tri(", "saw(", "square(", "window3", "tfold(", "rint(", "sign(" };
    std::mt19937 random(11);
    int compiled = 0;
    for (int i = 0; i < 20000; ++i)
    {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int c = 0; c < length; ++c)
            text += random() % 8 == 0 ? names[random() % 8] : std::string(1, alphabet[random() % alphabet.size()]);
        ExpressionVariables variables;
        *variables.x = static_cast<double>(random() % 2001) / 1000.0 - 1.0;
        *variables.w = static_cast<double>(random() % 1001) / 1000.0;
        try
        {
            for (const auto& line : compileExpressions(text, &variables))
                line.getValue();
            ++compiled;
        }
        catch (const TeskScriptError&)
        {
        }
    }
    EXPECT_GT(compiled, 0);
}

} // namespace
} // namespace expression_test
