// This file alone is compiled for AVX-512F (see CMakeLists.txt), and its code runs only where
// WaveTableLanesAvx::isWideAvailable said so. It takes up no shared inline code: nothing but the
// intrinsics, its own helpers and its own copy of the phase wrap (CyclePhase.h), so no AVX-512 copy of a function reaches other callers.
// Each step is the AVX2 family kernel's (WaveTableLanesAvx.cpp), sixteen lanes at a time; whole
// tiles of eight samples read their frames lane by lane instead, from windows.
#include "engine/wavetables/WaveTableLanesAvx.h"
#include "engine/wavetables/CyclePhase.h"

#if defined(__AVX512F__)
#include <immintrin.h>

#include <cstdint>

const bool WaveTableLanesAvx::wideBuilt = true;

// Kernels are worth calling only when inlined into their loops.
#define MORVEL_WIDE_INLINE inline __attribute__ ((always_inline))

namespace
{
using Family = WaveTableLanesAvx::Family;
constexpr int lanes = Family::maxLanes;
static_assert (lanes == 16, "one register holds a family");

// WaveTable::frameLength; the oscillator checks that they agree.
constexpr int frameLength = 2048;
static_assert ((frameLength & (frameLength - 1)) == 0, "the tap after the last wraps by a mask");

// Zeros for the lanes past a family's count: steps and positions.
alignas (64) const float idleSamples[frameLength] {};

using cyclephase::wrapPhase;

// The oscillator's phase step: lanes that leave the cycle other than by one step forward
// (rare) wrap one by one.
MORVEL_WIDE_INLINE __m512 advance (__m512 phase, __m512 x)
{
    const __m512 one = _mm512_set1_ps (1.0f);
    __m512 p = _mm512_add_ps (phase, x);
    const __mmask16 inside = _mm512_mask_cmp_ps_mask (_mm512_cmp_ps_mask (p, one, _CMP_LT_OQ), p, _mm512_setzero_ps(), _CMP_GE_OQ);
    if (inside == 0xFFFF)
        return p;
    const __mmask16 once = _mm512_mask_cmp_ps_mask (_mm512_cmp_ps_mask (p, one, _CMP_GE_OQ), p, _mm512_set1_ps (2.0f), _CMP_LT_OQ);
    p = _mm512_mask_sub_ps (p, once, p, one);
    const unsigned rest = ~(unsigned) (inside | once) & 0xFFFFu;
    if (rest == 0)
        return p;
    alignas (64) float v[lanes];
    _mm512_store_ps (v, p);
    for (int k = 0; k < lanes; ++k)
        if ((rest & (1u << k)) != 0)
            v[k] = wrapPhase (v[k]);
    return _mm512_load_ps (v);
}

MORVEL_WIDE_INLINE __m512 joinHalves (__m256 low, __m256 high)
{
    return _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_castps_pd (low)), _mm256_castps_pd (high), 1));
}

MORVEL_WIDE_INLINE __m256 highHalf (__m512 x)
{
    return _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (x), 1));
}

