/*
 * Tests the wavetable oscillator against tables written as WAV files into the environment's folder
 * and read through its store. The tests cover level choice by frequency, frame cross-fading and
 * stepping, modulated and aux-routed position, which oscillator owns the frame-interpolation
 * setting, change announcements, audio-thread selection, sync events, large steps, phase warp and
 * bounded output. Most tests build an oscillator on the fixture's handler and store, load a table
 * by its path, set parameters through the handler, then render blocks and check chosen samples.
 */
#include "../WaitUntil.h"
#include "WaveTableTestSupport.h"

#include "BoundsTest.h"
#include "engine/modulation/ModulationList.h"
#include "engine/modulation/ModulationSources.h"
#include "engine/oscillators/PhaseWarp.h"
#include "engine/voice/SyncEventList.h"
#include "engine/wavetables/WaveTableOscillator.h"
#include "services/HostTiming.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace wavetabletest;

namespace
{
constexpr int base = 60; // oscillator 0's parameters
// Four times 44100: the level test divides a frequency by this rate and multiplies back by 44100 ×
// 4, so 440 Hz becomes an increment of about 0.002494 and then 440 again.
constexpr float internalRate = 176400.0f;

// An oscillator 0 over a store whose default table is a quick stand-in.
struct OscillatorFixture : public testing::Test
{
    OscillatorFixture()
    {
        // A setting shared by every test, assigned before the environment adds its default table.
        HostTiming::hostSampleRate = 44100.0f;
        env.addDefaultStandIn();
    }

    // The returned full path is also the table's name, which getCurrentName reports after a load.
    std::string writeTable (const char* fileName, const std::vector<float>& samples)
    {
        const auto file = env.folder.file (fileName);
        writeWav (file, samples);
        return file.getFullPathName().toStdString();
    }

    void setPosition (float p) { env.handler.setParameter (base + WaveTableOscillator::positionOffset, p); }
    void setWarp (int mode, float amount)
    {
        // The mode travels as hundredths, so mode 3 is sent as 0.03.
        env.handler.setParameter (base + WaveTableOscillator::warpModeOffset, mode / 100.0);
        env.handler.setParameter (base + WaveTableOscillator::warpAmountOffset, amount);
    }

    std::vector<float> render (WaveTableOscillator& osc, int n, float increment, const float* pitch = nullptr, bool sync = false)
    {
        // Prefilled with 99 so that any sample the oscillator leaves unwritten fails the value and
        // bound checks.
        std::vector<float> out ((size_t) n, 99.0f);
        osc.renderBlock (n, out.data(), increment, pitch, sync);
        return out;
    }

