// Small shared formulas of the effects (one-pole coefficients, soft clipping, parameter
// sanitising). Pure functions, callable from any thread.
#pragma once

#include "plugin/HostTiming.h"

#include <algorithm>
#include <cmath>

namespace effectmath
{
// Every effect buffer holds this many samples; the chain feeds chunks of at most this size.
inline constexpr int maxChunk = 256;

inline double hostRate() { return (double) HostTiming::hostSampleRate.load(); }

// 1 - exp(-2π·f/rate): a one-pole coefficient at the host rate.
inline double expCoefficient (double frequencyHz, double rate = hostRate())
{
    return 1.0 - std::exp (-2.0 * M_PI * frequencyHz / rate);
}

// (15u - u³)/(15 - 6u²), a rational approximation of tan(u) on 0..π/2.
inline double rationalTan (double u)
{
    return (15.0 * u - u * u * u) / (15.0 - 6.0 * u * u);
}

// The tangent coefficient of a corner frequency taken against the internal rate's Nyquist
// frequency, although the effects run at the host rate: the corner that results at the host
// rate is a quarter of f.
inline double internalRateCoefficient (double frequencyHz)
{
    const double nyquist = HostTiming::internalSampleRate() * 0.5;
    return rationalTan (M_PI * 0.5 * std::min (0.999, frequencyHz / nyquist));
}

// Values above k (or below -k) bend towards k + 1 (or -k - 1).
inline float softKneeClip (float y, float k)
{
    if (y > k)
    {
        const float over = y - k;
        return k + over / (1.0f + std::abs (over));
    }
    if (y < -k)
    {
        const float under = y + k;
        return -k + under / (1.0f + std::abs (under));
    }
    return y;
}

// Normalised parameters arrive as 0..1; aux routings, a corrupt state or a careless caller
// may pass anything, and the formulas below are only stable inside that range.
inline double unit (double v)
{
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; // NaN -> 0
}
} // namespace effectmath
