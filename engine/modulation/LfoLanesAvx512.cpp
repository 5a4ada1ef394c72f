// This file alone is compiled for AVX-512F (see CMakeLists.txt), and its code runs only where
// LfoLanesAvx::isWideAvailable said so. It takes up no shared inline code: the intrinsics, its
// own helpers and its own copies of the lane helpers (AvxLanes.h) and the phase wrap
// (LfoPhase.h). Each step is the AVX2
// lanes' (LfoLanesAvx.cpp), with the eight phases' double arithmetic in one register instead
// of two.
#include "engine/modulation/LfoLanesAvx.h"
#include "engine/modulation/LfoPhase.h"

#if defined(__AVX512F__)
#include "engine/simd/AvxLanes.h"

#include <immintrin.h>

#include <cstdint>

const bool LfoLanesAvx::wideBuilt = true;

// Kernels are worth calling only when inlined into their loops.
#define MORVEL_WIDE_INLINE inline __attribute__ ((always_inline))

namespace
{
using avxlanes::joinHalves;
using avxlanes::loadTile;
using avxlanes::storeTile;

constexpr int width = LfoLanesAvx::maxLanes;
static_assert (width == 8, "a voice's LFOs fill one register of doubles");

using lfophase::wrapPhase;

// Zeros for the lanes past count: a table of two samples, and no rate modulation.
alignas (32) const float idleSamples[256] {};

// Two lanes' table samples and the ones after them, one 8-byte load per lane.
MORVEL_WIDE_INLINE __m128 twoPairs (__m128i addresses)
{
    const auto* first = reinterpret_cast<const double*> ((std::uintptr_t) _mm_cvtsi128_si64 (addresses));
    const auto* second = reinterpret_cast<const double*> ((std::uintptr_t) _mm_extract_epi64 (addresses, 1));
    return _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (first), second));
}


template <bool rated>
void runLanes (LfoLanesAvx& lanes)
{
    const int n = lanes.n;
    for (int l = lanes.count; l < width; ++l)
    {
        lanes.phase[l] = 0.0f;
        lanes.increment[l] = 0.0;
        lanes.rate[l] = nullptr;
        lanes.table[l] = idleSamples;
        lanes.length[l] = 2;
        lanes.out[l] = nullptr;
    }
    const float* rates[width];
    for (int l = 0; l < width; ++l)
        rates[l] = lanes.rate[l] != nullptr ? lanes.rate[l] : idleSamples;

    __m256 phase = _mm256_loadu_ps (lanes.phase);
    const __m512d increment = _mm512_loadu_pd (lanes.increment);
    alignas (32) int lengths[width];
    for (int l = 0; l < width; ++l)
        lengths[l] = lanes.length[l];
    const __m256i length = _mm256_load_si256 (reinterpret_cast<const __m256i*> (lengths));
    const __m256i lastIndex = _mm256_sub_epi32 (length, _mm256_set1_epi32 (1));
    // Masked: GCC 12 warns that the unmasked form starts from an undefined value.
    const __m512d lengthD = _mm512_maskz_cvtepi32_pd (0xFF, length);
    const float* const* tables = lanes.table;
    // The tables' addresses stay in a register: a sample's reads load no table pointer.
    const __m512i tableAddresses = _mm512_loadu_si512 (tables);

    for (int t = 0; t < n; t += 8)
    {
        const int m = n - t < 8 ? n - t : 8;
        __m256 rate[8], out[8];
        if constexpr (rated)
            loadTile (rates, t, m, rate);
        for (int k = 0; k < m; ++k)
        {
            // Into the cycle first; a lane outside it (rarely) wraps on its own.
            const __m256 inside = _mm256_and_ps (_mm256_cmp_ps (phase, _mm256_setzero_ps(), _CMP_GE_OQ),
                                                 _mm256_cmp_ps (phase, _mm256_set1_ps (1.0f), _CMP_LT_OQ));
            if (_mm256_movemask_ps (inside) != 0xFF)
            {
                alignas (32) float v[width];
                _mm256_store_ps (v, phase);
                for (int l = 0; l < width; ++l)
                    v[l] = wrapPhase (v[l]);
                phase = _mm256_load_ps (v);
            }

            // The table read at the phase, in double as the wrapper's readTable.
            const __m512d phaseD = _mm512_cvtps_pd (phase);
            const __m512d x = _mm512_mul_pd (phaseD, lengthD);
            const __m256i index = _mm256_min_epi32 (_mm512_cvttpd_epi32 (x), lastIndex);
            const __m256 f = _mm512_cvtpd_ps (_mm512_sub_pd (x, _mm512_cvtepi32_pd (index)));
            __m256 a, b;
            if (_mm256_movemask_epi8 (_mm256_cmpeq_epi32 (index, lastIndex)) == 0)
            {
                const __m512i address = _mm512_add_epi64 (tableAddresses, _mm512_slli_epi64 (_mm512_cvtepi32_epi64 (index), 2));
                // Lanes 0, 1, 4, 5 in p and 2, 3, 6, 7 in q: one shuffle each puts them in order.
                const __m256 p = joinHalves (twoPairs (_mm512_castsi512_si128 (address)), twoPairs (_mm512_extracti32x4_epi32 (address, 2)));
                const __m256 q = joinHalves (twoPairs (_mm512_extracti32x4_epi32 (address, 1)), twoPairs (_mm512_extracti32x4_epi32 (address, 3)));
                a = _mm256_shuffle_ps (p, q, _MM_SHUFFLE (2, 0, 2, 0));
                b = _mm256_shuffle_ps (p, q, _MM_SHUFFLE (3, 1, 3, 1));
            }
            else
            {
                // The sample after the last is the first.
                alignas (32) int at[width];
                _mm256_store_si256 (reinterpret_cast<__m256i*> (at), index);
                alignas (32) float first[width], second[width];
                for (int l = 0; l < width; ++l)
                {
                    first[l] = tables[l][at[l]];
                    second[l] = tables[l][at[l] + 1 == lengths[l] ? 0 : at[l] + 1];
                }
                a = _mm256_load_ps (first);
                b = _mm256_load_ps (second);
            }
            out[k] = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (_mm256_set1_ps (1.0f), f), a), _mm256_mul_ps (f, b));

            // The step, in double, rounded to float.
            __m512d step = increment;
            if constexpr (rated)
                step = _mm512_mul_pd (increment, _mm512_add_pd (_mm512_set1_pd (1.0), _mm512_mul_pd (_mm512_set1_pd (2.0), _mm512_cvtps_pd (rate[k]))));
            phase = _mm512_cvtpd_ps (_mm512_add_pd (phaseD, step));
        }
        storeTile (out, lanes.out, lanes.count, t, m);
    }
    _mm256_storeu_ps (lanes.phase, phase);
}
} // namespace

void LfoLanesAvx::runWide (LfoLanesAvx& lanes)
{
    bool rated = false;
    for (int l = 0; l < lanes.count; ++l)
        rated = rated || lanes.rate[l] != nullptr;
    if (rated)
        runLanes<true> (lanes);
    else
        runLanes<false> (lanes);
}

#else
const bool LfoLanesAvx::wideBuilt = false;

void LfoLanesAvx::runWide (LfoLanesAvx&)
{
}
#endif
