// The effect chain's units on rendered signals, and their bounds under extreme settings.
#include "BoundsTest.h"

#include "engine/effects/ChorusEffect.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/EchoEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "engine/effects/SaturationEffect.h"
#include "services/Events.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// The sample rate shared by SetUp and all the delay arithmetic: for example, 11.1 ms is 48000 ×
// 0.0111 = 532.8, which truncates to sample 532.
constexpr float rate = 48000.0f;

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo (size_t n) : left (n, 0.0f), right (n, 0.0f) {}
};

// Runs a stereo process function over whole buffers in chunks of 256, as the chain does.
template <typename Fn>
void inChunks (Stereo& s, Fn&& fn)
{
    // The last chunk may be short: 257 samples run as 256 and then 1.
    const int n = (int) s.left.size();
    for (int start = 0; start < n; start += 256)
        fn (s.left.data() + start, s.right.data() + start, std::min (256, n - start));
}

// Seeded generator, so each call with the same seed gives the same uniform noise in [-level,
// level) and exact comparisons repeat from run to run.
std::vector<float> noise (size_t n, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-level, level);
    std::vector<float> v (n);
    for (auto& x : v)
        x = d (rng);
    return v;
}

// HostTiming::hostSampleRate is a static shared by every test; SetUp puts 48 kHz in place, and
// TearDown resets it to 44100 even after a test such as the echo length cases has changed it.
class EffectsTest : public testing::Test
{
protected:
    void SetUp() override { HostTiming::hostSampleRate = rate; }
    void TearDown() override { HostTiming::hostSampleRate = 44100.0f; }
};

// ---------------------------------------------------------------- saturation

TEST_F (EffectsTest, SaturationTypeNamesAndIndices)
{
    EXPECT_EQ (SaturationEffect::getTypeNames(),
               (std::vector<std::string> { "dist 1", "dist 2", "tube", "crush", "quad tube" }));
    // Type values are hundredths clamped to 0..4: 0.024 gives 2, 0.09 and 1e5 give 4, and
    // negatives give 0.
    const std::pair<float, int> cases[] { { 0.0f, 0 }, { 0.01f, 1 }, { 0.024f, 2 }, { 0.03f, 3 }, { 0.04f, 4 }, { 0.09f, 4 },
                                          { 1.0f, 4 }, { -1.0f, 0 }, { 1.0e5f, 4 }, { -1.0e5f, 0 } };
    for (auto [value, index] : cases)
        EXPECT_EQ (SaturationEffect::typeIndex (value), index) << value;
}

TEST_F (EffectsTest, CrushAtFullDriveQuantisesToThirds)
{
    SaturationEffect sat;
    sat.setDrive (1.0);
    std::vector<float> x { 0.0f, 0.1f, 0.17f, 0.2f, 0.5f, -0.5f, 0.83f, 1.0f, -1.0f, 1.5f };
    // At full drive the output steps in thirds: 0.17 × 3 = 0.51 rounds to 1, 0.83 × 3 = 2.49
    // rounds to 2, and 1.5 becomes 5/3 because the steps are not clamped to ±1.
    const std::vector<float> expected { 0.0f, 0.0f, 1.0f / 3, 1.0f / 3, 2.0f / 3, -2.0f / 3, 2.0f / 3, 1.0f, -1.0f, 5.0f / 3 };
    // 0.03 selects type index 3, the crush.
    sat.process (x.data(), (int) x.size(), 0.03f);
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_NEAR (x[i], expected[i], 1.0e-6f) << i;
}

TEST_F (EffectsTest, SaturationBelowMinimumDriveLeavesSignalUnchanged)
{
    // All five types at drive 0.00707 must return the input unchanged, compared exactly over two
    // blocks of 256.
    for (float type : { 0.0f, 0.01f, 0.02f, 0.03f, 0.04f })
    {
        SaturationEffect sat;
        sat.setDrive (0.00707);
        auto x = noise (512, 1.0f, 3);
        const auto original = x;
        sat.process (x.data(), 256, type);
        sat.process (x.data() + 256, 256, type);
        EXPECT_EQ (x, original) << type;
    }
}

