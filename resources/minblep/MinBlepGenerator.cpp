#include "resources/minblep/MinBlepGenerator.h"

#include "engine/wavetables/BlackmanHarrisWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

namespace minblep
{
namespace
{
// Direct transform with double accumulators: out[k] = sum x[i] * e^(sign * 2 pi i k i / n),
// scaled by 1/n for the inverse. n is prime for the sizes in use, so there is no fast
// radix split; the rows are shared out between threads instead.
void transform (const std::vector<double>& inRe, const std::vector<double>& inIm,
                std::vector<double>& outRe, std::vector<double>& outIm, bool inverse, int threads)
{
    const size_t n = inRe.size();
    std::vector<double> cosTable (n), sinTable (n);
    for (size_t m = 0; m < n; ++m)
    {
        const double angle = 2.0 * M_PI * (double) m / (double) n;
        cosTable[m] = std::cos (angle);
        sinTable[m] = std::sin (angle);
    }
    const double sign = inverse ? 1.0 : -1.0;
    const double scale = inverse ? 1.0 / (double) n : 1.0;
    outRe.assign (n, 0.0);
    outIm.assign (n, 0.0);

    auto rows = [&] (size_t first, size_t step) {
        for (size_t k = first; k < n; k += step)
        {
            double re = 0.0, im = 0.0;
            size_t index = 0;
            for (size_t i = 0; i < n; ++i)
            {
                const double c = cosTable[index], s = sign * sinTable[index];
                re += inRe[i] * c - inIm[i] * s;
                im += inIm[i] * c + inRe[i] * s;
                index += k;
                if (index >= n)
                    index -= n;
            }
            outRe[k] = re * scale;
            outIm[k] = im * scale;
        }
    };

    threads = std::max (1, threads);
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back (rows, (size_t) t, (size_t) threads);
    rows (0, (size_t) threads);
    for (auto& w : workers)
        w.join();
}

void putBigEndian (std::vector<unsigned char>& bytes, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back ((unsigned char) ((v >> shift) & 0xffu));
}
} // namespace

void generateMinBlep (int zeroCrossings, int oversampling, bool minimumPhase, float* out, int threads)
{
    if (zeroCrossings <= 0 || oversampling <= 0)
        return;
    const int n = 2 * zeroCrossings * oversampling + 1;

    // Windowed sinc.
    std::vector<float> s ((size_t) n), window ((size_t) n);
    const float z = (float) zeroCrossings;
    for (int i = 0; i < n; ++i)
    {
        const float x = (float) i / (float) (n - 1) * (z - (-z)) + (-z);
        const float px = (float) (M_PI * (double) x);
        s[(size_t) i] = x == 0.0f ? 1.0f : std::sin (px) / px;
    }
    blackmanHarrisWindow (n, window.data());
    for (int i = 0; i < n; ++i)
        s[(size_t) i] *= window[(size_t) i];

    std::vector<float> m (s);
    if (minimumPhase)
    {
        const std::vector<double> zeros ((size_t) n, 0.0);
        const std::vector<double> sinc (s.begin(), s.end());
        std::vector<double> re, im, cepstrumRe, cepstrumIm;

        // Real cepstrum of the sinc. A magnitude of exactly 0 would give -inf and spoil the
        // whole table, so it is floored far below anything the window leaves.
        transform (sinc, zeros, re, im, false, threads);
        for (int k = 0; k < n; ++k)
            re[(size_t) k] = std::log (std::max (std::hypot (re[(size_t) k], im[(size_t) k]), 1.0e-300));
        transform (re, zeros, cepstrumRe, cepstrumIm, true, threads);

        // Fold the anti-causal half onto the causal half.
        std::vector<double> folded ((size_t) n, 0.0);
        folded[0] = cepstrumRe[0];
        for (int i = 1; i < n / 2; ++i)
            folded[(size_t) i] = 2.0 * cepstrumRe[(size_t) i];
        if (n % 2 == 0)
            folded[(size_t) (n / 2)] = cepstrumRe[(size_t) (n / 2)];

        // Back to a spectrum, exponentiate, back to time.
        std::vector<double> spectrumRe, spectrumIm;
        transform (folded, zeros, spectrumRe, spectrumIm, false, threads);
        for (int k = 0; k < n; ++k)
        {
            const double magnitude = std::exp (spectrumRe[(size_t) k]);
            const double angle = spectrumIm[(size_t) k];
            spectrumRe[(size_t) k] = magnitude * std::cos (angle);
            spectrumIm[(size_t) k] = magnitude * std::sin (angle);
        }
        std::vector<double> timeRe, timeIm;
        transform (spectrumRe, spectrumIm, timeRe, timeIm, true, threads);
        for (int i = 0; i < n; ++i)
            m[(size_t) i] = (float) timeRe[(size_t) i];
    }

    // Integrate the impulse into a step and normalise its end to 1. Dividing (rather than
    // multiplying by the reciprocal) makes the last value exactly 1.
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        sum += m[(size_t) i];
        out[i] = sum;
    }
    const float last = out[n - 1];
    for (int i = 0; i < n; ++i)
        out[i] /= last;
}

std::vector<unsigned char> encodeTable (const float* values, int count)
{
    std::vector<unsigned char> bytes;
    bytes.reserve (4 + 4 * (size_t) count);
    putBigEndian (bytes, (std::uint32_t) count);
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, values + i, sizeof (bits));
        putBigEndian (bytes, bits);
    }
    return bytes;
}
} // namespace minblep
