/*
 * Turns the two internal-rate render rows into host-rate output and tracks output peaks for a
 * meter. decimate low-pass filters each row in place, averages each group of factor samples into
 * one output sample, then applies the output gain. updatePeakLevels keeps the highest magnitude
 * per channel until getPeakLevels reads it and arms a reset, so the next block replaces the
 * levels.
 */
#include "plugin/OutputStage.h"

#include "services/HostTiming.h"

#include <algorithm>

void OutputStage::decimate (float* const* renderRows, float* const* outputs, int n)
{
    constexpr int factor = HostTiming::internalRateFactor;
    updateDecimationFilters();
    const float gain = outputGain.load();
    for (size_t c = 0; c < 2; ++c)
    {
        // The filter runs over the whole internal-rate row: with a factor of 4 and n of 512, 2048
        // samples become 512.
        decimationFilters[c].process (renderRows[c], factor * n);
        decimateByMean (renderRows[c], outputs[c], n, factor);
        juce::FloatVectorOperations::multiply (outputs[c], gain, n);
    }
}

void OutputStage::updateDecimationFilters()
{
    const float rate = HostTiming::hostSampleRate.load();
    // Redesigning is skipped unless the host rate or the factor changed since the last design.
    if (decimationDesignFactor == HostTiming::internalRateFactor && decimationDesignRate == rate)
        return;
    const float internalRate = (float) HostTiming::internalRateFactor * rate;
    for (auto& filter : decimationFilters)
        filter.design (internalRate, 20000.0);
    decimationDesignFactor = HostTiming::internalRateFactor;
    decimationDesignRate = rate;
}

void OutputStage::updatePeakLevels (const juce::AudioBuffer<float>& buffer)
{
    // Taken before the levels are written: a read that comes in meanwhile asks for the
    // next block to replace them, and that request must not be cleared unseen.
    const bool reset = peakReset.exchange (false);
    for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
    {
        // A cleared buffer counts as silence without scanning its samples.
        const float peak = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (c, 0, buffer.getNumSamples());
        if (reset || peak > peakLevels[(size_t) c].load())
            peakLevels[(size_t) c].exchange (peak);
    }
}

bool OutputStage::getPeakLevels (float& left, float& right)
{
    left = peakLevels[0].load();
    right = peakLevels[1].load();
    // True when a reset was already pending, that is, no block has replaced the levels since the
    // previous read.
    return peakReset.exchange (true);
}
