// A unison family's mix: the active slots' outputs of a master and its sub-voices summed into
// the master's sides. The voice makes the plan and mixes it in SSE2 lanes, or in AVX2 lanes
// (FamilyMixAvx.cpp, built for AVX2 alone) where the processor has them; both compute every
// sample exactly as the voice's float code does. Audio thread.
#pragma once

struct FamilyMix
{
    static constexpr int maxSources = 15; // three slots of five voices
    static constexpr int maxSubs = 4;
    // What a centred voice's slots give each side.
    static constexpr float centreGain = 0.7f;

    // Each sub-voice's sources (up to its end) go into its own sum, which goes to its side;
    // the master's follow them, into the left side or, centred, into both at 0.7.
    const float* outputs[maxSources];
    float levels[maxSources];
    int subEnds[maxSubs];
    bool subToRight[maxSubs];
    int subs = 0;
    int sources = 0;
    bool centred = false;
    // Whether the right side is written; both take the gain last.
    bool stereo = false;
    float gain = 1.0f;

    // Whether the AVX2 code is there and may run (WideLanes).
    static bool isAvailable();
    // Samples 0..n-1 of the sides in AVX2 lanes; only where isAvailable.
    static void runAvx (const FamilyMix& plan, int n, float* left, float* right);

private:
    static const bool built;
};