TEST_F (EffectsTest, SaturationShapersSoftenLoudSignals)
{
    // Every shaper but "crush" limits a loud sine to a level well below its input.
    for (float type : { 0.0f, 0.01f, 0.02f, 0.04f })
    {
        SaturationEffect sat;
        sat.setDrive (0.8);
        std::vector<float> x (4800);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 8.0f * std::sin (2.0f * (float) M_PI * 220.0f * (float) i / rate);
        for (size_t start = 0; start < x.size(); start += 256)
            sat.process (x.data() + start, (int) std::min<size_t> (256, x.size() - start), type);
        float peak = 0.0f;
        for (float y : x)
            peak = std::max (peak, std::abs (y));
        EXPECT_GT (peak, 0.01f) << type;
        EXPECT_LT (peak, 1.0f) << type;
    }
}

TEST_F (EffectsTest, SaturationStaysBoundedForEveryType)
{
    for (int type = 0; type <= 4; ++type)
    {
        SaturationEffect sat;
        boundstest::Options options;
        options.numChannels = 1;
        options.outputBound = 20.0; // low drives pass the input; the shapers' ceiling is below 20
        // The control lambda sets the drive from each value the harness gives; the type index is
        // turned back into its parameter value by dividing by 100.
        EXPECT_TRUE (boundstest::run ([&] (boundstest::Controls& c) { sat.setDrive (c.next()); },
                                      [&] (float* const* ch, int n) { sat.process (ch[0], n, (float) type / 100.0f); },
                                      options))
            << SaturationEffect::getTypeNames()[(size_t) type];
    }
}

// ---------------------------------------------------------------- chorus

TEST_F (EffectsTest, ChorusGainsAtFullMix)
{
    EXPECT_NEAR (ChorusEffect::dryGain (1.0f), 0.4571f, 1.0e-4f);
    EXPECT_NEAR (ChorusEffect::wetGain (1.0f), 0.4571f, 1.0e-4f);

    // Rendered: an impulse gives the dry gain at once and each of the three taps, with its
    // interpolated neighbour, the wet gain at its delay.
    ChorusEffect chorus;
    chorus.setMix (1.0f);
    chorus.setDepth (0.0f);
    Stereo s (4096);
    s.left[0] = s.right[0] = 1.0f;
    inChunks (s, [&] (float* l, float* r, int n) { chorus.process (l, r, n); });

    // With depth 0 the impulse comes out at sample 0 scaled only by the dry gain.
    EXPECT_NEAR (s.left[0], 0.4571f, 1.0e-4f);
    EXPECT_NEAR (s.right[0], 0.4571f, 1.0e-4f);
    const double leftDelaysMs[] { 11.1, 25.1, 47.2 };
    for (double ms : leftDelaysMs)
    {
        // Each tap's whole-sample position: 25.1 ms gives 1204.8, truncated to 1204, and the
        // fraction splits the impulse between 1204 and 1205, hence the summed pair.
        const int at = (int) (rate * ms * 0.001);
        EXPECT_NEAR (s.left[(size_t) at] + s.left[(size_t) at + 1], 0.4571f, 1.0e-4f) << ms;
    }
    double total = 0.0;
    for (float y : s.left)
        total += y;
    // One dry copy plus three taps, each carrying 0.4571 in total.
    EXPECT_NEAR (total, 4 * 0.4571, 1.0e-3);
}

TEST_F (EffectsTest, ChorusTapsStayRightAcrossTheLineEnd)
{
    // An impulse written just before the line wraps must come back at its delays.
    ChorusEffect chorus;
    chorus.setMix (1.0f);
    // The impulse is placed 100 samples before the line length, so its first tap, 532 samples
    // later, is read across the line's end.
    const int before = ChorusEffect::lineLength - 100;
    Stereo s ((size_t) before + 4096);
    s.left[(size_t) before] = 1.0f;
    inChunks (s, [&] (float* l, float* r, int n) { chorus.process (l, r, n); });
    const int tap = (int) (rate * 0.0111);
    EXPECT_NEAR (s.left[(size_t) (before + tap)] + s.left[(size_t) (before + tap + 1)], 0.4571f, 1.0e-4f);
}

