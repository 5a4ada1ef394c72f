// One channel of a voice's filter: seven zero-delay-feedback kernels (ladders, 2-poles,
// state-variable) chosen by a type that the processor sets from any thread. Only the audio
// thread processes; it reads the type once per call and every kernel's state is always
// there, so a type change between or during calls never meets a missing state.
#pragma once

#include <atomic>
#include <string>
#include <vector>

class VoiceFilter
{
public:
    enum Type : int
    {
        off = 0,
        transistorLadder,
        kTwoPole,
        diodeLadder,
        svfLowPass,
        svfHighPass,
        svfBandPass,
        basicTwoPole
    };

    // The choice list shared by engine, state and editor, in type order.
    static const std::vector<std::string>& getTypeNames();

    VoiceFilter();

    // Any thread: takes effect at the next call, which starts the kernel from zero state.
    void setType (int newType);
    int getType() const { return type.load (std::memory_order_acquire); }
    // Audio thread: clears the states.
    void reset();

    // f: normalised frequency (1 = half the internal rate), resonance 0..1, drive 0..2.
    // In place over n samples; one value for the chunk or one per sample.
    void process (float* buffer, int n, float f, float resonance, float drive);
    void processCutoffBlock (float* buffer, int n, const float* f, float resonance, float drive);
    void processCutoffResonanceBlocks (float* buffer, int n, const float* f, const float* resonance, float drive);
    void processAllBlocks (float* buffer, int n, const float* f, const float* resonance, const float* drive);
    // The same for two channels with the same controls (a unison voice's left and right):
    // this filter takes buffer, other takes otherBuffer, and every sample comes out as from
    // the single calls on each (through processJobs).
    void processPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, float f, float resonance, float drive);
    void processCutoffBlockPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f, float resonance,
                                 float drive);
    void processCutoffResonanceBlocksPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f,
                                           const float* resonance, float drive);
    void processAllBlocksPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f, const float* resonance,
                               const float* drive);

    // One channel's chunk for processJobs: the filter, its n samples in place and its
    // controls, each a block of n values or, where the pointer is null, the value beside it.
    // A resonance block makes it a per-sample-resonance call (the diode ladder drives less);
    // a drive block comes only with one.
    struct Job
    {
        VoiceFilter* filter = nullptr;
        float* buffer = nullptr;
        int n = 0;
        const float* f = nullptr;
        float fValue = 0.0f;
        const float* resonance = nullptr;
        float resonanceValue = 0.0f;
        const float* drive = nullptr;
        float driveValue = 0.0f;
    };
    // Runs every job, each filter at most once, and every sample comes out as from the job's
    // own call: the ladders of equal length run side by side in vector lanes (their
    // recursions hide each other's latency), up to forty at a time in AVX-512 lanes or
    // twenty-four in AVX lanes where the processor has them and widest allows, else eight in
    // SSE2 lanes; the other kernels one after another.
    enum class LaneWidth { widest, avx, sse2 };
    static void processJobs (Job* jobs, int count, LaneWidth widest = LaneWidth::widest);

    struct DriveGains
    {
        float input = 1.0f;
        float output = 1.0f;
    };
    // The gains around the kernel for a drive value; the diode ladder drives less when its
    // resonance changes per sample.
    static DriveGains getDriveGains (int type, float drive, bool perSampleResonance);

    // Least damping the state-variable kernels keep at full resonance, so their state
    // stays bounded (Q at most 100).
    static constexpr float svfMinimumDamping = 0.005f;

    struct LadderState { float previousInput = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0; };
    struct KTwoPoleState { float s0 = 0, s1 = 0; };
    struct DiodeState { float s0 = 0, s1 = 0, s2 = 0, s3 = 0; };
    struct SvfState { float cutoff = 1000.0f, q = 1.0f, sampleRate = 44100.0f, g = 1.0f, r = 1.0f, s1 = 0, s2 = 0; };
    struct BasicTwoPoleState { float s0 = 0, s1 = 0; };

private:
    // Zeroes the states when the type changed since the last call or a state is not finite;
    // the type of this call.
    int beginCall();

    template <typename FreqSource, typename ResonanceSource, typename DriveSource>
    void run (int kernelType, float* buffer, int n, FreqSource f, ResonanceSource r, DriveSource d, bool perSampleResonance);
    // One job through run, after beginCall gave its type.
    void runJob (int kernelType, const Job& job);
    // A ladder job's tangent coefficients for samples start..start+m-1, and with them its
    // resonances.
    static void fillCoefficientSlice (const Job& job, int start, int m, float* g);
    static void fillLadderSlice (const Job& job, int start, int m, float* g, float* r);
    // A ladder job's drive gains (into and out of the ladder) for samples start..start+m-1,
    // and the factor its states take before each sample (see followDrive).
    static void fillDriveSlice (const Job& job, int start, int m, float* in, float* out, float* stateScale);
    // The states hold the signal at the input gain they were charged with: when the drive's
    // input gain changes they are rescaled to it, so that the output gain, which undoes the
    // input gain of the moment, never meets states charged many times louder.
    void followDrive (float inputGain);
    void scaleStates (float factor);
    // Ladder jobs of one length side by side, in as few calls of the two below as hold them.
    static void runLadderJobs (const Job* const* ladders, int count, LaneWidth width);
    // Up to eight ladder jobs of one length side by side in SSE2 lanes, or up to twenty-four
    // in AVX lanes (forty in AVX-512 lanes where wide).
    static void runLadders (const Job* const* jobs, int count);
    static void runLaddersAvx (const Job* const* jobs, int count, bool wide);

    std::atomic<int> type { transistorLadder };
    std::atomic<bool> changed { true };
    int lastType = -1; // audio thread only
    float stateDriveGain = 1.0f; // the input gain the states were charged with; audio thread

    LadderState ladder;
    KTwoPoleState kTwoPoleState;
    DiodeState diode;
    SvfState svf;
    BasicTwoPoleState basic;
};
