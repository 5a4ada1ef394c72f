// This file is compiled for AVX2 (see CMakeLists.txt), and its code runs only where
// WaveTableLanesAvx::isAvailable said so. It takes up no shared inline code but
// copies of its own (engine/simd/AvxLanes.h, CyclePhase.h), the intrinsics and its own
// helpers, so no AVX2 copy of a function reaches callers built for SSE2.
#include "engine/wavetables/WaveTableLanesAvx.h"
#include "engine/wavetables/CyclePhase.h"

#if defined(__AVX2__)
#include "engine/simd/AvxLanes.h"

#include <cstddef>
#include <cstdint>

const bool WaveTableLanesAvx::built = true;

namespace
{
using avxlanes::Lanes8;
using avxlanes::loadTile;
using avxlanes::storeTile;

// WaveTable::frameLength; the oscillator checks that they agree.
constexpr int frameLength = 2048;
static_assert ((frameLength & (frameLength - 1)) == 0, "the tap after the last wraps by a mask");


// Each lane's sample and the one after it, one 8-byte load per lane: at[l] = *tap (l),
// next[l] = tap (l)[1]. tap (l) gives lane l's read position.
template <typename TapOf>
MORVEL_AVX_INLINE void loadNeighbours (TapOf tap, __m256& at, __m256& next)
{
    const auto pair = [&tap] (int l) { return reinterpret_cast<const double*> (tap (l)); };
    const __m128 a0 = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (0)), pair (1)));
    const __m128 b0 = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (2)), pair (3)));
    const __m128 a1 = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (4)), pair (5)));
    const __m128 b1 = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (6)), pair (7)));
    const __m256 a = _mm256_insertf128_ps (_mm256_castps128_ps256 (a0), a1, 1);
    const __m256 b = _mm256_insertf128_ps (_mm256_castps128_ps256 (b0), b1, 1);
    at = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    next = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
}

// The oscillator's Tap for eight phases: where linear interpolation in a periodic frame reads
// and with what weight, phases at or beyond the ends (and NaN) reading the ends.
struct Taps8
{
    MORVEL_AVX_INLINE explicit Taps8 (const float* phases) : Taps8 (_mm256_loadu_ps (phases)) {}

    MORVEL_AVX_INLINE explicit Taps8 (__m256 phases)
    {
        const __m256 length = _mm256_set1_ps ((float) frameLength);
        const __m256i lastTap = _mm256_set1_epi32 (frameLength - 1);
        const __m256 s = _mm256_mul_ps (phases, length);
        const __m256 inRange = _mm256_min_ps (_mm256_and_ps (_mm256_cmp_ps (s, _mm256_setzero_ps(), _CMP_GE_OQ), s), length);
        // 0 <= k <= frameLength: the smaller of k and the last tap.
        const __m256i tap = _mm256_min_epi32 (_mm256_cvttps_epi32 (inRange), lastTap);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (j), tap);
        taps = tap;
        atEnd = _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (tap, lastTap)) != 0;
        r = _mm256_sub_ps (inRange, _mm256_cvtepi32_ps (tap));
    }

    // For phases within 0 <= p < 1 (as the phase steps leave them): p × frameLength lies below
    // frameLength, so the clamps above change nothing and are left out.
    struct InCycle
    {
    };
    MORVEL_AVX_INLINE Taps8 (__m256 phases, InCycle)
    {
        const __m256 s = _mm256_mul_ps (phases, _mm256_set1_ps ((float) frameLength));
        const __m256i tap = _mm256_cvttps_epi32 (s);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (j), tap);
        taps = tap;
        atEnd = _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (tap, _mm256_set1_epi32 (frameLength - 1))) != 0;
        r = _mm256_sub_ps (s, _mm256_cvtepi32_ps (tap));
    }

    // The reads of one frame: (1 - r) × d[j] + r × d[j + 1], the tap after the last being the
    // first. Each sample's two neighbours come in one load, but for a tap at the frame's end.
    MORVEL_AVX_INLINE Lanes8 read (const float* d) const
    {
        __m256 at, next;
        if (! atEnd)
        {
            loadNeighbours ([d, this] (int l) { return d + (std::ptrdiff_t) j[l]; }, at, next);
        }
        else
        {
            constexpr int mask = frameLength - 1;
            at = _mm256_setr_ps (d[j[0]], d[j[1]], d[j[2]], d[j[3]], d[j[4]], d[j[5]], d[j[6]], d[j[7]]);
            next = _mm256_setr_ps (d[(j[0] + 1) & mask], d[(j[1] + 1) & mask], d[(j[2] + 1) & mask], d[(j[3] + 1) & mask],
                                   d[(j[4] + 1) & mask], d[(j[5] + 1) & mask], d[(j[6] + 1) & mask], d[(j[7] + 1) & mask]);
        }
        const Lanes8 weight (r);
        return (1.0f - weight) * Lanes8 (at) + weight * Lanes8 (next);
    }

    alignas (32) int j[8];
    __m256i taps;
    __m256 r;
    bool atEnd;
};

