// Spline envelopes as LFOs: when a table is rendered again, and how the wrappers read the
// tables in the four cycle modes, at free and tempo-synced rates, with rate modulation.
#include "BoundsTest.h"
#include "../SplineTestSupport.h"

#include "engine/modulation/LfoLanesAvx.h"
#include "engine/modulation/ModulationList.h"
#include "engine/modulation/ModulationSources.h"
#include "engine/modulation/SplineEnvelope.h"
#include "engine/modulation/SplineEnvelopeWrapper.h"
#include "engine/modulation/TempoDivisionTable.h"
#include "engine/simd/WideLanes.h"
#include "services/Events.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"
#include "tests/engine/simd/Avx512Anywhere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace splinetest;
using namespace SplineEnvelopeCycleMode;

namespace
{
constexpr int chunk = 256;

// A falling unipolar ramp: the table reads 1 - phase, so the phase can be read back.
Table rampTable()
{
    auto t = emptyTable();
    setPoint (t, 0, 0, 0, SplineSegmentKind::start);
    setPoint (t, 1, 1, 1, SplineSegmentKind::linear);
    return t;
}

struct TestHost : SplineEnvelopeHost
{
    TestHost()
    {
        for (auto& e : envelopes)
            e = std::make_unique<SplineEnvelope> (3);
    }
    SplineEnvelope* getSplineEnvelope (int lfo) override { return envelopes[(size_t) lfo].get(); }
    std::array<bool, numLfos> getUsedLfos() override { return used; }
    int getSplineEnvelopeCycleMode (int lfo) override { return modes[(size_t) lfo]; }
    bool isSplineEnvelopeFreeRate (int lfo) override { return freeRate[(size_t) lfo]; }
    double getLfoRateValue (int lfo) override { return rates[(size_t) lfo]; }

    void renderRamp (int lfo)
    {
        auto& e = *envelopes[(size_t) lfo];
        e.unipolar = true;
        const auto t = rampTable();
        EXPECT_TRUE (e.refreshFromTable (t.data(), SplineEnvelope::lfoTableLength, nullptr));
    }

    std::array<std::unique_ptr<SplineEnvelope>, numLfos> envelopes;
    std::array<bool, numLfos> used {};
    std::array<int, numLfos> modes {};
    std::array<bool, numLfos> freeRate {};
    std::array<double, numLfos> rates {};
};

class SplineLfoTest : public testing::Test
{
protected:
    void SetUp() override
    {
        HostTiming::hostSampleRate = 44100.0f; // internal rate 176,400 Hz
        HostTiming::hostTempo = 120.0;
        HostTiming::hostPlaying = false;
        HostTiming::lastPlayPosition = 0.0;
        sources.setSourceBlock (5, envelopeBlock.data());
        wrapper.setSharedState (shared);
    }
    void TearDown() override { HostTiming::hostPlaying = false; }

    // LFO lfo in use with the ramp table, a free rate of 100 Hz (1,764 samples a cycle).
    void useRamp (int lfo, int mode)
    {
        host.used[(size_t) lfo] = true;
        host.modes[(size_t) lfo] = mode;
        host.freeRate[(size_t) lfo] = true;
        host.rates[(size_t) lfo] = 1.0;
        host.renderRamp (lfo);
        wrapper.updateCycleModes();
    }

    std::vector<float> run (SplineEnvelopeWrapper& w, int lfo, int chunks)
    {
        std::vector<float> out;
        for (int c = 0; c < chunks; ++c)
        {
            w.setSampleOffset (0);
            w.processBlock (chunk);
            out.insert (out.end(), w.getOutputBlock (lfo), w.getOutputBlock (lfo) + chunk);
        }
        return out;
    }

    // The phase a ramp LFO's output stands for.
    static float phaseOf (float rampValue) { return 1.0f - rampValue; }

