// A voice heard on its own: pitch, tuning, velocity, bend, unison layout, hard sync, glide,
// release and bounds. Rendered through a synthesizer at 48 kHz (192 kHz inside).
#include "BoundsTest.h"
#include "VoiceTestSupport.h"

#include "engine/modulation/ModulationList.h"
#include "services/ModulationIds.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace voicetest;

namespace
{
constexpr double a440 = 440.0;
constexpr float defaultVelocity = 100.0f / 127.0f;
} // namespace

class VoiceTest : public VoiceFixture
{
};

TEST_F (VoiceTest, Note69Measures440HzAt48kHz)
{
    buildSynthesizer();
    synth->noteOn (1, 69, 1.0f);
    const auto out = render (96000);
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 9600, 96000, internalRate()), a440, 0.01);
    // One voice plays in the middle, at the unison gain of 0.65 and velocity 100.
    EXPECT_NEAR (amplitudeAt (out.getReadPointer (0), 9600, 76800, a440, internalRate()), 0.65 * defaultVelocity, 0.005);
    EXPECT_EQ (out.getMagnitude (0, 9600, 50000), out.getMagnitude (1, 9600, 50000));
}

TEST_F (VoiceTest, TuneAndFineTuneRatios)
{
    struct Case { double tune, fine, ratio; };
    const Case cases[] = {
        { 0.5, 0.5, 1.0 }, { 1.0, 0.5, 8.0 }, { 0.0, 0.5, 0.125 }, { 0.75, 0.5, std::sqrt (8.0) },
        { 0.5, 1.0, std::pow (2.0, 1.0 / 12.0) }, { 0.5, 0.0, std::pow (2.0, -1.0 / 12.0) },
        { 0.25, 0.75, std::pow (8.0, -0.5) * std::pow (2.0, 0.5 / 12.0) },
    };
    for (const auto& c : cases)
    {
        set (60, c.tune);
        set (62, c.fine);
        buildSynthesizer();
        synth->noteOn (1, 69, 1.0f);
        const auto out = render (96000);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 9600, 96000, internalRate()) / a440, c.ratio, 2.0e-4 * c.ratio)
            << "tune " << c.tune << ", fine " << c.fine;
    }
}

TEST_F (VoiceTest, VelocityCurve)
{
    struct Case { float sensitivity, velocity, expected; };
    const Case cases[] = {
        { 0.0f, 1.0f, defaultVelocity }, { 0.0f, 0.2f, defaultVelocity },
        { 1.0f, 0.2f, 0.2f }, { 1.0f, 1.0f, 1.0f },
        { 0.5f, 0.2f, 0.75f * defaultVelocity + 0.25f * 0.2f },
    };
    for (const auto& c : cases)
    {
        host.velocitySensitivity = c.sensitivity;
        buildSynthesizer();
        synth->noteOn (1, 69, c.velocity);
        const auto out = render (48000);
        EXPECT_NEAR (voice().getVelocity(), c.expected, 1.0e-6) << c.sensitivity << ", " << c.velocity;
        EXPECT_NEAR (amplitudeAt (out.getReadPointer (0), 9600, 38400, a440, internalRate()), 0.65 * c.expected, 0.005);
    }
}

TEST_F (VoiceTest, PitchBendRange)
{
    struct Case { double range; int wheel; double ratio; };
    const Case cases[] = {
        { 0.01, 16383, std::pow (2.0, 2.0 / 12.0) }, { 0.01, 0, std::pow (2.0, -2.0 / 12.0) }, { 0.01, 8192, 1.0 },
        { 0.11, 16383, 2.0 }, { 0.0, 0, std::pow (2.0, -1.0 / 12.0) },
    };
    for (const auto& c : cases)
    {
        set (367, c.range);
        buildSynthesizer();
        synth->noteOn (1, 69, 1.0f);
        synth->handlePitchWheel (1, c.wheel);
        EXPECT_NEAR (voice().getBendRatio(), c.ratio, 1.0e-9);
        for (auto& sub : voice().getSubVoices())
            EXPECT_EQ (sub->getBendRatio(), voice().getBendRatio());
        const auto out = render (96000);
        EXPECT_NEAR (measureFrequency (out.getReadPointer (0), 9600, 96000, internalRate()), a440 * c.ratio, 0.01 * c.ratio)
            << c.range << ", " << c.wheel;
    }
}

