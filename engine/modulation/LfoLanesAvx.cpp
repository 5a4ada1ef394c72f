// This file is compiled for AVX2 (see CMakeLists.txt), and its code runs only where
// LfoLanesAvx::isAvailable said so. It takes up no shared inline code but copies of its
// own (engine/simd/AvxLanes.h, LfoPhase.h), the intrinsics and its own helpers.
#include "engine/modulation/LfoLanesAvx.h"
#include "engine/modulation/LfoPhase.h"

#if defined(__AVX2__)
#include "engine/simd/AvxLanes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

const bool LfoLanesAvx::built = true;

namespace
{
using avxlanes::Lanes8;
using avxlanes::joinHalves;
using avxlanes::loadTile;
using avxlanes::storeTile;

using lfophase::wrapPhase;

// Zeros for the lanes past count: a table of two samples, and no rate modulation.
alignas (32) const float idleSamples[256] {};


template <bool rated>
void runLanes (LfoLanesAvx& lanes)
{
    constexpr int mask = 0xFF;
    const int n = lanes.n;
    for (int l = lanes.count; l < LfoLanesAvx::maxLanes; ++l)
    {
        lanes.phase[l] = 0.0f;
        lanes.increment[l] = 0.0;
        lanes.rate[l] = nullptr;
        lanes.table[l] = idleSamples;
        lanes.length[l] = 2;
        lanes.out[l] = nullptr;
    }
    const float* rates[LfoLanesAvx::maxLanes];
    for (int l = 0; l < LfoLanesAvx::maxLanes; ++l)
        rates[l] = lanes.rate[l] != nullptr ? lanes.rate[l] : idleSamples;

    // Lanes 0-3 and 4-7 apart: each half's step runs without waiting on the other.
    __m128 low = _mm_loadu_ps (lanes.phase), high = _mm_loadu_ps (lanes.phase + 4);
    const __m256d incrementLow = _mm256_loadu_pd (lanes.increment), incrementHigh = _mm256_loadu_pd (lanes.increment + 4);
    alignas (32) int lengths[8];
    for (int l = 0; l < 8; ++l)
        lengths[l] = lanes.length[l];
    const __m256i length = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lengths));
    const __m256i lastIndex = _mm256_sub_epi32 (length, _mm256_set1_epi32 (1));
    const __m256d lengthLow = _mm256_cvtepi32_pd (_mm256_castsi256_si128 (length));
    const __m256d lengthHigh = _mm256_cvtepi32_pd (_mm256_extracti128_si256 (length, 1));
    const float* const* tables = lanes.table;
    // The tables' addresses stay in registers: a sample's reads load no table pointer.
    const auto tableAt = [tables] (int l) { return (long long) reinterpret_cast<std::uintptr_t> (tables[l]); };
    const __m256i tablesLow = _mm256_setr_epi64x (tableAt (0), tableAt (1), tableAt (2), tableAt (3));
    const __m256i tablesHigh = _mm256_setr_epi64x (tableAt (4), tableAt (5), tableAt (6), tableAt (7));

    for (int t = 0; t < n; t += 8)
    {
        const int m = n - t < 8 ? n - t : 8;
        __m256 rate[8], out[8];
        if constexpr (rated)
            loadTile (rates, t, m, rate);
        for (int k = 0; k < m; ++k)
        {
            // Into the cycle first; a lane outside it (rarely) wraps on its own.
            const auto inside = [] (__m128 p)
            { return _mm_movemask_ps (_mm_and_ps (_mm_cmpge_ps (p, _mm_setzero_ps()), _mm_cmplt_ps (p, _mm_set1_ps (1.0f)))); };
            if ((inside (low) | (inside (high) << 4)) != mask)
            {
                alignas (32) float v[8];
                _mm_store_ps (v, low);
                _mm_store_ps (v + 4, high);
                for (int l = 0; l < 8; ++l)
                    v[l] = wrapPhase (v[l]);
                low = _mm_load_ps (v);
                high = _mm_load_ps (v + 4);
            }

            // The table read at the phase, in double as the wrapper's readTable.
            const __m256d phaseLow = _mm256_cvtps_pd (low);
            const __m256d phaseHigh = _mm256_cvtps_pd (high);
            const __m256d xLow = _mm256_mul_pd (phaseLow, lengthLow), xHigh = _mm256_mul_pd (phaseHigh, lengthHigh);
            const __m256i whole = _mm256_set_m128i (_mm256_cvttpd_epi32 (xHigh), _mm256_cvttpd_epi32 (xLow));
            const __m256i index = _mm256_min_epi32 (whole, lastIndex);
            const __m256 f = joinHalves (_mm256_cvtpd_ps (_mm256_sub_pd (xLow, _mm256_cvtepi32_pd (_mm256_castsi256_si128 (index)))),
                                         _mm256_cvtpd_ps (_mm256_sub_pd (xHigh, _mm256_cvtepi32_pd (_mm256_extracti128_si256 (index, 1)))));
            alignas (32) int at[8];
            _mm256_store_si256 (reinterpret_cast<__m256i*> (at), index);
            __m256 a, b;
            if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (index, lastIndex)) == 0)
            {
                alignas (32) std::uintptr_t address[8];
                const __m256i offsetLow = _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (_mm256_castsi256_si128 (index)), 2);
                const __m256i offsetHigh = _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (_mm256_extracti128_si256 (index, 1)), 2);
                _mm256_store_si256 (reinterpret_cast<__m256i*> (address), _mm256_add_epi64 (tablesLow, offsetLow));
                _mm256_store_si256 (reinterpret_cast<__m256i*> (address + 4), _mm256_add_epi64 (tablesHigh, offsetHigh));
                const auto pair = [&address] (int l) { return reinterpret_cast<const double*> (address[l]); };
                const __m256 p = joinHalves (_mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (0)), pair (1))),
                                             _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (4)), pair (5))));
                const __m256 q = joinHalves (_mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (2)), pair (3))),
                                             _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (6)), pair (7))));
                a = _mm256_shuffle_ps (p, q, _MM_SHUFFLE (2, 0, 2, 0));
                b = _mm256_shuffle_ps (p, q, _MM_SHUFFLE (3, 1, 3, 1));
            }
            else
            {
                // The sample after the last is the first.
                alignas (32) float first[8], second[8];
                for (int l = 0; l < 8; ++l)
                {
                    first[l] = tables[l][at[l]];
                    second[l] = tables[l][at[l] + 1 == lengths[l] ? 0 : at[l] + 1];
                }
                a = _mm256_load_ps (first);
                b = _mm256_load_ps (second);
            }
            const Lanes8 weight (f);
            out[k] = ((1.0f - weight) * Lanes8 (a) + weight * Lanes8 (b)).v;

            // The step, in double, rounded to float.
            __m256d stepLow = incrementLow, stepHigh = incrementHigh;
            if constexpr (rated)
            {
                const __m256d one = _mm256_set1_pd (1.0), two = _mm256_set1_pd (2.0);
                stepLow = _mm256_mul_pd (incrementLow, _mm256_add_pd (one, _mm256_mul_pd (two, _mm256_cvtps_pd (_mm256_castps256_ps128 (rate[k])))));
                stepHigh = _mm256_mul_pd (incrementHigh, _mm256_add_pd (one, _mm256_mul_pd (two, _mm256_cvtps_pd (_mm256_extractf128_ps (rate[k], 1)))));
            }
            low = _mm256_cvtpd_ps (_mm256_add_pd (phaseLow, stepLow));
            high = _mm256_cvtpd_ps (_mm256_add_pd (phaseHigh, stepHigh));
        }
        storeTile (out, lanes.out, lanes.count, t, m);
    }
    _mm_storeu_ps (lanes.phase, low);
    _mm_storeu_ps (lanes.phase + 4, high);
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

