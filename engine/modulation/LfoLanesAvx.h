// A voice's looping LFOs in AVX2 registers, for processors that have AVX2, or with AVX-512
// where that runs at full speed; the LFO wrapper asks first and otherwise runs its own loop.
// Every LFO's block comes out exactly as the wrapper's float code computes it. Audio thread.
#pragma once

struct LfoLanesAvx
{
    static constexpr int maxLanes = 8;

    int count = 0; // LFOs in use
    int n = 0;     // samples, at most 256
    // Read and written: each LFO's phase, wrapped into 0..1 before each sample's read and
    // stepped after it (in double, rounded to float), left after the last step.
    float phase[maxLanes] {};
    // The step per sample: increment, or increment × (1 + 2 × rate[i]) where a rate block is given.
    double increment[maxLanes] {};
    const float* rate[maxLanes] {};
    // The LFO's table (length samples, at least 1) and the block its reads go to.
    const float* table[maxLanes] {};
    int length[maxLanes] {};
    float* out[maxLanes] {};

    // Whether the AVX2 code is there and may run (WideLanes).
    static bool isAvailable();
    // The LFOs side by side, one sample at a time.
    static void run (LfoLanesAvx& lanes);
    // For LFOs without rate modulation (every rate nullptr): each LFO on its own, eight
    // samples at a time. At a constant step the phase's float step is constant wherever the
    // phase stays within one power of two, so its samples need not wait on each other.
    static void runSteady (LfoLanesAvx& lanes);
    // Whether the AVX-512 code is there and may run (WideLanes::avx512).
    static bool isWideAvailable();
    // run with the phases' double arithmetic in one AVX-512 register (LfoLanesAvx512.cpp):
    // the same results, in fewer instructions.
    static void runWide (LfoLanesAvx& lanes);

private:
    // Whether the AVX2 and the AVX-512 code were compiled in (x86 with GCC or Clang).
    static const bool built;
    static const bool wideBuilt;
};
