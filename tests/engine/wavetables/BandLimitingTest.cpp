#include "../WaitUntil.h"
#include "WaveTableTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

using namespace wavetabletest;

namespace
{
// Amplitude of harmonic k of a 2,048-sample frame.
double harmonicAmplitude (const float* frame, int k)
{
    double re = 0.0, im = 0.0;
    for (int n = 0; n < 2048; ++n)
    {
        const double angle = 2.0 * M_PI * k * n / 2048.0;
        re += frame[n] * std::cos (angle);
        im += frame[n] * std::sin (angle);
    }
    return 2.0 * std::sqrt (re * re + im * im) / 2048.0;
}

std::vector<float> sineFrame (int periods)
{
    std::vector<float> v (2048);
    for (int n = 0; n < 2048; ++n)
        v[(size_t) n] = (float) std::sin (2.0 * M_PI * periods * n / 2048.0);
    return v;
}

std::shared_ptr<WaveTable> filtered (const std::vector<float>& frame)
{
    auto table = std::make_shared<WaveTable> (1);
    bandLimitWaveTable (frame.data(), table);
    return table;
}
} // namespace

TEST (BandLimiting, LevelsKeepLowHarmonicsAndAttenuateHighOnes)
{
    const auto one = filtered (sineFrame (1));
    for (int level = 0; level < 10; ++level)
        EXPECT_NEAR (harmonicAmplitude (one->getLevel (0, level), 1), 1.0, 0.02) << level;
    EXPECT_NEAR (harmonicAmplitude (one->getLevel (0, 9), 1), 0.981, 0.002);

    const auto ten = filtered (sineFrame (10));
    for (int level = 0; level <= 5; ++level)
        EXPECT_NEAR (harmonicAmplitude (ten->getLevel (0, level), 10), 1.0, 1.0e-5) << level;
    const double expected[] { 0.958, 0.623, 0.305, 0.136 };
    for (int level = 6; level <= 9; ++level)
        EXPECT_NEAR (harmonicAmplitude (ten->getLevel (0, level), 10), expected[level - 6], 0.002) << level;
}

TEST (BandLimiting, EachLevelLiesHalfASampleLater)
{
    std::vector<float> impulse (2048, 0.0f);
    impulse[0] = 1.0f;
    const auto table = filtered (impulse);
    const float* level1 = table->getLevel (0, 1);
    EXPECT_NEAR (level1[0], 0.450f, 0.002f);
    EXPECT_NEAR (level1[2047], level1[0], 1.0e-3f);
    for (int n = 1; n < 2047; ++n)
        ASSERT_LT (level1[n], level1[0]) << n;
}