TEST_F (EffectsTest, ChorusDepthModulatesTheDelay)
{
    auto render = [] (float depth)
    {
        ChorusEffect chorus;
        chorus.setMix (1.0f);
        chorus.setDepth (depth);
        Stereo s (48000);
        for (size_t i = 0; i < s.left.size(); ++i)
            s.left[i] = std::sin (2.0f * (float) M_PI * 440.0f * (float) i / rate);
        inChunks (s, [&] (float* l, float* r, int n) { chorus.process (l, r, n); });
        return s.left;
    };
    // The same 440 Hz sine at depth 0 and depth 1; the second half is compared so both have
    // settled.
    const auto still = render (0.0f), moving = render (1.0f);
    double difference = 0.0;
    for (size_t i = 24000; i < still.size(); ++i)
        difference += std::abs (still[i] - moving[i]);
    // A mean absolute difference above 0.05 per sample shows the depth really moves the delay.
    EXPECT_GT (difference / 24000.0, 0.05);
}

TEST_F (EffectsTest, ChorusStaysBounded)
{
    ChorusEffect chorus;
    boundstest::Options options;
    options.outputBound = 2.5; // dry plus three wet taps
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c)
        {
            chorus.setMix (c.nextFloat());
            chorus.setDepth (c.nextFloat());
        },
        [&] (float* const* ch, int n) { chorus.process (ch[0], ch[1], n); }, options));
}

// ---------------------------------------------------------------- echo

struct EchoSettings
{
    // Defaults give one beat per echo at tempo 2 beats a second (120 bpm), that is 24,000 samples
    // at 48 kHz.
    float mix = 0.5f, feedback = 0.5f, time = 0.5f, stereo = 0.0f, colour = 0.5f, tempo = 2.0f, flutter = 0.0f, saturation = 0.0f;
    void applyTo (EchoEffect& echo) const { echo.setParameters (mix, feedback, time, stereo, colour, tempo, flutter, saturation); }
};

TEST_F (EffectsTest, EchoDelayLengthFollowsTimeAndTempo)
{
    struct Case
    {
        float sampleRate, time, tempo, stereo;
        double left, right;
    };
    // Lengths beyond the delay line are expected to come back as exactly this clamp.
    const double clamp = EchoEffect::maxDelayLength();
    const Case cases[] {
        { 48000.0f, 0.5f, 2.0f, 0.0f, 24000.0, 24000.0 },  // 1 beat at 120 bpm
        { 48000.0f, 1.0f, 2.0f, 0.5f, 47520.0, 48480.0 },  // 2 beats, spread by 1 %
        { 48000.0f, 0.0f, 2.0f, 0.0f, 375.0, 375.0 },      // 1/64 beat minimum
        { 48000.0f, 0.5f, 0.005f, 0.0f, 24000.0, 24000.0 }, // absurd tempo counts as 120 bpm
        { 192000.0f, 1.0f, 0.5f, 0.0f, clamp, clamp },     // 30 bpm at 192 kHz: beyond the line
        { 44100.0f, 1.0f, 10.0f / 60.0f, 0.0f, clamp, clamp }, // 10 bpm at 44.1 kHz
    };
    for (const auto& c : cases)
    {
        HostTiming::hostSampleRate = c.sampleRate;
        EchoEffect echo;
        EchoSettings s;
        s.time = c.time;
        s.tempo = c.tempo;
        s.stereo = c.stereo;
        s.applyTo (echo);
        EXPECT_NEAR (echo.getDelayLength (0), c.left, 1.0e-3) << c.sampleRate << " " << c.time << " " << c.tempo;
        EXPECT_NEAR (echo.getDelayLength (1), c.right, 1.0e-3) << c.sampleRate << " " << c.time << " " << c.tempo;
    }
    // Tempo in bpm becomes beats a second, as 90 → 1.5, while 0.5 and 1200 bpm fall back to 2.
    EXPECT_FLOAT_EQ (EchoEffect::beatsPerSecond (120.0), 2.0f);
    EXPECT_FLOAT_EQ (EchoEffect::beatsPerSecond (0.5), 2.0f);
    EXPECT_FLOAT_EQ (EchoEffect::beatsPerSecond (1200.0), 2.0f);
    EXPECT_FLOAT_EQ (EchoEffect::beatsPerSecond (90.0), 1.5f);
}

// Impulse response of the echo: the output of the left channel.
std::vector<float> echoImpulseResponse (EchoEffect& echo, size_t length)
{
    Stereo s (length);
    s.left[0] = 1.0f;
    inChunks (s, [&] (float* l, float* r, int n) { echo.process (l, r, n); });
    return s.left;
}

