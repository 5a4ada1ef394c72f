// Fixtures for the voice and synthesizer tests: a stand-in for the processor (wave-table
// store, LFO envelopes, velocity setting), parameters set to a plain sound, and the signal
// measurements the tests share.
#pragma once

#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/voice/MorvelSynthesizer.h"
#include "engine/voice/MorvelVoice.h"
#include "engine/modulation/SplineEnvelope.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/Events.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace voicetest
{
// One wave-table store for the whole run: every store computes the default formula table
// first, which would cost each test a third of a second.
struct SharedWaveTables
{
    std::shared_ptr<EventAggregator> events = std::make_shared<EventAggregator> ("shared wave tables");
    LowPassingThreadPool pool;
    WaveTableStore store { pool, events };
};

inline std::unique_ptr<SharedWaveTables> sharedWaveTables;

struct SharedWaveTablesEnvironment : testing::Environment
{
    void SetUp() override { sharedWaveTables = std::make_unique<SharedWaveTables>(); }
    // Before JUCE shuts down: the store and the pool own threads.
    void TearDown() override { sharedWaveTables.reset(); }
};

inline const bool sharedWaveTablesRegistered = (testing::AddGlobalTestEnvironment (new SharedWaveTablesEnvironment), true);

struct TestVoiceHost : VoiceHost
{
    float getVelocitySensitivity() override { return velocitySensitivity; }
    void noteStarted (int voiceId) override { lastStarted = voiceId; }
    WaveTableStore* getWaveTableStore() override { return &sharedWaveTables->store; }
    SplineEnvelope* getSplineEnvelope (int lfo) override { return &envelopes[(size_t) lfo]; }
    std::array<bool, numLfos> getUsedLfos() override { return usedLfos; }
    int getSplineEnvelopeCycleMode (int) override { return 1; }
    bool isSplineEnvelopeFreeRate (int) override { return true; }
    double getLfoRateValue (int) override { return 0.5; }

    float velocitySensitivity = 0.0f;
    int lastStarted = -1;
    std::array<bool, numLfos> usedLfos {};
    std::array<SplineEnvelope, numLfos> envelopes;
};

// Positive-going zero crossings of samples [from, to), interpolated; the mean period gives Hz.
inline double measureFrequency (const float* x, int from, int to, double rate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = std::max (1, from); i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + (double) -x[i - 1] / ((double) x[i] - (double) x[i - 1]);
            if (crossings == 0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// The amplitude of the sinusoid at hz in samples [from, from + n), Hann-windowed.
inline double amplitudeAt (const float* x, int from, int n, double hz, double rate)
{
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1));
        const double phase = 2.0 * M_PI * hz * i / rate;
        re += w * x[from + i] * std::cos (phase);
        im += w * x[from + i] * std::sin (phase);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

inline float peakOf (const float* x, int from, int to)
{
    float peak = 0.0f;
    for (int i = from; i < to; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// A parameter handler, events and a host stand-in with a plain sound: oscillator 1 a
// classic sine at full volume, the others silent, no filter, an organ envelope.
class VoiceFixture : public testing::Test
{
protected:
    static constexpr double hostRate = 48000.0;

    void SetUp() override
    {
        HostTiming::hostSampleRate = (float) hostRate;
        for (int osc = 0; osc < 3; ++osc)
        {
            const int b = 60 + 50 * osc;
            set (b + 0, 0.5); // tune
            set (b + 2, 0.5); // fine
            set (b + 3, 0.5); // pulse width
        }
        set (64, 1.0);        // oscillator 1 at full volume
        set (1, 1.0);         // cutoff
        set (13, 1.0);        // amp sustain
        set (14, 0.05);       // amp release
        set (367, 0.01);      // bend range 2 semitones
    }

    void TearDown() override { HostTiming::hostSampleRate = 44100.0f; }

    void set (int index, double value) { handler.setParameter (index, value); }
    double internalRate() const { return HostTiming::internalSampleRate(); }

    // A master voice, ready, with every slot's classic shape and both filters set.
    std::unique_ptr<MorvelVoice> makeVoice (int shape = ClassicOscillator::sine, int filterType = VoiceFilter::off)
    {
        auto voice = std::make_unique<MorvelVoice> (&handler, aggregator, &host, true, nullptr);
        voice->buildSubVoices (MorvelVoice::numSubVoices);
        voice->setVoiceId (0);
        voice->resetPlayState();
        voice->setFilterType (filterType);
        setShape (*voice, shape);
        return voice;
    }

    static void setShape (MorvelVoice& voice, int shape)
    {
        for (int i = 0; i < 3; ++i)
        {
            voice.getSlot (i).getClassicOscillator().shape = shape;
            for (auto& sub : voice.getSubVoices())
                sub->getSlot (i).getClassicOscillator().shape = shape;
        }
    }

    // A synthesizer with that many master voices: a voice only plays once a synthesizer has
    // given it its note.
    void buildSynthesizer (int numVoices = 1, int shape = ClassicOscillator::sine, int filterType = VoiceFilter::off)
    {
        synth = std::make_unique<MorvelSynthesizer> (handler, aggregator);
        for (int i = 0; i < numVoices; ++i)
        {
            auto voice = makeVoice (shape, filterType);
            voice->setVoiceId (i);
            synth->addMorvelVoice (voice.release());
        }
        synth->addSound (new MorvelSound());
        synth->setNoteStealingEnabled (false);
    }

    MorvelVoice& voice (int index = 0) { return *synth->getMorvelVoices()[(size_t) index]; }

    // Renders n internal samples (in blocks of at most blockSize) and returns both channels.
    juce::AudioBuffer<float> render (int n, int blockSize = 1024)
    {
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer none;
        for (int start = 0; start < n; start += blockSize)
        {
            const int length = std::min (blockSize, n - start);
            block.clear();
            synth->renderNextBlock (block, none, 0, length);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, block, c, 0, length);
        }
        return out;
    }

    std::vector<double> values = std::vector<double> (ParameterHandler::numParameters, 0.0);
    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("voice test");
    ParameterHandler handler { values.data(), aggregator };
    TestVoiceHost host;
    std::unique_ptr<MorvelSynthesizer> synth;
};
} // namespace voicetest