template <bool interpolate>
int readAtPositionsIn (const float* first, const float* second, int frame, float last, const float* positions,
                       const float* phases, int from, int n, float* out)
{
    const __m256 lastv = _mm256_set1_ps (last);
    const __m256i current = _mm256_set1_epi32 (frame);
    int i = from;
    for (; i + 8 <= n; i += 8)
    {
        // The oscillator's position clamp: NaN and below zero give 0, above last gives last.
        const __m256 p = _mm256_loadu_ps (positions + i);
        const __m256 c = _mm256_min_ps (lastv, _mm256_and_ps (_mm256_cmp_ps (p, _mm256_setzero_ps(), _CMP_GE_OQ), p));
        const __m256i frames = _mm256_cvttps_epi32 (c);
        if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (frames, current)) != -1)
            break;
        const Taps8 taps (phases + i);
        Lanes8 y (0.0f);
        if constexpr (interpolate)
        {
            const Lanes8 g (_mm256_sub_ps (c, _mm256_cvtepi32_ps (frames)));
            y = taps.read (first) * (1.0f - g) + taps.read (second) * g;
        }
        else
            y = taps.read (first);
        _mm256_storeu_ps (out + i, (Lanes8 (_mm256_loadu_ps (out + i)) + y).v);
    }
    return i;
}

using cyclephase::wrapPhase;

// The oscillator's phase step for eight lanes: lanes that leave the cycle other than by one
// step forward (rare) wrap one by one.
MORVEL_AVX_INLINE __m256 advance (__m256 phase, __m256 x)
{
    const __m256 one = _mm256_set1_ps (1.0f);
    __m256 p = _mm256_add_ps (phase, x);
    const int inside = _mm256_movemask_ps (_mm256_and_ps (_mm256_cmp_ps (p, one, _CMP_LT_OQ), _mm256_cmp_ps (p, _mm256_setzero_ps(), _CMP_GE_OQ)));
    if (inside == 0xFF)
        return p;
    const __m256 once = _mm256_and_ps (_mm256_cmp_ps (p, one, _CMP_GE_OQ), _mm256_cmp_ps (p, _mm256_set1_ps (2.0f), _CMP_LT_OQ));
    p = _mm256_or_ps (_mm256_and_ps (once, _mm256_sub_ps (p, one)), _mm256_andnot_ps (once, p));
    const int rest = ~(inside | _mm256_movemask_ps (once)) & 0xFF;
    if (rest == 0)
        return p;
    alignas (32) float v[8];
    _mm256_store_ps (v, p);
    for (int k = 0; k < 8; ++k)
        if ((rest & (1 << k)) != 0)
            v[k] = wrapPhase (v[k]);
    return _mm256_load_ps (v);
}

