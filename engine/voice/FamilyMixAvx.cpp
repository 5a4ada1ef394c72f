// This file alone is built for AVX2 (see CMakeLists.txt), and its code runs only where
// FamilyMix::isAvailable said so. It takes up no shared inline code but copies of its own:
// the lane helpers (engine/simd/AvxLanes.h) and the sums (FamilyMixSums.h).
#include "engine/voice/FamilyMix.h"

#if defined(__AVX2__)
#include "engine/simd/AvxLanes.h"

const bool FamilyMix::built = true;

namespace
{
using avxlanes::Lanes8;

MORVEL_AVX_INLINE Lanes8 loadAt (const float* p, Lanes8) { return Lanes8 (_mm256_loadu_ps (p)); }
MORVEL_AVX_INLINE void storeAt (float* p, Lanes8 x) { _mm256_storeu_ps (p, x.v); }
MORVEL_AVX_INLINE float loadAt (const float* p, float) { return *p; }
MORVEL_AVX_INLINE void storeAt (float* p, float x) { *p = x; }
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
