// This file alone is built for AVX2 (see CMakeLists.txt), and its code runs only where
// FamilyMix::isAvailable said so. It takes up no shared inline code: nothing but the
// intrinsics and its own helpers.
#include "engine/voice/FamilyMix.h"

#if defined(__AVX2__)
#include <immintrin.h>

#define MIX_INLINE inline __attribute__ ((always_inline))

const bool FamilyMix::built = true;

namespace
{
// Eight floats side by side; every operation rounds per lane as the float one does.
struct Lanes8
{
    Lanes8() : v (_mm256_setzero_ps()) {}
    Lanes8 (float x) : v (_mm256_set1_ps (x)) {} // implicit: constants read as in the float code
    explicit Lanes8 (__m256 x) : v (x) {}

    friend Lanes8 operator+ (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_add_ps (p.v, q.v)); }
    friend Lanes8 operator* (Lanes8 p, Lanes8 q) { return Lanes8 (_mm256_mul_ps (p.v, q.v)); }

    __m256 v;
};

MIX_INLINE Lanes8 loadAt (const float* p, Lanes8) { return Lanes8 (_mm256_loadu_ps (p)); }
MIX_INLINE void storeAt (float* p, Lanes8 x) { _mm256_storeu_ps (p, x.v); }
MIX_INLINE float loadAt (const float* p, float) { return *p; }
MIX_INLINE void storeAt (float* p, float x) { *p = x; }

// Samples i.. (k steps of eight for lanes, of one for floats): the voice's mixAt, operation
// for operation.
template <typename V, int k>
MIX_INLINE void mixAt (const FamilyMix& plan, int i, float* left, float* right)
{
    constexpr int step = (int) (sizeof (V) / sizeof (float));
    constexpr unsigned long steps = k; // an array size: GCC takes a dependent int bound for a sign conversion
    V l[steps], r[steps];
    for (int j = 0; j < k; ++j)
        l[j] = r[j] = V (0.0f);
    int source = 0;
    for (int v = 0; v < plan.subs; ++v)
    {
        V sum[steps];
        for (int j = 0; j < k; ++j)
            sum[j] = V (0.0f);
        for (; source < plan.subEnds[v]; ++source)
        {
            const float* out = plan.outputs[source] + i;
            const V level (plan.levels[source]);
            for (int j = 0; j < k; ++j)
                sum[j] = sum[j] + loadAt (out + j * step, V (0.0f)) * level;
        }
        if (plan.subToRight[v])
            for (int j = 0; j < k; ++j)
                r[j] = r[j] + sum[j];
        else
            for (int j = 0; j < k; ++j)
                l[j] = l[j] + sum[j];
    }
    const V centre (FamilyMix::centreGain);
    for (; source < plan.sources; ++source)
    {
        const float* out = plan.outputs[source] + i;
        const V level (plan.levels[source]);
        if (plan.centred)
            for (int j = 0; j < k; ++j)
            {
                const V scaled = loadAt (out + j * step, V (0.0f)) * level;
                l[j] = l[j] + scaled * centre;
                r[j] = r[j] + scaled * centre;
            }
        else
            for (int j = 0; j < k; ++j)
                l[j] = l[j] + loadAt (out + j * step, V (0.0f)) * level;
    }
    const V gain (plan.gain);
    for (int j = 0; j < k; ++j)
    {
        storeAt (left + i + j * step, l[j] * gain);
        if (plan.stereo)
            storeAt (right + i + j * step, r[j] * gain);
    }
}
} // namespace

void FamilyMix::runAvx (const FamilyMix& plan, int n, float* left, float* right)
{
    int i = 0;
    for (; i + 32 <= n; i += 32)
        mixAt<Lanes8, 4> (plan, i, left, right);
    for (; i + 8 <= n; i += 8)
        mixAt<Lanes8, 1> (plan, i, left, right);
    for (; i < n; ++i)
        mixAt<float, 1> (plan, i, left, right);
}
#else
const bool FamilyMix::built = false;

void FamilyMix::runAvx (const FamilyMix&, int, float*, float*) {}
#endif
