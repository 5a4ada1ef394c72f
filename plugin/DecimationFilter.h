// The low-pass in front of the 4:1 decimation: a 4th-order Butterworth, as two biquad
// sections, one state per channel, run in place. Audio thread only (designed there too).
#pragma once

#include <array>

class ButterworthLowPass
{
public:
    static constexpr int order = 4;

    // Designs the sections for the corner at the given rate and clears the state.
    void design (double sampleRate, double cornerHz);
    void reset();
    void process (float* samples, int numSamples);

    // Magnitude of the designed response at a frequency (for checks and tests).
    double magnitudeAt (double frequencyHz) const;

private:
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        double z1 = 0, z2 = 0;
    };
    std::array<Section, order / 2> sections {};
    double designRate = 0;
};

// Brings one channel from the internal rate to the host rate: the mean of each group of
// `factor` samples.
void decimateByMean (const float* in, float* out, int outSamples, int factor);
