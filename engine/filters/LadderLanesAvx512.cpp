// This file alone is compiled for AVX-512F (see CMakeLists.txt), and its code runs only where
// LadderLanesAvx::isWideAvailable said so. It takes up no shared inline code: nothing but the
// kernel templates, the intrinsics and its own helpers.
#include "engine/filters/LadderLanesAvx.h"

#if defined(__AVX512F__)
#include "engine/filters/LadderStep.h"

#include <immintrin.h>

#include <cstddef>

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

    __m512 v;
};

inline Lanes16 load16 (const float* v)
{
    return Lanes16 (_mm512_loadu_ps (v));
}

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

// As the AVX kernel's, with groups of sixteen.
template <int groups>
void runGroups (LadderLanesAvx& lanes)
{
    constexpr int width = LadderLanesAvx::wideWidth, lanesUsed = width * groups;
    // Array bounds as sizes: GCC takes a dependent int bound for a sign conversion.
    constexpr size_t laneArray = lanesUsed, groupArray = groups;
    const int n = lanes.n;
    const bool perSample = lanes.perSample;

    // Lanes without a job read silence and write where nothing reads.
    alignas (64) float idle[256 + 4];
    alignas (64) float idleControl[256 + 4];
    for (int i = 0; i < n + 4 && i < 260; ++i)
        idle[i] = idleControl[i] = 0.0f;
    float* x[laneArray];
    const float* g[laneArray];
    const float* r[laneArray];
    const float* scale[laneArray];
    for (int l = 0; l < lanesUsed; ++l)
    {
        const bool live = l < lanes.count;
        x[l] = live ? lanes.x[l] : idle;
        g[l] = live && perSample ? lanes.g[l] : idleControl;
        r[l] = live && perSample ? lanes.r[l] : idleControl;
        // Idle lanes hold zero states, which any factor keeps.
        scale[l] = live && perSample ? lanes.stateScale[l] : idleControl;
    }
    Lanes16 previousInput[groupArray], s1[groupArray], s2[groupArray], s3[groupArray], s4[groupArray], gValue[groupArray],
        rValue[groupArray];
    for (int group = 0; group < groups; ++group)
    {
        const int first = width * group;
        previousInput[group] = load16 (lanes.previousInput + first);
        s1[group] = load16 (lanes.s1 + first);
        s2[group] = load16 (lanes.s2 + first);
        s3[group] = load16 (lanes.s3 + first);
        s4[group] = load16 (lanes.s4 + first);
        gValue[group] = load16 (lanes.gValue + first);
        rValue[group] = load16 (lanes.rValue + first);
    }

    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Lanes16 v[groupArray][4], gs[groupArray][4], rs[groupArray][4], scales[groupArray][4];
        for (int group = 0; group < groups; ++group)
        {
            loadTransposed (x + width * group, i, v[group]);
            if (perSample)
            {
                loadTransposed (g + width * group, i, gs[group]);
                loadTransposed (r + width * group, i, rs[group]);
                loadTransposed (scale + width * group, i, scales[group]);
            }
        }
        for (int k = 0; k < 4; ++k)
            for (int group = 0; group < groups; ++group)
            {
                if (perSample)
                    ladderkernel::scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], scales[group][k]);
                v[group][k] = ladderkernel::ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], v[group][k],
                                                        perSample ? gs[group][k] : gValue[group],
                                                        perSample ? rs[group][k] : rValue[group]);
            }
        for (int group = 0; group < groups; ++group)
            storeTransposed (x + width * group, i, v[group]);
    }
    for (; i < n; ++i)
        for (int group = 0; group < groups; ++group)
        {
            alignas (64) float column[width], gc[width], rc[width], sc[width];
            for (int k = 0; k < width; ++k)
            {
                column[k] = x[width * group + k][i];
                gc[k] = g[width * group + k][i];
                rc[k] = r[width * group + k][i];
                sc[k] = scale[width * group + k][i];
            }
            if (perSample)
                ladderkernel::scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], load16 (sc));
            const Lanes16 y = ladderkernel::ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], load16 (column),
                                                        perSample ? load16 (gc) : gValue[group],
                                                        perSample ? load16 (rc) : rValue[group]);
            _mm512_store_ps (column, y.v);
            for (int k = 0; k < width; ++k)
                x[width * group + k][i] = column[k];
        }

    for (int group = 0; group < groups; ++group)
    {
        const int first = width * group;
        _mm512_storeu_ps (lanes.previousInput + first, previousInput[group].v);
        _mm512_storeu_ps (lanes.s1 + first, s1[group].v);
        _mm512_storeu_ps (lanes.s2 + first, s2[group].v);
        _mm512_storeu_ps (lanes.s3 + first, s3[group].v);
        _mm512_storeu_ps (lanes.s4 + first, s4[group].v);
    }
}
} // namespace

void LadderLanesAvx::runWide (LadderLanesAvx& lanes)
{
    switch ((lanes.count + wideWidth - 1) / wideWidth)
    {
        case 1: runGroups<1> (lanes); break;
        case 2: runGroups<2> (lanes); break;
        default: break;
    }
}
#else
const bool LadderLanesAvx::wideBuilt = false;

void LadderLanesAvx::runWide (LadderLanesAvx&) {}
#endif
