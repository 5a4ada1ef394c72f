// Transistor ladders up to twenty-four at a time in AVX registers (one to three groups of eight
// whose steps alternate), for processors that have AVX, or up to forty with AVX-512 (one or two
// groups of sixteen, and a group of four or eight beside them for the lanes past them) where
// that runs at full speed; the caller asks first and otherwise runs its SSE2 lanes. Every lane
// computes exactly what the float kernel computes. Audio thread.
#pragma once

struct LadderLanesAvx
{
    static constexpr int width = 8;
    static constexpr int maxGroups = 3;
    static constexpr int wideWidth = 16;
    static constexpr int wideMaxGroups = 2;
    // Lanes past full wide groups that a narrower group beside them takes (see runWide).
    static constexpr int wideTail = 8;
    static constexpr int maxLanes = wideWidth * wideMaxGroups + wideTail;
    static_assert (maxLanes >= width * maxGroups, "the AVX groups fit");

    // Lanes in use (the others idle) and samples. Only the groups that hold a lane in use run.
    int count = 0;
    int n = 0;
    // Per lane: the input, already scaled by the input drive, turned into the kernel's output
    // in place (before the output drive).
    float* x[maxLanes] {};
    // Per lane and sample when perSample, else one value per lane: coefficient and resonance.
    bool perSample = false;
    const float* g[maxLanes] {};
    const float* r[maxLanes] {};
    // Per lane and sample when perSample: the factor the states take before the sample.
    const float* stateScale[maxLanes] {};
    float gValue[maxLanes] {};
    float rValue[maxLanes] {};
    // The ladders' states, read before and written after.
    float previousInput[maxLanes] {}, s1[maxLanes] {}, s2[maxLanes] {}, s3[maxLanes] {}, s4[maxLanes] {};

    // Whether the AVX code is there and this processor (and its operating system) runs it.
    static bool isAvailable();
    static void run (LadderLanesAvx& lanes);
    // Whether the AVX-512 code is there and runs at full speed here (WideLanes::avx512).
    static bool isWideAvailable();
    static void runWide (LadderLanesAvx& lanes);

private:
    // Whether the AVX and the AVX-512 code were compiled in (x86 with GCC or Clang).
    static const bool built;
    static const bool wideBuilt;
};