TEST_F (EffectsTest, EchoRepeatsAtTheDelayWithFeedbackPowers)
{
    EchoEffect echo;
    EchoSettings s; // 24,000 samples, feedback 0.5, mix 0.5 (dry gain 1)
    s.applyTo (echo);
    const auto y = echoImpulseResponse (echo, 80000);
    EXPECT_FLOAT_EQ (y[0], 1.0f);
    // The first echo is mix × feedback, 0.5 × 0.5; each later repeat is multiplied by the feedback
    // once more.
    EXPECT_NEAR (y[24000], 0.5f * 0.5f, 1.0e-6f);
    EXPECT_NEAR (y[48000], 0.5f * 0.25f, 1.0e-6f);
    EXPECT_NEAR (y[72000], 0.5f * 0.125f, 1.0e-6f);
    double elsewhere = 0.0;
    for (size_t i = 1; i < y.size(); ++i)
        if (i % 24000 != 0)
            elsewhere += std::abs (y[i]);
    // With a whole-sample delay nothing spreads to neighbouring samples, so everything off the
    // 24,000 grid sums to almost zero.
    EXPECT_LT (elsewhere, 1.0e-6);
}

TEST_F (EffectsTest, EchoFeedbackLimits)
{
    struct Case
    {
        float argument, used;
    };
    // Feedback up to 1 is capped at 0.995, while values outside 0..1 switch feedback off entirely
    // rather than being clamped.
    const Case cases[] { { 0.0f, 0.0f }, { 0.7f, 0.7f }, { 1.0f, 0.995f }, { 1.2f, 0.0f }, { -0.1f, 0.0f } };
    for (const auto& c : cases)
    {
        EchoEffect echo;
        EchoSettings s;
        s.feedback = c.argument;
        // A quarter of the default beat: 24,000 / 4 = 6000 samples.
        s.time = 0.125f; // 6,000 samples
        s.applyTo (echo);
        EXPECT_FLOAT_EQ (echo.getFeedback(), c.used) << c.argument;
        const auto y = echoImpulseResponse (echo, 12001);
        EXPECT_NEAR (y[6000], 0.5f * c.used, 1.0e-6f) << c.argument;
        EXPECT_NEAR (y[12000], 0.5f * c.used * c.used, 1.0e-6f) << c.argument;
    }
}

TEST_F (EffectsTest, EchoMixOffEmptiesTheLines)
{
    EchoEffect echo;
    EchoSettings s;
    s.applyTo (echo);
    // After 10,000 samples, the impulse is stored in the line but its echo at 24,000 has not
    // played yet.
    echoImpulseResponse (echo, 10000); // the impulse is in the line, its echo still to come

    s.mix = 0.0f;
    s.applyTo (echo);
    Stereo silent (256);
    echo.process (silent.left.data(), silent.right.data(), 256); // mix off: nothing happens
    s.mix = 0.5f;
    s.applyTo (echo);

    Stereo later (40000);
    inChunks (later, [&] (float* l, float* r, int n) { echo.process (l, r, n); });
    // Had the mix-off block not cleared the lines, the stored impulse would come back as a 0.25
    // echo here.
    EXPECT_TRUE (std::all_of (later.left.begin(), later.left.end(), [] (float v) { return v == 0.0f; }));
}

TEST_F (EffectsTest, EchoTakesNewParametersInTheNextBlockWithoutLosingItsLines)
{
    // Re-applying unchanged values every block changes nothing.
    EchoEffect reference, reapplied;
    EchoSettings s;
    s.flutter = 0.6f;
    s.colour = 0.8f;
    s.saturation = 0.3f;
    s.applyTo (reference);
    s.applyTo (reapplied);
    Stereo a (30000), b (30000);
    a.left[0] = b.left[0] = 1.0f;
    inChunks (a, [&] (float* l, float* r, int n) { reference.process (l, r, n); });
    // Re-applying unchanged settings before every block must give bit-identical output, even with
    // flutter, colour and saturation on.
    inChunks (b, [&] (float* l, float* r, int n) { s.applyTo (reapplied); reapplied.process (l, r, n); });
    EXPECT_EQ (a.left, b.left);

    // A new time between blocks moves the next echo at once; the impulse already in the
    // line is kept.
    EchoEffect echo;
    EchoSettings t;
    t.applyTo (echo); // 24,000 samples
    Stereo c (30000);
    c.left[0] = 1.0f;
    int done = 0;
    inChunks (c,
              [&] (float* l, float* r, int n)
              {
                  // 10,240 is 40 whole chunks of 256, so the new time takes effect exactly at a
                  // block boundary.
                  if (done == 10240)
                  {
                      t.time = 0.25f; // 12,000 samples
                      t.applyTo (echo);
                  }
                  echo.process (l, r, n);
                  done += n;
              });
    EXPECT_NEAR (c.left[12000], 0.25f, 1.0e-6f);
    // 0.125 at 24,000 is the second repeat on the new 12,000 grid; the old first echo at that
    // point would have been 0.25.
    EXPECT_NEAR (c.left[24000], 0.125f, 1.0e-6f); // the second repeat, not the old first one
}

