// The classic oscillator's waveforms, pulse width, sync and reset rules, with the slot's
// pool mixed in where the band-limited result matters.
#include "engine/oscillators/ClassicOscillator.h"
#include "services/Events.h"
#include "services/ParameterHandler.h"

#include "BoundsTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Index of the oscillator's first parameter; set adds an offset to it, and each oscillator here is
// given the same base.
constexpr int base = 60;

// One oscillator as a slot holds it: parameters, its pool and the voice's two lists.
struct Rig
{
    // The parameter array starts at zero, so without this every rig would render at width 0, which
    // the pulse test shows as nearly all low samples.
    Rig()
    {
        set (ClassicOscillator::pulseWidthOffset, 0.5);
    }

    void set (int offset, double value) { handler.setParameter (base + offset, value); }

    // Renders n samples in blocks of at most 256, the lists emptied after each block as the
    // voice does; mixes the pool when asked.
    std::vector<float> render (int n, float increment, bool mix = false, int syncMode = 0, const float* pitch = nullptr,
                               const float* offset = nullptr)
    {
        std::vector<float> out ((size_t) n);
        for (int at = 0; at < n; at += 256)
        {
            // The last block may be shorter: 600 samples render as 256, 256 and 88.
            const int c = std::min (256, n - at);
            osc.renderBlock (c, out.data() + at, increment, syncMode, false, nullptr, pitch, nullptr, offset);
            if (mix)
                pool.mixInto (out.data() + at, c);
            // Only the oscillator's own list is cleared. The master list keeps whatever the test
            // added, so those restarts are not removed between blocks.
            own.clear();
        }
        return out;
    }

    std::array<double, ParameterHandler::numParameters> values {};
    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("classic test");
    ParameterHandler handler { values.data(), aggregator };
    MinBlepPool pool;
    SyncEventList own, master;
    // Declared last so the handler, pool and both lists are constructed before the oscillator
    // receives pointers to them.
    ClassicOscillator osc { &own, &master, &pool, &handler, base };
};

// The naive saw: phase 0 gives -1 and 0.5 gives 0, so it climbs 2 per cycle.
float sawAt (double phase) { return (float) (2.0 * phase - 1.0); }
} // namespace

