// Helpers for the files built for AVX2 or AVX-512 (the *LanesAvx*.cpp files) and for no
// other: eight floats side by side, and tiles of eight lanes by eight samples turned between
// the lanes' arrays and one register per sample. Every operation rounds per lane as the float
// code does. Internal to each file that includes them, so each file's copy is built for its
// own instruction set and none is shared with another.
#pragma once

#if ! defined(__AVX2__)
#error "engine/simd/AvxLanes.h is for the files built for AVX2 only"
#endif

#include <immintrin.h>

// Kernels are worth calling only when inlined into their loops.
#define MORVEL_AVX_INLINE inline __attribute__ ((always_inline))

namespace avxlanes
{
namespace
{
struct Lanes8
{
    Lanes8() : v (_mm256_setzero_ps()) {}
    Lanes8 (float x) : v (_mm256_set1_ps (x)) {} // implicit: constants read as in the float code
    explicit Lanes8 (__m256 x) : v (x) {}

    friend Lanes8 operator+ (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_add_ps (p.v, q.v)); }
    friend Lanes8 operator- (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_sub_ps (p.v, q.v)); }
    friend Lanes8 operator* (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_mul_ps (p.v, q.v)); }

    __m256 v;
};

// Two halves as one register, low first.
MORVEL_AVX_INLINE __m256 joinHalves (__m128 low, __m128 high)
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
}

// An 8 x 8 transpose: lane l of out[k] is lane k of in[l]. in and out may be the same.
MORVEL_AVX_INLINE void transpose8x8 (const __m256 (&in)[8], __m256 (&out)[8])
{
    __m256 u[8], v[8];
    for (int k = 0; k < 8; k += 2)
    {
        u[k] = _mm256_unpacklo_ps (in[k], in[k + 1]);
        u[k + 1] = _mm256_unpackhi_ps (in[k], in[k + 1]);
    }
    for (int k = 0; k < 8; k += 4)
    {
        v[k] = _mm256_shuffle_ps (u[k], u[k + 2], _MM_SHUFFLE (1, 0, 1, 0));
        v[k + 1] = _mm256_shuffle_ps (u[k], u[k + 2], _MM_SHUFFLE (3, 2, 3, 2));
        v[k + 2] = _mm256_shuffle_ps (u[k + 1], u[k + 3], _MM_SHUFFLE (1, 0, 1, 0));
        v[k + 3] = _mm256_shuffle_ps (u[k + 1], u[k + 3], _MM_SHUFFLE (3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k)
    {
        out[k] = _mm256_permute2f128_ps (v[k], v[k + 4], 0x20);
        out[k + 4] = _mm256_permute2f128_ps (v[k], v[k + 4], 0x31);
    }
}

// Eight arrays' samples t..t+m-1 (m at most 8) as eight vectors, sample t first: lane l of
// vector k holds rows[l][t + k]. Whole tiles load and transpose; a short one goes through a
// copy, so nothing past m is read.
MORVEL_AVX_INLINE void loadTile (const float* const* rows, int t, int m, __m256 (&tile)[8])
{
    if (m == 8)
    {
        for (int l = 0; l < 8; ++l)
            tile[l] = _mm256_loadu_ps (rows[l] + t);
    }
    else
    {
        alignas (32) float copy[8][8] {};
        for (int l = 0; l < 8; ++l)
            for (int k = 0; k < m; ++k)
                copy[l][k] = rows[l][t + k];
        for (int l = 0; l < 8; ++l)
            tile[l] = _mm256_load_ps (copy[l]);
    }
    transpose8x8 (tile, tile);
}

// loadTile's way back: vector k's lane l goes to rows[l][t + k], for the first m samples and
// the first lanes lanes.
MORVEL_AVX_INLINE void storeTile (const __m256 (&tile)[8], float* const* rows, int lanes, int t, int m)
{
    __m256 rowsOut[8];
    transpose8x8 (tile, rowsOut);
    for (int l = 0; l < lanes; ++l)
    {
        if (m == 8)
        {
            _mm256_storeu_ps (rows[l] + t, rowsOut[l]);
            continue;
        }
        alignas (32) float copy[8];
        _mm256_store_ps (copy, rowsOut[l]);
        for (int k = 0; k < m; ++k)
            rows[l][t + k] = copy[k];
    }
}
} // namespace
} // namespace avxlanes
