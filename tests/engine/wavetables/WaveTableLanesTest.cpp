#include "engine/simd/WideLanes.h"
#include "engine/wavetables/WaveTableLanesAvx.h"
#include "tests/engine/simd/Avx512Anywhere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using Family = WaveTableLanesAvx::Family;
constexpr int frameLength = 2048;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Two tables of random frames: one laid out frame after frame, one with a gap between frames,
// so that lanes reading both see their next frames at different distances.
struct Tables
{
    Tables()
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
        for (auto* t : { &dense, &spaced })
        {
            t->resize ((size_t) (frames * strideOf (t)));
            for (auto& x : *t)
                x = sample (rng);
        }
        // A frame of negative zeros: a read of it sounds as +0, as the oscillator adds it to zero.
        std::fill (dense.begin() + 2 * frameLength, dense.begin() + 3 * frameLength, -0.0f);
    }

    int strideOf (const std::vector<float>* t) const { return t == &spaced ? 3 * frameLength : frameLength; }

    static constexpr int frames = 6;
    std::vector<float> dense, spaced;
};

// What moveLane needs: each lane's table, as the oscillator's FramePair reads it.
struct Lanes
{
    const Tables* tables = nullptr;
    const std::vector<float>* of[Family::maxLanes] {};

    static void moveLane (Family& f, int lane, int frame)
    {
        const auto& self = *static_cast<const Lanes*> (f.context);
        const auto* table = self.of[lane];
        const int stride = self.tables->strideOf (table);
        f.frame[lane] = frame;
        f.first[lane] = table->data() + (size_t) frame * (size_t) stride;
        f.second[lane] = table->data() + (size_t) std::min (frame + 1, Tables::frames - 1) * (size_t) stride;
    }
};

struct Case
{
    std::string name;
    int count;
    int n;
    enum Steps { constant, shared, perLane } steps;
    bool smooth;
    bool mixedTables;  // lanes 3 and 11 read the spaced table
    bool edgeValues;   // phases and positions at and past their ends, NaN and infinity among them
    bool slowSweep = false; // positions that stay in a frame for many samples at a time
};

// One lane-group renderer's results over a few blocks: every output sample, then the states.
std::vector<float> renderWith (void (*render) (Family&), const Case& c, const Tables& tables)
{
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const float last = (float) (Tables::frames - 1);

    Lanes lanes;
    lanes.tables = &tables;
    std::vector<float> positions[Family::maxLanes], steps[Family::maxLanes], powers ((size_t) c.n), out[Family::maxLanes];
    Family f;
    f.count = c.count;
    f.n = c.n;
    f.smooth = c.smooth;
    f.moveLane = Lanes::moveLane;
    f.context = &lanes;
    for (int l = 0; l < c.count; ++l)
    {
        lanes.of[l] = c.mixedTables && (l == 3 || l == 11) ? &tables.spaced : &tables.dense;
        // Phases: some start just below the cycle's end, so that taps reach the frame's last sample.
        f.phase[l] = l % 4 == 0 ? 1.0f - 0.3f / frameLength : unit (rng);
        // Steps of under a sample, of a few (taps of eight samples within 32 of each other),
        // of several (within 64) and of many.
        const float stepsOf[] { 0.5f, 3.7f, 7.9f, 40.0f + 17.0f * (float) l };
        f.increment[l] = stepsOf[l % 4] / frameLength;
        f.stage1[l] = f.stage2[l] = last * unit (rng);
        f.coefficient[l] = 0.05f + 0.01f * (float) l;
        f.last[l] = last;
        f.interpolate[l] = l % 5 != 2;
        f.frame[l] = -1;
        positions[l].resize ((size_t) c.n);
        steps[l].resize ((size_t) c.n);
        out[l].assign ((size_t) c.n, 99.0f);
        f.out[l] = out[l].data();
        f.positionsOf[l] = positions[l].data();
    }
    if (c.edgeValues)
    {
        f.phase[1] = nan;
        f.phase[2] = -0.25f;
        f.phase[5] = 3.5f;
        f.increment[6] = -0.3f;
        f.increment[7] = 1.25f;
        f.increment[c.count - 1] = 1.0f - 0.1f / frameLength;
    }

    std::vector<float> kept;
    for (int block = 0; block < 3; ++block)
    {
        for (int l = 0; l < c.count; ++l)
            for (int i = 0; i < c.n; ++i)
            {
                // Positions sweep across the frames; lanes of a slot share a sweep.
                const float pace = c.slowSweep ? 0.002f : 0.05f;
                const float sweep = 0.5f + 0.5f * std::sin (pace * (float) (block * c.n + i) + (float) (l % 3));
                positions[l][(size_t) i] = (last + 1.0f) * sweep - 0.5f;
                steps[l][(size_t) i] = f.increment[l] * (1.0f + 0.01f * std::sin (0.1f * (float) i + (float) l));
            }
        if (c.edgeValues)
        {
            const float edges[] { nan, -1.0f, -0.0f, last, last + 0.5f, inf, -inf, 0.999f, 1.0f, 4.0f };
            for (int i = 0; i < c.n; ++i)
            {
                positions[0][(size_t) i] = edges[(size_t) (i + block) % std::size (edges)];
                steps[4][(size_t) i] = i % 7 == 3 ? nan : (i % 7 == 5 ? -2.5f : steps[4][(size_t) i]);
            }
        }
        for (int i = 0; i < c.n; ++i)
            powers[(size_t) i] = 1.0f + 0.3f * std::sin (0.02f * (float) i);
        f.powers = c.steps == Case::shared ? powers.data() : nullptr;
        for (int l = 0; l < Family::maxLanes; ++l)
            f.stepsOf[l] = c.steps == Case::perLane && l < c.count ? steps[l].data() : nullptr;

        render (f);
        for (int l = 0; l < c.count; ++l)
        {
            kept.insert (kept.end(), out[l].begin(), out[l].end());
            kept.insert (kept.end(), { f.phase[l], f.stage1[l], f.stage2[l], f.lastPosition[l] });
        }
    }
    return kept;
}

