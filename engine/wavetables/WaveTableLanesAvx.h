// Wave-table frame reads eight samples at a time in AVX2 registers, for processors that have
// AVX2, and unison families of nine to sixteen lanes in AVX-512 registers where those run at
// full speed; the wave-table oscillator asks first and otherwise runs its SSE2 lanes. Every
// sample comes out exactly as the oscillator's float code computes it. Audio thread.
#pragma once

struct WaveTableLanesAvx
{
    // Whether the AVX2 code is there and may run (WideLanes).
    static bool isAvailable();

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

    // A unison family's oscillators with per-sample frame positions and no warp, up to 16
    // side by side (two registers of eight): each lane's phase steps and position smoothing,
    // then its frame read at that position, one sample of every lane at a time. Each lane
    // comes out exactly as the oscillator's own render computes it.
    struct Family
    {
        static constexpr int maxLanes = 16;

        int count = 0; // lanes in use
        int n = 0;     // samples, at most 256
        // Phase steps: stepsOf[l] (n values) when stepsOf[0] is given; else increment[l] ×
        // powers[i] when powers is given; else increment[l].
        const float* stepsOf[maxLanes] {};
        const float* powers = nullptr;
        float increment[maxLanes] {};
        // Frame positions before smoothing (n values per lane), and the smoothers.
        const float* positionsOf[maxLanes] {};
        bool smooth = false;
        // Read before and written after: the phases and the smoothers' stages.
        float phase[maxLanes] {}, stage1[maxLanes] {}, stage2[maxLanes] {}, coefficient[maxLanes] {};
        // The last frame (frames - 1) of each lane's table, and whether it cross-fades frames.
        float last[maxLanes] {};
        bool interpolate[maxLanes] {};
        // The frame each lane reads (-1: none yet), its samples and the next frame's. When a
        // lane's position enters another frame, moveLane sets the three for it.
        int frame[maxLanes] {};
        const float* first[maxLanes] {};
        const float* second[maxLanes] {};
        void (*moveLane) (Family& family, int lane, int frame) = nullptr;
        void* context = nullptr;
        // Written: n samples per lane (not added), and the clamped position of the last one.
        float* out[maxLanes] {};
        float lastPosition[maxLanes] {};
    };
    static void renderFamily (Family& family);

    // Whether the AVX-512 family code is there and may run (WideLanes::avx512).
    static bool isWideAvailable();
    // renderFamily with all sixteen lanes in one AVX-512 register (WaveTableLanesAvx512.cpp),
    // for families of more than eight: the same results, in fewer instructions.
    static void renderFamilyWide (Family& family);

    // The oscillator's pitch powers 8^pitch[i] (its exp2Near in double, rounded to float) for
    // whole groups of four of the n samples; returns how many. What lies beyond ±40 the
    // oscillator does again with powf.
    static int pitchPowers (const float* pitch, float* powers, int n);

private:
    // Whether the AVX2 and the AVX-512 code were compiled in (x86 with GCC or Clang).
    static const bool built;
    static const bool wideBuilt;
};
