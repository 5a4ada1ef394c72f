// Four values side by side in one SSE register, for DSP code that runs the same recursion
// for several channels or oscillators at once: every operation rounds per lane exactly as
// the float operation does, so a kernel written as a template computes the same samples
// for a float and for each lane. Pure value types, any thread. Only where SSE2 is there
// (the x86-64 baseline); callers keep a plain float path for other processors.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#define MORVEL_HAS_LANES 1
#endif

// Kernels written for floats and lanes are worth calling only when inlined into their loops.
#if defined(__GNUC__)
#define MORVEL_KERNEL_INLINE inline __attribute__ ((always_inline))
#else
#define MORVEL_KERNEL_INLINE inline
#endif

#if defined(MORVEL_HAS_LANES)
namespace lanemath
{
struct Lanes
{
    Lanes (float x) : v (_mm_set1_ps (x)) {} // implicit: constants read as in the float code
    explicit Lanes (__m128 x) : v (x) {}
    Lanes() : v (_mm_setzero_ps()) {}

    friend Lanes operator+ (Lanes p, Lanes q) { return Lanes (_mm_add_ps (p.v, q.v)); }
    friend Lanes operator- (Lanes p, Lanes q) { return Lanes (_mm_sub_ps (p.v, q.v)); }
    friend Lanes operator* (Lanes p, Lanes q) { return Lanes (_mm_mul_ps (p.v, q.v)); }
    friend Lanes operator/ (Lanes p, Lanes q) { return Lanes (_mm_div_ps (p.v, q.v)); }
    Lanes& operator+= (Lanes q) { return *this = *this + q; }
    Lanes& operator-= (Lanes q) { return *this = *this - q; }

    float operator[] (int lane) const
    {
        alignas (16) float t[4];
        _mm_store_ps (t, v);
        return t[lane];
    }

    __m128 v;
};

inline Lanes laneValues (const float (&v)[4])
{
    return Lanes (_mm_loadu_ps (v));
}

// Samples i..i+3 of four lanes' arrays as four vectors in lane order (sample i first).
inline void loadTransposed (const float* const* lanes, int i, Lanes (&x)[4])
{
    __m128 a = _mm_loadu_ps (lanes[0] + i), b = _mm_loadu_ps (lanes[1] + i);
    __m128 c = _mm_loadu_ps (lanes[2] + i), d = _mm_loadu_ps (lanes[3] + i);
    _MM_TRANSPOSE4_PS (a, b, c, d);
    x[0] = Lanes (a);
    x[1] = Lanes (b);
    x[2] = Lanes (c);
    x[3] = Lanes (d);
}

inline void storeTransposed (float* const* lanes, int i, const Lanes (&x)[4])
{
    __m128 a = x[0].v, b = x[1].v, c = x[2].v, d = x[3].v;
    _MM_TRANSPOSE4_PS (a, b, c, d);
    _mm_storeu_ps (lanes[0] + i, a);
    _mm_storeu_ps (lanes[1] + i, b);
    _mm_storeu_ps (lanes[2] + i, c);
    _mm_storeu_ps (lanes[3] + i, d);
}

// Sample i of four lanes' arrays, in lane order, and back.
inline Lanes sampleOf (const float* const* lanes, int i)
{
    const float v[4] { lanes[0][i], lanes[1][i], lanes[2][i], lanes[3][i] };
    return laneValues (v);
}

inline void storeSample (float* const* lanes, int i, Lanes x)
{
    alignas (16) float t[4];
    _mm_store_ps (t, x.v);
    for (int k = 0; k < 4; ++k)
        lanes[k][i] = t[k];
}
} // namespace lanemath
#endif
