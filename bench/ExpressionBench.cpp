/*
 * Measures the expression language three ways, counting each point evaluated as one item. Tables
 * are evaluated over 256 frames of 6144 points, either point by point through the compiled lines
 * or a frame at a time through FrameEvaluator. Sums of one repeated term are grown until just
 * under the cost cap, giving the costliest accepted formulas. Compile time is measured against
 * formula length.
 */
#include "expression/CompileExpressions.h"
#include "expression/FrameEvaluator.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{

const char* const defaultFormula
    = "tfold(window3*(tri(w*(1.5+z*4))+0.2*saw(w*(3+(1-z)*8)))+0.2*square(w*(1+z)*4))";

constexpr int tableFrames = 256;
// 3 * 2048 = 6144 points; a table is 256 * 6144 = 1,572,864 evaluations per iteration.
constexpr int pointsPerFrame = 3 * 2048;

// z is frame / 255, so frame 255 gives exactly 1.0, and y maps it to -1..1. w is point / 6144,
// running from 0 to just under 1. Every line's value is summed so that none can be optimised away.
void evaluateTable(benchmark::State& state, const std::string& formula)
{
    TeskScript::ExpressionVariables variables;
    const auto lines = TeskScript::compileExpressions(formula, &variables);
    for (auto _ : state)
    {
        double sum = 0.0;
        for (int frame = 0; frame < tableFrames; ++frame)
        {
            *variables.z = static_cast<double>(static_cast<float>(frame) / 255.0f);
            *variables.y = 2.0 * *variables.z - 1.0;
            for (int point = 0; point < pointsPerFrame; ++point)
            {
                *variables.w = static_cast<double>(static_cast<float>(point) / static_cast<float>(pointsPerFrame));
                *variables.x = 2.0 * *variables.w - 1.0;
                for (const auto& line : lines)
                    sum += line.getValue();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * tableFrames * pointsPerFrame);
}
void DefaultFormulaTable(benchmark::State& state)
{
    evaluateTable(state, defaultFormula);
}
BENCHMARK(DefaultFormulaTable)->Unit(benchmark::kMillisecond);

// The longest sum of term that the cost cap accepts.
std::string dearestSum(const std::string& term)
{
    TeskScript::ExpressionVariables variables;
    std::string text = term;
    // Each candidate is compiled in full to get its cost. The loop stops at the first sum that
    // exceeds maxFormulaCost, so the text returned is the longest that passed. If even two terms
    // are too costly, the term is returned alone.
    while (TeskScript::TeskExpression(text + "+" + term, &variables).getCost() <= TeskScript::maxFormulaCost)
        text += "+" + term;
    return text;
}

// Plain nodes, powers, cheap calls, and sine with arguments large enough for its slow path.
void DearestAcceptedTable(benchmark::State& state)
{
    // The benchmark's argument, 0 to 3, picks the term.
    const char* const terms[] = { "x", "x^z", "tri(x*3)", "sin(x*100000000000000000000000)" };
    evaluateTable(state, dearestSum(terms[state.range(0)]));
}
BENCHMARK(DearestAcceptedTable)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Longer than a whole formula may be (compileExpressions refuses those): the line parser.
// The same table a frame at a time, translating the formula once per table as the
// wave-table builder does.
void DefaultFormulaTableByFrames(benchmark::State& state)
{
    TeskScript::ExpressionVariables variables;
    const auto lines = TeskScript::compileExpressions(defaultFormula, &variables);
    // x and w are computed once, with the same float rounding as evaluateTable, and reused for
    // every frame.
    std::vector<double> x(pointsPerFrame), w(pointsPerFrame), values(pointsPerFrame);
    for (int point = 0; point < pointsPerFrame; ++point)
    {
        w[point] = static_cast<double>(static_cast<float>(point) / static_cast<float>(pointsPerFrame));
        x[point] = 2.0 * w[point] - 1.0;
    }
    for (auto _ : state)
    {
        // Built inside the timed loop, so the evaluator's setup is counted once per table.
        TeskScript::FrameEvaluator evaluator(lines, variables);
        evaluator.setPoints(x.data(), w.data(), pointsPerFrame);
        double sum = 0.0;
        for (int frame = 0; frame < tableFrames; ++frame)
        {
            const double z = static_cast<double>(static_cast<float>(frame) / 255.0f);
            evaluator.evaluateFrame(2.0 * z - 1.0, z, values.data());
            // Only one value of each frame is summed, which is enough to keep the frame's output
            // in use.
            sum += values[static_cast<size_t>(frame)];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * tableFrames * pointsPerFrame);
}
BENCHMARK(DefaultFormulaTableByFrames)->Unit(benchmark::kMillisecond);

void CompileLongFormula(benchmark::State& state)
{
    // 13 characters plus 23 for each added piece; at 256 that is 13 + 255 * 23 = 5878 characters.
    std::string text = "x*2+y/4-z^2+w";
    for (int64_t i = 1; i < state.range(0); ++i)
        text += "+sin(x*2)+y/4-z^2+(w-1)";
    TeskScript::ExpressionVariables variables;
    TeskScript::TeskExpression warmUp(text, &variables); // grows the heap once, outside the timing
    for (auto _ : state)
        benchmark::DoNotOptimize(TeskScript::TeskExpression(text, &variables));
    // N is the text's length in characters, so Complexity fits the compile time against length.
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}
// Runs lengths of 256, 1024, 4096, 16384 and 65536 pieces.
BENCHMARK(CompileLongFormula)->RangeMultiplier(4)->Range(256, 65536)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
