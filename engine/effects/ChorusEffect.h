// Stereo chorus: three modulated taps per channel into its own delay line, mixed with the
// dry signal. process, setMix and setDepth run on the audio thread; prepare must not run
// while process does (the processor calls it before playback or from the audio thread).
#pragma once

#include "engine/oscillators/SineRotator.h"
#include "services/ZeroedArray.h"

#include <array>
#include <vector>

class ChorusEffect
{
public:
    static constexpr int lineLength = 76800;
    static constexpr int tapsPerChannel = 3;

    ChorusEffect();

    // Clears the lines and sets the tap delays and rotators for the current host rate.
    void prepare();

    void setMix (float mix);
    void setDepth (float depth);
    float getMix() const { return mix; }
    float getDepth() const { return depth; }

    static float dryGain (float mix);
    static float wetGain (float mix);

    // Both channels in place. More than 256 samples: returns at once, buffers unchanged.
    void process (float* left, float* right, int count);

    // Not the audio thread: the delay lines' pages stay resident (realtime::keepResident).
    void keepResident() const
    {
        for (const auto& line : lines)
            line.keepResident();
    }

private:
    struct Tap
    {
        double delaySamples = 0.0;
        SineRotator slow, fast;
    };

    float mix = 0.5f;
    float depth = 0.0f;
    std::array<std::array<Tap, tapsPerChannel>, 2> taps {};
    std::array<int, 2> writeIndex {};
    std::array<ZeroedArray<float>, 2> lines;
    // No sample written since the lines were last cleared (they start as zeros).
    bool linesClear = true;
};