    Environment env;
    SyncEventList syncList;
};

// Frames of constant values 0.1, 0.2, ... so that the output shows which frames play.
const std::vector<float> fiveLevels { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
} // namespace

TEST (WaveTableOscillatorLevel, FollowsThePitchAt44100)
{
    struct Case
    {
        float hz;
        int level;
    };
    // The boundaries lie at 20 Hz (level 0 to 1) and 5120 Hz (level 8 to 9), and everything above
    // 5120 Hz stays at the top level 9.
    for (const auto c : { Case { 440.0f, 5 }, Case { 19.0f, 0 }, Case { 20.0f, 1 }, Case { 6000.0f, 9 }, Case { 20000.0f, 9 },
                          Case { 3000.0f, 8 }, Case { 5119.0f, 8 }, Case { 5120.0f, 9 } })
    {
        const float increment = c.hz / internalRate;
        EXPECT_EQ (WaveTableOscillator::levelForFrequency (44100.0f * increment * 4.0f), c.level) << c.hz;
    }
    // A NaN frequency falls to the lowest level, and a huge one clamps to the highest.
    EXPECT_EQ (WaveTableOscillator::levelForFrequency (std::nanf ("")), 0);
    EXPECT_EQ (WaveTableOscillator::levelForFrequency (1.0e30f), 9);
}

TEST_F (OscillatorFixture, CrossFadesNeighbouringFrames)
{
    WaveTableOscillator osc (&syncList, &env.handler, base, 0, nullptr, &env.store);
    osc.setWaveTable (writeTable ("five.wav", constantFrames (fiveLevels)));
    ASSERT_TRUE (osc.getFrameInterpolation());

    struct Case
    {
        float position;
        float value;
        int lastFrame;
    };
    // 0.5: frame 2 alone (frame 3 at weight 0); 0.6: frames 2 and 3 at 0.6 and 0.4.
    for (const auto c : { Case { 0.5f, 0.3f, 3 }, Case { 0.6f, 0.6f * 0.3f + 0.4f * 0.4f, 3 }, Case { 0.0f, 0.1f, 1 }, Case { 1.0f, 0.5f, 4 } })
    {
        setPosition (c.position);
        const auto out = render (osc, 64, 0.01f);
        for (float v : out)
            ASSERT_NEAR (v, c.value, 1.0e-4f) << c.position;
        // The last frame is the second frame of the pair read: position 0 pairs frames 0 and 1,
        // while position 1.0 lands on frame 4, which has no frame after it.
        EXPECT_EQ (osc.getLastFrame(), c.lastFrame) << c.position;
    }
}

TEST_F (OscillatorFixture, StepsToTheFrameAfterThePositionWithoutCrossFading)
{
    WaveTableOscillator osc (&syncList, &env.handler, base, 0, nullptr, &env.store);
    // A one-frame table switches cross-fading off, and a file without marker keeps that.
    osc.setWaveTable (writeTable ("one.wav", constantFrames ({ 0.7f })));
    EXPECT_FALSE (osc.getFrameInterpolation());
    setPosition (0.9f);
    EXPECT_NEAR (render (osc, 16, 0.01f)[3], 0.7f, 1.0e-4f); // one frame ignores the position

    osc.setWaveTable (writeTable ("five.wav", constantFrames (fiveLevels)));
    EXPECT_FALSE (osc.getFrameInterpolation());
    setPosition (0.0f);
    // Without cross-fading, the scaled position 0 steps to frame 1, so the output is 0.2 rather
    // than frame 0's 0.1.
    EXPECT_NEAR (render (osc, 16, 0.01f)[5], 0.2f, 1.0e-4f); // frame 1 at position 0
    setPosition (0.6f);
    EXPECT_NEAR (render (osc, 16, 0.01f)[5], 0.4f, 1.0e-4f); // frame 3 at 2.4
}

TEST_F (OscillatorFixture, ModulatedPositionIsPerSampleAndReadsTheFrameItself)
{
    ModulationSourceTable sources;
    float lfo[256] {};
    sources.setSourceBlock (0, lfo);
    ModulationList list (env.aggregator, &sources, &env.handler);
    WaveTableOscillator osc (&syncList, &env.handler, base, 0, &list, &env.store);
    osc.setWaveTable (writeTable ("one.wav", constantFrames ({ 0.7f })));
    osc.setWaveTable (writeTable ("five.wav", constantFrames (fiveLevels)));
    ASSERT_FALSE (osc.getFrameInterpolation());

    setPosition (0.0f);
    // With the LFO at 0 added to position 0, the oscillator reads frame 0 itself (0.1), not the
    // frame after it.
    list.addModulation (6, 0, 1.0f); // LFO 1 -> osc 1 wave-table position, LFO at 0
    ASSERT_TRUE (list.hasTarget (6));
    EXPECT_NEAR (render (osc, 16, 0.01f)[5], 0.1f, 1.0e-4f); // frame 0 while modulated

    // After the route is gone the smoothed position runs on for 255 more blocks.
    list.removeModulation (6, 0);
    ASSERT_FALSE (list.hasTarget (6));
    for (int block = 0; block < 255; ++block)
        EXPECT_NEAR (render (osc, 16, 0.01f)[5], 0.1f, 1.0e-4f) << block;
    // The 256th block after removal is the first to play as unmodulated position 0 does, stepping
    // to frame 1.
    EXPECT_NEAR (render (osc, 16, 0.01f)[5], 0.2f, 1.0e-4f);
}

TEST_F (OscillatorFixture, AuxRoutingWithoutARouteReadsAsNoModulation)
{
    const auto five = writeTable ("five.wav", constantFrames (fiveLevels));
    ASSERT_TRUE (env.handler.addAuxParameterModulation (0, base + WaveTableOscillator::positionOffset));
    env.handler.setParameter (360, 0.0);
    setPosition (0.5f);
    ModulationSourceTable sources;
    ModulationList emptyList (env.aggregator, &sources, &env.handler);
    WaveTableOscillator withoutList (&syncList, &env.handler, base, 0, nullptr, &env.store);
    WaveTableOscillator withList (&syncList, &env.handler, base, 0, &emptyList, &env.store);
    // The oscillator with no list and the one with an empty list must both treat the aux route as
    // absent, so position 0.5 reads frame 2's 0.3.
    for (auto* osc : { &withoutList, &withList })
    {
        osc->setWaveTable (five);
        const auto out = render (*osc, 32, 0.01f);
        EXPECT_NEAR (out[31], 0.3f, 1.0e-4f);
    }
}

TEST_F (OscillatorFixture, FrameInterpolationBelongsToTheOscillatorThatReadTheFile)
{
    const auto big = writeTable ("big.wav", ramp (64 * 2048));
    WaveTableOscillator loader (&syncList, &env.handler, base, 0, nullptr, &env.store);
    loader.setWaveTable (big);
    EXPECT_TRUE (loader.getFrameInterpolation());

    WaveTableOscillator other (&syncList, &env.handler, base, 0, nullptr, &env.store);
    other.setWaveTable (writeTable ("one.wav", constantFrames ({ 0.7f })));
    // The same path is found already in the store, so the one-frame table's switched-off setting
    // survives and the loader's table object is shared.
    other.setWaveTable (big); // found in the store: keeps its own setting
    EXPECT_FALSE (other.getFrameInterpolation());
    EXPECT_EQ (other.getCurrentTable(), loader.getCurrentTable());
}

TEST_F (OscillatorFixture, TableChangesAreAnnouncedOutsideTheStoreLock)
{
    WaveTableOscillator first (&syncList, &env.handler, base, 0, nullptr, &env.store);
    // Oscillator index 1 with its own parameter base; its failure message names it as osc 2.
    WaveTableOscillator second (&syncList, &env.handler, 110, 1, nullptr, &env.store);
    const auto five = writeTable ("five.wav", constantFrames (fiveLevels));
    env.recorder.clear();

    second.setWaveTable (five);
    EXPECT_EQ (env.recorder.count (EventIds::waveTableChanged), 1);
    second.setWaveTable (five); // the current name: nothing
    EXPECT_EQ (env.recorder.count (EventIds::waveTableChanged), 1);

    // A missing file posts a message but no change event, and the current name stays.
    second.setWaveTable (env.folder.folder.getChildFile ("missing.wav").getFullPathName().toStdString());
    EXPECT_EQ (env.recorder.getMessages(), std::vector<std::string> { "failed to load wavetable for osc 2" });
    EXPECT_EQ (env.recorder.count (EventIds::waveTableChanged), 1);
    EXPECT_EQ (second.getCurrentName(), five);

    // A formula that fails keeps the table but still announces.
    second.setWaveTable ("expression_1+");
    EXPECT_EQ (second.getCurrentName(), five);
    EXPECT_EQ (env.recorder.count (EventIds::waveTableChanged), 2);

    first.setWaveTable ("expression_w");
    EXPECT_EQ (first.getCurrentName(), "expression_w");
    EXPECT_EQ (first.getCurrentTable()->frames, 256);
    // Both the failed formula and the 256-frame formula announce outside the store's lock.
    EXPECT_FALSE (env.recorder.postedUnderStoreLock);
}

TEST_F (OscillatorFixture, AudioThreadSelectionUsesOnlyTheStore)
{
    WaveTableOscillator osc (&syncList, &env.handler, base, 0, nullptr, &env.store);
    const auto spline = std::make_shared<WaveTable> (1);
    std::fill_n (spline->getLevelForWriting (0, 0), 2048, 0.25f);
    env.store.insert ("spline_to_wave_osc_0", spline);
    // The audio thread only tries the store's lock (a band-limiting worker may hold it for a
    // moment) and selects again in its next block: so does this.
    const auto selectUntil = [&] (const std::shared_ptr<WaveTable>& wanted)
    {
        // Selection is retried until it takes, since one attempt may find the lock held.
        return testwait::waitUntil ([&] {
            osc.selectStoredWaveTable ("spline_to_wave_osc_0");
            return osc.getCurrentTable() == wanted;
        });
    };
    EXPECT_TRUE (selectUntil (spline));
    EXPECT_NEAR (render (osc, 8, 0.01f)[4], 0.25f, 1.0e-6f);

    // A converter publishes a new version under the same name: the next selection takes it.
    const auto next = std::make_shared<WaveTable> (1);
    std::fill_n (next->getLevelForWriting (0, 0), 2048, -0.5f);
    env.store.insert ("spline_to_wave_osc_0", next);
    EXPECT_TRUE (selectUntil (next));
    EXPECT_NEAR (render (osc, 8, 0.01f)[4], -0.5f, 1.0e-6f);

    // A file that is not stored is not read here: the current table stays.
    osc.selectStoredWaveTable (writeTable ("later.wav", ramp (2048)));
    EXPECT_EQ (osc.getCurrentTable(), next);
}

TEST_F (OscillatorFixture, RecordsCycleStartsForSync)
{
    WaveTableOscillator osc (&syncList, &env.handler, base, 0, nullptr, &env.store);
    osc.resetPhase();
    render (osc, 4, 0.3f, nullptr, true); // 0, 0.3, 0.6, 0.9, then the wrap in sample 3
    ASSERT_EQ (syncList.count, 1);
    EXPECT_EQ (syncList.events[0].sampleIndex, 3);
    // The elapsed value is the step's overshoot past the cycle start divided by the step: 1.2 − 1
    // = 0.2, over 0.3.
    EXPECT_NEAR (syncList.events[0].elapsed, 0.2f / 0.3f, 1.0e-4f);

    syncList.clear();
    render (osc, 256, 0.5f, nullptr, true);
    EXPECT_EQ (syncList.count, 48);
}

// A step of a cycle per sample or more (high notes, pitch modulation) must still read
// inside the frame.
TEST_F (OscillatorFixture, StepsOfACycleOrMorePerSampleStayInTheFrame)
{
    WaveTableOscillator osc (&syncList, &env.handler, base, 0, nullptr, &env.store);
    osc.setWaveTable (writeTable ("ramp.wav", ramp (4 * 2048)));
    std::vector<float> pitch (256, 2.0f);
    // Increments of one cycle per sample and more, a huge one and a negative one, each tried with
    // and without pitch modulation, must keep every sample within the ramp's ±0.5 and the phase
    // within [0, 1).
    for (const float increment : { 1.0f, 1.5f, 3.25f, 1.0e5f, -0.75f })
        for (const float* modulation : { (const float*) nullptr, (const float*) pitch.data() })
        {
            syncList.clear();
            const auto out = render (osc, 256, increment, modulation, true);
            for (float v : out)
                ASSERT_LE (std::abs (v), 0.5f) << increment;
            EXPECT_GE (osc.getPhase(), 0.0f);
            EXPECT_LT (osc.getPhase(), 1.0f);
        }
}

//==============================================================================
TEST (PhaseWarp, WarpsAtAFewPhases)
{
    using namespace phasewarp;
    struct Case
    {
        int mode;
        float amount, phase, expected;
    };
    const Case cases[] {
        { triangleFold, 1.0f, 0.3f, 0.4f },   { triangleFold, 1.0f, 0.95f, 0.4f }, { triangleFold, 0.0f, 0.3f, 0.3f },
        { sineFold, 0.0f, 0.0f, 0.9999f },    { sineFold, 0.0f, 0.5f, 0.5f * std::cos (0.5f) + 0.5f },
        { asymmetricMinus, 1.0f, 0.5f, 0.015625f }, { asymmetricPlus, 1.0f, 0.5f, std::pow (0.5f, 1.0f / 6.0f) },
        { asymmetricBipolar, 0.5f, 0.3f, 0.3f }, { asymmetricBipolar, 0.0f, 0.5f, std::pow (0.5f, 1.0f / 6.0f) },
        { pulseWidth, 1.0f, 0.1f, 0.8f },     { pulseWidth, 1.0f, 0.2f, 0.0f },     { pulseWidth, 0.0f, 0.7f, 0.7f },
        { bendPlus, 1.0f, 0.25f, std::pow (0.5f, 1.0f / 3.0f) * 0.5f }, { bendPlus, 1.0f, 0.75f, 0.5625f }, { bendPlus, 1.0f, 0.5f, 0.5f },
        { bendMinus, 1.0f, 0.25f, 0.0625f },  { bendMinus, 1.0f, 0.75f, std::pow (0.5f, 1.0f / 3.0f) * 0.5f + 0.5f },
        { 9, 1.0f, 0.3f, 0.3f },
    };
    for (const auto& c : cases)
    {
        float p = c.phase;
        applyPhaseWarp (&p, 1, c.amount, c.mode, nullptr);
        EXPECT_NEAR (p, c.expected, 1.0e-5f) << "mode " << c.mode << " amount " << c.amount << " phase " << c.phase;
    }
}

TEST (PhaseWarp, PerSampleAmountsAndExtremeAmountsStayUsable)
{
    float phases[] { 0.5f, 0.5f, 0.5f, 0.5f };
    const float amounts[] { -1.0f, std::nanf (""), 0.0f, 1.0f };
    // The per-sample amounts decide the result, not the scalar 0: sample 3 at amount 1 goes to 0,
    // while sample 2 at 0 keeps 0.5.
    applyPhaseWarp (phases, 4, 0.0f, phasewarp::pulseWidth, amounts);
    EXPECT_EQ (phases[0], 0.0f); // below 0 becomes 0
    EXPECT_EQ (phases[1], 0.0f); // not a number becomes 0
    EXPECT_EQ (phases[2], 0.5f);
    EXPECT_EQ (phases[3], 0.0f);

    // Fold far outside: finite and folded, without counting reflections one by one.
    const float folded = phasewarp::warp (0.3f, 1.0e30f, phasewarp::triangleFold);
    EXPECT_GE (folded, 0.0f);
    EXPECT_LE (folded, 0.9999f);
}

TEST_F (OscillatorFixture, WarpedPulseReadsTheFrameInTheFirstEighth)
{
    WaveTableOscillator osc (&syncList, &env.handler, base, 0, nullptr, &env.store);
    osc.setWaveTable (writeTable ("ramp.wav", ramp (2048)));
    // The level read at this pitch is band-limited: wait for the worker so the frame does
    // not change under the render.
    const auto table = osc.getCurrentTable();
    ASSERT_NE (table, nullptr);
    ASSERT_TRUE (testwait::waitUntil ([&table] { return table->isFiltered (0); }));
    setWarp (phasewarp::pulseWidth, 1.0f);
    osc.resetPhase();
    const auto out = render (osc, 256, 1.0f / 256.0f);
    // Sample i reads phase (i + 1) / 256 warped by 8: the frame runs within 32 samples, then
    // sample 0 of the frame holds (band-limiting has moved it from the ramp's -0.5 corner).
    EXPECT_NEAR (out[15], 128.0f / 2048.0f * 8.0f - 0.5f, 0.02f);
    // From sample 31 on, the warped phase has left the frame, so every later sample holds the
    // frame's first value.
    for (int i = 32; i < 255; ++i)
        ASSERT_EQ (out[(size_t) i], out[32]) << i;
}

//==============================================================================
TEST_F (OscillatorFixture, OutputStaysFiniteAndBounded)
{
    ModulationSourceTable sources;
    float lfo[256];
    std::fill_n (lfo, 256, 1.0f);
    sources.setSourceBlock (0, lfo);
    ModulationList list (env.aggregator, &sources, &env.handler);
    WaveTableOscillator osc (&syncList, &env.handler, base, 0, &list, &env.store);
    osc.setWaveTable (writeTable ("ramp.wav", ramp (8 * 2048, 1.9f)));

    float increment = 0.01f;
    bool pitched = false, modulated = false;
    std::vector<float> pitch (256);
    boundstest::Options options;
    options.numChannels = 1;
    // The bound sits just above the 0.95 peak, so any overshoot from warping or cross-fading fails
    // the run.
    options.outputBound = 0.951; // the frames peak at 0.95
    options.inputLevels = { 0.0f };
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c) {
            setPosition (c.nextFloat());
            env.handler.setParameter (base + WaveTableOscillator::warpAmountOffset, c.next());
            env.handler.setParameter (base + WaveTableOscillator::warpModeOffset, c.nextChoice (0, 8) / 100.0);
            increment = c.nextFloat();
            pitched = c.nextChoice (0, 1) == 1;
            std::fill (pitch.begin(), pitch.end(), c.nextFloat());
            std::fill_n (lfo, 256, c.nextFloat());
            // The position and second route are added only once, however often the controls ask
            // for it.
            if (c.nextChoice (0, 1) == 1 && ! modulated)
            {
                list.addModulation (5, 0, 1.0f);
                list.addModulation (6, 0, 1.0f);
                modulated = true;
            }
        },
        [&] (float* const* channels, int n) {
            // Each block with sync on starts from an empty event list.
            syncList.clear();
            osc.renderBlock (n, channels[0], increment, pitched ? pitch.data() : nullptr, true);
        },
        options));
}
