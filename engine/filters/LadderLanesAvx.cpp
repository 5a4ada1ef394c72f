// This file alone is compiled for AVX (see CMakeLists.txt), and its code runs only where
// LadderLanesAvx::isAvailable said so. It takes up no shared inline code: nothing but the
// kernel templates, the intrinsics and its own helpers.
#include "engine/filters/LadderLanesAvx.h"

#if defined(__AVX__)
#include "engine/filters/LadderGroups.h"

#include <immintrin.h>

const bool LadderLanesAvx::built = true;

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

    static constexpr int width = LadderLanesAvx::width;
    static Lanes8 load (const float* p) { return Lanes8 (_mm256_loadu_ps (p)); }
    void store (float* p) const { _mm256_storeu_ps (p, v); }

    __m256 v;
};

// Samples i..i+3 of eight lanes' arrays as four vectors in lane order (sample i first), and back.
MORVEL_KERNEL_INLINE void loadTransposed (const float* const* lanes, int i, Lanes8 (&x)[4])
{
    __m128 a[4], b[4];
    for (int k = 0; k < 4; ++k)
    {
        a[k] = _mm_loadu_ps (lanes[k] + i);
        b[k] = _mm_loadu_ps (lanes[k + 4] + i);
    }
    _MM_TRANSPOSE4_PS (a[0], a[1], a[2], a[3]);
    _MM_TRANSPOSE4_PS (b[0], b[1], b[2], b[3]);
    for (int k = 0; k < 4; ++k)
        x[k] = Lanes8 (_mm256_insertf128_ps (_mm256_castps128_ps256 (a[k]), b[k], 1));
}

MORVEL_KERNEL_INLINE void storeTransposed (float* const* lanes, int i, const Lanes8 (&x)[4])
{
    __m128 a[4], b[4];
    for (int k = 0; k < 4; ++k)
    {
        a[k] = _mm256_castps256_ps128 (x[k].v);
        b[k] = _mm256_extractf128_ps (x[k].v, 1);
    }
    _MM_TRANSPOSE4_PS (a[0], a[1], a[2], a[3]);
    _MM_TRANSPOSE4_PS (b[0], b[1], b[2], b[3]);
    for (int k = 0; k < 4; ++k)
    {
        _mm_storeu_ps (lanes[k] + i, a[k]);
        _mm_storeu_ps (lanes[k + 4] + i, b[k]);
    }
}
} // namespace


void LadderLanesAvx::run (LadderLanesAvx& lanes)
{
    switch ((lanes.count + width - 1) / width)
    {
        case 1: ladderkernel::runGroups<Lanes8, 1> (lanes); break;
        case 2: ladderkernel::runGroups<Lanes8, 2> (lanes); break;
        case 3: ladderkernel::runGroups<Lanes8, 3> (lanes); break;
        default: break;
    }
}
#else
const bool LadderLanesAvx::built = false;

void LadderLanesAvx::run (LadderLanesAvx&) {}
#endif