TEST_F (EffectsTest, EchoAtTheClampedLengthWrapsItsLine)
{
    // 192 kHz and 30 bpm: the delay is clamped to the line and the echo comes back there,
    // read across the line's end.
    HostTiming::hostSampleRate = 192000.0f;
    EchoEffect echo;
    EchoSettings s;
    s.time = 1.0f;
    s.tempo = 0.5f;
    s.applyTo (echo);
    const auto length = (size_t) echo.getDelayLength (0);
    // Warming up to 1000 samples short of the line length places the impulse so that its clamped
    // echo is read across the line's end.
    Stereo warmUp (EchoEffect::lineLength - 1000);
    inChunks (warmUp, [&] (float* l, float* r, int n) { echo.process (l, r, n); });
    const auto y = echoImpulseResponse (echo, length + 2);
    // The clamped length is fractional, so the echo is split between two samples, with the later
    // one weighted by the fraction.
    const double frac = echo.getDelayLength (0) - (double) length;
    EXPECT_NEAR (y[length] + y[length + 1], 0.25f, 1.0e-6f);
    EXPECT_NEAR (y[length + 1], 0.25 * frac, 1.0e-6);
}

TEST_F (EffectsTest, AtFullFeedbackTheRepeatsStayWithinTheLoopsCeiling)
{
    // A constant fits every delay: at feedback 0.995 without saturation it came round to
    // 0.5 x 0.995 / 0.005, near 100, before the loop squeezed its repeats.
    EchoEffect echo;
    EchoSettings s;
    s.feedback = 1.0f;
    s.time = 0.0f;
    // With time 0 the delay is 1/64 beat, and the high tempo makes it shorter still, so 200,000
    // samples hold many round trips.
    s.tempo = 16.0f; // the shortest delay, so that many repeats fit the test
    s.applyTo (echo);
    Stereo held (200000);
    std::fill (held.left.begin(), held.left.end(), 0.5f);
    std::fill (held.right.begin(), held.right.end(), 0.5f);
    inChunks (held, [&] (float* l, float* r, int n) { echo.process (l, r, n); });
    const float peak = *std::max_element (held.left.begin(), held.left.end());
    // The ceiling is 0.5 × 4 + 0.5 = 2.5, far below the roughly 100 that unlimited feedback would
    // reach.
    EXPECT_LE (peak, 0.5f * 4.0f + 0.5f); // the mix times the ceiling, and the dry input
    EXPECT_GT (peak, 1.5f); // and still build up towards it
}

TEST_F (EffectsTest, EchoStaysBounded)
{
    EchoEffect echo;
    boundstest::Options options;
    options.outputBound = 5.0; // the loop's ceiling of 4 and the dry input
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c)
        {
            // The top extreme round is full feedback at the shortest delay with neither
            // saturation nor colour in the loop.
            const float mix = c.nextFloat(), feedback = c.nextFloat(), time = 1.0f - c.nextFloat();
            const float stereo = c.nextFloat(), colour = 0.5f * c.nextFloat(), tempo = c.nextFloat() * 16.0f;
            // The arguments follow the order used in EchoSettings::applyTo; flutter comes straight
            // from the harness.
            echo.setParameters (mix, feedback, time, stereo, colour, tempo, c.nextFloat(), 1.0f - c.nextFloat());
        },
        [&] (float* const* ch, int n)
        {
            // A held level on top of the noise: it fits every delay.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ch[c][i] += 0.5f;
            echo.process (ch[0], ch[1], n);
        },
        options));
}

// ---------------------------------------------------------------- chunk limit