TEST_F (VoiceTest, UnisonCountFromItsParameter)
{
    buildSynthesizer();
    synth->noteOn (1, 69, 1.0f);
    const std::pair<double, int> cases[] = { { 0.0, 1 }, { 0.01, 2 }, { 0.02, 3 }, { 0.03, 4 }, { 0.04, 5 }, { 0.05, 1 }, { 1.0, 1 } };
    for (const auto& [value, count] : cases)
    {
        set (368, value);
        render (256);
        EXPECT_EQ (voice().getUnisonCount(), count) << value;
    }

    // Spread 0 still detunes two voices apart.
    set (368, 0.01);
    set (369, 0.0);
    render (256);
    EXPECT_NEAR (voice().getDetuneRatio(), 1.00025, 1.0e-12);
    EXPECT_NEAR (voice().getSubVoices()[0]->getDetuneRatio(), 0.99975, 1.0e-12);
}

TEST_F (VoiceTest, UnisonVoicesGainsAndStereoLayout)
{
    // With spread 1 the detune ratios are 1 ± 0.025 d and 1 ± 0.01 d, d = 2.01.
    const double d = 2.01;
    const double r[] = { 1.0 + 0.025 * d, 1.0 - 0.025 * d, 1.0 + 0.01 * d, 1.0 - 0.01 * d };
    struct Tone { double ratio; double amplitude; };
    struct Case { int count; std::vector<Tone> left, right; };
    // Amplitudes in units of the unison gain: the master sits in the middle at 0.7 for odd counts.
    const Case cases[] = {
        { 1, { { 1.0, 1.0 } }, { { 1.0, 1.0 } } },
        { 2, { { r[0], 1.0 } }, { { r[1], 1.0 } } },
        { 3, { { 1.0, 0.7 }, { r[0], 1.0 } }, { { 1.0, 0.7 }, { r[1], 1.0 } } },
        { 4, { { r[0], 1.0 }, { r[2], 1.0 } }, { { r[1], 1.0 }, { r[3], 1.0 } } },
        { 5, { { 1.0, 0.7 }, { r[0], 1.0 }, { r[2], 1.0 } }, { { 1.0, 0.7 }, { r[1], 1.0 }, { r[3], 1.0 } } },
    };
    set (369, 1.0);
    for (const auto& c : cases)
    {
        set (368, (c.count - 1) / 100.0);
        buildSynthesizer();
        render (256); // the unison count is read per chunk
        synth->noteOn (1, 69, 1.0f);
        const auto out = render (230400);
        const double gain = (c.count > 1 ? 0.65 / std::sqrt (c.count - 0.35) : 0.65) * defaultVelocity;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& tones = channel == 0 ? c.left : c.right;
            const auto& others = channel == 0 ? c.right : c.left;
            const float* x = out.getReadPointer (channel);
            for (const auto& tone : tones)
                EXPECT_NEAR (amplitudeAt (x, 19200, 192000, a440 * tone.ratio, internalRate()), gain * tone.amplitude, 0.02 * gain)
                    << "count " << c.count << ", channel " << channel << ", ratio " << tone.ratio;
            for (const auto& tone : others)
            {
                if (tone.ratio != 1.0)
                {
                    EXPECT_LT (amplitudeAt (x, 19200, 192000, a440 * tone.ratio, internalRate()), 0.01 * gain)
                        << "count " << c.count << " leaks ratio " << tone.ratio << " into channel " << channel;
                }
            }
        }
    }
}

