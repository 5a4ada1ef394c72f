// This file alone is compiled for AVX-512F (see CMakeLists.txt), and its code runs only where
// LadderLanesAvx::isWideAvailable said so. It takes up no shared inline code: nothing but the
// kernel templates, the intrinsics and its own helpers.
#include "engine/filters/LadderLanesAvx.h"

#if defined(__AVX512F__)
#include "engine/filters/LadderGroups.h"

#include <immintrin.h>

const bool LadderLanesAvx::wideBuilt = true;

namespace
{
struct Lanes16
{
    Lanes16 (float x) : v (_mm512_set1_ps (x)) {} // implicit: constants read as in the float code
    explicit Lanes16 (__m512 x) : v (x) {}
    Lanes16() : v (_mm512_setzero_ps()) {}

    friend Lanes16 operator+ (Lanes16 p, Lanes16 q) { return Lanes16 (_mm512_add_ps (p.v, q.v)); }
    friend Lanes16 operator- (Lanes16 p, Lanes16 q) { return Lanes16 (_mm512_sub_ps (p.v, q.v)); }
    friend Lanes16 operator* (Lanes16 p, Lanes16 q) { return Lanes16 (_mm512_mul_ps (p.v, q.v)); }
    friend Lanes16 operator/ (Lanes16 p, Lanes16 q) { return Lanes16 (_mm512_div_ps (p.v, q.v)); }
    Lanes16& operator+= (Lanes16 q) { return *this = *this + q; }

    static constexpr int width = LadderLanesAvx::wideWidth;
    static Lanes16 load (const float* p) { return Lanes16 (_mm512_loadu_ps (p)); }
    void store (float* p) const { _mm512_storeu_ps (p, v); }

    __m512 v;
};

// Samples i..i+3 of sixteen lanes' arrays as four vectors in lane order (sample i first), and back.
inline void loadTransposed (const float* const* lanes, int i, Lanes16 (&x)[4])
{
    __m128 q[4][4];
    for (int quad = 0; quad < 4; ++quad)
    {
        for (int k = 0; k < 4; ++k)
            q[quad][k] = _mm_loadu_ps (lanes[4 * quad + k] + i);
        _MM_TRANSPOSE4_PS (q[quad][0], q[quad][1], q[quad][2], q[quad][3]);
    }
    for (int k = 0; k < 4; ++k)
    {
        __m512 v = _mm512_castps128_ps512 (q[0][k]);
        v = _mm512_insertf32x4 (v, q[1][k], 1);
        v = _mm512_insertf32x4 (v, q[2][k], 2);
        x[k] = Lanes16 (_mm512_insertf32x4 (v, q[3][k], 3));
    }
}

inline void storeTransposed (float* const* lanes, int i, const Lanes16 (&x)[4])
{
    __m128 q[4][4];
    for (int k = 0; k < 4; ++k)
    {
        q[0][k] = _mm512_castps512_ps128 (x[k].v);
        q[1][k] = _mm512_extractf32x4_ps (x[k].v, 1);
        q[2][k] = _mm512_extractf32x4_ps (x[k].v, 2);
        q[3][k] = _mm512_extractf32x4_ps (x[k].v, 3);
    }
    for (int quad = 0; quad < 4; ++quad)
    {
        _MM_TRANSPOSE4_PS (q[quad][0], q[quad][1], q[quad][2], q[quad][3]);
        for (int k = 0; k < 4; ++k)
            _mm_storeu_ps (lanes[4 * quad + k] + i, q[quad][k]);
    }
}
} // namespace

void LadderLanesAvx::runWide (LadderLanesAvx& lanes)
{
    switch ((lanes.count + wideWidth - 1) / wideWidth)
    {
        case 1: ladderkernel::runGroups<Lanes16, 1> (lanes); break;
        case 2: ladderkernel::runGroups<Lanes16, 2> (lanes); break;
        default: break;
    }
}
#else
const bool LadderLanesAvx::wideBuilt = false;

void LadderLanesAvx::runWide (LadderLanesAvx&) {}
#endif
