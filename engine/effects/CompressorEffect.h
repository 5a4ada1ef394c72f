// One channel of the compressor at the end of the effect chain (one unit per channel).
// setParameters and process run on the audio thread; the editor's meter reads
// getMeterValue on the message thread.
#pragma once

#include <atomic>

class CompressorEffect
{
public:
    CompressorEffect() = default;

    // All normalised 0..1.
    void setParameters (float attack, float release, float hold, float threshold, float amount);

    // In place, any count. Returns the smoothed gain after the block (1 = no reduction),
    // or 0 with nothing changed when the amount is 0.
    float process (float* samples, int count);

    // The smoothed gain of the last processed block.
    float getMeterValue() const { return meterValue.load (std::memory_order_relaxed); }

private:
    float threshold = 1.0f;
    float detectorGain = 1.0f;
    float smoothedGain = 1.0f;
    std::atomic<float> meterValue { 1.0f };
    float target = 1.0f;
    int holdLength = 0;
    int holdCounter = 0;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float smoothingCoefficient = 0.0f;
    float amount = 0.0f;
};
