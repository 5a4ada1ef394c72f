/*
 * Tests the AHDSR envelope one rendered sample at a time, driving it through the parameter values
 * at base and watching its stage, position and level. Each test sets knob values with the
 * fixture's set, triggers noteOn, noteOff or legatoRestart, and then steps renderOne while
 * checking getStage, getPosition and the level that comes out. Tests that loop over cases call
 * SetUp again before each case, so the six stage parameters start from the same shortest settings
 * every time. Expected lengths are counted in samples of the 176,400 Hz internal rate.
 */
#include "engine/modulation/AHDSREnvelope.h"

#include "BoundsTest.h"
#include "../voice/VoiceBlockFixture.h"

#include <cmath>

namespace
{
constexpr int base = 10; // envelope 1
// Four times 44,100, so the fixed 1/44100 s that each stage adds is exactly 4 samples: that is the
// +4.0 in the expected counts below.
constexpr double internalRate = 176400.0;
// A parameter's index is base plus one of these, so curvynessOffset, 5, is the last of the six
// parameters that SetUp clears.
enum Offset { attackOffset = 0, holdOffset, decayOffset, sustainOffset, releaseOffset, curvynessOffset };

// The knob value whose stage lasts the given time: 8 x^3 s + 1/44100 s.
double valueForSeconds (double seconds)
{
    // Inverts the stated law. For example, 1 s gives cbrt ((1 - 1/44100) / 8), just under 0.5, and
    // 8 s gives just under 1.
    return std::cbrt ((seconds - 1.0 / 44100.0) / 8.0);
}

// The fixture's envelope reads parameters base to base + 5 through the fixture's handler, so set
// (base + offset, x) changes what it renders next.
class EnvelopeTest : public VoiceBlockTest
{
protected:
    // Every stage as short as possible unless a test sets it.
    void SetUp() override
    {
        VoiceBlockTest::SetUp();
        for (int offset = 0; offset < 6; ++offset)
            set (base + offset, 0.0);
        // Sustain is a level, so it gets 0.5. The other five entries, four stage times and
        // curvyness, stay at 0.
        set (base + sustainOffset, 0.5);
    }

    float renderOne()
    {
        // Renders a one-sample block and reads that sample back, so each call advances the
        // envelope by a single step at the internal rate.
        envelope.render (1);
        return envelope.getBlock()[0];
    }

    // Renders sample by sample while the envelope stays in the stage; the count.
    int64_t samplesInStage (int stage, int64_t limit = 3000000)
    {
        int64_t count = 0;
        // The limit of 3,000,000 ends the count if a stage never finishes. The longest stage
        // tested, 8 s, is 1,411,200 samples.
        while (envelope.getStage() == stage && count < limit)
        {
            renderOne();
            ++count;
        }
        return count;
    }

    void runUntilStage (int stage)
    {
        // Uses the same 3,000,000-sample guard. If the stage is never reached, the assertion below
        // reports the stage it got stuck in.
        for (int i = 0; i < 3000000 && envelope.getStage() != stage; ++i)
            renderOne();
        ASSERT_EQ (envelope.getStage(), stage);
    }

