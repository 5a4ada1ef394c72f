/*
 * Low-pass filtering and downsampling for one channel: ButterworthLowPass turns a corner frequency
 * into two cascaded biquads by the bilinear transform and filters blocks in place, keeping each
 * section's state between calls, while decimateByMean then averages each group of samples into
 * one. Until design() runs, every section has b0 = 1 and other coefficients 0, so process() passes
 * samples through unchanged.
 */
#include "plugin/DecimationFilter.h"

#include "engine/DspMath.h"

#include <cmath>
#include <complex>

void ButterworthLowPass::design (double sampleRate, double cornerHz)
{
    designRate = sampleRate;
    // Prewarped constant of the bilinear transform, so the digital corner lands exactly on
    // cornerHz; at cornerHz = sampleRate / 4, k = tan(pi/4) = 1.
    const double k = std::tan (M_PI * cornerHz / sampleRate);
    for (int i = 0; i < order / 2; ++i)
    {
        // Pole pair i of the analogue prototype: Q = 1 / (2 cos(theta)).
        const double theta = M_PI * (2.0 * i + 1.0) / (2.0 * order);
        // With order 4, theta is pi/8 and 3pi/8, giving Q of about 0.541 and 1.307; the pair
        // cascades to the Butterworth response.
        const double q = 1.0 / (2.0 * std::cos (theta));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        auto& s = sections[(size_t) i];
        s.b0 = k * k * norm;
        s.b1 = 2.0 * s.b0;
        s.b2 = s.b0;
        s.a1 = 2.0 * (k * k - 1.0) * norm;
        s.a2 = (1.0 - k / q + k * k) * norm;
    }
    reset();
}

void ButterworthLowPass::reset()
{
    for (auto& s : sections)
        s.z1 = s.z2 = 0;
}

void ButterworthLowPass::process (float* samples, int numSamples)
{
    // A non-finite sample from the voices would stay in the sections for good.
    for (const auto& s : sections)
        if (! dspmath::areFinite (s.z1, s.z2))
        {
            reset();
            break;
        }
    // Sections run in cascade, each over the whole block before the next; z1 and z2 are transposed
    // direct form II states carried across blocks.
    for (auto& s : sections)
    {
        double z1 = s.z1, z2 = s.z2;
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            const double y = s.b0 * x + z1;
            z1 = s.b1 * x - s.a1 * y + z2;
            z2 = s.b2 * x - s.a2 * y;
            samples[i] = (float) y;
        }
        s.z1 = z1;
        s.z2 = z2;
    }
}

double ButterworthLowPass::magnitudeAt (double frequencyHz) const
{
    // z here is e^{-j omega}, so both polynomials are in powers of z^-1; designRate must have been
    // set by design() first.
    const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * frequencyHz / designRate);
    std::complex<double> h = 1.0;
    for (const auto& s : sections)
        h *= (s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.a1 * z + s.a2 * z * z);
    return std::abs (h);
}

// in must hold outSamples * factor samples; with factor 4, out[j] = 0.25 * (in[4j] + in[4j+1] +
// in[4j+2] + in[4j+3]).
void decimateByMean (const float* in, float* out, int outSamples, int factor)
{
    const float scale = 1.0f / (float) factor;
    for (int j = 0; j < outSamples; ++j)
    {
        float sum = 0;
        for (int k = 0; k < factor; ++k)
            sum += in[j * factor + k];
        out[j] = scale * sum;
    }
}