TEST (BandLimiting, WindowIsTheFourTermBlackmanHarris)
{
    const float* w = bandlimit::window();
    EXPECT_NEAR (w[0], 0.00006f, 1.0e-6f);
    EXPECT_NEAR (w[150], 1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (w[300], w[0]);
    EXPECT_NEAR (bandlimit::levelCutoff (2), 0.35355f, 1.0e-5f);
}

// A burst of tables posted while the worker is busy: every table somebody still holds gets
// filtered, and one that everybody let go is dropped without being filtered.
TEST (BandLimiting, EveryTableStillHeldEndsUpFiltered)
{
    LowPassingThreadPool pool;
    std::vector<std::shared_ptr<WaveTable>> held;
    std::weak_ptr<WaveTable> dropped;
    for (int i = 0; i < 5; ++i)
    {
        auto table = std::make_shared<WaveTable> (i == 0 ? 64 : 4);
        const auto frames = ramp (table->frames * 2048);
        pool.enqueue (frames.data(), table, 1);
        if (i == 2)
            dropped = table;
        else
            held.push_back (table);
    }
    ASSERT_TRUE (pool.waitUntilIdle (60000));
    for (const auto& table : held)
        for (int f = 0; f < table->frames; ++f)
            ASSERT_TRUE (table->isFiltered (f));
    EXPECT_TRUE (dropped.expired());
    EXPECT_TRUE (pool.isSlotRunning (1));
    EXPECT_FALSE (pool.isSlotRunning (0));
}

// While a worker fills the levels, a reader sees each frame's level either whole and
// unfiltered or whole and filtered, never a mix.
TEST (BandLimiting, ReadersNeverSeeAHalfWrittenLevel)
{
    LowPassingThreadPool pool;
    auto table = std::make_shared<WaveTable> (32);
    std::vector<float> frames (32 * 2048);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = (i % 2) ? 1.0f : -1.0f; // Nyquist: level 5 filters it away entirely
    pool.enqueue (frames.data(), table, 0);

    int mixed = 0, snapshots = 0;
    std::vector<float> copy (2048);
    while (! pool.waitUntilIdle (0) || snapshots == 0)
    {
        for (int f = 0; f < 32; ++f)
        {
            const float* level = table->getLevel (f, 5);
            std::copy (level, level + 2048, copy.begin());
            const bool raw = std::abs (copy[0]) == 1.0f;
            for (int s = 0; s < 2048; ++s)
                if ((std::abs (copy[(size_t) s]) == 1.0f) != raw)
                {
                    ++mixed;
                    break;
                }
            ++snapshots;
        }
    }
    EXPECT_EQ (mixed, 0);
    for (int f = 0; f < 32; ++f)
        EXPECT_LT (std::abs (table->getLevel (f, 5)[100]), 1.0e-3f);
}

// Every taker of a batch stops at its own exit flag, and the first one to stop cancels the
// frames nobody has started for everyone else.
TEST (BandLimiting, ABatchStopsAtTheExitFlagForEveryTaker)
{
    auto table = std::make_shared<WaveTable> (16);
    FrameBatch batch (table, nullptr);
    int asked = 0;
    EXPECT_EQ (batch.work ([&asked] { return ++asked > 3; }), 3);
    EXPECT_TRUE (batch.isCancelled());
    EXPECT_EQ (batch.work (nullptr), 0) << "a helper that comes later takes nothing";
    for (int f = 0; f < 16; ++f)
        EXPECT_EQ (table->isFiltered (f), f < 3) << f;

    auto whole = std::make_shared<WaveTable> (4);
    FrameBatch unstopped (whole, nullptr);
    EXPECT_EQ (unstopped.work ([] { return false; }), 4);
    EXPECT_FALSE (unstopped.isCancelled());
}

// Destroying the pool while every worker and helper is busy: everyone is stopped and joined,
// so afterwards no thread holds a table any more (a killed or forgotten thread would).
TEST (BandLimiting, DestroyingThePoolWhileBatchesRunJoinsEveryThread)
{
    std::vector<std::shared_ptr<WaveTable>> tables;
    auto pool = std::make_unique<LowPassingThreadPool>();
    const auto frames = ramp (WaveTable::maxFrames * 2048);
    for (int i = 0; i < 2 * LowPassingThreadPool::numSlots; ++i)
    {
        tables.push_back (std::make_shared<WaveTable> (WaveTable::maxFrames));
        pool->enqueue (frames.data(), tables.back(), i % LowPassingThreadPool::numSlots);
    }
    // Some batch is under way.
    ASSERT_TRUE (testwait::waitUntil ([&] {
        return std::any_of (tables.begin(), tables.end(), [] (const auto& t) { return t->isFiltered (0); });
    }));

    auto destruction = std::async (std::launch::async, [&pool] { pool.reset(); });
    ASSERT_EQ (destruction.wait_for (testwait::generous), std::future_status::ready) << "hang guard";

    int filteredFrames = 0;
    for (const auto& t : tables)
    {
        EXPECT_EQ (t.use_count(), 1);
        for (int f = 0; f < t->frames; ++f)
            filteredFrames += t->isFiltered (f) ? 1 : 0;
    }
    EXPECT_LT (filteredFrames, (int) tables.size() * WaveTable::maxFrames) << "the stop did not wait for the queued work";
}