TEST_F (VoiceTest, ASubVoicesTuneRouteChangedMidNoteTakesEffectInTheNextBlock)
{
    // Two voices, the master left and its sub-voice right, tuned alike by the amp envelope
    // (held at 1): while their routes sum alike the sub-voice takes its master's pitch block.
    set (368, 0.01);
    set (369, 0.0);
    buildSynthesizer();
    render (256);
    auto& masterList = voice().getModulationList();
    auto& subList = voice().getSubVoices()[0]->getModulationList();
    masterList.addModulation (0, modulation::envelope1, 0.25f);
    subList.addModulation (0, modulation::envelope1, 0.25f);
    synth->noteOn (1, 69, 1.0f);
    const auto alike = render (48000);
    const double up = measureFrequency (alike.getReadPointer (0), 9600, 48000, internalRate());
    EXPECT_GT (up, 1.2 * a440);
    EXPECT_NEAR (measureFrequency (alike.getReadPointer (1), 9600, 48000, internalRate()), up, 0.01 * up);

    struct Change { const char* what; float amount; bool sameAsMaster; };
    const Change changes[] = { { "amount turned down", -0.25f, false }, { "amount back", 0.25f, true } };
    for (const auto& change : changes)
    {
        subList.addModulation (0, modulation::envelope1, change.amount);
        const auto out = render (24000, 256);
        const double left = measureFrequency (out.getReadPointer (0), 256, 24000, internalRate());
        const double right = measureFrequency (out.getReadPointer (1), 256, 24000, internalRate());
        EXPECT_NEAR (left, up, 0.01 * up) << change.what;
        if (change.sameAsMaster)
            EXPECT_NEAR (right, up, 0.01 * up) << change.what;
        else
            EXPECT_LT (right, a440 / 1.2) << change.what;
    }
}

TEST_F (VoiceTest, HardSyncLocksTheSlaveToTheMastersPeriod)
{
    // 176 kHz inside: note 69 lasts exactly 400 samples.
    HostTiming::hostSampleRate = 44000.0f;
    set (64, 0.0);     // the master is silent but still sends
    set (114, 1.0);    // the slave sounds
    set (110, 0.5757); // at 1.37 times the master's frequency
    set (112, 0.5);
    const auto periodicity = [&] (bool synced)
    {
        set (115, synced ? 1.0 : 0.0);
        buildSynthesizer (1, ClassicOscillator::saw);
        synth->noteOn (1, 69, 1.0f);
        const auto out = render (88000);
        const float* x = out.getReadPointer (0);
        const float peak = peakOf (x, 44000, 88000);
        float difference = 0.0f;
        for (int i = 44000; i < 87600; ++i)
            difference = std::max (difference, std::abs (x[i + 400] - x[i]));
        return difference / peak;
    };
    EXPECT_LT (periodicity (true), 0.02f);
    EXPECT_GT (periodicity (false), 0.5f);
}

TEST_F (VoiceTest, GlideReachesItsTargetWithoutAJump)
{
    // A slot tuned up 18 semitones gliding 60 -> 72 must play exactly what an untuned slot
    // gliding 78 -> 90 plays: the glide follows the slot's tune, detune and bend.
    set (366, 0.5);
    const auto glide = [&] (double tune, int from, int to)
    {
        set (60, tune);
        buildSynthesizer();
        synth->requestedNoteMode = MorvelSynthesizer::monophonic;
        render (256);
        synth->noteOn (1, from, 1.0f);
        auto out = render (9600);
        synth->noteOn (1, to, 1.0f);
        out.setSize (2, 9600 + 192000, true);
        const auto rest = render (192000);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, 9600, rest, c, 0, 192000);
        return out;
    };
    const auto tuned = glide (0.75, 60, 72);
    const auto reference = glide (0.5, 78, 90);
    float difference = 0.0f;
    for (int i = 0; i < tuned.getNumSamples(); ++i)
        difference = std::max (difference, std::abs (tuned.getSample (0, i) - reference.getSample (0, i)));
    EXPECT_LT (difference, 2.0e-3f);

    render (192000);
    EXPECT_EQ (voice().getCurrentFrequency(), voice().getTargetFrequency());
    const auto settled = render (48000);
    EXPECT_NEAR (measureFrequency (settled.getReadPointer (0), 0, 48000, internalRate()),
                 getNoteFrequencyTable()[72] * std::sqrt (8.0), 0.05);
}

TEST_F (VoiceTest, SmoothedVolumeAndFineTuneEndWhereTheirNewValuesStart)
{
    // Ramps of the knobs' own values must arrive where the committed value takes over,
    // scaled as the knob scales: volume by the velocity, fine tune by two semitones per unit.
    constexpr int n = 8192;
    handler.prepareRamps (n);
    handler.setRampsEnabled (true);
    buildSynthesizer();
    synth->noteOn (1, 105, 1.0f); // 3,520 Hz: short periods
    juce::MidiBuffer none;
    const auto block = [&]
    {
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        handler.startRamps (n);
        synth->renderNextBlock (out, none, 0, n);
        handler.commitPendingValues();
        return out;
    };
    block();

    set (64, 0.25);
    const auto ramped = block();
    const auto after = block();
    const float end = peakOf (ramped.getReadPointer (0), n - 55, n);
    const float start = peakOf (after.getReadPointer (0), 0, 55);
    EXPECT_NEAR (end / start, 1.0f, 0.05f);

    set (62, 1.0);
    const auto gliding = block();
    // The last ten periods of the ramp lie 0.967 of the way to one semitone up.
    EXPECT_NEAR (measureFrequency (gliding.getReadPointer (0), n - 545, n, internalRate()) / 3520.0,
                 std::pow (2.0, 0.967 / 12.0), 0.003);
    const auto settled = block();
    EXPECT_NEAR (measureFrequency (settled.getReadPointer (0), 0, n, internalRate()) / 3520.0, std::pow (2.0, 1.0 / 12.0), 1.0e-4);
}

