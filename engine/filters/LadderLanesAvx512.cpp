// This file alone is compiled for AVX-512F (see CMakeLists.txt), and its code runs only where
// LadderLanesAvx::isWideAvailable said so. It takes up no shared inline code: nothing but the
// kernel templates, its own copies of the narrower lanes (LadderLaneTypes.h), the intrinsics
// and its own helpers.
#include "engine/filters/LadderLanesAvx.h"

#if defined(__AVX512F__)
#include "engine/filters/LadderGroups.h"
#include "engine/filters/LadderLaneTypes.h"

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
MORVEL_KERNEL_INLINE void loadTransposed (const float* const* lanes, int i, Lanes16 (&x)[4])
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

MORVEL_KERNEL_INLINE void storeTransposed (float* const* lanes, int i, const Lanes16 (&x)[4])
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

// Four ladders in a narrower set, their four stages side by side in one 16-lane register
// (stage by stage, each four ladders wide): the stages' rational tanh and their divisions take
// one instruction each rather than four. Every lane computes what the float kernel computes.
struct StagedQuad
{
    static constexpr int width = 4, lanesUsed = 4;

    StagedQuad (const LadderLanesAvx& lanes, int firstLane)
        : first (firstLane),
          previousInput (Lanes4::load (lanes.previousInput + first)),
          s (quarters (Lanes4::load (lanes.s1 + first), Lanes4::load (lanes.s2 + first), Lanes4::load (lanes.s3 + first),
                       Lanes4::load (lanes.s4 + first))),
          gValue (Lanes4::load (lanes.gValue + first)),
          rValue (Lanes4::load (lanes.rValue + first)),
          inValue (Lanes4::load (lanes.inValue + first)),
          outValue (Lanes4::load (lanes.outValue + first))
    {
    }

    static Lanes16 quarters (Lanes4 a, Lanes4 b, Lanes4 c, Lanes4 d)
    {
        __m512 v = _mm512_castps128_ps512 (a.v);
        v = _mm512_insertf32x4 (v, b.v, 1);
        v = _mm512_insertf32x4 (v, c.v, 2);
        return Lanes16 (_mm512_insertf32x4 (v, d.v, 3));
    }
    template <int q>
    static Lanes4 quarter (Lanes16 x)
    {
        if constexpr (q == 0)
            return Lanes4 (_mm512_castps512_ps128 (x.v));
        else
            return Lanes4 (_mm512_extractf32x4_ps (x.v, q));
    }
    static Lanes16 spread (Lanes4 x) { return Lanes16 (_mm512_broadcast_f32x4 (x.v)); }
    // Each stage's lanes where the stage before it had them: stage 2 first.
    static Lanes16 nextStage (Lanes16 x)
    {
        const __m512i i = _mm512_castps_si512 (x.v);
        return Lanes16 (_mm512_castsi512_ps (_mm512_alignr_epi32 (i, i, 4)));
    }

    // ladderkernel::ladderStep with the stages side by side, operation for operation.
    MORVEL_KERNEL_INLINE Lanes4 ladderStep (Lanes4 x, Lanes4 gi, Lanes4 ri)
    {
        using ladderkernel::tanhOverV;
        const Lanes4 k = 3.6f * ri;
        const Lanes4 s1 = quarter<0> (s), s2 = quarter<1> (s), s3 = quarter<2> (s), s4 = quarter<3> (s);
        const Lanes4 u = (x + previousInput) * 0.5f - k * s4;
        previousInput = x;
        const Lanes4 t0 = tanhOverV (u);
        const Lanes16 t = tanhOverV (s);
        const Lanes16 gt = spread (gi) * t;
        const Lanes16 d = 1.0f / (1.0f + gt);
        const Lanes16 gtd = gt * d, gtdNext = gt * nextStage (d);
        const Lanes4 d1 = quarter<0> (d), d4 = quarter<3> (d);
        const Lanes4 a3 = quarter<2> (gtd) * d4;
        const Lanes4 a2 = quarter<1> (gtd) * a3;
        const Lanes4 a1 = quarter<0> (gtd) * a2;
        const Lanes4 bigG = gi * t0 * d1 * quarter<0> (gtdNext) * quarter<1> (gtdNext) * quarter<2> (gtdNext);
        const Lanes4 y = (d4 * s4 + a3 * s3 + a2 * s2 + a1 * s1 + bigG * x) / (1.0f + bigG * k);
        const Lanes16 td = t * d;
        const Lanes4 w0 = t0 * (x - k * y);
        const Lanes4 w1 = quarter<0> (td) * (s1 + gi * w0);
        const Lanes4 w2 = quarter<1> (td) * (s2 + gi * w1);
        const Lanes4 w3 = quarter<2> (td) * (s3 + gi * w2);
        const Lanes4 w4 = quarter<3> (t) * y;
        s += spread (2.0f * gi) * quarters (w0 - w1, w1 - w2, w2 - w3, w3 - w4);
        return y * (k + 1.0f);
    }