    // Reads its parameters at base, which is envelope 1's block of six.
    AHDSREnvelope envelope { &handler, base };
};

TEST_F (EnvelopeTest, StagesLastEightXCubedSecondsPlusOneSampleOf44k)
{
    struct Case { int offset; int stage; double x; double expectedSamples; };
    // Worked case: x = 0.25 gives 8 × 0.015625 = 0.125 s, which is 22,050 samples plus the 4
    // samples of the fixed 1/44100 s. x = 0 leaves only those 4.
    const Case cases[] = {
        { attackOffset, AHDSREnvelope::attack, 0.0, 4.0 },
        { attackOffset, AHDSREnvelope::attack, 0.25, 0.125 * internalRate + 4.0 },
        { attackOffset, AHDSREnvelope::attack, 0.5, internalRate + 4.0 },
        { attackOffset, AHDSREnvelope::attack, 1.0, 8.0 * internalRate + 4.0 },
        { holdOffset, AHDSREnvelope::hold, 0.5, internalRate + 4.0 },
        { decayOffset, AHDSREnvelope::decay, 0.5, internalRate + 4.0 },
        { releaseOffset, AHDSREnvelope::release, 0.0, 4.0 },
        { releaseOffset, AHDSREnvelope::release, 0.5, internalRate + 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "offset " << c.offset << ", x " << c.x);
        // Resets all six parameters, so only this case's knob differs from the shortest settings.
        SetUp();
        set (base + c.offset, c.x);
        envelope.noteOn();
        // Release is measured from sustain. The note first runs through the shortest attack, hold
        // and decay, then noteOff starts the release.
        if (c.stage == AHDSREnvelope::release)
        {
            runUntilStage (AHDSREnvelope::sustain);
            envelope.noteOff();
        }
        else
        {
            // The earlier stages are at their shortest, so reaching the measured stage takes only
            // a few samples.
            runUntilStage (c.stage);
        }
        // The float position drifts a little over millions of steps.
        EXPECT_NEAR ((double) samplesInStage (c.stage), c.expectedSamples, 1.0 + c.expectedSamples * 0.01);
    }
}

TEST_F (EnvelopeTest, CurvatureBendsTheSegmentsTowardsTheirEnd)
{
    // Level at attack progress p for curvyness a: curve (curve (p)), curve (p) = p (1 + a - a p).
    struct Case { double curvyness; double p; float level; };
    // Worked case: for curvyness 1 and p 0.5, curve (0.5) = 0.5 × 1.5 = 0.75 and curve (0.75) =
    // 0.75 × 1.25 = 0.9375. Curvyness 0 leaves the level equal to p.
    const Case cases[] = {
        { 0.0, 0.25, 0.25f }, { 0.0, 0.5, 0.5f }, { 0.0, 0.75, 0.75f },
        { 0.5, 0.5, 0.7421875f }, { 1.0, 0.25, 0.68359375f }, { 1.0, 0.5, 0.9375f }, { 1.0, 0.75, 0.99609375f },
    };
    const double attackSeconds = 0.1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "curvyness " << c.curvyness << ", p " << c.p);
        SetUp();
        set (base + attackOffset, valueForSeconds (attackSeconds));
        set (base + curvynessOffset, c.curvyness);
        envelope.noteOn();
        // Gives the sample index of progress p in the 0.1 s attack. For p 0.5 that is llround
        // (8,820.0) = 8,820. The loop renders index + 1 samples, so level ends as that sample.
        const auto index = (int64_t) std::llround (c.p * attackSeconds * internalRate);
        float level = 0.0f;
        for (int64_t i = 0; i <= index; ++i)
            level = renderOne();
        EXPECT_NEAR (level, c.level, 2e-3);
    }
}

TEST_F (EnvelopeTest, DecayFallsToSustainAndReleaseFallsFromTheLevelReached)
{
    // Sets sustain to 0.3 and a 0.1 s decay. A release knob of 0.5 means 1 s plus 4 samples under
    // the valueForSeconds law.
    set (base + sustainOffset, 0.3);
    set (base + decayOffset, valueForSeconds (0.1));
    set (base + releaseOffset, 0.5);
    envelope.noteOn();
    runUntilStage (AHDSREnvelope::decay);
    // Halfway through a straight decay: halfway between 1 and the sustain level.
    for (int i = 0; i < (int) (0.05 * internalRate); ++i)
        renderOne();
    // 8,820 samples is half the 0.1 s decay, so the level is 1 - 0.5 × (1 - 0.3) = 0.65.
    EXPECT_NEAR (renderOne(), 0.65f, 2e-3);

    runUntilStage (AHDSREnvelope::sustain);
    // Sustain holds the knob's value exactly, not just nearly.
    EXPECT_FLOAT_EQ (renderOne(), 0.3f);
    envelope.noteOff();
    // About 176,404 samples falling linearly from 0.3 to 0.
    float previous = 0.3f;
    int64_t count = 0;
    bool linear = true;
    while (envelope.getStage() == AHDSREnvelope::release)
    {
        const float level = renderOne();
        // 88,202 is half of 176,404, where a straight fall from 0.3 sits at 0.15. On top of that,
        // no sample may rise above the one before it.
        if (count == 88202)
            linear = linear && std::abs (level - 0.15f) < 1e-3f;
        linear = linear && level <= previous;
        previous = level;
        ++count;
    }
    EXPECT_TRUE (linear);
    // 1 s of release at 176,400 Hz plus the 4-sample offset, allowed to be off by 1 %.
    EXPECT_NEAR ((double) count, internalRate + 4.0, 0.01 * internalRate);
    // Once release ends, the envelope renders exactly zero.
    EXPECT_EQ (renderOne(), 0.0f);
}

TEST_F (EnvelopeTest, NoteOffDuringAttackReleasesFromTheLevelReached)
{
    set (base + attackOffset, valueForSeconds (0.1));
    set (base + releaseOffset, valueForSeconds (0.1));
    envelope.noteOn();
    float level = 0.0f;
    // Stops at the first sample of the 0.1 s attack that is at or above 0.4.
    while (level < 0.4f)
        level = renderOne();
    envelope.noteOff();
    // The release starts from the level reached, not from 1 or from the sustain. So its first
    // sample is at most that level and still above 0.39.
    const float first = renderOne();
    EXPECT_LE (first, level);
    EXPECT_GT (first, 0.39f);
}

