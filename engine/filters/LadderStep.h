// The transistor ladder's step and the rational tanh it uses, written once for a float and
// for any lane type whose operations round per lane as the float ones do. Templates only,
// with no other includes, so that a file compiled for a wider instruction set can take them
// up without taking any shared inline code along. Pure functions, any thread.
#pragma once

#ifndef MORVEL_KERNEL_INLINE
#if defined(__GNUC__)
#define MORVEL_KERNEL_INLINE inline __attribute__ ((always_inline))
#else
#define MORVEL_KERNEL_INLINE inline
#endif
#endif

namespace ladderkernel
{
// A rational approximation of tanh (v) / v. V is float or Lanes.
template <typename V>
MORVEL_KERNEL_INLINE V tanhOverV (V v)
{
    const V v2 = v * v;
    const V v4 = v2 * v2;
    return (v4 + 105.0f * v2 + 945.0f) / (15.0f * v4 + 420.0f * v2 + 945.0f);
}

// The ladder's states times a factor: the drive's change of input gain before a sample.
template <typename V>
MORVEL_KERNEL_INLINE void scaleLadder (V& previousInput, V& s1, V& s2, V& s3, V& s4, V factor)
{
    previousInput = previousInput * factor;
    s1 = s1 * factor;
    s2 = s2 * factor;
    s3 = s3 * factor;
    s4 = s4 * factor;
}

// One sample of the transistor ladder: input x, coefficient gi, resonance ri.
template <typename V>
MORVEL_KERNEL_INLINE V ladderStep (V& previousInput, V& s1, V& s2, V& s3, V& s4, V x, V gi, V ri)
{
    const V k = 3.6f * ri;
    const V u = (x + previousInput) * 0.5f - k * s4;
    previousInput = x;
    const V t0 = tanhOverV (u), t1 = tanhOverV (s1), t2 = tanhOverV (s2), t3 = tanhOverV (s3), t4 = tanhOverV (s4);
    const V d1 = 1.0f / (1.0f + gi * t1), d2 = 1.0f / (1.0f + gi * t2);
    const V d3 = 1.0f / (1.0f + gi * t3), d4 = 1.0f / (1.0f + gi * t4);
    const V a3 = gi * t3 * d3 * d4;
    const V a2 = gi * t2 * d2 * a3;
    const V a1 = gi * t1 * d1 * a2;
    const V bigG = (gi * t0 * d1) * (gi * t1 * d2) * (gi * t2 * d3) * (gi * t3 * d4);
    const V y = (d4 * s4 + a3 * s3 + a2 * s2 + a1 * s1 + bigG * x) / (1.0f + bigG * k);
    const V w0 = t0 * (x - k * y);
    const V w1 = t1 * d1 * (s1 + gi * w0);
    const V w2 = t2 * d2 * (s2 + gi * w1);
    const V w3 = t3 * d3 * (s3 + gi * w2);
    const V w4 = t4 * y;
    s1 += 2.0f * gi * (w0 - w1);
    s2 += 2.0f * gi * (w1 - w2);
    s3 += 2.0f * gi * (w2 - w3);
    s4 += 2.0f * gi * (w3 - w4);
    return y * (k + 1.0f);
}

} // namespace ladderkernel