    TestHost host;
    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("spline lfo test");
    std::vector<double> values = std::vector<double> (ParameterHandler::numParameters, 0.0);
    ParameterHandler handler { values.data(), aggregator };
    std::array<float, chunk> envelopeBlock {};
    ModulationSourceTable sources;
    ModulationList list { aggregator, &sources, &handler };
    std::shared_ptr<SharedSplineEnvelopeWrapperState> shared = std::make_shared<SharedSplineEnvelopeWrapperState> (&host);
    SplineEnvelopeWrapper wrapper { &host, aggregator, &list };
};
} // namespace

//==============================================================================
TEST (SplineEnvelopeTable, RendersAgainOnlyWhenShapeLengthOrRateChange)
{
    HostTiming::hostSampleRate = 44100.0f;
    SplineEnvelope envelope (3);
    auto t = factoryTable ("triangle");
    const int n = SplineEnvelope::lfoTableLength;
    const RankedLock::ScopedLockType sl (envelope.getLock());
    EXPECT_FALSE (envelope.needsRender (nullptr, n));
    EXPECT_TRUE (envelope.needsRender (t.data(), n)) << "first use";
    unpackSplinePoints (envelope.points.data(), t.data(), &envelope.info);
    envelope.renderTable (n);
    EXPECT_EQ (envelope.getTableLength(), n);
    EXPECT_FALSE (envelope.needsRender (t.data(), n));
    EXPECT_TRUE (envelope.needsRender (t.data(), 80)) << "another length";

    envelope.forceRender = true;
    EXPECT_TRUE (envelope.needsRender (t.data(), n));
    EXPECT_FALSE (envelope.needsRender (t.data(), n)) << "forcing is used up";

    HostTiming::hostSampleRate = 48000.0f;
    EXPECT_TRUE (envelope.needsRender (t.data(), n)) << "another internal rate";
    envelope.renderTable (n);
    EXPECT_FALSE (envelope.needsRender (t.data(), n));

    envelope.setUnipolar (true);
    EXPECT_TRUE (envelope.needsRender (t.data(), n)) << "another polarity";
    envelope.setUnipolar (true);
    EXPECT_FALSE (envelope.needsRender (t.data(), n));

    t[(size_t) SplineTable::index (1, SplineTable::yValue)] = 0.5;
    EXPECT_TRUE (envelope.needsRender (t.data(), n)) << "another shape";
    HostTiming::hostSampleRate = 44100.0f;
}

TEST (SplineEnvelopeTable, TableHoldsTheCycleAndRefusesOverlongRenders)
{
    SplineEnvelope envelope (3);
    envelope.unipolar = true;
    const auto t = factoryTable ("basic envelope1");
    ASSERT_TRUE (envelope.refreshFromTable (t.data(), 8192, nullptr));
    const float* table = envelope.getTable();
    EXPECT_EQ (table[0], 1.0f);
    EXPECT_NEAR (table[1686], 0.356f, 0.01f);
    EXPECT_NEAR (table[8191], 0.0f, 1.0e-3f);

    envelope.renderTable (44101);
    EXPECT_EQ (envelope.getTableLength(), 8192);
    envelope.renderTable (0);
    EXPECT_EQ (envelope.getTableLength(), 8192);
}

TEST (SplineEnvelopeTable, RefreshWaitsWhileTheEditorWritesTheShape)
{
    SplineEnvelope envelope (3);
    const auto t = factoryTable ("sine");
    SplineShapeLock shapeLock;
    {
        const WriterHoldingLock writer (shapeLock);
        EXPECT_FALSE (envelope.refreshFromTable (t.data(), 8192, &shapeLock));
        EXPECT_EQ (envelope.getTableLength(), 0) << "nothing half-written was rendered";
    }
    EXPECT_TRUE (envelope.refreshFromTable (t.data(), 8192, &shapeLock));
    EXPECT_EQ (envelope.getTableLength(), 8192);
    EXPECT_NEAR (envelope.getTable()[4096], -1.0f, 1.0e-3f) << "bipolar sine, bottom of the editor at the middle";
}

