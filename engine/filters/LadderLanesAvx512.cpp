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

// Narrower lanes for the few ladders past full groups of sixteen (see runGroups).
struct Lanes8
{
    Lanes8 (float x) : v (_mm256_set1_ps (x)) {}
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
// The same for eight lanes and for four.
inline void loadTransposed (const float* const* lanes, int i, Lanes8 (&x)[4])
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

inline void storeTransposed (float* const* lanes, int i, const Lanes8 (&x)[4])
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

inline void loadTransposed (const float* const* lanes, int i, Lanes4 (&x)[4])
{
    __m128 q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = _mm_loadu_ps (lanes[k] + i);
    _MM_TRANSPOSE4_PS (q[0], q[1], q[2], q[3]);
    for (int k = 0; k < 4; ++k)
        x[k] = Lanes4 (q[k]);
}

inline void storeTransposed (float* const* lanes, int i, const Lanes4 (&x)[4])
{
    __m128 q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = x[k].v;
    _MM_TRANSPOSE4_PS (q[0], q[1], q[2], q[3]);
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps (lanes[k] + i, q[k]);
}
} // namespace

void LadderLanesAvx::runWide (LadderLanesAvx& lanes)
{
    // Up to four or eight lanes past one or two full groups ride beside them in a narrower
    // group, for about half what another full one costs.
    static_assert (maxLanes == 2 * wideWidth + Lanes8::width, "the widest set fits");
    using ladderkernel::runGroups;
    const int count = lanes.count;
    if (count <= 0)
        return;
    if (count <= wideWidth)
        runGroups<Lanes16, 1> (lanes);
    else if (count <= wideWidth + Lanes4::width)
        runGroups<Lanes16, 1, Lanes4> (lanes);
    else if (count <= wideWidth + Lanes8::width)
        runGroups<Lanes16, 1, Lanes8> (lanes);
    else if (count <= 2 * wideWidth)
        runGroups<Lanes16, 2> (lanes);
    else if (count <= 2 * wideWidth + Lanes4::width)
        runGroups<Lanes16, 2, Lanes4> (lanes);
    else if (count <= maxLanes)
        runGroups<Lanes16, 2, Lanes8> (lanes);
}
#else
const bool LadderLanesAvx::wideBuilt = false;

void LadderLanesAvx::runWide (LadderLanesAvx&) {}
#endif
