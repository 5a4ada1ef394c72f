// The decimation's measured response against its design: a 4th-order Butterworth at
// 20 kHz at the internal rate, followed by the mean of four samples.
#include "BoundsTest.h"
#include "plugin/DecimationFilter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
double expectedMagnitude (double f, double internalRate)
{
    // Butterworth magnitude from its analogue prototype through the bilinear map.
    const double warped = std::tan (M_PI * f / internalRate) / std::tan (M_PI * 20000.0 / internalRate);
    const double butterworth = 1.0 / std::sqrt (1.0 + std::pow (warped, 8.0));
    std::complex<double> mean = 0.0;
    for (int k = 0; k < 4; ++k)
        mean += std::polar (0.25, -2.0 * M_PI * f * k / internalRate);
    return butterworth * std::abs (mean);
}

double measuredMagnitude (double f, double hostRate)
{
    const double internalRate = 4.0 * hostRate;
    ButterworthLowPass filter;
    filter.design (internalRate, 20000.0);
    const int hostSamples = (int) hostRate; // one second
    std::vector<float> render ((size_t) hostSamples * 4), out ((size_t) hostSamples);
    for (size_t i = 0; i < render.size(); ++i)
        render[i] = (float) std::sin (2.0 * M_PI * f * (double) i / internalRate);
    filter.process (render.data(), (int) render.size());
    decimateByMean (render.data(), out.data(), hostSamples, 4);

    // Amplitude at f by correlation over the settled second half.
    std::complex<double> acc = 0.0;
    const int start = hostSamples / 2;
    for (int j = start; j < hostSamples; ++j)
        acc += (double) out[(size_t) j] * std::polar (1.0, -2.0 * M_PI * f * j / hostRate);
    return 2.0 * std::abs (acc) / (hostSamples - start);
}
} // namespace

TEST (Decimation, MeasuredResponseMatchesTheDesign)
{
    for (const double hostRate : { 44100.0, 48000.0 })
        for (const double f : { 50.0, 440.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 20000.0 })
        {
            const double measured = measuredMagnitude (f, hostRate);
            const double expected = expectedMagnitude (f, 4.0 * hostRate);
            EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expected), 0.5) << f << " Hz at " << hostRate;
        }
}

TEST (Decimation, CornerIsMinus3dBAtTwentyKilohertz)
{
    ButterworthLowPass filter;
    filter.design (192000.0, 20000.0);
    EXPECT_NEAR (20.0 * std::log10 (filter.magnitudeAt (20000.0)), -3.0103, 0.01);
    EXPECT_NEAR (filter.magnitudeAt (10.0), 1.0, 1e-6);
}

TEST (Decimation, LowPassStaysBoundedAndForgetsNonFiniteInput)
{
    // Designed once; the controls pick the internal rate of the accepted host rates.
    ButterworthLowPass filter;
    boundstest::Options options;
    options.numChannels = 1;
    options.outputBound = 2.0; // a Butterworth low-pass overshoots by a few per cent
    EXPECT_TRUE (boundstest::run ([&] (boundstest::Controls& c) { filter.design (4.0 * (40000.0 + 728000.0 * std::clamp (c.next(), 0.0, 1.0)), 20000.0); },
                                  [&] (float* const* ch, int n) { filter.process (ch[0], n); }, options));
}
