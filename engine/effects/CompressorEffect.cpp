/*
 * Peak compressor for one channel. setParameters turns the normalised controls into one-pole
 * coefficients, a hold length in samples and a threshold. process then runs a detector gain per
 * sample: it falls toward threshold/level while the input is over the threshold, waits out the
 * hold, and then releases toward 1. A second one-pole smooths that gain, and the amount blends the
 * smoothed gain with unity.
 */
#include "engine/effects/CompressorEffect.h"

#include "engine/effects/EffectMath.h"

#include <cmath>

void CompressorEffect::setParameters (float attack, float release, float hold, float newThreshold, float newAmount)
{
    const double sqrtAttack = std::sqrt (effectmath::unit (attack));
    const double sqrtRelease = std::sqrt (effectmath::unit (release));
    const double h = effectmath::unit (hold);
    // The square root gives attack 0 a 500 Hz corner (fastest) and attack 1 a 1 Hz corner; release
    // runs from 50 down to 0.5 in the same way.
    attackCoefficient = (float) effectmath::internalRateCoefficient ((1.0 - sqrtAttack) * 500.0 + sqrtAttack);
    releaseCoefficient = (float) effectmath::internalRateCoefficient ((1.0 - sqrtRelease) * 50.0 + 0.5 * sqrtRelease);
    smoothingCoefficient = (float) effectmath::internalRateCoefficient (200.0);
    holdLength = (int) (h * h * effectmath::hostRate()); // hold² seconds
    const double t = effectmath::unit (newThreshold);
    // Cubic so that low settings are fine-grained: t = 0 gives 0.01, t = 0.5 gives 0.13375 and t =
    // 1 gives 1.0.
    threshold = (float) (0.99 * t * t * t + 0.01);
    amount = (float) effectmath::unit (newAmount);
}

float CompressorEffect::process (float* samples, int count)
{
    // At amount 0 the detector state stays frozen until a non-zero amount returns.
    if (amount == 0.0f)
        return 0.0f;

    for (int i = 0; i < count; ++i)
    {
        const float level = std::abs (samples[i]);
        if (level > threshold)
        {
            // The gain that would put this sample exactly on the threshold. For example, threshold
            // 0.5 and level 2 give 0.25.
            const float needed = threshold / level;
            if (detectorGain > needed)
                target = needed;
            holdCounter = holdLength;
            detectorGain += (target - detectorGain) * attackCoefficient;
        }
        else
        {
            target = 1.0f;
            if (holdCounter > 0)
                --holdCounter;
            else
                detectorGain += (1.0f - detectorGain) * releaseCoefficient;
        }
        smoothedGain += (detectorGain - smoothedGain) * smoothingCoefficient;
        // At amount 1 the factor is the smoothed gain; at 0.5 a gain of 0.4 becomes 0.7.
        samples[i] *= smoothedGain * amount + 1.0f - amount;
    }
    meterValue.exchange (smoothedGain);
    return smoothedGain;
}
