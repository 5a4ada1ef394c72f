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
    // Which controls the lanes read per sample: none (gValue, rValue), the coefficient alone
    // (g, rValue) or all three (g, r, stateScale).
    enum class Controls { perLane, perSampleCutoff, perSampleAll };
    Controls controls = Controls::perLane;
    // Per lane: the input turned into the kernel's output in place. With perSampleAll it comes
    // already scaled by the input drive and leaves before the output drive; otherwise the
    // kernel applies inValue and outValue around each step.
    float* x[maxLanes] {};
    const float* g[maxLanes] {};
    const float* r[maxLanes] {};
    // The factor the states take before each sample.
    const float* stateScale[maxLanes] {};
    float gValue[maxLanes] {};
    float rValue[maxLanes] {};
    float inValue[maxLanes] {};
    float outValue[maxLanes] {};
    // The ladders' states, read before and written after.
    float previousInput[maxLanes] {}, s1[maxLanes] {}, s2[maxLanes] {}, s3[maxLanes] {}, s4[maxLanes] {};

    // Whether the AVX code is there and may run (WideLanes::avx).
    static bool isAvailable();
    static void run (LadderLanesAvx& lanes);
    // Whether the AVX-512 code is there and may run (WideLanes::avx512).
    static bool isWideAvailable();
    static void runWide (LadderLanesAvx& lanes);

private:
    // Whether the AVX and the AVX-512 code were compiled in (x86 with GCC or Clang).
    static const bool built;
    static const bool wideBuilt;
};