// An 8 x 8 transpose in each 256-bit half: lane l of out[k]'s half is lane k of in[l]'s half.
// Sixteen lanes by eight samples turn into eight rows whose halves are lanes l and l + 8, and
// back.
MORVEL_WIDE_INLINE void transposeHalves (const __m512 (&in)[8], __m512 (&out)[8])
{
    __m512 u[8], v[8];
    for (int k = 0; k < 8; k += 2)
    {
        u[k] = _mm512_unpacklo_ps (in[k], in[k + 1]);
        u[k + 1] = _mm512_unpackhi_ps (in[k], in[k + 1]);
    }
    for (int k = 0; k < 8; k += 4)
    {
        v[k] = _mm512_shuffle_ps (u[k], u[k + 2], _MM_SHUFFLE (1, 0, 1, 0));
        v[k + 1] = _mm512_shuffle_ps (u[k], u[k + 2], _MM_SHUFFLE (3, 2, 3, 2));
        v[k + 2] = _mm512_shuffle_ps (u[k + 1], u[k + 3], _MM_SHUFFLE (1, 0, 1, 0));
        v[k + 3] = _mm512_shuffle_ps (u[k + 1], u[k + 3], _MM_SHUFFLE (3, 2, 3, 2));
    }
    // Each half's low 128 bits of v[k] and v[k + 4], and their high 128 bits.
    const __m512i lowBlocks = _mm512_setr_epi32 (0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
    const __m512i highBlocks = _mm512_setr_epi32 (4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
    for (int k = 0; k < 4; ++k)
    {
        out[k] = _mm512_permutex2var_ps (v[k], lowBlocks, v[k + 4]);
        out[k + 4] = _mm512_permutex2var_ps (v[k], highBlocks, v[k + 4]);
    }
}

// Sixteen arrays' samples t..t+m-1 (m at most 8) as eight vectors, sample t first: lane l of
// tile[k] holds rows[l][t + k]. A short tile goes through a copy, so nothing past m is read.
MORVEL_WIDE_INLINE void loadTile (const float* const* rows, int t, int m, __m512 (&tile)[8])
{
    __m512 paired[8];
    if (m == 8)
    {
        for (int l = 0; l < 8; ++l)
            paired[l] = joinHalves (_mm256_loadu_ps (rows[l] + t), _mm256_loadu_ps (rows[l + 8] + t));
    }
    else
    {
        alignas (64) float copy[lanes][8] {};
        for (int l = 0; l < lanes; ++l)
            for (int k = 0; k < m; ++k)
                copy[l][k] = rows[l][t + k];
        for (int l = 0; l < 8; ++l)
            paired[l] = joinHalves (_mm256_load_ps (copy[l]), _mm256_load_ps (copy[l + 8]));
    }
    transposeHalves (paired, tile);
}

// loadTile's way back: tile[k]'s lane l goes to rows[l][t + k], for the first m samples of
// the first count lanes.
MORVEL_WIDE_INLINE void storeTile (const __m512 (&tile)[8], float* const* rows, int count, int t, int m)
{
    __m512 paired[8];
    transposeHalves (tile, paired);
    for (int l = 0; l < count; ++l)
    {
        const __m256 row = l < 8 ? _mm512_castps512_ps256 (paired[l]) : highHalf (paired[l - 8]);
        if (m == 8)
        {
            _mm256_storeu_ps (rows[l] + t, row);
            continue;
        }
        alignas (32) float copy[8];
        _mm256_store_ps (copy, row);
        for (int k = 0; k < m; ++k)
            rows[l][t + k] = copy[k];
    }
}

// The addresses of lanes 0-7 (half 0) or 8-15 (half 1): each lane's frame plus its byte offset.
MORVEL_WIDE_INLINE __m512i addressesOf (__m512i frames, __m512i byteOffsets, int half)
{
    const __m256i offsets = half == 0 ? _mm512_castsi512_si256 (byteOffsets) : _mm512_extracti64x4_epi64 (byteOffsets, 1);
    return _mm512_add_epi64 (frames, _mm512_cvtepi32_epi64 (offsets));
}

// Two lanes' samples and the ones after them, one 8-byte load per lane at its address plus
// delta: the first lane's pair, then the second's.
MORVEL_WIDE_INLINE __m128 twoPairs (__m128i addresses, std::uintptr_t delta)
{
    const auto* first = reinterpret_cast<const double*> ((std::uintptr_t) _mm_cvtsi128_si64 (addresses) + delta);
    const auto* second = reinterpret_cast<const double*> ((std::uintptr_t) _mm_extract_epi64 (addresses, 1) + delta);
    return _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (first), second));
}

// Eight lanes' pairs in lane order; the addresses stay in registers.
MORVEL_WIDE_INLINE __m512 eightPairs (__m512i addresses, std::uintptr_t delta)
{
    __m512 v = _mm512_castps128_ps512 (twoPairs (_mm512_castsi512_si128 (addresses), delta));
    v = _mm512_insertf32x4 (v, twoPairs (_mm512_extracti32x4_epi32 (addresses, 1), delta), 1);
    v = _mm512_insertf32x4 (v, twoPairs (_mm512_extracti32x4_epi32 (addresses, 2), delta), 2);
    return _mm512_insertf32x4 (v, twoPairs (_mm512_extracti32x4_epi32 (addresses, 3), delta), 3);
}