TEST_F (VoiceTest, ReleasedVoiceFallsSilentAndBecomesFree)
{
    buildSynthesizer();
    synth->noteOn (1, 69, 1.0f);
    render (9600);
    synth->noteOff (1, 69, 0.0f, true);
    EXPECT_EQ (voice().getCurrentlyPlayingNote(), 69);
    const auto out = render (192000);
    EXPECT_EQ (voice().getCurrentlyPlayingNote(), -1);
    EXPECT_FALSE (voice().isAmpEnvelopeActive());
    EXPECT_EQ (out.getMagnitude (0, 96000, 96000), 0.0f);
}

TEST_F (VoiceTest, OscillatorTypes)
{
    // A type value between the choices is silent; a wave table plays the default formula.
    set (71, 0.5);
    buildSynthesizer();
    synth->noteOn (1, 69, 1.0f);
    EXPECT_EQ (render (9600).getMagnitude (0, 0, 9600), 0.0f);

    set (71, 0.02);
    buildSynthesizer();
    EXPECT_EQ (voice().getOscillatorWaveTableName (0), morvel::expressionPrefix + WaveTableStore::defaultFormula);
    synth->noteOn (1, 69, 1.0f);
    sharedWaveTables->pool.waitUntilIdle (60000);
    const auto out = render (48000);
    EXPECT_GT (out.getMagnitude (0, 9600, 38400), 0.05f);
}

TEST_F (VoiceTest, AVoiceWhoseOutputTurnsNonFiniteFallsSilentAndStops)
{
    // A table holding NaN, as a faulty loader could hand one over.
    auto table = std::make_shared<WaveTable> (1);
    for (int level = 0; level < WaveTable::numLevels; ++level)
        std::fill_n (table->getLevelForWriting (0, level), WaveTable::frameLength, std::numeric_limits<float>::quiet_NaN());
    table->publishFiltered (0);
    sharedWaveTables->store.insert ("non-finite table", table);

    set (71, 0.02);
    buildSynthesizer (1, ClassicOscillator::sine, VoiceFilter::transistorLadder);
    voice().getSlot (0).getWaveTableOscillator().setWaveTable ("non-finite table");
    synth->noteOn (1, 69, 1.0f);
    const auto poisoned = render (4096, 256);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < poisoned.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (poisoned.getSample (c, i))) << c << ", " << i;
    EXPECT_EQ (voice().getCurrentlyPlayingNote(), -1);

    // Nothing of it is left for the next note.
    set (71, 0.0);
    synth->noteOn (1, 69, 1.0f);
    const auto next = render (9600, 256);
    for (int i = 0; i < next.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (next.getSample (0, i))) << i;
    EXPECT_GT (next.getMagnitude (0, 0, 9600), 0.05f);
}

