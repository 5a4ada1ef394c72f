/*
 * Maps a read position through one of eight warp curves and applies that map across a buffer. warp
 * stretches the phase by 1 + 7a and reflects, cosines or cuts it back into 0..1, or raises it to a
 * power of 6 or 3 set by the amount; applyPhaseWarp checks the mode once and then calls warp per
 * sample.
 */
#include "engine/oscillators/PhaseWarp.h"

#include <algorithm>
#include <cmath>

namespace phasewarp
{
namespace
{
constexpr float foldLimit = 0.9999f;

// Reflects at 0 and 1 until the phase lies between them. Far outside (only reachable with
// amounts beyond 0..1) the reflections are taken in one step, which keeps it finite.
float foldIntoUnit (float x)
{
    if (! std::isfinite (x))
        return 0.0f;
    // Reflection repeats every 2, so fmod gives the same result in one step: 67.3 leaves 1.3,
    // which reflects to 0.7.
    if (std::abs (x) > 64.0f)
    {
        x = std::fmod (std::abs (x), 2.0f);
        return x > 1.0f ? 2.0f - x : x;
    }
    while (x > 1.0f || x < 0.0f)
        x = x > 1.0f ? 2.0f - x : -x;
    return x;
}

float limitFolded (float x)
{
    return std::isnan (x) ? 0.0f : std::clamp (x, 0.0f, foldLimit);
}
} // namespace

float warp (float p, float a, int mode)
{
    switch (mode)
    {
        case triangleFold:
            // Example: p = 0.5 and a = 1 stretch to 4, which reflects to -2, then 2, then 0.
            return limitFolded (foldIntoUnit (p * (1.0f + 7.0f * a)));
        case sineFold:
        {
            const auto factor = (float) (1.0 + 7.0 * M_PI * (double) a);
            return limitFolded (0.5f * std::cos (p * factor) + 0.5f);
        }
        case asymmetricMinus:
            // An amount of 0 leaves p unchanged; an amount of 1 gives p^6, so 0.5 reads as
            // 0.015625.
            return std::pow (p, std::pow (6.0f, a));
        case asymmetricPlus:
            return std::pow (p, std::pow (6.0f, -a));
        case asymmetricBipolar:
            return std::pow (p, std::pow (6.0f, 2.0f * a - 1.0f));
        case pulseWidth:
        {
            const float q = p * (1.0f + 7.0f * a);
            // Example: a = 0.5 gives q = 4.5p, so every phase from 2/9 on reads 0.
            return q >= 1.0f ? 0.0f : q;
        }
        case bendPlus:
            if (p < 0.5f)
                return std::pow (2.0f * p, std::pow (3.0f, -a)) * 0.5f;
            if (p > 0.5f)
                return std::pow (2.0f * (p - 0.5f), std::pow (3.0f, a)) * 0.5f + 0.5f;
            return p;
        case bendMinus:
            if (p < 0.5f)
                return std::pow (2.0f * p, std::pow (3.0f, a)) * 0.5f;
            if (p > 0.5f)
                return std::pow (2.0f * (p - 0.5f), std::pow (3.0f, -a)) * 0.5f + 0.5f;
            return p;
        default:
            return p;
    }
}
} // namespace phasewarp

void applyPhaseWarp (float* phases, int n, float amount, int mode, const float* amounts)
{
    if (mode < phasewarp::triangleFold || mode > phasewarp::bendMinus)
        return;
    if (amounts == nullptr)
    {
        for (int i = 0; i < n; ++i)
            phases[i] = phasewarp::warp (phases[i], amount, mode);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float p = phasewarp::warp (phases[i], amounts[i], mode);
        phases[i] = p >= 0.0f ? p : 0.0f;
    }
}