TEST (SplineEnvelopeTable, AWorkerRendersWhatTheAudioThreadAskedForAndItTakesItUpLater)
{
    HostTiming::hostSampleRate = 44100.0f;
    const float rate = (float) HostTiming::internalSampleRate();
    const int n = SplineEnvelope::lfoTableLength;
    const auto sine = factoryTable ("sine");
    const auto triangle = factoryTable ("triangle");
    SplineEnvelope reference (3), envelope (3);
    ASSERT_TRUE (reference.refreshFromTable (triangle.data(), n, nullptr));
    ASSERT_TRUE (envelope.refreshFromTable (sine.data(), n, nullptr));
    const std::vector<float> playedSine (envelope.getTable(), envelope.getTable() + n);

    // Asked for: nothing changes for the player until the worker published and it took it up.
    SplineShapeLock shapeLock;
    ASSERT_TRUE (envelope.requestRefresh (triangle.data(), n, &shapeLock, rate));
    EXPECT_FALSE (envelope.requestRefresh (triangle.data(), n, &shapeLock, rate)) << "one request at a time";
    EXPECT_TRUE (envelope.isRefreshPending());
    envelope.takePublishedTable();
    EXPECT_TRUE (std::equal (playedSine.begin(), playedSine.end(), envelope.getTable()));
    ASSERT_TRUE (envelope.runQueuedRefresh());
    EXPECT_FALSE (envelope.runQueuedRefresh()) << "nothing queued";
    EXPECT_TRUE (std::equal (playedSine.begin(), playedSine.end(), envelope.getTable())) << "the played table is left alone";
    envelope.takePublishedTable();
    EXPECT_FALSE (envelope.isRefreshPending());
    ASSERT_EQ (envelope.getTableLength(), n);
    EXPECT_TRUE (std::equal (envelope.getTable(), envelope.getTable() + n, reference.getTable())) << "as rendered at once";

    // An unchanged shape is not rendered again; a change is, into a table nobody plays.
    ASSERT_TRUE (envelope.requestRefresh (triangle.data(), n, &shapeLock, rate));
    ASSERT_TRUE (envelope.runQueuedRefresh());
    EXPECT_FALSE (envelope.isRefreshPending());
    const float* played = envelope.getTable();
    ASSERT_TRUE (envelope.requestRefresh (sine.data(), n, &shapeLock, rate));
    ASSERT_TRUE (envelope.runQueuedRefresh());
    EXPECT_EQ (envelope.getTable(), played);
    envelope.takePublishedTable();
    EXPECT_NE (envelope.getTable(), played);
    EXPECT_TRUE (std::equal (playedSine.begin(), playedSine.end(), envelope.getTable()));
}

//==============================================================================
TEST_F (SplineLfoTest, CycleModeNamesAndUnknownModes)
{
    EXPECT_STREQ (getName (2), "Note triggered one shot");
    EXPECT_STREQ (getShortName (2), "Note trig. 1 shot");
    EXPECT_STREQ (getShortName (3), "Free");
    EXPECT_EQ (sanitise (7), noteTriggeredLoop);
    EXPECT_EQ (sanitise (-1), noteTriggeredLoop);

    host.modes[0] = 12345;
    host.used[0] = true;
    wrapper.updateCycleModes();
    EXPECT_EQ (wrapper.getCycleMode (0), noteTriggeredLoop);
    EXPECT_EQ (shared->cycleModes[0].load(), noteTriggeredLoop);
    EXPECT_TRUE (shared->inUse[0].load());
}

