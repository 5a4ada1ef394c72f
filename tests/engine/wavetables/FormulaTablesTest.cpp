// Formula tables: the frames against the point-by-point table algorithm (errors included),
// the menu's factory formulas, and the process-wide sharing of computed tables between
// instances and threads.
#include "../WaitUntil.h"
#include "WaveTableTestSupport.h"

#include "engine/wavetables/ExpressionJuce.h"
#include "engine/wavetables/FactoryFormulas.h"
#include "engine/wavetables/FormulaTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

using namespace wavetabletest;

namespace
{
// The table algorithm evaluated point by point, each line through getValue.
std::unique_ptr<float[]> referenceFrames (const std::string& formula)
{
    // getValue can throw TeskScriptError as well as compileExpressions, so an error raised at only
    // some evaluated points also ends in the empty pointer that the frames test reads as "fails".
    try
    {
        TeskScript::ExpressionVariables variables;
        const auto lines = TeskScript::compileExpressions (formula, &variables);
        // 256 frames of 2,048 samples, zero-initialised by the (), so frames that the NaN limit
        // skips stay silent.
        std::unique_ptr<float[]> out (new float[256 * 2048]());
        std::vector<float> values (6144);
        int nanCount = 0;
        // The NaN count carries across frames and is checked only before each frame starts; for
        // example, 4,097 NaNs in frame 0 let frame 0 finish but stop the loop before frame 1,
        // leaving frames 1 to 255 at zero.
        for (int j = 0; j < 256 && nanCount <= 4096; ++j)
        {
            *variables.z = (double) ((float) j / 255.0f);
            *variables.y = 2.0 * *variables.z - 1.0;
            // Each frame is evaluated at 6,144 points, three per output sample; w = k/6144 covers
            // [0, 1) and x maps it to [-1, 1).
            for (int k = 0; k < 6144; ++k)
            {
                *variables.w = (double) ((float) k / 6144.0f);
                *variables.x = 2.0 * *variables.w - 1.0;
                // A formula of several lines gives the sum of every line's value at the point.
                double sum = 0.0;
                for (const auto& line : lines)
                    sum += line.getValue();
                float v = (float) sum;
                nanCount += std::isnan (v) ? 1 : 0;
                // A NaN point counts toward the limit and then becomes 0, and other values are
                // clamped to [-1, 1] before averaging; a single NaN therefore pulls its sample
                // toward zero instead of making it NaN.
                values[(size_t) k] = std::isnan (v) ? 0.0f : std::clamp (v, -1.0f, 1.0f);
            }
            // Each output sample is the mean of three consecutive points; for example, sample 10
            // averages points 30, 31 and 32.
            for (int s = 0; s < 2048; ++s)
                out[(size_t) (j * 2048 + s)] = (values[(size_t) (3 * s)] + values[(size_t) (3 * s + 1)] + values[(size_t) (3 * s + 2)]) / 3.0f;
        }
        return out;
    }
    catch (const TeskScript::TeskScriptError&)
    {
        return {};
    }
}

// Every level of every frame published, and the levels of a few frames as one thread
// filtering a copy of level 0 makes them.
void expectCompletelyFiltered (const WaveTable& table)
{
    // A frame that is not yet published fails the assertion before its levels are compared.
    for (int f = 0; f < table.frames; ++f)
        ASSERT_TRUE (table.isFiltered (f)) << f;
    // Frames 0, 77 and 255 take the first, a middle and the last frame; each is rebuilt in a
    // one-frame table from its own level 0 by a single call to bandLimitWaveTable.
    for (int f : { 0, 77, 255 })
    {
        auto alone = std::make_shared<WaveTable> (1);
        bandLimitWaveTable (table.getLevel (f, 0), alone);
        // Level 0 is the source itself, so the comparison starts at level 1; memcmp requires the
        // pool's levels to be bit-identical to the single-thread result.
        for (int level = 1; level < WaveTable::numLevels; ++level)
            EXPECT_EQ (std::memcmp (alone->getLevel (0, level), table.getLevel (f, level), WaveTable::frameLength * sizeof (float)), 0)
                << "frame " << f << ", level " << level;
    }
}
} // namespace