TEST_F (EnvelopeTest, ASecondNoteOffHurriesTheRelease)
{
    struct Case { double releaseSeconds; double speedUp; };
    // The expected length is the release time divided by the speed-up. For example, 2 s × 176,400
    // / 3.75 = 94,080 samples. The tabled factor is larger for longer releases.
    const Case cases[] = { { 2.0, 3.75 }, { 0.8, 3.125 }, { 0.2, 2.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.releaseSeconds << " s release");
        SetUp();
        set (base + releaseOffset, valueForSeconds (c.releaseSeconds));
        envelope.noteOn();
        runUntilStage (AHDSREnvelope::sustain);
        envelope.noteOff();
        // This second noteOff arrives while the envelope is already in release.
        envelope.noteOff();
        const double expected = c.releaseSeconds * internalRate / c.speedUp;
        EXPECT_NEAR ((double) samplesInStage (AHDSREnvelope::release), expected, 2.0 + expected * 0.01);
    }
}

TEST_F (EnvelopeTest, LegatoRestartClimbsFromTheReleaseLevel)
{
    for (const double curvyness : { 0.0, 0.5, 1.0 })
    {
        SCOPED_TRACE (testing::Message() << "curvyness " << curvyness);
        SetUp();
        set (base + curvynessOffset, curvyness);
        set (base + attackOffset, valueForSeconds (0.05));
        set (base + sustainOffset, 0.8);
        set (base + releaseOffset, valueForSeconds (0.1));
        envelope.noteOn();
        runUntilStage (AHDSREnvelope::sustain);
        envelope.noteOff();
        // 4,000 samples into a 0.1 s release that starts from sustain 0.8, so the level has fallen
        // partway.
        for (int i = 0; i < 4000; ++i)
            renderOne();
        const float reached = renderOne();

        // Restarting from release goes back to attack at the point whose level matches the level
        // reached, not at zero.
        envelope.legatoRestart();
        EXPECT_EQ (envelope.getStage(), AHDSREnvelope::attack);
        // Within 1/1024 of the attack position of that level, whose steepest slope is 4.
        const float first = renderOne();
        EXPECT_NEAR (first, reached, 4.0f / 1024.0f + 1e-3f);
        float previous = first;
        bool climbing = true;
        while (envelope.getStage() == AHDSREnvelope::attack)
        {
            const float level = renderOne();
            climbing = climbing && level >= previous - 1e-6f; // float rounding of the curve
            previous = level;
        }
        EXPECT_TRUE (climbing);
        // The resumed attack still ends at the full level of 1.
        EXPECT_NEAR (previous, 1.0f, 1e-3f);
    }
}

TEST_F (EnvelopeTest, LegatoRestartOutsideTheReleaseChangesNothing)
{
    set (base + attackOffset, valueForSeconds (0.01));
    set (base + holdOffset, valueForSeconds (0.01));
    set (base + decayOffset, valueForSeconds (0.01));
    for (const int stage : { (int) AHDSREnvelope::attack, (int) AHDSREnvelope::hold, (int) AHDSREnvelope::decay, (int) AHDSREnvelope::sustain })
    {
        envelope.noteOn();
        runUntilStage (stage);
        // 100 more samples put attack, hold and decay mid-stage, since each lasts 0.01 s, or 1,764
        // samples. Sustain has no end to move towards.
        for (int i = 0; i < 100 && stage != AHDSREnvelope::sustain; ++i)
            renderOne();
        const float position = envelope.getPosition();
        envelope.legatoRestart();
        EXPECT_EQ (envelope.getStage(), stage);
        // The check is exact equality: outside release, legatoRestart leaves the position
        // untouched.
        EXPECT_EQ (envelope.getPosition(), position);
    }
}

TEST_F (EnvelopeTest, LevelsStayWithinZeroAndOneForAnyParametersAndTriggers)
{
    // Fixed seed 7, so the random triggers repeat from run to run.
    std::mt19937 rng (7);
    boundstest::Options options;
    options.numChannels = 1;
    options.inputLevels = { 0.0f };
    options.outputBound = 1.0;
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c)
        {
            // Stored directly: the handler would clamp what a corrupt state could hold.
            for (int offset = 0; offset < 6; ++offset)
                values[(size_t) (base + offset)] = c.next();
            // Called after the direct writes, which bypass the handler's set path.
            envelope.updateRates();
        },
        [&] (float* const* channels, int n)
        {
            // Draws 0 to 5. noteOn, noteOff and legatoRestart each come up one time in six, and
            // half of the blocks trigger nothing.
            switch (std::uniform_int_distribution<int> (0, 5) (rng))
            {
                case 0: envelope.noteOn(); break;
                case 1: envelope.noteOff(); break;
                case 2: envelope.legatoRestart(); break;
                default: break;
            }
            envelope.renderInto (channels[0], n);
            for (int i = 0; i < n; ++i)
                if (channels[0][i] < 0.0f)
                    channels[0][i] = -2.0f; // reported as beyond the bound
        },
        options));
}
} // namespace