TEST_F (SplineLfoTest, FreeRateFormulaAndTempoSyncedRates)
{
    host.freeRate[0] = true;
    host.rates[0] = 0.5;
    EXPECT_NEAR (getLfoFrequency (host, 0), 0.125 * 99.95 + 0.05, 1.0e-12);
    host.rates[0] = 0.0;
    EXPECT_NEAR (getLfoFrequency (host, 0), 0.05, 1.0e-12);
    host.rates[0] = 1.0;
    EXPECT_NEAR (getLfoFrequency (host, 0), 100.0, 1.0e-12);

    // Synced at 120 bpm: r = 0.5 picks 1/8 (16 Hz), r = 0.4 picks 1/4 (8 Hz, a quarter beat).
    host.freeRate[0] = false;
    host.rates[0] = 0.5;
    EXPECT_NEAR (getLfoFrequency (host, 0), 16.0, 1.0e-9);
    host.rates[0] = 0.4;
    EXPECT_NEAR (getLfoFrequency (host, 0), 8.0, 1.0e-9);
    EXPECT_NEAR (getLfoCycleBeats (host, 0), 0.25, 1.0e-12);
    HostTiming::hostTempo = 60.0;
    host.rates[0] = 0.5;
    EXPECT_NEAR (getLfoCycleBeats (host, 0), 1.0 / 16.0, 1.0e-12) << "1/16 at 60 bpm";
    EXPECT_NEAR (getLfoFrequency (host, 0), 16.0, 1.0e-9);
    HostTiming::hostTempo = 120.0;

    // The LFO moves by the frequency over the internal rate per sample.
    useRamp (0, noteTriggeredLoop);
    host.rates[0] = 0.5;
    host.freeRate[0] = true;
    wrapper.retrigger();
    const auto out = run (wrapper, 0, 1);
    const double perSample = (0.125 * 99.95 + 0.05) / 176400.0;
    EXPECT_NEAR (phaseOf (out[200]), 200 * perSample, 1.0e-4);
}

TEST_F (SplineLfoTest, NoteTriggeredLoopStartsAtZeroAndWraps)
{
    useRamp (1, noteTriggeredLoop);
    auto first = run (wrapper, 1, 3);
    wrapper.retrigger();
    const auto out = run (wrapper, 1, 10); // 2,560 samples: more than one 1,764-sample cycle
    EXPECT_NEAR (phaseOf (out[0]), 0.0f, 1.0e-6f);
    EXPECT_NEAR (phaseOf (out[882]), 0.5f, 1.0e-3f);
    EXPECT_NEAR (phaseOf (out[1764 + 441]), 0.25f, 2.0e-3f) << "second cycle";
    for (float v : out)
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f);

    // A host-synced LFO while the host is stopped behaves alike.
    useRamp (1, hostSynced);
    run (wrapper, 1, 2);
    wrapper.retrigger();
    EXPECT_NEAR (phaseOf (run (wrapper, 1, 1)[0]), 0.0f, 1.0e-6f);
}

TEST_F (SplineLfoTest, RateTempoAndSampleRateChangesTakeEffectAtTheNextChunk)
{
    // Each change between two chunks: the second chunk steps at the new rate.
    const std::pair<const char*, std::function<void()>> changes[] {
        { "rate", [&] { host.rates[0] = 0.8; } },
        { "free rate off", [&] { host.freeRate[0] = false; } },
        { "tempo", [&] { host.freeRate[0] = false; run (wrapper, 0, 1); HostTiming::hostTempo = 97.0; } },
        { "sample rate", [&] { HostTiming::hostSampleRate = 96000.0f; } },
    };
    for (const auto& [what, change] : changes)
    {
        useRamp (0, noteTriggeredLoop);
        host.rates[0] = 0.5;
        HostTiming::hostTempo = 120.0;
        HostTiming::hostSampleRate = 44100.0f;
        run (wrapper, 0, 1);
        change();
        wrapper.retrigger();
        const auto out = run (wrapper, 0, 1);
        const double expected = getLfoFrequency (host, 0) / HostTiming::internalSampleRate();
        EXPECT_NEAR ((phaseOf (out[200]) - phaseOf (out[0])) / 200.0, expected, expected * 1.0e-3) << what;
    }
}

