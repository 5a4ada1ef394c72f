/*
 * One channel of waveshaping. process maps the type value to one of five shapers and calls reset
 * whenever that value changes. It also restarts from a non-finite state before each block. Drive
 * sets a pre-gain of 4g² + 1 with g = 20·drive². Every shaper except crush scales its output by
 * the inverse square root of that pre-gain, while crush quantises instead. setDrive updates the
 * shaper gains at once, but the sag states and chain coefficients are set only by reset.
 */
#include "engine/effects/SaturationEffect.h"

#include "engine/effects/EffectMath.h"

#include <cmath>

namespace
{
enum Type
{
    dist1 = 0,
    dist2,
    tube,
    crush,
    quadTube
};

// A tube stage with a sagging supply: loud input raises the sag state, which lowers the gain.
// The sag is capped at 1, its asymptote: one loud sample at high drive would otherwise step
// far past it, flip the gain's sign and let the state run off to infinity.
inline float tubeStage (float x, float& sag, float coefficient, float drive)
{
    float y = (0.6f * drive + 1.0f) * (1.0f - sag) * x;
    const float k1 = 0.9f - 0.5f * drive;
    const float level = std::abs (y);
    // Above the knee, sag rises, more slowly as it nears 1 because of the (1 - sag)² factor. Below
    // the knee it falls in proportion to sag + 0.6·drive.
    if (level > k1)
        sag = std::min (1.0f, sag + (level - k1) * (1.0f - sag) * (1.0f - sag) * coefficient);
    else
        sag = sag - (k1 - level) * coefficient * (sag + 0.6f * drive);
    y = (0.2f * drive * drive + 1.0f) * y;
    return effectmath::softKneeClip (y, 0.9f - 0.2f * drive);
}
} // namespace

const std::vector<std::string>& SaturationEffect::getTypeNames()
{
    static const std::vector<std::string> names { "dist 1", "dist 2", "tube", "crush", "quad tube" };
    return names;
}

int SaturationEffect::typeIndex (float typeValue)
{
    // Clamped before the conversion so that no value can overflow the int.
    const float scaled = std::max (0.0f, std::min (100.0f, typeValue * 100.0f + 0.5f));
    // For example, 0.02 scales to 2.5 and gives tube, while 0.04 and above give quad tube.
    return std::min ((int) quadTube, (int) scaled);
}

void SaturationEffect::setDrive (double amount)
{
    drive = (float) effectmath::unit (amount);
    chainA.drive = drive;
    chainB.drive = drive;
    updateShaperGains();
}

void SaturationEffect::updateShaperGains()
{
    a1 = 1.7f * drive + 0.05f;
    // a2 includes 1/a1, so at drive 0 (a1 = 0.05) it is 20.
    a2 = std::pow (drive, 0.2f) * 0.85f + 1.0f / a1;
}

void SaturationEffect::reset()
{
    sag = 0.4f * drive;
    sagCoefficient = (float) effectmath::expCoefficient (200.0);
    updateShaperGains();
    chainA.reset (drive);
    chainB.reset (drive);
}

void SaturationEffect::QuadTubeChain::reset (float newDrive)
{
    drive = newDrive;
    sag = 0.4f * newDrive;
    c250 = (float) effectmath::expCoefficient (250.0);
    // c250 is recomputed on every reset, while c180 is computed only on the first one.
    if (! c180Set)
    {
        c180 = (float) effectmath::expCoefficient (180.0);
        c180Set = true;
    }
}

float SaturationEffect::QuadTubeChain::process (float x)
{
    const float previousFirst = firstStage;
    // Two cascaded one-poles, each averaging its current and previous input. high is the input
    // minus that twice-filtered low band.
    firstStage = (x + previousInput) * c250 * 0.5f + (1.0f - c250) * firstStage;
    previousInput = x;
    secondStage = (firstStage + previousFirst) * c250 * 0.5f + (1.0f - c250) * secondStage;
    const float high = (x - secondStage) * (1.0f - 0.2f * drive);
    // Both bands pass through the same sag state, low first.
    const float low = tubeStage (secondStage, sag, c180, drive);
    return low + tubeStage (high, sag, c180, drive);
}

void SaturationEffect::recoverIfNotFinite()
{
    if (dspmath::areFinite (sag, chainA.sag, chainA.previousInput, chainA.firstStage, chainA.secondStage,
                            chainB.sag, chainB.previousInput, chainB.firstStage, chainB.secondStage))
        return;
    for (auto* chain : { &chainA, &chainB })
        chain->previousInput = chain->firstStage = chain->secondStage = 0.0f;
    reset();
}

void SaturationEffect::process (float* samples, int count, float typeValue)
{
    const int type = typeIndex (typeValue);
    // The test is on the raw value, so any change resets the sag, even one that keeps the same
    // type.
    if (typeValue != lastTypeValue)
    {
        lastTypeValue = typeValue;
        reset();
    }
    recoverIfNotFinite();

    const float g = 20.0f * drive * drive;
    // Below about drive 0.0071 the samples pass through unchanged.
    if (g <= 0.001f)
        return;

    if (type == crush)
    {
        // Drive 0 gives 1023 steps per unit and drive 1 gives 3, so samples snap to multiples of
        // 1/q.
        const float q = std::exp2 (10.0f - 8.0f * std::sqrt (drive)) - 1.0f;
        for (int i = 0; i < count; ++i)
            samples[i] = std::round (samples[i] * q) / q; // std::round: half away from zero
        return;
    }

    const float preGain = 4.0f * g * g + 1.0f;
    const float postGain = 1.0f / std::sqrt (preGain);
    for (int i = 0; i < count; ++i)
    {
        float x = samples[i] * preGain;
        switch (type)
        {
            case dist1:
            {
                const float y = a1 * x;
                x = a2 * y / (1.0f + std::abs (y));
                break;
            }
            case dist2:
                x = effectmath::softKneeClip ((0.6f * drive + 1.0f) * x, 0.9f - 0.5f * drive);
                x = effectmath::softKneeClip (x, 0.9f - 0.2f * drive);
                break;
            case tube:
                x = tubeStage (x, sag, sagCoefficient, drive);
                break;
            default:
                // The two chains run in series, each with its own sag.
                x = chainB.process (chainA.process (x));
                break;
        }
        samples[i] = x * postGain;
    }
}
