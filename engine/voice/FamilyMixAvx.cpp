// This file alone is built for AVX2 (see CMakeLists.txt), and its code runs only where
// FamilyMix::isAvailable said so. It takes up no shared inline code: nothing but the
// intrinsics, its own helpers and the sums' own copy (FamilyMixSums.h).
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
} // namespace

#include "engine/voice/FamilyMixSums.h"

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