TEST_F (SplineLfoTest, OneShotPlaysOneCycleThenHoldsTheLastSample)
{
    useRamp (0, noteTriggeredOneShot);
    wrapper.retrigger();
    const auto out = run (wrapper, 0, 12);
    const float last = host.envelopes[0]->getTable()[8191];
    EXPECT_NEAR (phaseOf (out[882]), 0.5f, 1.0e-3f);
    for (size_t s = 1766; s < out.size(); ++s)
        ASSERT_EQ (out[s], last) << s;
    // Every later block holds it too, until the next note start.
    EXPECT_EQ (run (wrapper, 0, 1)[100], last);
    wrapper.retrigger();
    EXPECT_NEAR (phaseOf (run (wrapper, 0, 1)[0]), 0.0f, 1.0e-6f);
}

TEST_F (SplineLfoTest, HostSyncedTakesThePhaseFromTheHostPosition)
{
    // 1/4 at 120 bpm: a quarter beat per cycle; ppq 10.1 lies 0.4 into a cycle.
    useRamp (2, hostSynced);
    host.freeRate[2] = false;
    host.rates[2] = 0.4;
    HostTiming::hostPlaying = true;
    HostTiming::lastPlayPosition = 10.1;
    wrapper.retrigger(); // not yet pending: phase kept, sync due next block
    EXPECT_NEAR (phaseOf (run (wrapper, 2, 1)[0]), 0.4f, 1.0e-3f);

    // Without a new reason the phase runs on; a jump back makes the next block sync again.
    HostTiming::lastPlayPosition = 10.2;
    EXPECT_GT (std::abs (phaseOf (run (wrapper, 2, 1)[0]) - 0.8f), 0.01f);
    aggregator->postEvent (EventIds::playPositionJumpedBack, 0);
    EXPECT_NEAR (phaseOf (run (wrapper, 2, 1)[0]), 0.8f, 1.0e-3f);

    // Negative positions sync into the cycle too; a position that is not a number is ignored.
    HostTiming::lastPlayPosition = -0.05;
    aggregator->postEvent (EventIds::playPositionJumpedBack, 0);
    EXPECT_NEAR (phaseOf (run (wrapper, 2, 1)[0]), 0.8f, 1.0e-3f);
    HostTiming::lastPlayPosition = std::numeric_limits<double>::quiet_NaN();
    aggregator->postEvent (EventIds::playPositionJumpedBack, 0);
    for (float v : run (wrapper, 2, 2))
        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);
}

TEST_F (SplineLfoTest, FreeRunningPhaseIsSharedByVoicesAndIgnoresNoteStarts)
{
    useRamp (3, freeRunning);
    SplineEnvelopeWrapper second (&host, aggregator, nullptr);
    second.setSharedState (shared);
    second.updateCycleModes();

    const int block = 1024; // one internal block, four voice chunks
    shared->advance (block);
    shared->advance (block);
    second.retrigger();
    shared->advance (block);
    for (int c = 0; c < 4; ++c)
    {
        wrapper.setSampleOffset (c * chunk);
        second.setSampleOffset (c * chunk);
        wrapper.processBlock (chunk);
        second.processBlock (chunk);
        for (int s = 0; s < chunk; ++s)
            ASSERT_EQ (wrapper.getOutputBlock (3)[s], second.getOutputBlock (3)[s]);
    }
    const float expected = (float) std::fmod (2048.0 * 100.0 / 176400.0, 1.0);
    EXPECT_NEAR (phaseOf (wrapper.getOutputBlock (3)[0] ), expected + 768 * 100.0f / 176400.0f, 1.0e-3f);
    EXPECT_NEAR (shared->getCurrentPhase (3), expected, 1.0e-4f);
}