TEST (ClassicOscillator, SawCrossingQueuesAHalfSampleStep)
{
    Rig rig;
    rig.osc.shape = ClassicOscillator::saw;
    // Phase 0.99 plus 0.02 passes 1 halfway through the sample. The output lands at 0.01,
    // sawAt(0.01) = -0.98, and the drop from +1 to -1 is queued.
    rig.osc.resetPhase (0.02f, 0.99f);
    float y = 0.0f;
    rig.osc.renderBlock (1, &y, 0.02f, 0, false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR (y, -0.98f, 1.0e-6f);
    ASSERT_EQ (rig.pool.getActiveCount(), 1);
    const auto& e = rig.pool.getEvent (0);
    EXPECT_TRUE (e.useStepResidual);
    EXPECT_EQ (e.height, -2.0f);
    // Phase and fraction place the crossing in 256ths of a sample: 0.01 of the 0.02 increment has
    // elapsed, which is 128/256.
    EXPECT_NEAR ((e.phase + e.fraction) / 256.0f, 0.5f, 1.0e-5f);
    EXPECT_EQ (e.position, 0);
}

TEST (ClassicOscillator, PulseWidthAndItsModulationLimits)
{
    struct Case
    {
        double width;
        float block; // NaN: no pulse-width block
        int expectedLows; // over 1,000 samples, 10 cycles
        bool isolatedLows; // each low sample stands alone (width 1), or each high one (width 0)
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // At 0.01 per sample a cycle is 100 samples, so 1,000 samples hold 10 cycles. Width 1 still
    // leaves one low sample per cycle and width 0 one high one. A block value adds half of itself
    // to the width before clamping: 0.25 + 0.5/2 = 0.5 gives 500 lows.
    const Case cases[] = {
        { 1.0, none, 10, true },
        { 0.5, 1.0f, 10, true },  // 0.5 + 1/2 -> 1.0
        { 0.5, 3.0f, 10, true },  // clamped to 1.0
        { 0.0, none, 990, false },
        { 0.5, -2.0f, 990, false }, // 0.5 - 1 -> 0 (clamped)
        { 0.5, none, 500, false },
        { 0.25, 0.5f, 500, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "width " << c.width << " block " << c.block);
        Rig rig;
        rig.set (ClassicOscillator::pulseWidthOffset, c.width);
        rig.osc.shape = ClassicOscillator::square;
        rig.osc.resetPhase (0.01f, 0.0f);
        std::vector<float> block (256, c.block);
        std::vector<float> out (1000);
        // Four blocks of 250, each within the 256 values the width block holds.
        for (int at = 0; at < 1000; at += 250)
            rig.osc.renderBlock (250, out.data() + at, 0.01f, 0, false, nullptr, nullptr,
                                 std::isnan (c.block) ? nullptr : block.data(), nullptr);
        // No pool is mixed, so the naive square is exactly ±1 and its low samples can be counted
        // by equality.
        const int lows = (int) std::count (out.begin(), out.end(), -1.0f);
        EXPECT_NEAR (lows, c.expectedLows, 1);
        // Starts at 1 and stops one short so every checked sample has both neighbours.
        for (size_t j = 1; j + 1 < out.size(); ++j)
        {
            if (c.isolatedLows && out[j] < 0.0f)
            {
                ASSERT_TRUE (out[j - 1] > 0.0f && out[j + 1] > 0.0f) << j;
            }
            // 990 expected lows marks the two width-0 cases.
            if (c.expectedLows == 990 && out[j] > 0.0f)
            {
                ASSERT_TRUE (out[j - 1] < 0.0f && out[j + 1] < 0.0f) << j;
            }
        }
    }
}

TEST (ClassicOscillator, ExtremePulseWidthsStayBoundedWithTheirSteps)
{
    // At width 1 the rise comes one sample after its cycle start (elapsed above 1).
    for (double width : { 0.0, 1.0 })
    {
        Rig rig;
        rig.set (ClassicOscillator::pulseWidthOffset, width);
        rig.osc.shape = ClassicOscillator::square;
        rig.osc.resetPhase (0.0123f, 0.0f);
        // With the steps mixed in, the band-limited square must still stay within ±1.5 at both
        // ends of the width range.
        const auto out = rig.render (4096, 0.0123f, true);
        for (float y : out)
            ASSERT_LT (std::abs (y), 1.5f) << width;
    }
}

TEST (ClassicOscillator, SineKeepsAmplitudeAndExactFrequencyOverALongRun)
{
    Rig rig;
    rig.osc.shape = ClassicOscillator::sine;
    const float x = 0.0123456f;
    rig.osc.resetPhase (x, 0.0f);
    // Four million samples. Only the first and last 40 blocks are compared, so any drift in phase
    // or amplitude over the run shows as a gap between the two.
    const int n = 4000000;
    std::vector<float> out (256);
    double worst = 0.0;
    for (int at = 0; at < n; at += 256)
    {
        rig.osc.renderBlock (256, out.data(), x, 0, false, nullptr, nullptr, nullptr, nullptr);
        if (at >= n - 256 * 40 || at < 256 * 40)
            for (int j = 0; j < 256; ++j)
            {
                // The reference phase is recomputed from the sample index in double, with the same
                // float increment, so it carries no accumulated error.
                const double cycles = std::fmod ((double) x * (double) (at + j), 1.0);
                worst = std::max (worst, std::abs ((double) out[(size_t) j] - std::sin (2.0 * M_PI * cycles)));
            }
    }
    EXPECT_LT (worst, 1.0e-6);
    // A sine has no steps, so nothing is queued.
    EXPECT_EQ (rig.pool.getActiveCount(), 0);
}

TEST (ClassicOscillator, PerSampleIncrementsFollowPitchAndGlide)
{
    const float x = 0.0071f;
    Rig reference;
    const auto expected = reference.render (600, 2.0f * x);

    // A pitch value of 1 multiplies the increment by 8 in the band-edge test, so 1/3 is one octave
    // and doubles x. A glide block holding x likewise ends up at 2x.
    const std::vector<float> octaveUp (256, 1.0f / 3.0f), glide (256, x);
    Rig pitched, gliding;
    const auto a = pitched.render (600, x, false, 0, octaveUp.data());
    const auto b = gliding.render (600, x, false, 0, nullptr, glide.data());
    for (size_t j = 0; j < expected.size(); ++j)
    {
        ASSERT_NEAR (a[j], expected[j], 1.0e-4f) << j;
        ASSERT_NEAR (b[j], expected[j], 1.0e-4f) << j;
    }
}

TEST (ClassicOscillator, HardSyncRestartsTheSlaveAtTheMastersCycleStarts)
{
    Rig rig;
    SyncEventList a;
    MinBlepPool masterPool, slavePool;
    // The master writes its cycle starts into a and the slave reads them. Both use the rig's
    // parameters, and the expected values treat both as saws.
    ClassicOscillator master (&a, nullptr, &masterPool, &rig.handler, base);
    ClassicOscillator slave (nullptr, &a, &slavePool, &rig.handler, base);
    const float xm = 0.013f, xs = 0.031f;
    master.resetPhase (xm, 0.0f);
    slave.resetPhase (xs, 0.0f);

    std::vector<float> m (256), s (256);
    int checked = 0;
    for (int block = 0; block < 4; ++block)
    {
        // Cleared before the master renders, so the slave sees only this block's starts.
        a.clear();
        master.renderBlock (256, m.data(), xm, ClassicOscillator::syncMaster, false, nullptr, nullptr, nullptr, nullptr);
        slave.renderBlock (256, s.data(), xs, ClassicOscillator::syncSlave, false, nullptr, nullptr, nullptr, nullptr);
        // 256 × 0.013 = 3.33 cycles, so each block holds at least three wraps.
        ASSERT_GE (a.count, 3);
        for (int i = 0; i < a.count; ++i)
        {
            const auto& e = a.events[(size_t) i];
            // The master wrapped there: its phase is elapsed * x.
            EXPECT_NEAR (m[(size_t) e.sampleIndex], sawAt (e.elapsed * xm), 1.0e-5f);
            // The slave restarted at the same instant, so its phase there is the same elapsed time
            // times its own increment.
            EXPECT_NEAR (s[(size_t) e.sampleIndex], sawAt (e.elapsed * xs), 1.0e-5f);
            ++checked;
        }
    }
    // Four blocks of at least three wraps each.
    EXPECT_GE (checked, 12);
    EXPECT_GT (slavePool.getActiveCount(), 0); // each restart is a band-limited step
}

TEST (ClassicOscillator, OnlyTheFirst48CycleStartsOfABlockReachTheSlave)
{
    Rig rig;
    SyncEventList a;
    MinBlepPool masterPool, slavePool;
    ClassicOscillator master (&a, nullptr, &masterPool, &rig.handler, base);
    ClassicOscillator slave (nullptr, &a, &slavePool, &rig.handler, base);
    // At 0.3 per sample a block holds about 77 cycles, more than the list can record.
    master.resetPhase (0.3f, 0.0f);
    slave.resetPhase (0.001f, 0.0f);
    std::vector<float> m (256), s (256);
    master.renderBlock (256, m.data(), 0.3f, ClassicOscillator::syncMaster, false, nullptr, nullptr, nullptr, nullptr);
    // Recording stops once the list is full.
    EXPECT_EQ (a.count, SyncEventList::capacity);
    slave.renderBlock (256, s.data(), 0.001f, ClassicOscillator::syncSlave, false, nullptr, nullptr, nullptr, nullptr);
    const int last = a.events[SyncEventList::capacity - 1].sampleIndex;
    // The 48th start at 0.3 per sample falls near sample 160, leaving a stretch of the block after
    // it.
    ASSERT_LT (last, 200);
    // After the last recorded start the slave runs free: a saw at 0.001 per sample rises 0.002
    // each sample, with no restart from the starts that were dropped.
    for (int j = last + 1; j < 256; ++j)
        ASSERT_NEAR (s[(size_t) j] - s[(size_t) j - 1], 0.002f, 1.0e-5f) << j;
}

TEST (ClassicOscillator, ResetsOnTheSameSampleDoNotStopLaterOnes)
{
    Rig rig;
    rig.osc.shape = ClassicOscillator::saw;
    rig.osc.resetPhase (0.01f, 0.0f);
    // The arguments are sample index and elapsed time. Sample 10 gets two restarts, listed out of
    // time order.
    rig.master.add (10, 0.2f);
    rig.master.add (10, 0.5f);
    rig.master.add (50, 0.3f);
    rig.master.add (51, 0.9f);
    std::vector<float> out (256);
    rig.osc.renderBlock (256, out.data(), 0.01f, ClassicOscillator::syncSlave, false, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NEAR (out[10], sawAt (0.01 * 0.2), 1.0e-6f); // the latest restart of sample 10
    // One sample later, 1.2 increments have elapsed.
    EXPECT_NEAR (out[11], sawAt (0.01 * 1.2), 1.0e-6f);
    EXPECT_NEAR (out[50], sawAt (0.01 * 0.3), 1.0e-6f);
    // A restart on the sample right after another still applies.
    EXPECT_NEAR (out[51], sawAt (0.01 * 0.9), 1.0e-6f);
    EXPECT_NEAR (out[52], sawAt (0.01 * 1.9), 1.0e-6f);
}

TEST (ClassicOscillator, EveryShapeResetsToItsCycleStart)
{
    struct Case
    {
        int shape;
        float expectedAtReset;
    };
    // With f = 0.25 elapsed, the phase at the reset sample is x·f = 0.005. The triangle and saw
    // start at -1 and climb 4 and 2 per cycle, the square starts high, and the sine is expected at
    // exactly 0.
    const float x = 0.02f, f = 0.25f;
    for (const auto& c : { Case { ClassicOscillator::sine, 0.0f }, Case { ClassicOscillator::triangle, 4.0f * x * f - 1.0f },
                           Case { ClassicOscillator::saw, 2.0f * x * f - 1.0f }, Case { ClassicOscillator::square, 1.0f } })
    {
        Rig rig;
        rig.osc.shape = c.shape;
        // Starting at 0.6 makes the reset a jump for every shape.
        rig.osc.resetPhase (x, 0.6f);
        rig.master.add (33, f);
        std::vector<float> out (64);
        rig.osc.renderBlock (64, out.data(), x, ClassicOscillator::syncSlave, false, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NEAR (out[33], c.expectedAtReset, 1.0e-6f) << c.shape;
    }
}

TEST (ClassicOscillator, EverySyncModeRendersEvenWithoutItsList)
{
    // A plain render to compare with: the sync lists only change where cycles restart.
    Rig reference;
    const auto expected = reference.render (256, 0.017f);

    struct Case
    {
        int mode;
        bool withOut, withIn;
    };
    // Modes 1 to 3 run with no lists, and mode 3 also with both lists. With no restarts arriving,
    // each must match the plain render sample for sample.
    for (const auto& c : { Case { 1, false, false }, Case { 2, false, false }, Case { 3, false, false }, Case { 3, true, true } })
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << (c.withOut ? " with lists" : " without lists"));
        Rig rig;
        SyncEventList out, in;
        ClassicOscillator osc (c.withOut ? &out : nullptr, c.withIn ? &in : nullptr, &rig.pool, &rig.handler, base);
        // Filled with NaN so any sample left unwritten fails the comparison.
        std::vector<float> y (256, std::numeric_limits<float>::quiet_NaN());
        osc.renderBlock (256, y.data(), 0.017f, c.mode, false, nullptr, nullptr, nullptr, nullptr);
        for (size_t j = 0; j < y.size(); ++j)
            ASSERT_NEAR (y[j], expected[j], 1.0e-6f) << j;
        if (c.withOut)
        {
            EXPECT_EQ (out.count, 4); // 256 * 0.017 = 4.35 cycles
        }
    }
}

TEST (ClassicOscillator, SlaveAndMasterRecordsItsWrapsAndRestartsForTheThirdOscillator)
{
    Rig rig;
    SyncEventList b;
    // middle reads restarts from the rig's master list and records into b.
    ClassicOscillator middle (&b, &rig.master, &rig.pool, &rig.handler, base);
    middle.resetPhase (0.01f, 0.0f);
    rig.master.add (30, 0.4f);
    rig.master.add (200, 0.7f);
    std::vector<float> y (256);
    middle.renderBlock (256, y.data(), 0.01f, ClassicOscillator::syncSlaveAndMaster, false, nullptr, nullptr, nullptr, nullptr);
    // Restarts at 30 and 200, its own wrap one cycle after the first restart (sample 130).
    ASSERT_EQ (b.count, 3);
    EXPECT_EQ (b.events[0].sampleIndex, 30);
    EXPECT_FLOAT_EQ (b.events[0].elapsed, 0.4f);
    // The restart at 30 leaves phase 0.004. The remaining 0.996 at 0.01 a sample takes 99.6
    // samples, so the wrap falls in sample 130 with 0.4 elapsed.
    EXPECT_EQ (b.events[1].sampleIndex, 130);
    EXPECT_NEAR (b.events[1].elapsed, 0.4f, 1.0e-3f);
    EXPECT_EQ (b.events[2].sampleIndex, 200);

    // The sine finds its cycle starts apart from its rotation.
    SyncEventList sineStarts;
    ClassicOscillator sine (&sineStarts, nullptr, &rig.pool, &rig.handler, base);
    sine.shape = ClassicOscillator::sine;
    // 1/64 is exact in binary, so the phase reaches 1 after exactly 64 samples, and each wrap is
    // expected on the last sample of its 64.
    sine.resetPhase (1.0f / 64.0f, 0.0f);
    sine.renderBlock (256, y.data(), 1.0f / 64.0f, ClassicOscillator::syncMaster, false, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ (sineStarts.count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (sineStarts.events[(size_t) i].sampleIndex, 63 + 64 * i);
}

TEST (ClassicOscillator, SelfSyncRestartsAFasterWaveAtItsOwnCycle)
{
    Rig rig;
    const double k = 1.5;
    // The sync parameter is the base-8 logarithm of the ratio, so log 1.5 / log 8 asks for 1.5.
    rig.set (ClassicOscillator::syncOffset, std::log (k) / std::log (8.0));
    rig.osc.resetPhase (1.0f / 64.0f, 0.0f);
    const auto out = rig.render (1024, 1.0f / 64.0f);
    // Period 64 samples, and within it the saw climbs 1.5 times as fast.
    for (size_t j = 128; j + 64 < out.size(); ++j)
        ASSERT_NEAR (out[j], out[j + 64], 1.0e-4f) << j;
    // Within a cycle the saw rises 2 per restarted cycle, and 1.5 of those fit in 64 samples: 2 ×
    // 1.5 / 64 per sample.
    EXPECT_NEAR (out[70] - out[69], 2.0f * 1.5f / 64.0f, 1.0e-4f);
    ASSERT_GT (rig.osc.getResetList().count, 0);
    // The restarts are recorded in the oscillator's reset list at the end of each of its own
    // cycles, on sample 63 of every 64.
    EXPECT_EQ (rig.osc.getResetList().events[0].sampleIndex % 64, 63);
}

TEST (ClassicOscillator, AWaveformAboveTheOutputsBandFadesOutWithItsSteps)
{
    // From half the host rate (an eighth of a cycle per internal sample) the waveform fades,
    // silent from twice that: its steps, which settle some 13 samples behind the naive wave,
    // had piled up to 26 times the increment, 26 at a cycle per sample whatever the shape.
    const std::vector<float> upThreeOctaves (256, 1.0f);
    struct Case
    {
        float increment;
        bool pitched;
        float gain;
    };
    // Shapes are given as numbers 0 to 3. Gain is full up to 0.125, half at 0.1875 and zero from
    // 0.25. Pitched cases multiply the increment by 8, so 0.05 becomes 0.4 and is silent.
    for (int shape = 0; shape < 4; ++shape)
        for (const auto& c : { Case { 0.1f, false, 1.0f }, Case { 0.125f, false, 1.0f }, Case { 0.1875f, false, 0.5f },
                               Case { 0.25f, false, 0.0f }, Case { 0.7f, false, 0.0f }, Case { 1.0f, false, 0.0f },
                               Case { 1.5f, false, 0.0f }, Case { 37.3f, false, 0.0f }, Case { 1.0e6f, false, 0.0f },
                               Case { 0.05f, true, 0.0f }, Case { 3.0f, true, 0.0f } })
        {
            SCOPED_TRACE (testing::Message() << "shape " << shape << " increment " << c.increment << (c.pitched ? " x8" : ""));
            Rig rig;
            rig.osc.shape = shape;
            // Starting at phase 1 puts a wrap, and with it a step, on the first sample.
            rig.osc.resetPhase (c.increment, 1.0f);
            const auto naive = rig.render (2048, c.increment, false, 0, c.pitched ? upThreeOctaves.data() : nullptr);
            for (float y : naive)
                ASSERT_LE (std::abs (y), c.gain + 1.0e-6f);
            EXPECT_GE (rig.osc.getPhase(), 0.0);
            // Even at 1e6 per sample, the phase stays below 1 plus two effective increments.
            EXPECT_LT (rig.osc.getPhase(), 1.0 + 2.0 * c.increment * (c.pitched ? 8 : 1));

            // With the steps mixed in: within the saw's offset at the band edge (3.3), and
            // nothing at all once silent.
            Rig mixed;
            mixed.osc.shape = shape;
            mixed.osc.resetPhase (c.increment, 1.0f);
            const auto out = mixed.render (2048, c.increment, true, 0, c.pitched ? upThreeOctaves.data() : nullptr);
            // Once silent, the queued steps must be silent too; while the wave is audible, the
            // mixed output may reach 5.
            for (float y : out)
                ASSERT_LE (std::abs (y), c.gain > 0.0f ? 5.0f : 0.0f);
        }
}

TEST (ClassicOscillator, BoundsUnderExtremeAndRandomControls)
{
    Rig rig;
    SyncEventList out, in;
    ClassicOscillator osc (&out, &in, &rig.pool, &rig.handler, base);
    std::array<float, 256> pitch {}, width {}, sync {}, glide {};
    float increment = 0.01f;
    int mode = 0;
    bool usePitch = false, useWidth = false, useSync = false, useGlide = false;

    boundstest::Options options;
    options.numChannels = 1;
    options.inputLevels = { 0.0f };
    options.outputBound = 5.0; // see AWaveformAboveTheOutputsBandFadesOutWithItsSteps
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c)
        {
            // Shape and mode are each drawn from the four values 0 to 3.
            osc.shape = c.nextChoice (0, 3);
            mode = c.nextChoice (0, 3);
            increment = c.nextFloat();
            rig.set (ClassicOscillator::pulseWidthOffset, c.next());
            rig.set (ClassicOscillator::syncOffset, c.next());
            const float p = c.nextFloat(), w = c.nextFloat(), s = c.nextFloat(), g = c.nextFloat();
            pitch.fill (p);
            width.fill (w);
            sync.fill (s);
            glide.fill (g);
            usePitch = c.next() > 0.5;
            useWidth = c.next() > 0.5;
            useSync = c.next() > 0.5;
            useGlide = c.next() > 0.5;
            if (c.next() > 0.5)
                osc.resetPhase (increment, c.nextFloat());
        },
        [&] (float* const* ch, int n)
        {
            // The master's list as the voice hands it over: last block's recording.
            in = out;
            // Cleared after copying so this block records afresh, while the oscillator reads its
            // own previous block's starts as master.
            out.clear();
            osc.renderBlock (n, ch[0], increment, mode, useSync, sync.data(), usePitch ? pitch.data() : nullptr,
                             useWidth ? width.data() : nullptr, useGlide ? glide.data() : nullptr);
            // The steps are mixed into the same output the bound is checked on.
            rig.pool.mixInto (ch[0], n);
        },
        options));
}
