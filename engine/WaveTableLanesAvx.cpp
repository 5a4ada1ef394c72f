// This file alone is compiled for AVX2 (see CMakeLists.txt), and its code runs only where
// WaveTableLanesAvx::isAvailable said so. It takes up no shared inline code: nothing but the
// intrinsics and its own helpers, so no AVX2 copy of a shared function reaches other callers.
#include "engine/WaveTableLanesAvx.h"

#if defined(__AVX2__)
#include <cstddef>
#include <immintrin.h>

const bool WaveTableLanesAvx::built = true;

namespace
{
// WaveTable::frameLength; the oscillator checks that they agree.
constexpr int frameLength = 2048;
static_assert ((frameLength & (frameLength - 1)) == 0, "the tap after the last wraps by a mask");

struct Lanes8
{
    Lanes8 (float x) : v (_mm256_set1_ps (x)) {} // implicit: constants read as in the float code
    explicit Lanes8 (__m256 x) : v (x) {}

    friend Lanes8 operator+ (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_add_ps (p.v, q.v)); }
    friend Lanes8 operator- (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_sub_ps (p.v, q.v)); }
    friend Lanes8 operator* (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_mul_ps (p.v, q.v)); }

    __m256 v;
};

// The oscillator's Tap for eight phases: where linear interpolation in a periodic frame reads
// and with what weight, phases at or beyond the ends (and NaN) reading the ends.
struct Taps8
{
    explicit Taps8 (const float* phases)
    {
        const __m256 length = _mm256_set1_ps ((float) frameLength);
        const __m256i lastTap = _mm256_set1_epi32 (frameLength - 1);
        const __m256 s = _mm256_mul_ps (_mm256_loadu_ps (phases), length);
        const __m256 inRange = _mm256_min_ps (_mm256_and_ps (_mm256_cmp_ps (s, _mm256_setzero_ps(), _CMP_GE_OQ), s), length);
        // 0 <= k <= frameLength: the smaller of k and the last tap.
        const __m256i tap = _mm256_min_epi32 (_mm256_cvttps_epi32 (inRange), lastTap);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (j), tap);
        atEnd = _mm256_movemask_epi8 (_mm256_cmpeq_epi32 (tap, lastTap)) != 0;
        r = _mm256_sub_ps (inRange, _mm256_cvtepi32_ps (tap));
    }

    // The reads of one frame: (1 - r) × d[j] + r × d[j + 1], the tap after the last being the
    // first. Each sample's two neighbours come in one load, but for a tap at the frame's end.
    Lanes8 read (const float* d) const
    {
        __m256 at, next;
        if (! atEnd)
        {
            const auto pair = [d] (int tap) { return reinterpret_cast<const double*> (d + (std::ptrdiff_t) tap); };
            const __m128 a0 = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (j[0])), pair (j[1])));
            const __m128 b0 = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (j[2])), pair (j[3])));
            const __m128 a1 = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (j[4])), pair (j[5])));
            const __m128 b1 = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (j[6])), pair (j[7])));
            const __m256 a = _mm256_insertf128_ps (_mm256_castps128_ps256 (a0), a1, 1);
            const __m256 b = _mm256_insertf128_ps (_mm256_castps128_ps256 (b0), b1, 1);
            at = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
            next = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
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
} // namespace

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
#endif