class FamilyLanes : public testing::TestWithParam<Case>
{
};

TEST_P (FamilyLanes, SixteenWideComputeWhatTheAvx2LanesCompute)
{
    const Avx512Anywhere anywhere;
    if (! WideLanes::avx512())
        GTEST_SKIP() << "This processor executes no AVX-512F: the families keep to their AVX2 lanes.";
    ASSERT_TRUE (WaveTableLanesAvx::isWideAvailable()) << "the AVX-512 lanes were not built";
    const Tables tables;
    const auto& c = GetParam();
    const auto avx2 = renderWith (WaveTableLanesAvx::renderFamily, c, tables);
    const auto wide = renderWith (WaveTableLanesAvx::renderFamilyWide, c, tables);
    ASSERT_EQ (avx2.size(), wide.size());
    for (size_t i = 0; i < avx2.size(); ++i)
        ASSERT_EQ (std::memcmp (&avx2[i], &wide[i], sizeof (float)), 0) << "value " << i << ": " << wide[i] << " against " << avx2[i];
    // The renders read the tables, or they pin nothing.
    int sounding = 0;
    for (const float v : wide)
        sounding += v != 0.0f && std::isfinite (v) && std::abs (v) < 1.0f;
    EXPECT_GT (sounding, c.count * c.n);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, FamilyLanes,
    testing::Values (Case { "fifteenSharedPowersSmoothed", 15, 256, Case::shared, true, false, false },
                     Case { "sixteenPerLaneSteps", 16, 256, Case::perLane, false, false, false },
                     Case { "nineConstantStepsShortBlock", 9, 61, Case::constant, true, false, false },
                     Case { "twelveMixedTables", 12, 200, Case::shared, true, true, false },
                     Case { "thirteenEdgeValues", 13, 256, Case::perLane, true, true, true },
                     Case { "tenEdgeValuesUnsmoothed", 10, 37, Case::constant, false, false, true },
                     Case { "fifteenSlowSweep", 15, 256, Case::shared, true, false, false, true },
                     Case { "sixteenSlowSweepMixedTables", 16, 256, Case::perLane, false, true, false, true },
                     Case { "elevenSlowSweepEdgeValues", 11, 203, Case::constant, true, true, true, true }),
    [] (const testing::TestParamInfo<Case>& p) { return p.param.name; });
} // namespace
