// Small formulas shared by the engine's DSP blocks (the rational tangent, the tangent
// coefficient of a corner frequency, the 0..1 clamp of normalised values). Pure functions,
// callable from any thread.
#pragma once

#include <algorithm>
#include <cmath>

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
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; // NaN -> 0
}
} // namespace dspmath
