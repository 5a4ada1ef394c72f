// The arithmetic that the point-by-point and the frame evaluators share, so that both give
// the same doubles: the built-in functions by index, their two folding helpers and the
// remainder of "%". Pure functions, any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace TeskScript
{

// Both folds are defined by stepping (reflect at +-1, or move by 2) until the value is in
// range. The stepping is exact below 2^53, so an exact remainder gives the same values in
// constant time, and a definite one above, where single steps no longer change the value.
// Every zero the stepping makes is +0; only a -0 argument, already in range, stays -0.

// The remainder of a (finite, above 1) by period (2 or 4), exact as fmod's. Below 2^52 the
// truncated quotient q is exact, and so is a - period * q: it is a itself for q = 0, and
// otherwise period * q <= a < 2 * period * q (Sterbenz). Much faster than fmod.
inline double remainderByPeriod(double a, double period)
{
    if (!(a < 4503599627370496.0))
        return std::fmod(a, period);
    return a - period * static_cast<double>(static_cast<int64_t>(a * (1.0 / period)));
}

// Triangle wave of period 4 that equals x on [-1, 1]; infinities give NaN.
inline double triangleFold(double x)
{
    if (!(x > 1.0 || x < -1.0))
        return x;
    if (std::isinf(x))
        return std::numeric_limits<double>::quiet_NaN();
    if (std::fabs(x) >= 0x1p54) // every such double is a multiple of 4
        return 0.0;
    double r = remainderByPeriod(std::fabs(x), 4.0); // exact, in [0, 4)
    if (r > 3.0)
        r -= 4.0; // exact, in (-1, 0)
    else if (r > 1.0)
        r = 2.0 - r; // exact, in [-1, 1)
    if (x < 0.0)
        r = -r; // the fold is odd
    return r == 0.0 ? 0.0 : r;
}

// x moved into [-1, 1] by steps of 2 (above 1 into (-1, 1], below -1 into [-1, 1));
// infinities give NaN.
inline double wrapToUnit(double x)
{
    if (!(x > 1.0 || x < -1.0))
        return x;
    if (std::isinf(x))
        return std::numeric_limits<double>::quiet_NaN();
    if (std::fabs(x) >= 0x1p53) // every such double is a multiple of 2
        return 0.0;
    double r = remainderByPeriod(std::fabs(x), 2.0); // exact, in [0, 2)
    if (r > 1.0)
        r -= 2.0; // exact, in (-1, 0)
    if (x < 0.0)
        r = -r;
    return r == 0.0 ? 0.0 : r;
}

inline constexpr int numBuiltInFunctions = 13;

// Built-in function `index` (its place in functionNames) at a.
inline double builtInFunction(int index, double a)
{
    switch (index)
    {
    case 0: return std::sin(a);
    case 1: return std::cos(a);
    case 2: return std::tan(a);
    case 3: return std::fabs(a);
    case 4: return a >= 0.0 ? 1.0 : -1.0;
    case 5: return std::sqrt(a);
    case 6: return std::floor(a + 0.5);
    case 7: return std::atan(a);
    case 8: return triangleFold(a);
    case 9: return triangleFold(4.0 * a);
    case 10: return wrapToUnit(2.0 * a);
    case 11: return wrapToUnit(a);
    default: return wrapToUnit(2.0 * a) >= 0.0 ? 1.0 : -1.0;
    }
}

// "%" rounds both operands with floor(v + 0.5); a modulus of 0 gives 0.
inline double roundedOperand(double v)
{
    return std::floor(v + 0.5);
}

// The C remainder of the rounded operands a and m (m not 0) with the sign of a. Operands
// that do not fit the 32-bit integers have no remainder: NaN.
inline double integerRemainder(double a, double m)
{
    const auto fits = [](double v) { return v >= -2147483648.0 && v <= 2147483647.0; }; // false for NaN
    if (!fits(m) || !fits(a))
        return std::numeric_limits<double>::quiet_NaN();
    // 64-bit, so that INT_MIN % -1 is 0 rather than a trap.
    return static_cast<double>(static_cast<int64_t>(a) % static_cast<int64_t>(m));
}

} // namespace TeskScript
