// Wave-table frame reads eight samples at a time in AVX2 registers, for processors that have
// AVX2; the wave-table oscillator asks first and otherwise runs its SSE2 lanes. Every sample
// comes out exactly as the oscillator's float code computes it. Audio thread.
#pragma once

struct WaveTableLanesAvx
{
    // Whether the AVX2 code is there, this processor (and its operating system) runs it and
    // it is allowed.
    static bool isAvailable();
    // Tests render with the SSE2 lanes too: false keeps the AVX2 code unused. Any thread.
    static void setAllowed (bool shouldBeAllowed);

    // Samples from..n-1 at per-sample frame positions (clamped to 0..last), while each group
    // of eight lies in `frame`, whose samples are first and the next frame's second: each
    // sample's read (a cross-fade of the two when interpolating) is added into out. Returns
    // where it stopped: at the first group of eight that leaves the frame, or at the last
    // whole group's end.
    static int readAtPositions (bool interpolate, const float* first, const float* second, int frame, float last,
                                const float* positions, const float* phases, int from, int n, float* out);

    // Samples 0..n-1 (whole groups of eight; returns how many) of one frame pair at fixed
    // weights: out[i] + wa × first's read, then + g × second's read when second is given.
    static int readFrames (const float* first, float wa, const float* second, float g, const float* phases, int n, float* out);

private:
    // Whether the AVX2 code was compiled in (x86 with GCC or Clang).
    static const bool built;
};