TEST_F (SplineLfoTest, FreeRunningBlocksLongerThanPreparedStayInRange)
{
    useRamp (3, freeRunning);
    EXPECT_EQ (shared->getCapacity(), 1024);
    shared->advance (4096); // the host sent a longer block than it announced
    wrapper.setSampleOffset (3840);
    wrapper.processBlock (chunk);
    const float* out = wrapper.getOutputBlock (3);
    EXPECT_NEAR (phaseOf (out[255]), std::fmod (4095 * 100.0 / 176400.0, 1.0), 1.0e-3);

    // A chunk within the buffers reads them as a block, one reaching past them sample by
    // sample: where they overlap, the same values bit for bit.
    wrapper.setSampleOffset (768);
    wrapper.processBlock (chunk);
    const std::vector<float> within (out, out + chunk);
    wrapper.setSampleOffset (900);
    wrapper.processBlock (chunk);
    for (int s = 900; s < 1024; ++s)
        ASSERT_EQ (std::memcmp (&within[(size_t) s - 768], out + s - 900, sizeof (float)), 0) << s;

    shared->prepare (4 * 2048);
    EXPECT_EQ (shared->getCapacity(), 8192);
}

TEST_F (SplineLfoTest, RateModulationScalesTheIncrementAndWrapsBackwards)
{
    useRamp (0, noteTriggeredLoop);
    host.rates[0] = 0.5; // 12.54 Hz: no wrap within a chunk
    list.addModulation (60, 5, 1.0f); // envelope 1 onto LFO 1's rate
    ASSERT_TRUE (list.hasRoute (60, 5));

    auto phaseAfterChunk = [&] (float modulation) {
        envelopeBlock.fill (modulation);
        wrapper.retrigger();
        wrapper.processBlock (chunk);
        return phaseOf (wrapper.getOutputBlock (0)[chunk - 1]);
    };
    const float plain = phaseAfterChunk (0.0f);
    EXPECT_GT (plain, 0.0f);
    EXPECT_NEAR (phaseAfterChunk (1.0f), 3.0f * plain, 1.0e-4f) << "+1 triples the increment";
    EXPECT_NEAR (phaseAfterChunk (-0.5f), 0.0f, 1.0e-6f) << "-0.5 stops the LFO";

    // Below -0.5 the LFO runs backwards: the phase wraps to the end of the cycle.
    envelopeBlock.fill (-1.0f);
    wrapper.retrigger();
    wrapper.processBlock (chunk);
    const float* out = wrapper.getOutputBlock (0);
    EXPECT_NEAR (phaseOf (out[100]), 1.0f - 99.0f * plain / (chunk - 1), 1.0e-3f);
    for (int s = 0; s < chunk; ++s)
        ASSERT_TRUE (out[s] >= 0.0f && out[s] <= 1.0f) << s;
}

TEST_F (SplineLfoTest, WideLanesRunTheLfosAsTheirOwnLoop)
{
    // Five looping LFOs at different rates, two of them rate-modulated forwards, backwards (one
    // creeping back from 0 into the table's last sample, which reads the first beside it) and
    // many cycles a sample, in chunks of several lengths: the AVX-512 and the AVX2 lanes (where
    // the processor has them) and the wrapper's own loop give the same blocks, bit for bit.
    const Avx512Anywhere anywhere;
    const double rates[] { 0.9, 0.95, 1.0, 0.97, 0.92 };
    for (int i = 0; i < 5; ++i)
    {
        useRamp (i, noteTriggeredLoop);
        host.rates[(size_t) i] = rates[i];
    }
    SplineEnvelopeWrapper avx2 { &host, aggregator, &list }, narrow { &host, aggregator, &list };
    for (auto* w : { &avx2, &narrow })
    {
        w->setSharedState (shared);
        w->updateCycleModes();
    }
    for (auto* w : { &wrapper, &avx2, &narrow })
        w->retrigger();

    const int lengths[] { 256, 100, 7, 1, 256, 255, 256, 64 };
    for (int c = 0; c < (int) std::size (lengths); ++c)
    {
        if (c == 2)
        {
            list.addModulation (60, 5, 1.0f); // envelope 1 onto LFO 1's rate
            list.addModulation (80, 5, -1.0f); // and against LFO 3's
            for (auto* w : { &wrapper, &avx2, &narrow })
                w->retrigger();
        }
        for (int s = 0; s < chunk; ++s)
            envelopeBlock[(size_t) s] = c == 2   ? 0.55f // LFO 3 steps back a tenth of its rate
                                        : c == 5 ? 4000.0f * std::sin (0.1f * (float) s)
                                                 : (float) std::sin (0.05 * (s + 256 * c));
        const int n = lengths[c];
        wrapper.processBlock (n);
        WideLanes::setAvx512Allowed (false);
        avx2.processBlock (n);
        WideLanes::setAllowed (false);
        narrow.processBlock (n);
        WideLanes::setAllowed (true);
        WideLanes::setAvx512Allowed (true);
        for (const auto* w : { &avx2, &narrow })
            for (int i = 0; i < 5; ++i)
                for (int s = 0; s < n; ++s)
                    ASSERT_EQ (std::memcmp (wrapper.getOutputBlock (i) + s, w->getOutputBlock (i) + s, sizeof (float)), 0)
                        << (w == &avx2 ? "AVX2" : "own loop") << ", chunk " << c << ", LFO " << i << ", sample " << s << ": "
                        << wrapper.getOutputBlock (i)[s] << " against " << w->getOutputBlock (i)[s];
    }
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (wrapper.getPhase (i), avx2.getPhase (i)) << i;
        EXPECT_EQ (wrapper.getPhase (i), narrow.getPhase (i)) << i;
    }
}

