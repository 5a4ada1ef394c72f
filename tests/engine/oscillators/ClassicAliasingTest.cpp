// Alias suppression measured on rendered audio: a high note (C8, 4,186 Hz, at a 48 kHz host
// rate, rendered at 4x) with its steps band-limited, against the same note left naive.
// Aliases are every spectral peak away from the note's harmonics.
#include "engine/oscillators/ClassicOscillator.h"
#include "plugin/DecimationFilter.h"
#include "services/Events.h"
#include "services/ParameterHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <iostream>
#include <memory>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double internalRate = 4.0 * hostRate;
constexpr double note = 4186.0;
constexpr int warmUp = 8192;
constexpr int analysed = 1 << 16; // internal samples

void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * M_PI / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

struct AliasFigures
{
    double fundamentalDb; // peak level of the note
    double worstAliasDb; // strongest non-harmonic peak, relative to the note
    double worstAliasHz;
};

// Spectrum under a 7-term Blackman-Harris window (side lobes near -180 dB, so leakage of the
// note stays out of the way); bins within 12 of a harmonic (or DC) count as the note.
AliasFigures measure (const std::vector<float>& x, double rate, double maxHz)
{
    const size_t n = x.size();
    std::vector<std::complex<double>> a (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = 2.0 * M_PI * (double) i / (double) (n - 1);
        const double w = 0.27105140069342 - 0.43329793923448 * std::cos (t) + 0.21812299954311 * std::cos (2 * t)
                         - 0.06592544638803 * std::cos (3 * t) + 0.01081174209837 * std::cos (4 * t)
                         - 0.00077658482522 * std::cos (5 * t) + 0.00001388721735 * std::cos (6 * t);
        a[i] = (double) x[i] * w;
    }
    fft (a);
    const double binHz = rate / (double) n;
    double fundamental = 0.0, worst = 0.0, worstHz = 0.0;
    for (size_t b = 1; b < n / 2 && (double) b * binHz <= maxHz; ++b)
    {
        const double hz = (double) b * binHz, power = std::norm (a[b]);
        const double harmonic = std::round (hz / note);
        if (harmonic == 1.0)
            fundamental = std::max (fundamental, power);
        if (std::abs (hz - harmonic * note) < 12.0 * binHz)
            continue;
        if (power > worst)
        {
            worst = power;
            worstHz = hz;
        }
    }
    return { 10.0 * std::log10 (fundamental), 10.0 * std::log10 (worst / fundamental), worstHz };
}

struct Rendered
{
    std::vector<float> internal; // 192 kHz
    std::vector<float> host; // decimated as the processor does
};

Rendered render (int shape, bool bandLimited)
{
    std::array<double, ParameterHandler::numParameters> values {};
    values[60 + ClassicOscillator::pulseWidthOffset] = 0.5;
    auto aggregator = std::make_shared<EventAggregator> ("aliasing test");
    ParameterHandler handler (values.data(), aggregator);
    MinBlepPool pool;
    ClassicOscillator osc (nullptr, nullptr, &pool, &handler, 60);
    osc.shape = shape;
    const float x = (float) (note / internalRate);
    osc.resetPhase (x, 0.0f);

    std::vector<float> all ((size_t) (warmUp + analysed));
    for (size_t at = 0; at < all.size(); at += 256)
    {
        osc.renderBlock (256, all.data() + at, x, 0, false, nullptr, nullptr, nullptr, nullptr);
        if (bandLimited)
            pool.mixInto (all.data() + at, 256);
        else
            pool.reset(); // the naive render mixes nothing
    }

    Rendered r;
    r.internal.assign (all.begin() + warmUp, all.end());
    ButterworthLowPass lowPass;
    lowPass.design (internalRate, 20000.0);
    lowPass.process (all.data(), (int) all.size());
    r.host.resize ((size_t) analysed / 4);
    decimateByMean (all.data() + warmUp, r.host.data(), analysed / 4, 4);
    return r;
}
} // namespace

TEST (ClassicAliasing, HighNotesKeepTheirAliasesFarBelowTheNote)
{
    struct Case
    {
        int shape;
        const char* name;
        double maxAudibleAliasDb; // after decimation, 0..20 kHz
        double maxInternalAliasDb; // at the internal rate, 0..96 kHz
    };
    // Measured: saw and square -103 dB after decimation (the 7th harmonic, folded to
    // 18.7 kHz) and -112 dB at the internal rate; triangle -98 dB and -92 dB. Left naive they
    // are at -33 dB and -27 dB (saw, square) and -55 dB (triangle).
    const Case cases[] = {
        { ClassicOscillator::saw, "saw", -100.0, -108.0 },
        { ClassicOscillator::square, "square", -100.0, -108.0 },
        { ClassicOscillator::triangle, "triangle", -95.0, -89.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto limited = render (c.shape, true);
        const auto naive = render (c.shape, false);
        const auto audible = measure (limited.host, hostRate, 20000.0);
        const auto internal = measure (limited.internal, internalRate, internalRate / 2.0);
        const auto naiveAudible = measure (naive.host, hostRate, 20000.0);
        const auto naiveInternal = measure (naive.internal, internalRate, internalRate / 2.0);
        std::cout << c.name << " at 4186 Hz: worst alias " << audible.worstAliasDb << " dB (" << audible.worstAliasHz
                  << " Hz) in 0-20 kHz after decimation, " << internal.worstAliasDb << " dB (" << internal.worstAliasHz
                  << " Hz) at the internal rate; naive: " << naiveAudible.worstAliasDb << " dB and "
                  << naiveInternal.worstAliasDb << " dB\n";
        EXPECT_LT (audible.worstAliasDb, c.maxAudibleAliasDb);
        EXPECT_LT (internal.worstAliasDb, c.maxInternalAliasDb);
        EXPECT_LT (audible.worstAliasDb, naiveAudible.worstAliasDb - 30.0);
    }
}
