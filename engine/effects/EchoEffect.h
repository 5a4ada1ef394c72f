// Stereo tempo-synced echo with feedback, tone colour, flutter and saturation inside the
// loop. Audio thread only. setParameters is cheap enough to run every block: it clears the
// delay lines only when the mix turns off.
#pragma once

#include "engine/oscillators/SineRotator.h"
#include "services/ZeroedArray.h"

#include <array>
#include <vector>

class EchoEffect
{
public:
    static constexpr int lineLength = 384000;

    EchoEffect();

    // Host tempo in bpm to the tempo argument of setParameters (beats per second); a tempo
    // outside 0.6..960 bpm counts as 120 bpm.
    static float beatsPerSecond (double bpm);

    // All values normalised 0..1 except the tempo (beats per second).
    void setParameters (float mix, float feedback, float time, float stereo, float colour,
                        float beatsPerSecond, float flutter, float saturation);

    // Both channels in place. More than 256 samples, or mix off: returns, buffers unchanged.
    void process (float* left, float* right, int count);

    // Delay lengths in samples after the last setParameters, and the feedback and tempo
    // (beats per second) in use.
    double getDelayLength (int channel) const { return delayLength[(size_t) (channel != 0)]; }
    float getFeedback() const { return feedback; }
    float getTempo() const { return tempo; }
    // The longest delay the lines allow, flutter included.
    static double maxDelayLength();

    // Not the audio thread: the delay lines' pages stay resident (realtime::keepResident).
    void keepResident() const
    {
        for (const auto& line : lines)
            line.keepResident();
    }

private:
    struct ColourFilter
    {
        float state = 0.0f;
    };

    void clearLines();

    float mix = 0.5f, feedback = 0.5f, colour = 0.5f;
    float tempo = 2.0f;
    float flutter = 0.0f, saturation = 0.0f;
    float colourCoefficient = 0.0f;
    float preGain = 1.0f, postGain = 1.0f;
    std::array<double, 2> delayLength { 10000.0, 10000.0 };
    std::array<ZeroedArray<float>, 2> lines;
    std::array<int, 2> writeIndex {};
    // Samples written behind each write index since the last clear (at most a line): the
    // rest of a line is zero still, so a clear leaves it alone and never faults in the pages
    // of a line the echo has not reached.
    int writtenSinceClear = 0;
    std::array<ColourFilter, 2> colourFilters {};
    std::array<SineRotator, 2> flutterRotators {};
    bool linesClear = false;
};