TEST (LfoLanes, SteadyLanesMatchTheSampleBySampleLanes)
{
    // LFOs without rate modulation, each on its own eight samples at a time, against the lanes
    // that step all of them a sample at a time (the wrapper's own loop's twin, above): the same
    // blocks and phases, bit for bit, across chunks. Steps that round the same everywhere in a
    // power of two, ones that land halfway between two floats (so alternate), too small to move
    // the phase at its top, of a cycle or more, backwards; phases at 0, -0, subnormal, at and
    // next to powers of two and 1, out of range and not finite; tables of powers of two and
    // not, down to one sample; 1 to 8 LFOs and chunk lengths around whole tiles.
    if (! WideLanes::avx2())
        GTEST_SKIP() << "this processor runs no AVX2";
    ASSERT_TRUE (LfoLanesAvx::isAvailable()) << "the AVX2 lanes were not built";
    constexpr float halfSpacingAtTop = 0x1.0p-25f; // phases in [0.5, 1) lie 2^-24 apart
    const double increments[] { 1.1e-5, 5.7e-4, 3.0 * halfSpacingAtTop, 0.9 * halfSpacingAtTop, 0.0, 0.25, 0.1,
                                1.0, 1.25, 1.0 - 1.0e-9, -3.0e-4, 2.0e-7, 0x1.0p-20, 0.5 + 0x1.0p-40 };
    const float phases[] { 0.0f, -0.0f, 1.0e-40f, 0.5f, std::nextafter (0.5f, 0.0f), std::nextafter (1.0f, 0.0f), 1.0f,
                           5.25f, -0.3f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           0x1.0p-20f, 0.3f, 0.74f };
    const int lengths[] { 8192, 1, 2, 9, 10, 100, 8191, 4096, 16 };
    const int chunks[] { 256, 1, 7, 8, 9, 15, 16, 17, 255, 256, 64, 3 };

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> sample (-1.0f, 1.0f);
    std::vector<std::vector<float>> tables;
    for (int length : lengths)
    {
        tables.emplace_back ((size_t) length);
        for (auto& x : tables.back())
            x = sample (rng);
    }

    constexpr int numIncrements = (int) std::size (increments), numPhases = (int) std::size (phases);
    for (int round = 0; round < numIncrements * numPhases / 8 + 2; ++round)
        for (int count : { 1, 5, 8 })
        {
            LfoLanesAvx steady, stepped;
            std::vector<std::vector<float>> steadyOut (8, std::vector<float> (256, 7.0f)), steppedOut = steadyOut;
            for (int l = 0; l < count; ++l)
            {
                const int k = round * 8 + l;
                const int t = (round + l) % (int) std::size (lengths);
                for (auto* lanes : { &steady, &stepped })
                {
                    lanes->phase[l] = phases[k % numPhases];
                    lanes->increment[l] = increments[(k / numPhases + k) % numIncrements];
                    lanes->table[l] = tables[(size_t) t].data();
                    lanes->length[l] = lengths[t];
                }
                steady.out[l] = steadyOut[(size_t) l].data();
                stepped.out[l] = steppedOut[(size_t) l].data();
            }
            for (int n : chunks)
            {
                for (auto* lanes : { &steady, &stepped })
                {
                    lanes->count = count;
                    lanes->n = n;
                }
                LfoLanesAvx::runSteady (steady);
                LfoLanesAvx::run (stepped);
                for (int l = 0; l < count; ++l)
                {
                    const auto what = [&]
                    { return "round " + std::to_string (round) + ", LFO " + std::to_string (l) + " of " + std::to_string (count) + ", chunk of " + std::to_string (n) + ", increment " + std::to_string (stepped.increment[l]); };
                    ASSERT_EQ (std::memcmp (steadyOut[(size_t) l].data(), steppedOut[(size_t) l].data(), sizeof (float) * 256), 0) << what();
                    ASSERT_EQ (std::memcmp (&steady.phase[l], &stepped.phase[l], sizeof (float)), 0)
                        << what() << ": phase " << steady.phase[l] << " against " << stepped.phase[l];
                }
            }
        }
}