TEST_F (EffectsTest, StereoEffectsRefuseCallsOverOneChunk)
{
    // 257 samples is one over the chunk size, and each stereo effect must then leave both channels
    // exactly as they came in.
    std::array<double, ParameterHandler::numParameters> values {};
    ParameterHandler handler (values.data(), std::make_shared<EventAggregator> ("test"));
    // The reverb gets a mix of 0.5 so that it would audibly change a signal it did process.
    handler.setParameter (ReverbEffect::mixParameter, 0.5);
    ChorusEffect chorus;
    EchoEffect echo;
    EchoSettings {}.applyTo (echo);
    ReverbEffect reverb (&handler);

    const auto input = noise (257, 1.0f, 9);
    auto check = [&] (const char* name, auto&& process)
    {
        Stereo s (257);
        s.left = s.right = input;
        process (s.left.data(), s.right.data(), 257);
        EXPECT_EQ (s.left, input) << name;
        EXPECT_EQ (s.right, input) << name;
    };
    check ("chorus", [&] (float* l, float* r, int n) { chorus.process (l, r, n); });
    check ("echo", [&] (float* l, float* r, int n) { echo.process (l, r, n); });
    check ("reverb", [&] (float* l, float* r, int n) { reverb.process (l, r, n); });
}

// ---------------------------------------------------------------- reverb

class ReverbTest : public EffectsTest
{
protected:
    // Declared before the handler, because members are built in declaration order and the handler
    // is given this array's data.
    std::array<double, ParameterHandler::numParameters> values {};
    ParameterHandler handler { values.data(), std::make_shared<EventAggregator> ("test") };

    // Writes the five reverb parameters through the handler, where the reverb picks them up.
    void set (float size, float colour, float gate, float ducking, float mix)
    {
        handler.setParameter (ReverbEffect::sizeParameter, size);
        handler.setParameter (ReverbEffect::colourParameter, colour);
        handler.setParameter (ReverbEffect::gateParameter, gate);
        handler.setParameter (ReverbEffect::duckingParameter, ducking);
        handler.setParameter (ReverbEffect::mixParameter, mix);
    }
};

TEST_F (ReverbTest, MixBelowThresholdLeavesTheSignalBitIdentical)
{
    // A mix of 0.004 lies below the effect's threshold, so the output must match byte for byte,
    // which memcmp checks more strictly than a float comparison.
    set (0.5f, 0.5f, 0.0f, 0.0f, 0.004f);
    ReverbEffect reverb (&handler);
    Stereo s (48000);
    s.left = noise (48000, 1.0f, 1);
    s.right = noise (48000, 1.0f, 2);
    const auto original = s;
    inChunks (s, [&] (float* l, float* r, int n) { reverb.process (l, r, n); });
    EXPECT_EQ (0, std::memcmp (s.left.data(), original.left.data(), s.left.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (s.right.data(), original.right.data(), s.right.size() * sizeof (float)));
}

TEST_F (ReverbTest, FullMixImpulseGivesNoDrySampleAndADecayingTail)
{
    set (0.5f, 0.5f, 0.0f, 0.0f, 1.0f);
    ReverbEffect reverb (&handler);
    // Five seconds at 48 kHz, so the last half second lies well past the network memory.
    Stereo s (5 * 48000); // well past the 32,768 time steps of the network memory
    s.left[0] = 1.0f;
    inChunks (s, [&] (float* l, float* r, int n) { reverb.process (l, r, n); });
    // At full mix the dry impulse must not appear at sample 0.
    EXPECT_EQ (s.left[0], 0.0f);
    EXPECT_EQ (s.right[0], 0.0f);

    auto energy = [&] (const std::vector<float>& v, size_t from, size_t to)
    {
        double e = 0.0;
        for (size_t i = from; i < to; ++i)
            e += (double) v[i] * v[i];
        return e;
    };
    const double early = energy (s.left, 0, 24000) + energy (s.right, 0, 24000);
    const double late = energy (s.left, s.left.size() - 24000, s.left.size()) + energy (s.right, s.right.size() - 24000, s.right.size());
    EXPECT_GT (early, 1.0e-4);
    // Only the left channel was fed, so energy on the right shows the cross-feed.
    EXPECT_GT (energy (s.right, 0, 24000), 0.0); // the paths cross-feed
    // The last half second must carry under a thousandth of the first half second's energy.
    EXPECT_LT (late, early * 1.0e-3);
}

TEST_F (ReverbTest, SizeLengthensTheTailAfterAnUpdate)
{
    auto tailEnergy = [&] (float size)
    {
        set (size, 0.5f, 0.0f, 0.0f, 1.0f);
        ReverbEffect reverb (&handler);
        // A fresh reverb is built for each size and updated before rendering, so the new size is
        // what it uses.
        reverb.updateParameters();
        Stereo s (3 * 48000);
        s.left[0] = 1.0f;
        inChunks (s, [&] (float* l, float* r, int n) { reverb.process (l, r, n); });
        double e = 0.0;
        // Only energy from one second on is counted, so the comparison measures the tail rather
        // than the onset.
        for (size_t i = 48000; i < s.left.size(); ++i)
            e += (double) s.left[i] * s.left[i];
        return e;
    };
    EXPECT_GT (tailEnergy (1.0f), 10.0 * tailEnergy (0.0f));
}

TEST_F (ReverbTest, StaysBounded)
{
    ReverbEffect reverb (&handler);
    boundstest::Options options;
    options.outputBound = 2.0; // limited wet part plus the dry part
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c)
        {
            // Walks every index from size to mix, which sets all five reverb parameters only as
            // long as they are numbered consecutively.
            for (int i = ReverbEffect::sizeParameter; i <= ReverbEffect::mixParameter; ++i)
                handler.setParameter (i, c.next());
            reverb.updateParameters();
        },
        [&] (float* const* ch, int n) { reverb.process (ch[0], ch[1], n); }, options));
}

