// The ladder kernels' lanes of eight and four floats, with the transposes between the
// ladders' arrays and one register per sample, for the files built for AVX or wider and for
// no other. Every operation rounds per lane as the float code does. Internal to each file
// that includes it, so each file's copy is built for its own instruction set.
#pragma once

#if ! defined(__AVX__)
#error "engine/filters/LadderLaneTypes.h is for the files built for AVX or wider only"
#endif

#include "engine/filters/LadderStep.h"

#include <immintrin.h>

namespace
{
struct Lanes8
{
    Lanes8 (float x) : v (_mm256_set1_ps (x)) {} // implicit: constants read as in the float code
    explicit Lanes8 (__m256 x) : v (x) {}
    Lanes8() : v (_mm256_setzero_ps()) {}

    friend Lanes8 operator+ (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_add_ps (p.v, q.v)); }
    friend Lanes8 operator- (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_sub_ps (p.v, q.v)); }
    friend Lanes8 operator* (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_mul_ps (p.v, q.v)); }
    friend Lanes8 operator/ (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_div_ps (p.v, q.v)); }
    Lanes8& operator+= (Lanes8 q) { return *this = *this + q; }

    static constexpr int width = 8;
    static Lanes8 load (const float* p) { return Lanes8 (_mm256_loadu_ps (p)); }
    void store (float* p) const { _mm256_storeu_ps (p, v); }

    __m256 v;
};

struct Lanes4
{
    Lanes4 (float x) : v (_mm_set1_ps (x)) {}
    explicit Lanes4 (__m128 x) : v (x) {}
    Lanes4() : v (_mm_setzero_ps()) {}

    friend Lanes4 operator+ (Lanes4 p, Lanes4 q) { return Lanes4 (_mm_add_ps (p.v, q.v)); }
    friend Lanes4 operator- (Lanes4 p, Lanes4 q) { return Lanes4 (_mm_sub_ps (p.v, q.v)); }
    friend Lanes4 operator* (Lanes4 p, Lanes4 q) { return Lanes4 (_mm_mul_ps (p.v, q.v)); }
    friend Lanes4 operator/ (Lanes4 p, Lanes4 q) { return Lanes4 (_mm_div_ps (p.v, q.v)); }
    Lanes4& operator+= (Lanes4 q) { return *this = *this + q; }

    static constexpr int width = 4;
    static Lanes4 load (const float* p) { return Lanes4 (_mm_loadu_ps (p)); }
    void store (float* p) const { _mm_storeu_ps (p, v); }

    __m128 v;
};

// Samples i..i+3 of eight or four lanes' arrays as four vectors in lane order (sample i
// first), and back.
MORVEL_KERNEL_INLINE void loadTransposed (const float* const* lanes, int i, Lanes8 (&x)[4])
{
    __m128 q[2][4];
    for (int half = 0; half < 2; ++half)
    {
        for (int k = 0; k < 4; ++k)
            q[half][k] = _mm_loadu_ps (lanes[4 * half + k] + i);
        _MM_TRANSPOSE4_PS (q[half][0], q[half][1], q[half][2], q[half][3]);
    }
    for (int k = 0; k < 4; ++k)
        x[k] = Lanes8 (_mm256_insertf128_ps (_mm256_castps128_ps256 (q[0][k]), q[1][k], 1));
}

MORVEL_KERNEL_INLINE void storeTransposed (float* const* lanes, int i, const Lanes8 (&x)[4])
{
    __m128 q[2][4];
    for (int k = 0; k < 4; ++k)
    {
        q[0][k] = _mm256_castps256_ps128 (x[k].v);
        q[1][k] = _mm256_extractf128_ps (x[k].v, 1);
    }
    for (int half = 0; half < 2; ++half)
    {
        _MM_TRANSPOSE4_PS (q[half][0], q[half][1], q[half][2], q[half][3]);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps (lanes[4 * half + k] + i, q[half][k]);
    }
}

MORVEL_KERNEL_INLINE void loadTransposed (const float* const* lanes, int i, Lanes4 (&x)[4])
{
    __m128 q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = _mm_loadu_ps (lanes[k] + i);
    _MM_TRANSPOSE4_PS (q[0], q[1], q[2], q[3]);
    for (int k = 0; k < 4; ++k)
        x[k] = Lanes4 (q[k]);
}

MORVEL_KERNEL_INLINE void storeTransposed (float* const* lanes, int i, const Lanes4 (&x)[4])
{
    __m128 q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = x[k].v;
    _MM_TRANSPOSE4_PS (q[0], q[1], q[2], q[3]);
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps (lanes[k] + i, q[k]);
}
} // namespace
