// Small formulas shared by the engine's DSP blocks (the rational tangent, the tangent
// coefficient of a corner frequency, the 0..1 clamp of normalised values, the finiteness
// checks by which a block notices a poisoned state). Pure functions, callable from any thread.
#pragma once

#include "services/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dspmath
{
// (15u - u³)/(15 - 6u²), a rational approximation of tan(u) on 0..π/2; cheap enough for a
// per-sample coefficient, and exact enough where only the rotation or corner it sets matters.
template <typename T>
inline T rationalTan (T u)
{
    return (T (15) * u - u * u * u) / (T (15) - T (6) * u * u);
}

// The tangent coefficient of a corner frequency against the Nyquist frequency of rate; the
// ratio is held below 1, where the approximation's pole lies.
inline double cornerCoefficient (double cornerHz, double rate)
{
    return rationalTan (M_PI * 0.5 * std::min (0.999, cornerHz / (rate * 0.5)));
}

// Normalised parameters arrive as 0..1; aux routings, a corrupt state or a careless caller
// may pass anything, and the formulas that read them are only stable inside that range.
inline double unit (double v)
{
    return params::clampNormalised (v);
}

// A NaN or infinity that reaches a recursive state stays there for good: the blocks check
// their state once per block with these and start again from rest when it fails.
template <typename... T>
inline bool areFinite (T... values)
{
    return (std::isfinite (values) && ...);
}

// The same over an array: the exponent bits are tested as integers, so the loop vectorises.
template <typename T>
inline bool isFiniteBlock (const T* values, int n)
{
    using Bits = std::conditional_t<sizeof (T) == 4, std::uint32_t, std::uint64_t>;
    static_assert (sizeof (T) == sizeof (Bits), "float or double");
    constexpr Bits exponent = sizeof (T) == 4 ? Bits (0x7f800000u) : Bits (0x7ff0000000000000ull);
    Bits bad = 0;
    for (int i = 0; i < n; ++i)
    {
        Bits b;
        std::memcpy (&b, values + i, sizeof b);
        bad |= (b & exponent) == exponent ? Bits (1) : Bits (0);
    }
    return bad == 0;
}
} // namespace dspmath
