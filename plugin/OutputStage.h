// The way out of the render: the low-pass and 4:1 decimation from the internal rate to the
// host rate, the output gain, and the peak meters of what the host receives.
// Threads: decimate and updatePeakLevels run on the audio thread only (the filters are
// designed there too). The gain and the peaks are atomics: the editor's volume knob writes
// the gain and its meter reads the peaks on the message thread.
#pragma once

#include "plugin/DecimationFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>

class OutputStage
{
public:
    // Audio thread: the two render rows (n host samples at the internal rate, filtered in place)
    // decimated into the two outputs and scaled by the output gain.
    void decimate (float* const* renderRows, float* const* outputs, int numHostSamples);

    // Applied after decimation. Any thread.
    float getOutputGain() const { return outputGain.load(); }
    void setOutputGain (float gain) { outputGain = gain; }

    // Audio thread: the block's peaks, held until they are read.
    void updatePeakLevels (const juce::AudioBuffer<float>& buffer);
    // The peaks since the last read; true once a block has replaced the previous read's.
    bool getPeakLevels (float& left, float& right);

private:
    // Designed again when the host rate changes, not only for a new rate factor.
    void updateDecimationFilters();

    std::atomic<float> outputGain { 0.5f };
    int decimationDesignFactor = -1;
    float decimationDesignRate = 0.0f;
    std::array<ButterworthLowPass, 2> decimationFilters;
    std::array<std::atomic<float>, 2> peakLevels { 0.0f, 0.0f };
    std::atomic<bool> peakReset { false };
};