// Each lane's Tap::read from its own frame: (1 - r) × d[j] + r × d[j + 1].
MORVEL_AVX_INLINE __m256 readLanes (const Taps8& taps, const float* const* frames)
{
    __m256 at, next;
    const int* j = taps.j;
    if (! taps.atEnd)
    {
        loadNeighbours ([frames, j] (int l) { return frames[l] + (std::ptrdiff_t) j[l]; }, at, next);
    }
    else
    {
        constexpr int mask = frameLength - 1;
        alignas (32) float atValues[8], nextValues[8];
        for (int l = 0; l < 8; ++l)
        {
            atValues[l] = frames[l][j[l]];
            nextValues[l] = frames[l][(j[l] + 1) & mask];
        }
        at = _mm256_load_ps (atValues);
        next = _mm256_load_ps (nextValues);
    }
    const Lanes8 weight (taps.r);
    return ((1.0f - weight) * Lanes8 (at) + weight * Lanes8 (next)).v;
}

// Eight lanes' frames as 64-bit addresses, lanes 0-3 and 4-7: kept in registers, so that a
// sample's reads need no load of each lane's frame pointer.
struct FrameAddresses
{
    MORVEL_AVX_INLINE void setFrom (const float* const* frames)
    {
        const auto at = [frames] (int l) { return (long long) reinterpret_cast<std::uintptr_t> (frames[l]); };
        low = _mm256_setr_epi64x (at (0), at (1), at (2), at (3));
        high = _mm256_setr_epi64x (at (4), at (5), at (6), at (7));
    }

    __m256i low, high;
};

// The byte offsets of eight taps, lanes 0-3 and 4-7.
struct TapOffsets
{
    MORVEL_AVX_INLINE explicit TapOffsets (const Taps8& taps)
        : low (_mm256_slli_epi64 (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (taps.taps)), 2)),
          high (_mm256_slli_epi64 (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (taps.taps, 1)), 2))
    {
    }

    __m256i low, high;
};

// readLanes with the frames as addresses: the same loads and the same arithmetic.
MORVEL_AVX_INLINE __m256 readLanesAt (const Taps8& taps, const TapOffsets& offsets, const FrameAddresses& frames,
                                      const float* const* framePointers)
{
    if (taps.atEnd)
        return readLanes (taps, framePointers);
    alignas (32) std::uintptr_t address[8];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (address), _mm256_add_epi64 (frames.low, offsets.low));
    _mm256_store_si256 (reinterpret_cast<__m256i*> (address + 4), _mm256_add_epi64 (frames.high, offsets.high));
    __m256 at, next;
    loadNeighbours ([&address] (int l) { return reinterpret_cast<const float*> (address[l]); }, at, next);
    const Lanes8 weight (taps.r);
    return ((1.0f - weight) * Lanes8 (at) + weight * Lanes8 (next)).v;
}

// readLanesAt for a lane's frame and the next one at once, where every lane's next frame lies
// the same distance (delta bytes) after its frame: one address per lane serves both reads.
MORVEL_AVX_INLINE void readPairsAt (const Taps8& taps, const TapOffsets& offsets, const FrameAddresses& frames,
                                    std::uintptr_t delta, Lanes8& first, Lanes8& second)
{
    alignas (32) std::uintptr_t address[8];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (address), _mm256_add_epi64 (frames.low, offsets.low));
    _mm256_store_si256 (reinterpret_cast<__m256i*> (address + 4), _mm256_add_epi64 (frames.high, offsets.high));
    const Lanes8 weight (taps.r);
    __m256 at, next;
    loadNeighbours ([&address] (int l) { return reinterpret_cast<const float*> (address[l]); }, at, next);
    first = (1.0f - weight) * Lanes8 (at) + weight * Lanes8 (next);
    loadNeighbours ([&address, delta] (int l) { return reinterpret_cast<const float*> (address[l] + delta); }, at, next);
    second = (1.0f - weight) * Lanes8 (at) + weight * Lanes8 (next);
}