TEST_F (VoiceTest, StaysFiniteForAnyParameters)
{
    buildSynthesizer (2, ClassicOscillator::saw, VoiceFilter::transistorLadder);
    int note = 0;
    boundstest::Options options;
    options.inputLevels = { 0.0f };
    options.randomRounds = 30;
    options.blocksPerRound = 20;
    options.blockSize = 600;
    // Two voices of three oscillators at full volume through a resonant filter stay near 2;
    // routes summed far past the volume knob, steps piled up by a cycle per sample and a
    // filter let out at another drive than it was charged with once reached thousands.
    options.outputBound = 8.0;
    const int parameters[] = { 1, 2, 3, 6, 10, 13, 14, 15, 60, 62, 63, 64, 70, 110, 112, 114, 115,
                               160, 164, 165, 166, 366, 367, 369 };
    juce::MidiBuffer none;
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c)
        {
            for (int p : parameters)
                set (p, c.next());
            for (int type : { 71, 121, 171 })
                set (type, c.nextChoice (0, 2) / 100.0);
            set (368, c.nextChoice (0, 4) / 100.0);
            const int filterType = c.nextChoice (0, 7);
            for (auto* v : synth->getMorvelVoices())
                v->setFilterType (filterType);
            // Routes into pitch, sync, pulse width, volume and the filter from the amp envelope
            // and the oscillators, whose sums reach far past any knob's range.
            std::vector<ModulationList::StoredRoute> routes;
            for (int target : { 0, 2, 3, 4, 13, 14, 23, 24, 51, 52, 53 })
                for (int source : { modulation::envelope1, modulation::oscillator1, modulation::oscillator2, modulation::oscillator3 })
                    routes.push_back ({ target, source, c.nextFloat(), {}, {} });
            for (auto* master : synth->getMorvelVoices())
            {
                master->getModulationList().replaceRoutes (routes);
                for (auto& sub : master->getSubVoices())
                    sub->getModulationList().replaceRoutes (routes);
            }
            synth->handlePitchWheel (1, c.nextChoice (0, 16383));
            synth->noteOff (1, note, 0.0f, true);
            note = c.nextChoice (0, 127);
            synth->noteOn (1, note, (float) c.nextChoice (1, 127) / 127.0f);
        },
        [&] (float* const* channels, int n)
        {
            juce::AudioBuffer<float> buffer (channels, 2, n);
            buffer.clear();
            synth->renderNextBlock (buffer, none, 0, n);
        },
        options));
}

TEST (DcBlocker, ChannelsRunTogetherAsAloneAndStayFinite)
{
    // Channels through a batch (groups of four side by side, a part-filled group, 17 spread
    // over two calls) against their twins through their own process calls: blocks of random
    // length, loud noise, poisoned samples; with a gain on the way in (two channels sharing
    // each, as a voice's sides share its amp envelope) on all or some of the channels, against
    // the plain scaling before the call.
    for (const int channels : { 5, 17 })
        for (const int gainEvery : { 0, 1, 3 })
    {
        const auto gainOf = [gainEvery] (int k) { return gainEvery > 0 && (k / 2) % gainEvery == 0; };
        SCOPED_TRACE (std::to_string (channels) + " channels, gain on every " + std::to_string (gainEvery) + " pair");
        std::vector<DcBlocker> together ((size_t) channels), alone ((size_t) channels);
        boundstest::Options options;
        options.numChannels = channels;
        options.outputBound = 2.0; // the input less a low-passed copy of it
        EXPECT_TRUE (boundstest::run (
            [&] (boundstest::Controls& c)
            {
                for (size_t k = 0; k < (size_t) channels; ++k)
                {
                    const double v = c.next();
                    const float coefficient = 1.0e-4f + 1.0e-3f * (float) std::clamp (std::isfinite (v) ? v : 0.0, 0.0, 1.0);
                    together[k].coefficient = alone[k].coefficient = coefficient;
                }
            },
            [&] (float* const* ch, int n)
            {
                DcBlockerBatch batch;
                std::vector<std::vector<float>> copies, gains;
                for (int k = 0; k < channels; ++k)
                {
                    copies.emplace_back (ch[k], ch[k] + n);
                    // A pair's gain: an envelope within 0..1.
                    if (k % 2 == 0)
                    {
                        gains.emplace_back ((size_t) n);
                        for (int i = 0; i < n; ++i)
                            gains.back()[(size_t) i] = 0.5f + 0.5f * std::sin (0.01f * (float) (i + 37 * k));
                    }
                    batch.add (together[(size_t) k], ch[k], n, gainOf (k) ? gains[(size_t) k / 2].data() : nullptr);
                }
                batch.run();
                for (int k = 0; k < channels; ++k)
                {
                    if (gainOf (k))
                        for (int i = 0; i < n; ++i)
                            copies[(size_t) k][(size_t) i] *= gains[(size_t) k / 2][(size_t) i];
                    alone[(size_t) k].process (copies[(size_t) k].data(), n);
                    ASSERT_EQ (std::memcmp (copies[(size_t) k].data(), ch[k], sizeof (float) * (size_t) n), 0) << "channel " << k;
                }
            },
            options));
    }
}
