// The engine under test carries the lanes of every instruction set this processor runs: a copy
// of the engine built without its lane files' options would quietly run the fallbacks, and the
// lane tests would then compare the fallbacks with themselves. Linked into one test of each
// engine copy (MORVEL_TESTED_ENGINE names it).
#include "engine/filters/LadderLanesAvx.h"
#include "engine/modulation/LfoLanesAvx.h"
#include "engine/simd/WideLanes.h"
#include "engine/voice/FamilyMix.h"
#include "engine/wavetables/WaveTableLanesAvx.h"
#include "tests/engine/simd/Avx512Anywhere.h"

#include <gtest/gtest.h>

#define MORVEL_LANES_JOIN2(a, b) a##b
#define MORVEL_LANES_JOIN(a, b) MORVEL_LANES_JOIN2 (a, b)

TEST (LanesBuilt, MORVEL_LANES_JOIN (MORVEL_TESTED_ENGINE, EngineRunsTheLanesOfThisProcessor))
{
    if (! WideLanes::avx2())
        GTEST_SKIP() << "this processor runs no AVX2";
    EXPECT_TRUE (WaveTableLanesAvx::isAvailable()) << "the wave-table lane file was built without AVX2";
    EXPECT_TRUE (LfoLanesAvx::isAvailable()) << "the LFO lane file was built without AVX2";
    EXPECT_TRUE (FamilyMix::isAvailable()) << "the family mix lane file was built without AVX2";
    EXPECT_TRUE (LadderLanesAvx::isAvailable()) << "the ladder lane file was built without AVX";
    const Avx512Anywhere anywhere; // tested wherever AVX-512F executes, as the lane tests run it
    if (! WideLanes::avx512())
        return; // no AVX-512F: the AVX2 lanes are what runs
    EXPECT_TRUE (WaveTableLanesAvx::isWideAvailable()) << "the wave-table lane file was built without AVX-512F";
    EXPECT_TRUE (LfoLanesAvx::isWideAvailable()) << "the LFO lane file was built without AVX-512F";
    EXPECT_TRUE (LadderLanesAvx::isWideAvailable()) << "the ladder lane file was built without AVX-512F";
}