// Zeros for the lanes past a family's count: steps, positions and a frame to read.
alignas (32) const float idleSamples[frameLength] {};

enum class Steps { constant, sharedPowers, perLane };

template <int groups, bool smooth, Steps stepsFrom>
void renderFamilyIn (WaveTableLanesAvx::Family& f)
{
    constexpr int lanes = 8 * groups;
    const int n = f.n;
    for (int l = f.count; l < lanes; ++l)
    {
        f.stepsOf[l] = idleSamples;
        f.positionsOf[l] = idleSamples;
        f.increment[l] = 0.0f;
        f.phase[l] = f.stage1[l] = f.stage2[l] = f.coefficient[l] = 0.0f;
        f.last[l] = 0.0f;
        f.interpolate[l] = false;
        f.frame[l] = 0;
        f.first[l] = f.second[l] = idleSamples;
    }
    const float* const powers = f.powers;

    constexpr size_t registers = groups;
    __m256 phase[registers], stage1[registers], stage2[registers], coefficient[registers], increment[registers], last[registers],
        interpolate[registers];
    __m256i frame[registers];
    _Pragma ("GCC unroll 2") for (int g = 0; g < groups; ++g)
    {
        phase[g] = _mm256_loadu_ps (f.phase + 8 * g);
        stage1[g] = _mm256_loadu_ps (f.stage1 + 8 * g);
        stage2[g] = _mm256_loadu_ps (f.stage2 + 8 * g);
        coefficient[g] = _mm256_loadu_ps (f.coefficient + 8 * g);
        increment[g] = _mm256_loadu_ps (f.increment + 8 * g);
        last[g] = _mm256_loadu_ps (f.last + 8 * g);
        alignas (32) int flags[8];
        for (int l = 0; l < 8; ++l)
            flags[l] = f.interpolate[8 * g + l] ? -1 : 0;
        interpolate[g] = _mm256_castsi256_ps (_mm256_load_si256 (reinterpret_cast<const __m256i*> (flags)));
        frame[g] = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (f.frame + 8 * g));
    }
    __m256 clamped[registers];
    FrameAddresses firstFrames[registers], secondFrames[registers];
    std::uintptr_t pairDelta[registers];
    bool pairsAlike[registers];
    // A group's addresses after its frames moved. Its lanes past count read its first lane's
    // frames (their reads are never stored), so that they keep the group's pairs alike.
    const auto refreshGroup = [&f, &firstFrames, &secondFrames, &pairDelta, &pairsAlike] (int g)
    {
        for (int l = f.count > 8 * g + 1 ? f.count : 8 * g + 1; l < 8 * g + 8; ++l)
        {
            f.first[l] = f.first[8 * g];
            f.second[l] = f.second[8 * g];
        }
        firstFrames[g].setFrom (f.first + 8 * g);
        secondFrames[g].setFrom (f.second + 8 * g);
        const auto delta = [&f] (int l)
        { return reinterpret_cast<std::uintptr_t> (f.second[l]) - reinterpret_cast<std::uintptr_t> (f.first[l]); };
        pairDelta[g] = delta (8 * g);
        bool alike = true;
        for (int l = 8 * g + 1; l < 8 * g + 8; ++l)
            alike = alike && delta (l) == pairDelta[g];
        pairsAlike[g] = alike;
    };
    for (int g = 0; g < groups; ++g)
        refreshGroup (g);

    for (int t = 0; t < n; t += 8)
    {
        const int m = n - t < 8 ? n - t : 8;
        __m256 steps[registers][8], inputs[registers][8], out[registers][8];
        _Pragma ("GCC unroll 2") for (int g = 0; g < groups; ++g)
        {
            if constexpr (stepsFrom == Steps::perLane)
                loadTile (f.stepsOf + 8 * g, t, m, steps[g]);
            loadTile (f.positionsOf + 8 * g, t, m, inputs[g]);
        }
        for (int k = 0; k < m; ++k)
        {
            _Pragma ("GCC unroll 2") for (int g = 0; g < groups; ++g)
            {
                __m256 x = increment[g];
                if constexpr (stepsFrom == Steps::perLane)
                    x = steps[g][k];
                else if constexpr (stepsFrom == Steps::sharedPowers)
                    x = _mm256_mul_ps (increment[g], _mm256_broadcast_ss (powers + t + k));
                phase[g] = advance (phase[g], x);
            }
            _Pragma ("GCC unroll 2") for (int g = 0; g < groups; ++g)
            {
                __m256 position = inputs[g][k];
                if constexpr (smooth)
                {
                    stage1[g] = _mm256_sub_ps (stage1[g], _mm256_mul_ps (_mm256_sub_ps (stage1[g], position), coefficient[g]));
                    stage2[g] = _mm256_sub_ps (stage2[g], _mm256_mul_ps (_mm256_sub_ps (stage2[g], stage1[g]), coefficient[g]));
                    position = stage2[g];
                }
                // The position clamp and frame of readAtPosition.
                const __m256 c = _mm256_min_ps (last[g], _mm256_and_ps (_mm256_cmp_ps (position, _mm256_setzero_ps(), _CMP_GE_OQ), position));
                const __m256i frames = _mm256_cvttps_epi32 (c);
                clamped[g] = c;
                if (const int moved = ~_mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (frames, frame[g]))) & 0xFF)
                {
                    alignas (32) int to[8];
                    _mm256_store_si256 (reinterpret_cast<__m256i*> (to), frames);
                    for (int l = 0; l < 8; ++l)
                        if ((moved & (1 << l)) != 0)
                            f.moveLane (f, 8 * g + l, to[l]);
                    frame[g] = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (f.frame + 8 * g));
                    refreshGroup (g);
                }
                const Lanes8 w (_mm256_sub_ps (c, _mm256_cvtepi32_ps (frames)));
                const Taps8 taps (phase[g], Taps8::InCycle {});
                const TapOffsets offsets (taps);
                Lanes8 a (0.0f), b (0.0f);
                if (pairsAlike[g] && ! taps.atEnd)
                    readPairsAt (taps, offsets, firstFrames[g], pairDelta[g], a, b);
                else
                {
                    a = Lanes8 (readLanesAt (taps, offsets, firstFrames[g], f.first + 8 * g));
                    b = Lanes8 (readLanesAt (taps, offsets, secondFrames[g], f.second + 8 * g));
                }
                const __m256 mixed = (a * (1.0f - w) + b * w).v;
                // The output starts from zero and takes the read.
                out[g][k] = _mm256_add_ps (_mm256_setzero_ps(), _mm256_blendv_ps (a.v, mixed, interpolate[g]));
            }
        }
        _Pragma ("GCC unroll 2") for (int g = 0; g < groups; ++g)
        {
            const int inGroup = f.count - 8 * g < 8 ? f.count - 8 * g : 8;
            storeTile (out[g], f.out + 8 * g, inGroup, t, m);
        }
    }

    _Pragma ("GCC unroll 2") for (int g = 0; g < groups; ++g)
    {
        _mm256_storeu_ps (f.phase + 8 * g, phase[g]);
        if constexpr (smooth)
        {
            _mm256_storeu_ps (f.stage1 + 8 * g, stage1[g]);
            _mm256_storeu_ps (f.stage2 + 8 * g, stage2[g]);
        }
        if (n > 0)
            _mm256_storeu_ps (f.lastPosition + 8 * g, clamped[g]);
    }
}
} // namespace