    MORVEL_KERNEL_INLINE void scale (Lanes4 factor)
    {
        previousInput = previousInput * factor;
        s = s * spread (factor);
    }

    // As GroupSet's: the gains around the step where the drive is one value per lane.
    template <ladderkernel::Controls controls>
    MORVEL_KERNEL_INLINE Lanes4 stepOf (Lanes4 x, Lanes4 g, Lanes4 r, Lanes4 factor)
    {
        if constexpr (controls == ladderkernel::Controls::perSampleAll)
        {
            scale (factor);
            return ladderStep (x, g, r);
        }
        else
            return ladderStep (x * inValue, g, r) * outValue;
    }

    template <ladderkernel::Controls controls>
    MORVEL_KERNEL_INLINE void loadSamples (const ladderkernel::LanePointers& p, int i)
    {
        loadTransposed (p.x + first, i, v);
        if constexpr (controls != ladderkernel::Controls::perLane)
            loadTransposed (p.g + first, i, gs);
        if constexpr (controls == ladderkernel::Controls::perSampleAll)
        {
            loadTransposed (p.r + first, i, rs);
            loadTransposed (p.scale + first, i, scales);
        }
    }

    template <ladderkernel::Controls controls>
    MORVEL_KERNEL_INLINE void step (int k)
    {
        using ladderkernel::Controls;
        v[k] = stepOf<controls> (v[k], controls != Controls::perLane ? gs[k] : gValue, controls == Controls::perSampleAll ? rs[k] : rValue,
                                 controls == Controls::perSampleAll ? scales[k] : Lanes4 (1.0f));
    }

    MORVEL_KERNEL_INLINE void storeSamples (const ladderkernel::LanePointers& p, int i) { storeTransposed (p.x + first, i, v); }

    template <ladderkernel::Controls controls>
    void stepOne (const ladderkernel::LanePointers& p, int i)
    {
        using ladderkernel::Controls;
        alignas (16) float column[4], gc[4], rc[4], sc[4];
        for (int k = 0; k < 4; ++k)
        {
            column[k] = p.x[first + k][i];
            gc[k] = p.g[first + k][i];
            rc[k] = p.r[first + k][i];
            sc[k] = p.scale[first + k][i];
        }
        stepOf<controls> (Lanes4::load (column), controls != Controls::perLane ? Lanes4::load (gc) : gValue,
                          controls == Controls::perSampleAll ? Lanes4::load (rc) : rValue, Lanes4::load (sc))
            .store (column);
        for (int k = 0; k < 4; ++k)
            p.x[first + k][i] = column[k];
    }

    void storeStates (LadderLanesAvx& lanes) const
    {
        previousInput.store (lanes.previousInput + first);
        alignas (64) float stages[16];
        s.store (stages);
        float* const out[] = { lanes.s1, lanes.s2, lanes.s3, lanes.s4 };
        for (int stage = 0; stage < 4; ++stage)
            Lanes4::load (stages + 4 * stage).store (out[stage] + first);
    }

    const int first;
    Lanes4 previousInput;
    Lanes16 s; // s1 to s4, each four lanes wide
    Lanes4 gValue, rValue, inValue, outValue;
    Lanes4 v[4], gs[4], rs[4], scales[4];
};
} // namespace

void LadderLanesAvx::runWide (LadderLanesAvx& lanes)
{
    // Up to four or eight lanes past one or two full groups ride beside them in a narrower
    // set, for about half what another full group costs (four with their stages side by side,
    // for less again).
    static_assert (maxLanes == 2 * wideWidth + Lanes8::width && StagedQuad::width == Lanes4::width, "the sets fit");
    using ladderkernel::runGroups;
    const int count = lanes.count;
    if (count <= 0)
        return;
    if (count <= wideWidth)
        runGroups<Lanes16, 1> (lanes);
    else if (count <= wideWidth + Lanes4::width)
        runGroups<Lanes16, 1, StagedQuad> (lanes);
    else if (count <= wideWidth + Lanes8::width)
        runGroups<Lanes16, 1, ladderkernel::GroupSet<Lanes8, 1>> (lanes);
    else if (count <= 2 * wideWidth)
        runGroups<Lanes16, 2> (lanes);
    else if (count <= 2 * wideWidth + Lanes4::width)
        runGroups<Lanes16, 2, StagedQuad> (lanes);
    else if (count <= maxLanes)
        runGroups<Lanes16, 2, ladderkernel::GroupSet<Lanes8, 1>> (lanes);
}
#else
const bool LadderLanesAvx::wideBuilt = false;

void LadderLanesAvx::runWide (LadderLanesAvx&) {}
#endif
