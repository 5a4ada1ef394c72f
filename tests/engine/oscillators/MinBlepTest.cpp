// The embedded step tables against their stored format and shape, the residual tables built
// from them, and the pool's queueing and mixing rules.
#include "engine/oscillators/MinBlep.h"
#include "resources/minblep/MinBlepGenerator.h"
#include "services/HostTiming.h"
#include "services/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Reads a stored table: it skips the four-byte header, assembles each value big-endian and copies
// its bits into a float, the byte order encodeTable's output for 1.0 shows.
std::vector<float> decodeStored (const char* data)
{
    const auto* b = reinterpret_cast<const unsigned char*> (data);
    std::vector<float> values (MinBlepTables::stepPoints);
    for (int i = 0; i < MinBlepTables::stepPoints; ++i)
    {
        const unsigned char* p = b + 4 + 4 * i;
        const std::uint32_t bits = ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | p[3];
        std::memcpy (&values[(size_t) i], &bits, 4);
    }
    return values;
}

struct StoredTableCase
{
    // The number of points the step actually fills; the remaining stored values are zero.
    const char* name;
    int meaningfulPoints;
};
} // namespace

TEST (MinBlepTables, EmbeddedTablesHaveTheStoredFormatAndShape)
{
    // Both tables are stored at the same byte count, and the factor-2 step fills about half of it.
    for (const auto& c : { StoredTableCase { "minBlep_32_256_4", 65537 }, StoredTableCase { "minBlep_32_256_2", 32769 } })
    {
        SCOPED_TRACE (c.name);
        int size = 0;
        const char* data = getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (size, 262152);
        EXPECT_EQ (std::memcmp (data, "\x00\x01\x00\x01", 4), 0);

        const auto v = decodeStored (data);
        const int last = c.meaningfulPoints - 1;
        // The step ends exactly at 1 and starts within 1e-4 of 0.
        EXPECT_EQ (v[(size_t) last], 1.0f);
        EXPECT_LT (std::abs (v[0]), 1.0e-4f);
        for (float x : v)
            ASSERT_TRUE (std::isfinite (x));

        // Minimum phase: the step is up within its first eighth and has no pre-ringing of
        // note; a linear-phase step would sit at 0.5 in the middle. Overshoot stays modest.
        const auto half = std::find_if (v.begin(), v.end(), [] (float x) { return x >= 0.5f; }) - v.begin();
        // half is the index of the first value that reaches 0.5.
        EXPECT_LT (half, c.meaningfulPoints / 8);
        EXPECT_LT (*std::max_element (v.begin(), v.begin() + c.meaningfulPoints), 1.25f);
        EXPECT_GT (*std::min_element (v.begin(), v.begin() + c.meaningfulPoints), -0.01f);
        EXPECT_NEAR (v[(size_t) last - 1], 1.0f, 1.0e-4f);

        // Behind the factor-2 step the writer leaves zeros.
        EXPECT_TRUE (std::all_of (v.begin() + c.meaningfulPoints, v.end(), [] (float x) { return x == 0.0f; }));
    }

    int size = -1;
    // There is no factor-3 table: the call returns null and overwrites size from -1 to 0.
    EXPECT_EQ (getNamedResource ("minBlep_32_256_3", size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (MinBlepTables, GeneratorFollowsTheStoredShapeOnASmallTable)
{
    // 8 zero crossings at 64 points each: fast, yet the same algorithm as the stored tables.
    const int n = 2 * 8 * 64 + 1;
    // 1,025 points: twice the crossings times the points per crossing, plus one.
    std::vector<float> minimum ((size_t) n), linear ((size_t) n);
    minblep::generateMinBlep (8, 64, true, minimum.data());
    minblep::generateMinBlep (8, 64, false, linear.data());

    EXPECT_EQ (minimum.back(), 1.0f);
    EXPECT_EQ (linear.back(), 1.0f);
    // Linear phase is symmetric about its middle sample, where it crosses 0.5.
    EXPECT_NEAR ((linear[(size_t) n / 2 - 1] + linear[(size_t) n / 2]) * 0.5f, 0.5f, 1.0e-5f);
    // The two middle values (indices 511 and 512) average 0.5. Pairing i with n-2-i leaves the
    // final 1.0 outside the symmetry, and stepping by 37 checks a spread of pairs.
    for (int i = 0; i < n - 1; i += 37)
        EXPECT_NEAR (linear[(size_t) i] + linear[(size_t) (n - 2 - i)], 1.0f, 1.0e-5f) << i;
    // Minimum phase reaches 0.5 well before the middle.
    const auto half = std::find_if (minimum.begin(), minimum.end(), [] (float x) { return x >= 0.5f; }) - minimum.begin();
    EXPECT_LT (half, n / 4);

    // The name carries crossings, points and rate factor, plus a suffix when minimum phase is off.
    EXPECT_EQ (minBlepTableName (32, 256, 4, true), "minBlep_32_256_4");
    EXPECT_EQ (minBlepTableName (32, 256, 2, false), "minBlep_32_256_2_nominimumphase");
    const float values[] = { 1.0f };
    const auto bytes = minblep::encodeTable (values, 1);
    // A big-endian count of 1, followed by the value's four bytes, also big-endian.
    EXPECT_EQ (bytes, (std::vector<unsigned char> { 0, 0, 0, 1, 0x3f, 0x80, 0, 0 }));
}

TEST (MinBlepTables, ResidualsAndRowsComeFromTheEmbeddedStep)
{
    const auto& t = buildMinBlepTables();
    ASSERT_TRUE (t.loaded);
    // The default build uses factor 4, whose embedded table loaded.
    EXPECT_EQ (t.rateFactor, 4);

    // The residual window falls from 1 at the table's start to 0 at its end.
    EXPECT_FLOAT_EQ (minBlepResidualWindow (0.0), 1.0f);
    EXPECT_NEAR (minBlepResidualWindow (0.25), 0.9515f, 1.0e-4f);
    EXPECT_NEAR (minBlepResidualWindow (0.5), 0.7583f, 1.0e-4f);
    EXPECT_NEAR (minBlepResidualWindow (0.75), 0.2658f, 1.0e-4f);
    EXPECT_FLOAT_EQ (minBlepResidualWindow (1.0), 0.0f);

    // Each step residual is (step - 1) windowed at i / 65536. The integrated residual is the
    // running sum of step - 1, kept in double and then windowed. Exact equality holds only if the
    // build computes them the same way.
    double sum = 0.0;
    for (int i = 0; i < MinBlepTables::residualPoints; ++i)
    {
        sum += (double) (t.step[(size_t) i] - 1.0f);
        const float w = minBlepResidualWindow ((double) i / 65536.0);
        ASSERT_EQ (t.stepResidual[(size_t) i], (t.step[(size_t) i] - 1.0f) * w) << i;
        ASSERT_EQ (t.integratedResidual[(size_t) i], (float) sum * w) << i;
    }
    for (int p : { 0, 1, 128, 255 })
        for (int m : { 0, 7, 255 })
        {
            // Rows interleave: value m of row p is element 256·m + p, so row 128 at m = 7 is
            // element 1,920.
            EXPECT_EQ (t.stepRow (p)[m], t.stepResidual[(size_t) (256 * m + p)]);
            EXPECT_EQ (t.integratedRow (p)[m], t.integratedResidual[(size_t) (256 * m + p)]);
        }

    // The factor 2 fades twice as fast and is silent beyond its 128 samples.
    const auto& two = buildMinBlepTables (2);
    ASSERT_TRUE (two.loaded);
    // At 16384 the factor-2 window already has its 0.5 value, which factor 4 reaches only at
    // 32768.
    EXPECT_EQ (two.stepResidual[16384], (two.step[16384] - 1.0f) * minBlepResidualWindow (0.5));
    EXPECT_TRUE (std::all_of (two.stepResidual.begin() + 32768, two.stepResidual.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (std::all_of (two.integratedResidual.begin() + 32768, two.integratedResidual.end(), [] (float x) { return x == 0.0f; }));
}

TEST (MinBlepTables, BadStoredDataIsRejectedWithoutTouchingTheTable)
{
    int size = 0;
    const char* good = getNamedResource ("minBlep_32_256_4", size);
    ASSERT_NE (good, nullptr);
    std::vector<char> bytes (good, good + size);

    // Filled with 7 so a partial write by any failing read would show.
    std::vector<float> step (MinBlepTables::stepPoints, 7.0f);
    EXPECT_FALSE (readMinBlepTable (nullptr, 0, step.data()));
    EXPECT_FALSE (readMinBlepTable (bytes.data(), size - 1, step.data())); // short
    auto wrongCount = bytes;
    // Changes the last header byte, so the count no longer matches.
    wrongCount[3] = 0;
    EXPECT_FALSE (readMinBlepTable (wrongCount.data(), size, step.data()));
    auto notANumber = bytes;
    // Overwrites the value at index 1000 with the four bytes given.
    std::memcpy (notANumber.data() + 4 + 4 * 1000, "\x7f\xc0\x00\x00", 4);
    EXPECT_FALSE (readMinBlepTable (notANumber.data(), size, step.data()));
    EXPECT_TRUE (std::all_of (step.begin(), step.end(), [] (float x) { return x == 7.0f; }));

    // The untouched copy still reads, ending at 1.
    EXPECT_TRUE (readMinBlepTable (bytes.data(), size, step.data()));
    EXPECT_EQ (step.back(), 1.0f);

    // A rate factor without a stored table gives silent residuals, not a failure.
    const auto& none = buildMinBlepTables (3);
    EXPECT_FALSE (none.loaded);
    // Unloaded tables still hand out rows, filled with zero.
    EXPECT_EQ (none.stepRow (0)[0], 0.0f);
}

TEST (MinBlepTables, ConcurrentFirstUseBuildsOnce)
{
    std::vector<std::thread> threads;
    // Eight threads each build a pool at once. Every one must see the same table object, and the
    // build count confirms it was made once.
    std::vector<const MinBlepTables*> seen (8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i] {
            MinBlepPool pool;
            seen[i] = &pool.getTables();
        });
    for (auto& t : threads)
        t.join();
    for (auto* s : seen)
        EXPECT_EQ (s, &buildMinBlepTables());
    EXPECT_EQ (getMinBlepTableBuildCount (HostTiming::internalRateFactor), 1);

    MinBlepPool pool;
    pool.reset();
    // Resetting a pool does not rebuild the tables.
    pool.reset();
    EXPECT_EQ (getMinBlepTableBuildCount (HostTiming::internalRateFactor), 1);
}

//==============================================================================
namespace
{
// What an event of height h and the given row mixes at its k-th sample.
float expectedAt (const MinBlepTables& t, bool stepResidual, int phase, float fraction, float h, int k)
{
    // Interpolates between the event's row and the next one. After row 255 comes row 0 one sample
    // later, so that row is read from its second entry, which is why phase 255 mixes one sample
    // less.
    const float* a = stepResidual ? t.stepRow (phase) : t.integratedRow (phase);
    const float* b = phase == 255 ? (stepResidual ? t.stepRow (0) : t.integratedRow (0)) + 1
                                  : (stepResidual ? t.stepRow (phase + 1) : t.integratedRow (phase + 1));
    return (1.0f - fraction) * h * a[k] + fraction * h * b[k];
}
} // namespace

TEST (MinBlepPool, AnEventStartsAtItsSampleAndRunsFor256SamplesAcrossBlocks)
{
    MinBlepPool pool;
    const auto& t = pool.getTables();
    // 0.25 × 256 = 64 with nothing left over. position starts at minus the sample index and counts
    // up as samples are mixed.
    pool.addStep (100, -2.0f, 0.25f, true); // phase 64, fraction 0
    EXPECT_EQ (pool.getEvent (0).phase, 64);
    EXPECT_EQ (pool.getEvent (0).position, -100);

    std::vector<float> out (600, 0.0f);
    // 600 samples in all, spreading the event's 256 samples over four of the blocks.
    const int blocks[] = { 64, 64, 200, 17, 255 };
    int at = 0;
    for (int n : blocks)
    {
        pool.mixInto (out.data() + at, n);
        at += n;
    }
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    // Samples 100 to 355 carry the event.
    for (int k = 0; k < 256; ++k)
        ASSERT_NEAR (out[(size_t) (100 + k)], expectedAt (t, true, 64, 0.0f, -2.0f, k), 1.0e-6f) << k;
    for (int i = 356; i < at; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
    EXPECT_EQ (pool.getActiveCount(), 0);
    // The first mixed value undoes nearly the whole jump.
    EXPECT_NEAR (out[100], 2.0f, 0.01f);
}

TEST (MinBlepPool, CornerHeightsAreLimitedAndStepsAreNot)
{
    MinBlepPool pool;
    const auto& t = pool.getTables();
    // A corner of height 0.01 is mixed at a quarter of it, 0.0025, from the integrated rows.
    pool.addStep (0, 0.01f, 0.5f, false);
    std::vector<float> corner (256, 0.0f);
    pool.mixInto (corner.data(), 256);
    for (int k = 0; k < 256; k += 15)
        EXPECT_NEAR (corner[(size_t) k], expectedAt (t, false, 128, 0.0f, 0.0025f, k), 1.0e-6f);

    // A step of -2 is mixed at its full height from the step rows.
    pool.addStep (0, -2.0f, 0.5f, true);
    std::vector<float> step (256, 0.0f);
    pool.mixInto (step.data(), 256);
    for (int k = 0; k < 256; k += 15)
        EXPECT_NEAR (step[(size_t) k], expectedAt (t, true, 128, 0.0f, -2.0f, k), 1.0e-6f);
}

TEST (MinBlepPool, PhaseFractionsInterpolateAndPhase255MixesOneSampleLess)
{
    MinBlepPool pool;
    const auto& t = pool.getTables();
    // 10.3/256 splits into phase 10 and fraction 0.3.
    pool.addStep (0, 1.0f, 10.3f / 256.0f, true);
    EXPECT_EQ (pool.getEvent (0).phase, 10);
    EXPECT_NEAR (pool.getEvent (0).fraction, 0.3f, 1.0e-3f);

    MinBlepPool last;
    // Phase 255 with fraction 0.5: the event is still active after 200 samples and gone after 300.
    last.addStep (0, 1.0f, 255.5f / 256.0f, true);
    std::vector<float> out (300, 0.0f);
    last.mixInto (out.data(), 200);
    EXPECT_EQ (last.getActiveCount(), 1);
    last.mixInto (out.data() + 200, 100);
    EXPECT_EQ (last.getActiveCount(), 0);
    for (int k = 0; k < 255; ++k)
        ASSERT_NEAR (out[(size_t) k], expectedAt (t, true, 255, 0.5f, 1.0f, k), 1.0e-6f) << k;
    // Only 255 samples were mixed, so the 256th stays zero.
    EXPECT_EQ (out[255], 0.0f);
}

TEST (MinBlepPool, AFullPoolReplacesOnlyEventsPastTheirLoudHalf)
{
    MinBlepPool pool;
    for (int i = 0; i < MinBlepPool::size; ++i)
        pool.addStep (0, 1.0f, 0.0f, true);
    std::vector<float> out (256, 0.0f);
    pool.mixInto (out.data(), 128); // every event at position 128
    // Every event sits exactly at 128 and none is past it, so the new event at sample 5 is dropped
    // and all heights stay 1.
    pool.addStep (5, 9.0f, 0.0f, true);
    for (int i = 0; i < MinBlepPool::size; ++i)
        ASSERT_EQ (pool.getEvent (i).height, 1.0f);

    // Event 0 advanced further (re-queued earlier and mixed longer) is the one replaced.
    MinBlepPool older;
    older.addStep (0, 1.0f, 0.0f, true);
    // One extra mixed sample moves event 0 ahead of the rest.
    older.mixInto (out.data(), 1);
    for (int i = 1; i < MinBlepPool::size; ++i)
        older.addStep (0, 1.0f, 0.0f, true);
    older.mixInto (out.data(), 128); // event 0 at 129, the others at 128
    older.addStep (5, 9.0f, 0.0f, true);
    EXPECT_EQ (older.getEvent (0).height, 9.0f);
    // The replacement starts at sample 5, so its position is -5.
    EXPECT_EQ (older.getEvent (0).position, -5);
    for (int i = 1; i < MinBlepPool::size; ++i)
        ASSERT_EQ (older.getEvent (i).height, 1.0f);
}

TEST (MinBlepPool, WildElapsedValuesStayFiniteAndBounded)
{
    // Negative, above 1, huge, infinite and NaN elapsed times must still give a phase in 0..255
    // and a finite output under 5.
    for (float elapsed : { -1.0f, 1.7f, 5.0f, 1.0e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
    {
        MinBlepPool pool;
        pool.addStep (0, -2.0f, elapsed, true);
        const auto& e = pool.getEvent (0);
        EXPECT_GE (e.phase, 0);
        EXPECT_LE (e.phase, 255);
        std::vector<float> out (256, 0.0f);
        pool.mixInto (out.data(), 256);
        for (float y : out)
            ASSERT_TRUE (std::isfinite (y) && std::abs (y) < 5.0f) << elapsed << " " << y;
    }
}