float floatOf (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// How many samples from phase on (at most left) step by one constant float, as
// (float) (phase + increment) does: while the phase and the exact sum stay below the next
// power of two, their rounding grids stay those of the phase's power of two, and a move by
// whole float steps moves the rounded sum by the same. stepBits is that step in float bits
// (floats of one power of two are spaced evenly in their bits). 0: step one by one (phase 0
// or below the normal range, the next sum in the next power of two, or a sum halfway between
// two floats, which rounds to the even one and so depends on the phase).
int steadyRun (float phase, double increment, int left, std::int32_t& stepBits)
{
    const std::uint32_t bits = bitsOf (phase);
    const std::uint32_t exponent = bits >> 23; // with the sign: -0 is not taken
    if (exponent < 1 || exponent > 126)
        return 0;
    const double sum = (double) phase + increment;
    const float next = (float) sum;
    const std::uint32_t top = (exponent + 1) << 23;
    if (! (next >= phase && next < floatOf (top)))
        return 0;
    // Half the float spacing at the phase: 2^(exponent - 151), a normal double.
    const std::uint64_t halfSpacingBits = (std::uint64_t) (exponent - 151 + 1023) << 52;
    double halfSpacing;
    std::memcpy (&halfSpacing, &halfSpacingBits, sizeof halfSpacing);
    if (__builtin_fabs ((double) next - sum) == halfSpacing)
        return 0;
    stepBits = (std::int32_t) (bitsOf (next) - bits);
    if (stepBits == 0)
        return left;
    const int within = (int) ((top - 1 - bits) / (std::uint32_t) stepBits);
    return within < left ? within : left;
}

// The phases of n samples, as the wrapper's loop takes them at a constant step: wrapped
// before each sample and stepped after it in double, rounded to float. Returns the phase
// after the last step. phases holds n rounded up to whole tiles of eight; the tiles' samples
// past n are left at 0.
float steadyPhases (float phase, double increment, int n, float* phases)
{
    const __m256i ramp = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    for (int s = 0; s < n;)
    {
        phase = wrapPhase (phase);
        std::int32_t step = 0;
        const int run = steadyRun (phase, increment, n - s, step);
        if (run == 0)
        {
            phases[s++] = phase;
            phase = (float) (phase + increment);
            continue;
        }
        // Whole tiles: what runs past the run is written again by the samples after it.
        const std::uint32_t first = bitsOf (phase);
        __m256i bits = _mm256_add_epi32 (_mm256_set1_epi32 ((int) first), _mm256_mullo_epi32 (ramp, _mm256_set1_epi32 (step)));
        const __m256i stride = _mm256_set1_epi32 (8 * step);
        for (int k = 0; k < run; k += 8)
        {
            _mm256_storeu_si256 (reinterpret_cast<__m256i*> (phases + s + k), bits);
            bits = _mm256_add_epi32 (bits, stride);
        }
        phase = floatOf (first + (std::uint32_t) (run * step));
        s += run;
    }
    for (int s = n; s % 8 != 0; ++s)
        phases[s] = 0.0f;
    return phase;
}

// The wrapper's readTable for n phases in [0, 1), eight at a time. A table whose length is a
// power of two takes the products and the fractions in float (exact, as the double ones); a
// tile whose reads lie within nine samples loads them whole and picks from them.
void readSteadyTable (const float* table, int length, const float* phases, float* out, int n)
{
    const bool powerOfTwo = (length & (length - 1)) == 0 && length <= (1 << 24);
    const __m256i lastIndex = _mm256_set1_epi32 (length - 1);
    const __m256i lengthI = _mm256_set1_epi32 (length);
    const __m256 lengthF = _mm256_set1_ps ((float) length);
    const __m256d lengthD = _mm256_set1_pd ((double) length);
    const __m256i seven = _mm256_set1_epi32 (7);
    for (int t = 0; t < n; t += 8)
    {
        const __m256 phase = _mm256_loadu_ps (phases + t);
        __m256i index;
        __m256 f;
        if (powerOfTwo)
        {
            const __m256 x = _mm256_mul_ps (phase, lengthF);
            index = _mm256_min_epi32 (_mm256_cvttps_epi32 (x), lastIndex);
            f = _mm256_sub_ps (x, _mm256_cvtepi32_ps (index));
        }
        else
        {
            const __m256d xLow = _mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (phase)), lengthD);
            const __m256d xHigh = _mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (phase, 1)), lengthD);
            index = _mm256_min_epi32 (_mm256_set_m128i (_mm256_cvttpd_epi32 (xHigh), _mm256_cvttpd_epi32 (xLow)), lastIndex);
            f = joinHalves (_mm256_cvtpd_ps (_mm256_sub_pd (xLow, _mm256_cvtepi32_pd (_mm256_castsi256_si128 (index)))),
                            _mm256_cvtpd_ps (_mm256_sub_pd (xHigh, _mm256_cvtepi32_pd (_mm256_extracti128_si256 (index, 1)))));
        }

        __m256 a, b;
        const int first = _mm_cvtsi128_si32 (_mm256_castsi256_si128 (index));
        const __m256i offset = _mm256_sub_epi32 (index, _mm256_set1_epi32 (first));
        const bool near = _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (_mm256_min_epu32 (offset, seven), offset)) == -1;
        if (near && first <= length - 9)
        {
            a = _mm256_permutevar8x32_ps (_mm256_loadu_ps (table + first), offset);
            b = _mm256_permutevar8x32_ps (_mm256_loadu_ps (table + first + 1), offset);
        }
        else
        {
            // The sample after the last is the first.
            const __m256i after = _mm256_add_epi32 (index, _mm256_set1_epi32 (1));
            a = _mm256_i32gather_ps (table, index, 4);
            b = _mm256_i32gather_ps (table, _mm256_andnot_si256 (_mm256_cmpeq_epi32 (after, lengthI), after), 4);
        }
        const Lanes8 weight (f);
        const __m256 value = ((1.0f - weight) * Lanes8 (a) + weight * Lanes8 (b)).v;
        if (n - t >= 8)
            _mm256_storeu_ps (out + t, value);
        else
            _mm256_maskstore_ps (out + t, _mm256_cmpgt_epi32 (_mm256_set1_epi32 (n - t), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)), value);
    }
}
} // namespace

void LfoLanesAvx::run (LfoLanesAvx& lanes)
{
    bool rated = false;
    for (int l = 0; l < lanes.count; ++l)
        rated = rated || lanes.rate[l] != nullptr;
    if (rated)
        runLanes<true> (lanes);
    else
        runLanes<false> (lanes);
}

void LfoLanesAvx::runSteady (LfoLanesAvx& lanes)
{
    for (int l = 0; l < lanes.count; ++l)
    {
        alignas (32) float phases[256 + 8];
        lanes.phase[l] = steadyPhases (lanes.phase[l], lanes.increment[l], lanes.n, phases);
        readSteadyTable (lanes.table[l], lanes.length[l], phases, lanes.out[l], lanes.n);
    }
}

#else
const bool LfoLanesAvx::built = false;

void LfoLanesAvx::run (LfoLanesAvx&)
{
}

void LfoLanesAvx::runSteady (LfoLanesAvx&)
{
}
#endif