namespace
{
template <int groups, bool smooth>
void renderFamilyWith (WaveTableLanesAvx::Family& family)
{
    if (family.stepsOf[0] != nullptr)
        renderFamilyIn<groups, smooth, Steps::perLane> (family);
    else if (family.powers != nullptr)
        renderFamilyIn<groups, smooth, Steps::sharedPowers> (family);
    else
        renderFamilyIn<groups, smooth, Steps::constant> (family);
}
} // namespace

void WaveTableLanesAvx::renderFamily (Family& family)
{
    if (family.count <= 8)
        family.smooth ? renderFamilyWith<1, true> (family) : renderFamilyWith<1, false> (family);
    else
        family.smooth ? renderFamilyWith<2, true> (family) : renderFamilyWith<2, false> (family);
}

int WaveTableLanesAvx::pitchPowers (const float* pitch, float* powers, int n)
{
    // The oscillator's exp2Near, four at a time: 2^k from the rounding shift, 2^f from the
    // same Taylor polynomial, every step as the double code rounds it.
    constexpr double roundingShift = 6755399441055744.0;
    constexpr double ln2 = 0.693147180559945309417232121458;
    constexpr double c1 = ln2, c2 = c1 * ln2 / 2.0, c3 = c2 * ln2 / 3.0, c4 = c3 * ln2 / 4.0, c5 = c4 * ln2 / 5.0,
                     c6 = c5 * ln2 / 6.0, c7 = c6 * ln2 / 7.0, c8 = c7 * ln2 / 8.0, c9 = c8 * ln2 / 9.0,
                     c10 = c9 * ln2 / 10.0, c11 = c10 * ln2 / 11.0;
    constexpr double coefficients[] { c10, c9, c8, c7, c6, c5, c4, c3, c2, c1 };
    const __m256d shift = _mm256_set1_pd (roundingShift);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d y = _mm256_mul_pd (_mm256_set1_pd (3.0), _mm256_cvtps_pd (_mm_loadu_ps (pitch + i)));
        const __m256d shifted = _mm256_add_pd (y, shift);
        const __m256d f = _mm256_sub_pd (y, _mm256_sub_pd (shifted, shift));
        const __m256d scale = _mm256_castsi256_pd (
            _mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (shifted), _mm256_set1_epi64x (1023)), 52));
        __m256d p = _mm256_mul_pd (f, _mm256_set1_pd (c11));
        for (const double c : coefficients)
            p = _mm256_mul_pd (f, _mm256_add_pd (_mm256_set1_pd (c), p));
        p = _mm256_add_pd (_mm256_set1_pd (1.0), p);
        _mm_storeu_ps (powers + i, _mm256_cvtpd_ps (_mm256_mul_pd (p, scale)));
    }
    return i;
}