// ---------------------------------------------------------------- compressor

TEST_F (EffectsTest, CompressorAmountZeroChangesNothing)
{
    CompressorEffect comp;
    comp.setParameters (0.0f, 0.5f, 0.0f, 0.0f, 1.0f);
    auto loud = noise (256, 1.0f, 4);
    comp.process (loud.data(), 256);
    const float meter = comp.getMeterValue();
    ASSERT_LT (meter, 1.0f);

    // With the last argument at 0, process returns 0, leaves the samples exactly as they were, and
    // keeps the meter value from the earlier loud block.
    comp.setParameters (0.0f, 0.5f, 0.0f, 0.0f, 0.0f);
    auto x = noise (4096, 1.0f, 5);
    const auto original = x;
    EXPECT_EQ (comp.process (x.data(), 4096), 0.0f);
    EXPECT_EQ (x, original);
    EXPECT_EQ (comp.getMeterValue(), meter);
}

TEST_F (EffectsTest, CompressorReducesOnlyAboveThreshold)
{
    // threshold 0.5: T = 0.99 × 0.125 + 0.01 = 0.134
    struct Case
    {
        float amplitude;
        bool reduced;
    };
    // 0.1 lies under the threshold of 0.134 and 0.8 lies well above it, giving one case on each
    // side.
    for (const auto& c : { Case { 0.1f, false }, Case { 0.8f, true } })
    {
        CompressorEffect comp;
        comp.setParameters (0.0f, 0.5f, 0.0f, 0.5f, 1.0f);
        std::vector<float> x (48000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = c.amplitude * std::sin (2.0f * (float) M_PI * 200.0f * (float) i / rate);
        // process returns the gain it applied, and for the loud case the meter must report the
        // same value.
        const float gain = comp.process (x.data(), (int) x.size());
        float peak = 0.0f;
        // Peaks are measured only over the last fifth of a second, samples 38,400 to 48,000, so
        // the compressor has settled.
        for (size_t i = 38400; i < x.size(); ++i)
            peak = std::max (peak, std::abs (x[i]));
        if (c.reduced)
        {
            EXPECT_LT (gain, 0.5f);
            EXPECT_LT (peak, 0.5f * c.amplitude);
            EXPECT_EQ (comp.getMeterValue(), gain);
        }
        else
        {
            EXPECT_FLOAT_EQ (gain, 1.0f);
            // Below the threshold the sine must pass with a gain of exactly 1 and its peak intact.
            EXPECT_NEAR (peak, c.amplitude, 1.0e-3f);
        }
    }
}

TEST_F (EffectsTest, CompressorStaysBounded)
{
    CompressorEffect comp;
    boundstest::Options options;
    options.numChannels = 1;
    options.outputBound = 1.0001; // gain never above 1
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c) { comp.setParameters (c.nextFloat(), c.nextFloat(), c.nextFloat(), c.nextFloat(), c.nextFloat()); },
        [&] (float* const* ch, int n) { comp.process (ch[0], n); }, options));
}
} // namespace