TEST_F (SplineLfoTest, UnrenderedTableGivesZerosAndLeavesLaterLfosAlone)
{
    useRamp (2, noteTriggeredLoop);
    useRamp (3, noteTriggeredLoop);
    host.used[4] = true;
    run (wrapper, 3, 1);
    std::vector<float> before (wrapper.getOutputBlock (3), wrapper.getOutputBlock (3) + chunk);

    host.envelopes[2] = std::make_unique<SplineEnvelope> (3); // never rendered
    wrapper.processBlock (chunk);
    for (int s = 0; s < chunk; ++s)
        ASSERT_EQ (wrapper.getOutputBlock (2)[s], 0.0f);
    EXPECT_EQ (std::vector<float> (wrapper.getOutputBlock (3), wrapper.getOutputBlock (3) + chunk), before);
}

TEST_F (SplineLfoTest, ExtremeRatesModulationAndPositionsStayFinite)
{
    for (int i = 0; i < 5; ++i)
        useRamp (i, i % 4);
    list.addModulation (60, 5, 1.0f);
    list.addModulation (70, 5, -1.0f);
    boundstest::Options options;
    options.numChannels = 5;
    options.inputLevels = { 0.0f };
    options.randomBlockSizes = false;
    options.outputBound = 1.0;
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c) {
            for (int i = 0; i < 5; ++i)
            {
                host.rates[(size_t) i] = c.next();
                host.freeRate[(size_t) i] = c.next() > 0.5;
                host.modes[(size_t) i] = c.nextChoice (-1, 4);
            }
            envelopeBlock.fill (c.nextFloat());
            HostTiming::lastPlayPosition = c.next() * 1.0e10;
            HostTiming::hostPlaying = c.next() > 0.0;
            HostTiming::hostTempo = c.next() * 300.0;
            wrapper.updateCycleModes();
            wrapper.retrigger();
            aggregator->postEvent (EventIds::playPositionJumpedBack, 0);
        },
        [&] (float* const* ch, int n) {
            shared->advance (4 * n);
            for (int start = 0; start < 4 * n; start += chunk)
            {
                wrapper.setSampleOffset (start);
                wrapper.processBlock (chunk);
            }
            for (int i = 0; i < 5; ++i)
                std::copy (wrapper.getOutputBlock (i), wrapper.getOutputBlock (i) + n, ch[i]);
        },
        options));
    HostTiming::hostTempo = 120.0;
}