//==============================================================================
struct FramesCase
{
    const char* formula;
    // Either "table" or "fails", checked against whether the reference returned frames.
    const char* outcome;
};

class FormulaFrames : public testing::TestWithParam<FramesCase>
{
};

// Errors that only some points raise decide the outcome as they always did: a divisor that
// is zero wherever it is evaluated hides the error, and frames after the NaN limit are
// never evaluated.
TEST_P (FormulaFrames, AreThoseOfThePointByPointAlgorithm)
{
    const auto expected = referenceFrames (GetParam().formula);
    const auto frames = computeExpressionFrames (GetParam().formula);
    // The engine must fail exactly when the reference does: both null or both non-null.
    ASSERT_EQ (frames != nullptr, expected != nullptr) << GetParam().formula;
    EXPECT_EQ (std::string (GetParam().outcome), expected == nullptr ? "fails" : "table");
    if (expected != nullptr)
    {
        // All 256 frames are compared byte for byte, so any difference in point positions, NaN
        // handling, clamping or averaging shows up.
        EXPECT_EQ (std::memcmp (frames.get(), expected.get(), (size_t) 256 * 2048 * sizeof (float)), 0) << GetParam().formula;
    }
}

// Each formula is a case of its own, evaluated both by the reference and by
// computeExpressionFrames.
INSTANTIATE_TEST_SUITE_P (
    Formulas, FormulaFrames,
    testing::Values (FramesCase { "tfold(window3*(tri(w*(1.5+z*4))+0.2*saw(w*(3+(1-z)*8)))+0.2*square(w*(1+z)*4))", "table" },
                     FramesCase { "sin(x*z*9)*0.5\n0.3*tri(w*y)\n// note\n, 1/(w-0.5)*0.001+x%(z*3)", "table" },
                     FramesCase { "sqrt(x*z)*2+10^400*(w-0.5)", "table" },
                     FramesCase { "(--x)/(w-w)", "table" },
                     FramesCase { "sqrt(0-1)+(--x)/z", "table" },
                     FramesCase { "x*z+(--x)/z", "fails" },
                     FramesCase { "x*z\n2 3", "fails" }));

//==============================================================================
class FactoryFormulas : public testing::TestWithParam<FactoryFormula>
{
};

// gtest prints the parameter by its menu name instead of its raw bytes.
void PrintTo (const FactoryFormula& f, std::ostream* os)
{
    *os << f.name;
}

// Finite on a coarse grid of the table's points (frames z, samples w), and a whole table.
TEST_P (FactoryFormulas, EvaluateOverTheTableAndBuildIt)
{
    TeskScript::ExpressionVariables variables;
    const auto lines = TeskScript::compileExpressions (GetParam().formula, &variables);
    // Each factory formula is a single line, so lines[0] is the whole formula.
    ASSERT_EQ (lines.size(), 1u);
    int finite = 0;
    int points = 0;
    // A coarse grid: frames 0, 15, …, 255 (18 values) and samples 0, 61, …, 6,100 (101 values),
    // 1,818 points in all.
    for (int frame = 0; frame < 256; frame += 15)
    {
        for (int sample = 0; sample < 6144; sample += 61)
        {
            *variables.w = static_cast<double> (static_cast<float> (sample) / 6144.0f);
            *variables.z = static_cast<double> (static_cast<float> (frame) / 255.0f);
            *variables.y = 2.0 * *variables.z - 1.0;
            *variables.x = 2.0 * *variables.w - 1.0;
            // Here an infinite value counts as a failure as much as a NaN does, even though the
            // table build would clamp it.
            finite += std::isfinite (lines[0].getValue()) ? 1 : 0;
            ++points;
        }
    }
    EXPECT_EQ (finite, points) << GetParam().name;
    // This also exercises the juce::String overload of computeExpressionFrames.
    EXPECT_NE (computeExpressionFrames (juce::String (GetParam().formula)), nullptr) << GetParam().name;
}

// One test instance for each entry of the factory list.
INSTANTIATE_TEST_SUITE_P (Menu, FactoryFormulas, testing::ValuesIn (factoryExpressionTables()));

