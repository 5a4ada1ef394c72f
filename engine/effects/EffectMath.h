// Small shared formulas of the effects (host-rate one-pole coefficients, soft clipping);
// the engine-wide ones live in DspMath.h. Pure functions, callable from any thread.
#pragma once

#include "engine/DspMath.h"
#include "services/HostTiming.h"
#include "services/ParameterLayout.h"
#include "services/ZeroedArray.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace effectmath
{
// Every effect buffer holds this many samples; the chain feeds chunks of at most this size.
inline constexpr int maxChunk = params::chunkSize;

inline double hostRate() { return (double) HostTiming::hostSampleRate.load(); }

// 1 - exp(-2π·f/rate): a one-pole coefficient at the host rate.
inline double expCoefficient (double frequencyHz, double rate = hostRate())
{
    return 1.0 - std::exp (-2.0 * M_PI * frequencyHz / rate);
}

// The tangent coefficient of a corner frequency taken against the internal rate's Nyquist
// frequency, although the effects run at the host rate: the corner that results at the host
// rate is a quarter of f.
inline double internalRateCoefficient (double frequencyHz)
{
    return dspmath::cornerCoefficient (frequencyHz, HostTiming::internalSampleRate());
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

// The chorus and the echo keep two delay lines of a fixed length, allocated when the effect
// is built (never on the audio thread); an index steps past either end by at most one length.
template <int length>
inline int wrapDelayIndex (int index)
{
    if (index < 0)
        return index + length;
    if (index >= length)
        return index - length;
    return index;
}

// Zeros that fault their pages in only as the effect first writes them.
template <int length>
inline void allocateDelayLines (std::array<ZeroedArray<float>, 2>& lines)
{
    for (auto& line : lines)
        line = ZeroedArray<float> ((size_t) length);
}

// Whether the count samples of a delay line from index start on, wrapping at length, are
// finite (count at most length): what a block wrote into its line.
inline bool isFiniteRingSegment (const float* line, int length, int start, int count)
{
    const int first = std::min (count, length - start);
    return dspmath::isFiniteBlock (line + start, first) && dspmath::isFiniteBlock (line, count - first);
}

using dspmath::unit;
} // namespace effectmath
