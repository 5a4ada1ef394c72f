// This file alone is compiled for AVX (see CMakeLists.txt), and its code runs only where
// LadderLanesAvx::isAvailable said so. It takes up no shared inline code: nothing but the
// kernel templates, the intrinsics and its own helpers.
#include "engine/filters/LadderLanesAvx.h"

#if defined(__AVX__)
#include "engine/filters/LadderStep.h"

#include <immintrin.h>

#include <cstddef>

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

    __m256 v;
};

inline Lanes8 load8 (const float* v)
{
    return Lanes8 (_mm256_loadu_ps (v));
}

// Samples i..i+3 of eight lanes' arrays as four vectors in lane order (sample i first), and back.
inline void loadTransposed (const float* const* lanes, int i, Lanes8 (&x)[4])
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

inline void storeTransposed (float* const* lanes, int i, const Lanes8 (&x)[4])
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

namespace
{
// The groups' steps alternate sample by sample, so that each group's recursion runs while the
// others wait on their divisions; a lone group waits on its own.
template <int groups>
void runGroups (LadderLanesAvx& lanes)
{
    constexpr int width = LadderLanesAvx::width, lanesUsed = width * groups;
    // Array bounds as sizes: GCC takes a dependent int bound for a sign conversion.
    constexpr size_t laneArray = lanesUsed, groupArray = groups;
    const int n = lanes.n;
    const bool perSample = lanes.perSample;

    // Lanes without a job read silence and write where nothing reads.
    alignas (32) float idle[256 + 4];
    alignas (32) float idleControl[256 + 4];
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
    Lanes8 previousInput[groupArray], s1[groupArray], s2[groupArray], s3[groupArray], s4[groupArray], gValue[groupArray],
        rValue[groupArray];
    for (int group = 0; group < groups; ++group)
    {
        const int first = width * group;
        previousInput[group] = load8 (lanes.previousInput + first);
        s1[group] = load8 (lanes.s1 + first);
        s2[group] = load8 (lanes.s2 + first);
        s3[group] = load8 (lanes.s3 + first);
        s4[group] = load8 (lanes.s4 + first);
        gValue[group] = load8 (lanes.gValue + first);
        rValue[group] = load8 (lanes.rValue + first);
    }

    // Samples past the last multiple of four go one at a time through the lanes' arrays.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Lanes8 v[groupArray][4], gs[groupArray][4], rs[groupArray][4], scales[groupArray][4];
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
            alignas (32) float column[width], gc[width], rc[width], sc[width];
            for (int k = 0; k < width; ++k)
            {
                column[k] = x[width * group + k][i];
                gc[k] = g[width * group + k][i];
                rc[k] = r[width * group + k][i];
                sc[k] = scale[width * group + k][i];
            }
            if (perSample)
                ladderkernel::scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], load8 (sc));
            const Lanes8 y = ladderkernel::ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], load8 (column),
                                                       perSample ? load8 (gc) : gValue[group],
                                                       perSample ? load8 (rc) : rValue[group]);
            _mm256_store_ps (column, y.v);
            for (int k = 0; k < width; ++k)
                x[width * group + k][i] = column[k];
        }

    for (int group = 0; group < groups; ++group)
    {
        const int first = width * group;
        _mm256_storeu_ps (lanes.previousInput + first, previousInput[group].v);
        _mm256_storeu_ps (lanes.s1 + first, s1[group].v);
        _mm256_storeu_ps (lanes.s2 + first, s2[group].v);
        _mm256_storeu_ps (lanes.s3 + first, s3[group].v);
        _mm256_storeu_ps (lanes.s4 + first, s4[group].v);
    }
}
} // namespace

void LadderLanesAvx::run (LadderLanesAvx& lanes)
{
    switch ((lanes.count + width - 1) / width)
    {
        case 1: runGroups<1> (lanes); break;
        case 2: runGroups<2> (lanes); break;
        case 3: runGroups<3> (lanes); break;
        default: break;
    }
}
#else
const bool LadderLanesAvx::built = false;

void LadderLanesAvx::run (LadderLanesAvx&) {}
#endif