TEST (FormulaTables, FactoryListStartsWithTheStoresDefaultFormula)
{
    const auto& list = factoryExpressionTables();
    // The menu holds 12 formulas, from "init", which must be the store's default formula, to "saw
    // squeal".
    ASSERT_EQ (list.size(), 12u);
    EXPECT_EQ (list.front().name, "init");
    EXPECT_EQ (list.front().formula, WaveTableStore::defaultFormula);
    EXPECT_EQ (list.back().name, "saw squeal");
}

//==============================================================================
TEST (FormulaTables, EveryInstanceSharesOneTableAndItsBandLimiting)
{
    const std::string formula = "sin(w*pi*2*(1+z*3))*0.7";
    Environment first, second;
    bool interpolation = false;
    // The same formula in two environments' stores yields one shared pointer, whatever the second
    // argument, and the first store keeps a single entry for it.
    const auto table = first.store.buildExpressionWaveTable (formula, 0, interpolation);
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (second.store.buildExpressionWaveTable (formula, 1, interpolation), table);
    EXPECT_EQ (first.store.buildExpressionWaveTable (formula, 0, interpolation), table);
    EXPECT_EQ (first.store.size(), 1u);

    // Both workers take frames of the same table; each frame is filtered once.
    ASSERT_TRUE (first.pool.waitUntilIdle (60000));
    // Both pools are waited for, because the workers of either environment may take frames of the
    // shared table.
    ASSERT_TRUE (second.pool.waitUntilIdle (60000));
    expectCompletelyFiltered (*table);
}

TEST (FormulaTables, ANewHolderFinishesWhatAnInstanceLeftUnfiltered)
{
    const std::string formula = "tri(w*(2+z*5))*0.6";
    std::shared_ptr<WaveTable> table;
    {
        // When this environment is destroyed, the table may be only partly filtered, and the outer
        // shared_ptr becomes its only holder.
        Environment leaving;
        bool interpolation = false;
        table = leaving.store.buildExpressionWaveTable (formula, 2, interpolation);
        ASSERT_NE (table, nullptr);
    } // its workers stop after the frames they are filtering
    Environment staying;
    bool interpolation = false;
    // The staying store hands back the very same table, and its pool filters the frames that were
    // left unfiltered.
    EXPECT_EQ (staying.store.buildExpressionWaveTable (formula, 2, interpolation), table);
    ASSERT_TRUE (staying.pool.waitUntilIdle (60000));
    expectCompletelyFiltered (*table);
}

TEST (FormulaTables, TablesLiveWhileHeldAndTheDefaultForTheWholeProcess)
{
    const std::string formula = "saw(w*(1+z))*0.5";
    // The result is released at the end of this statement, so nobody holds the first table when
    // the next obtain runs.
    const int firstId = formulatable::obtain (formula, false)->id;
    const auto again = formulatable::obtain (formula, false);
    EXPECT_NE (again->id, firstId); // nobody held the first
    // While again is held, asking for the same formula returns that very pointer.
    EXPECT_EQ (formulatable::obtain (formula, false), again);

    // The default formula asked for with true comes back with the same id after its first result
    // was dropped, so it outlives every holder.
    const int defaultId = formulatable::obtain (WaveTableStore::defaultFormula, true)->id;
    EXPECT_EQ (formulatable::obtain (WaveTableStore::defaultFormula, false)->id, defaultId);
}

TEST (FormulaTables, ConcurrentRequestsComputeOnce)
{
    // One formula that builds and one that fails; in both cases all six threads must end up with
    // the same pointer.
    for (const std::string formula : { "square(w*(1+z*2))*0.4+x*0.1", "x*z+(--x)/z" })
    {
        std::vector<std::shared_ptr<WaveTable>> tables (6);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < tables.size(); ++i)
            threads.emplace_back ([&, i] { tables[i] = formulatable::obtain (formula, false); });
        for (auto& t : threads)
            t.join();
        for (const auto& table : tables)
            EXPECT_EQ (table, tables[0]) << formula;
    }
}