int WaveTableLanesAvx::readAtPositions (bool interpolate, const float* first, const float* second, int frame, float last,
                                        const float* positions, const float* phases, int from, int n, float* out)
{
    return interpolate ? readAtPositionsIn<true> (first, second, frame, last, positions, phases, from, n, out)
                       : readAtPositionsIn<false> (first, second, frame, last, positions, phases, from, n, out);
}

int WaveTableLanesAvx::readFrames (const float* first, float wa, const float* second, float g, const float* phases, int n,
                                   float* out)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const Taps8 taps (phases + i);
        Lanes8 y = Lanes8 (_mm256_loadu_ps (out + i)) + wa * taps.read (first);
        if (second != nullptr)
            y = y + g * taps.read (second);
        _mm256_storeu_ps (out + i, y.v);
    }
    return i;
}

#else
const bool WaveTableLanesAvx::built = false;

int WaveTableLanesAvx::readAtPositions (bool, const float*, const float*, int, float, const float*, const float*, int from, int,
                                        float*)
{
    return from;
}

int WaveTableLanesAvx::readFrames (const float*, float, const float*, float, const float*, int, float*)
{
    return 0;
}

void WaveTableLanesAvx::renderFamily (Family&)
{
}

int WaveTableLanesAvx::pitchPowers (const float*, float*, int)
{
    return 0;
}
#endif