// Each lane's sample and the one after it, at its address (lanes 0-7 in low, 8-15 in high)
// plus delta: at[l] and next[l].
MORVEL_WIDE_INLINE void loadNeighbours (__m512i low, __m512i high, std::uintptr_t delta, __m512& at, __m512& next)
{
    const __m512 lowPairs = eightPairs (low, delta), highPairs = eightPairs (high, delta);
    const __m512i evens = _mm512_setr_epi32 (0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odds = _mm512_setr_epi32 (1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    at = _mm512_permutex2var_ps (lowPairs, evens, highPairs);
    next = _mm512_permutex2var_ps (lowPairs, odds, highPairs);
}

// Tap::read's cross-fade of a sample and the next: (1 - r) × at + r × next.
MORVEL_WIDE_INLINE __m512 crossFade (__m512 at, __m512 next, __m512 r)
{
    return _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (_mm512_set1_ps (1.0f), r), at), _mm512_mul_ps (r, next));
}

// The reads of lanes whose tap is the frame's last: one by one, the tap after the last being
// the first.
MORVEL_WIDE_INLINE __m512 readEachLane (__m512i taps, __m512 r, const float* const* frames)
{
    constexpr int mask = frameLength - 1;
    alignas (64) int j[lanes];
    alignas (64) float at[lanes], next[lanes];
    _mm512_store_si512 (j, taps);
    for (int l = 0; l < lanes; ++l)
    {
        at[l] = frames[l][j[l]];
        next[l] = frames[l][(j[l] + 1) & mask];
    }
    return crossFade (_mm512_load_ps (at), _mm512_load_ps (next), r);
}

// A tile read lane by lane: for eight samples of one lane, a vector whose low half holds its
// reads at each tap and whose high half the reads after them. Where the eight taps lie within
// a window of 32 (or 64) samples from the first (or from the last window that fits in the
// frame), two (four) loads cover them and permutes pick them out; otherwise (a cycle's wrap,
// the last tap, steps of more than nine samples) a gather reads them, the tap after the
// frame's last being its first. rel holds the taps less the window's start, twice, the second
// time plus one.
constexpr int narrowWindow = 32, wideWindow = 64;

MORVEL_WIDE_INLINE __m512 readNarrow (const float* window, __m512i rel)
{
    return _mm512_permutex2var_ps (_mm512_loadu_ps (window), rel, _mm512_loadu_ps (window + 16));
}

MORVEL_WIDE_INLINE __m512 readWide (const float* window, __m512i rel)
{
    const __m512 low = readNarrow (window, rel), high = readNarrow (window + 32, rel);
    return _mm512_mask_blend_ps (_mm512_test_epi32_mask (rel, _mm512_set1_epi32 (32)), low, high);
}

enum class Steps { constant, sharedPowers, perLane };

template <bool smooth, Steps stepsFrom>
void renderFamilyIn (Family& f)
{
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
    }
    const float* const powers = f.powers;

    __m512 phase = _mm512_loadu_ps (f.phase);
    __m512 stage1 = _mm512_loadu_ps (f.stage1);
    __m512 stage2 = _mm512_loadu_ps (f.stage2);
    const __m512 coefficient = _mm512_loadu_ps (f.coefficient);
    const __m512 increment = _mm512_loadu_ps (f.increment);
    const __m512 last = _mm512_loadu_ps (f.last);
    __mmask16 interpolate = 0;
    for (int l = 0; l < lanes; ++l)
        if (f.interpolate[l])
            interpolate = (__mmask16) (interpolate | (1u << l));
    __m512i frame = _mm512_loadu_si512 (f.frame);
    __m512 clamped = _mm512_setzero_ps();

    __m512i firstLow, firstHigh, secondLow, secondHigh;
    std::uintptr_t pairDelta = 0;
    bool pairsAlike = false;
    // The addresses after frames moved. Lanes past count read lane 0's frames (their reads
    // are never stored), so that they keep the pairs alike.
    const auto refresh = [&]
    {
        for (int l = f.count > 1 ? f.count : 1; l < lanes; ++l)
        {
            f.first[l] = f.first[0];
            f.second[l] = f.second[0];
        }
        firstLow = _mm512_loadu_si512 (f.first);
        firstHigh = _mm512_loadu_si512 (f.first + 8);
        secondLow = _mm512_loadu_si512 (f.second);
        secondHigh = _mm512_loadu_si512 (f.second + 8);
        pairDelta = reinterpret_cast<std::uintptr_t> (f.second[0]) - reinterpret_cast<std::uintptr_t> (f.first[0]);
        const __m512i delta = _mm512_set1_epi64 ((long long) pairDelta);
        pairsAlike = (_mm512_cmpeq_epi64_mask (_mm512_sub_epi64 (secondLow, firstLow), delta)
                      & _mm512_cmpeq_epi64_mask (_mm512_sub_epi64 (secondHigh, firstHigh), delta))
                     == 0xFF;
    };
    refresh();

    // For the tiles read lane by lane: which halves of a pair of lanes cross-fade frames, and
    // which lanes are in use.
    __mmask16 interpolatePair[8];
    for (int l = 0; l < 8; ++l)
        interpolatePair[l] = (__mmask16) ((f.interpolate[l] ? 0x00FFu : 0u) | (f.interpolate[l + 8] ? 0xFF00u : 0u));

    for (int t = 0; t < n; t += 8)
    {
        const int m = n - t < 8 ? n - t : 8;
        __m512 steps[8], inputs[8], phases[8], positions[8], out[8];
        if constexpr (stepsFrom == Steps::perLane)
            loadTile (f.stepsOf, t, m, steps);
        loadTile (f.positionsOf, t, m, inputs);
        // The recursions first: each sample's phase and clamped position, and whether any lane
        // enters another frame in the tile.
        unsigned moves = 0;
        for (int k = 0; k < m; ++k)
        {
            __m512 x = increment;
            if constexpr (stepsFrom == Steps::perLane)
                x = steps[k];
            else if constexpr (stepsFrom == Steps::sharedPowers)
                x = _mm512_mul_ps (increment, _mm512_set1_ps (powers[t + k]));
            phase = advance (phase, x);
            phases[k] = phase;

            __m512 position = inputs[k];
            if constexpr (smooth)
            {
                stage1 = _mm512_sub_ps (stage1, _mm512_mul_ps (_mm512_sub_ps (stage1, position), coefficient));
                stage2 = _mm512_sub_ps (stage2, _mm512_mul_ps (_mm512_sub_ps (stage2, stage1), coefficient));
                position = stage2;
            }
            // The position clamp and frame of readAtPosition: NaN and below zero give 0.
            positions[k] = _mm512_maskz_min_ps (_mm512_cmp_ps_mask (position, _mm512_setzero_ps(), _CMP_GE_OQ), last, position);
            moves |= _mm512_cmpneq_epi32_mask (_mm512_cvttps_epi32 (positions[k]), frame);
        }
        clamped = positions[m - 1];

        // Steps so big that most lanes' taps would be gathered read faster sample by sample.
        const auto bigSteps = [&]
        {
            const __m512 length = _mm512_set1_ps ((float) frameLength);
            const __m512i span = _mm512_sub_epi32 (_mm512_cvttps_epi32 (_mm512_mul_ps (phases[7], length)),
                                                   _mm512_cvttps_epi32 (_mm512_mul_ps (phases[0], length)));
            return __builtin_popcount (_mm512_cmpgt_epu32_mask (span, _mm512_set1_epi32 (wideWindow - 2))) > 4;
        };
        if (m == 8 && moves == 0 && ! bigSteps())
        {
            // Every lane stays in its frames: the reads go lane by lane, in pairs of lanes l and
            // l + 8 (the halves of a transposed tile), and the outputs need no transposing back.
            __m512 phasesOf[8], positionsOf[8];
            transposeHalves (phases, phasesOf);
            transposeHalves (positions, positionsOf);
            // Each lane's window starts at its first tap, or where the last that fits starts.
            const __m512i firstTaps = _mm512_cvttps_epi32 (_mm512_mul_ps (phases[0], _mm512_set1_ps ((float) frameLength)));
            alignas (64) int starts[2][lanes];
            _mm512_store_si512 (starts[0], _mm512_min_epi32 (firstTaps, _mm512_set1_epi32 (frameLength - narrowWindow)));
            _mm512_store_si512 (starts[1], _mm512_min_epi32 (firstTaps, _mm512_set1_epi32 (frameLength - wideWindow)));
            const __m512i firstOfEach = _mm512_setr_epi32 (0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
            const __m512i plusOne = _mm512_setr_epi32 (0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
            for (int l = 0; l < 8; ++l)
            {
                const int h = l + 8;
                const __m512 s = _mm512_mul_ps (phasesOf[l], _mm512_set1_ps ((float) frameLength));
                const __m512i taps = _mm512_cvttps_epi32 (s);
                const __m512 r = _mm512_sub_ps (s, _mm512_cvtepi32_ps (taps));
                const __m512 w = _mm512_sub_ps (positionsOf[l], _mm512_cvtepi32_ps (_mm512_cvttps_epi32 (positionsOf[l])));
                const __m512i first = _mm512_permutexvar_epi32 (firstOfEach, taps);
                const __m512i relNarrow = _mm512_sub_epi32 (taps, _mm512_min_epi32 (first, _mm512_set1_epi32 (frameLength - narrowWindow)));
                const __m512i relWide = _mm512_sub_epi32 (taps, _mm512_min_epi32 (first, _mm512_set1_epi32 (frameLength - wideWindow)));
                const unsigned narrow = _mm512_cmple_epu32_mask (relNarrow, _mm512_set1_epi32 (narrowWindow - 2));
                const unsigned wide = _mm512_cmple_epu32_mask (relWide, _mm512_set1_epi32 (wideWindow - 2));
                // Each half's offsets, and the ones after them.
                const __m512i narrowOf[2] { _mm512_add_epi32 (_mm512_shuffle_i32x4 (relNarrow, relNarrow, _MM_SHUFFLE (1, 0, 1, 0)), plusOne),
                                            _mm512_add_epi32 (_mm512_shuffle_i32x4 (relNarrow, relNarrow, _MM_SHUFFLE (3, 2, 3, 2)), plusOne) };
                const __m512i wideOf[2] { _mm512_add_epi32 (_mm512_shuffle_i32x4 (relWide, relWide, _MM_SHUFFLE (1, 0, 1, 0)), plusOne),
                                          _mm512_add_epi32 (_mm512_shuffle_i32x4 (relWide, relWide, _MM_SHUFFLE (3, 2, 3, 2)), plusOne) };
                // Lane l's reads (half 0) or lane l + 8's (half 1) from one frame.
                const auto read = [&] (const float* data, int half) -> __m512
                {
                    const int lane = l + 8 * half;
                    const unsigned bits = half == 0 ? 0x00FFu : 0xFF00u;
                    if ((narrow & bits) == bits)
                        return readNarrow (data + starts[0][lane], narrowOf[half]);
                    if ((wide & bits) == bits)
                        return readWide (data + starts[1][lane], wideOf[half]);
                    const __m512i at = half == 0 ? _mm512_shuffle_i32x4 (taps, taps, _MM_SHUFFLE (1, 0, 1, 0))
                                                 : _mm512_shuffle_i32x4 (taps, taps, _MM_SHUFFLE (3, 2, 3, 2));
                    return _mm512_i32gather_ps (_mm512_and_si512 (_mm512_add_epi32 (at, plusOne), _mm512_set1_epi32 (frameLength - 1)), data, 4);
                };
                const __m512 zero = _mm512_setzero_ps();
                const __m512 lowA = read (f.first[l], 0);
                const __m512 lowB = f.interpolate[l] ? read (f.second[l], 0) : zero;
                __m512 highA = zero, highB = zero;
                if (h < f.count)
                {
                    highA = read (f.first[h], 1);
                    if (f.interpolate[h])
                        highB = read (f.second[h], 1);
                }
                const __m512 a = crossFade (_mm512_shuffle_f32x4 (lowA, highA, _MM_SHUFFLE (1, 0, 1, 0)),
                                            _mm512_shuffle_f32x4 (lowA, highA, _MM_SHUFFLE (3, 2, 3, 2)), r);
                const __m512 b = crossFade (_mm512_shuffle_f32x4 (lowB, highB, _MM_SHUFFLE (1, 0, 1, 0)),
                                            _mm512_shuffle_f32x4 (lowB, highB, _MM_SHUFFLE (3, 2, 3, 2)), r);
                const __m512 mixed = _mm512_add_ps (_mm512_mul_ps (a, _mm512_sub_ps (_mm512_set1_ps (1.0f), w)), _mm512_mul_ps (b, w));
                const __m512 y = _mm512_add_ps (_mm512_setzero_ps(), _mm512_mask_blend_ps (interpolatePair[l], a, mixed));
                if (l < f.count)
                    _mm256_storeu_ps (f.out[l] + t, _mm512_castps512_ps256 (y));
                if (h < f.count)
                    _mm256_storeu_ps (f.out[h] + t, highHalf (y));
            }
            continue;
        }

        for (int k = 0; k < m; ++k)
        {
            const __m512 c = positions[k];
            const __m512i frames = _mm512_cvttps_epi32 (c);
            if (const unsigned moved = _mm512_cmpneq_epi32_mask (frames, frame))
            {
                alignas (64) int to[lanes];
                _mm512_store_si512 (to, frames);
                for (int l = 0; l < lanes; ++l)
                    if ((moved & (1u << l)) != 0)
                        f.moveLane (f, l, to[l]);
                frame = _mm512_loadu_si512 (f.frame);
                refresh();
            }
            const __m512 w = _mm512_sub_ps (c, _mm512_cvtepi32_ps (frames));

            // The oscillator's Tap for phases within 0 <= p < 1, as the steps leave them.
            const __m512 s = _mm512_mul_ps (phases[k], _mm512_set1_ps ((float) frameLength));
            const __m512i taps = _mm512_cvttps_epi32 (s);
            const __m512 r = _mm512_sub_ps (s, _mm512_cvtepi32_ps (taps));
            __m512 a, b;
            if (_mm512_cmpeq_epi32_mask (taps, _mm512_set1_epi32 (frameLength - 1)) == 0)
            {
                const __m512i byteOffsets = _mm512_slli_epi32 (taps, 2);
                const __m512i low = addressesOf (firstLow, byteOffsets, 0), high = addressesOf (firstHigh, byteOffsets, 1);
                __m512 at, next;
                loadNeighbours (low, high, 0, at, next);
                a = crossFade (at, next, r);
                if (pairsAlike)
                    loadNeighbours (low, high, pairDelta, at, next);
                else
                    loadNeighbours (addressesOf (secondLow, byteOffsets, 0), addressesOf (secondHigh, byteOffsets, 1), 0, at, next);
                b = crossFade (at, next, r);
            }
            else
            {
                a = readEachLane (taps, r, f.first);
                b = readEachLane (taps, r, f.second);
            }
            const __m512 mixed = _mm512_add_ps (_mm512_mul_ps (a, _mm512_sub_ps (_mm512_set1_ps (1.0f), w)), _mm512_mul_ps (b, w));
            // The output starts from zero and takes the read.
            out[k] = _mm512_add_ps (_mm512_setzero_ps(), _mm512_mask_blend_ps (interpolate, a, mixed));
        }
        storeTile (out, f.out, f.count, t, m);
    }

    _mm512_storeu_ps (f.phase, phase);
    if constexpr (smooth)
    {
        _mm512_storeu_ps (f.stage1, stage1);
        _mm512_storeu_ps (f.stage2, stage2);
    }
    if (n > 0)
        _mm512_storeu_ps (f.lastPosition, clamped);
}

template <bool smooth>
void renderFamilyWith (Family& family)
{
    if (family.stepsOf[0] != nullptr)
        renderFamilyIn<smooth, Steps::perLane> (family);
    else if (family.powers != nullptr)
        renderFamilyIn<smooth, Steps::sharedPowers> (family);
    else
        renderFamilyIn<smooth, Steps::constant> (family);
}
} // namespace

void WaveTableLanesAvx::renderFamilyWide (Family& family)
{
    family.smooth ? renderFamilyWith<true> (family) : renderFamilyWith<false> (family);
}

#else
const bool WaveTableLanesAvx::wideBuilt = false;

void WaveTableLanesAvx::renderFamilyWide (Family&)
{
}
#endif
