/*
 * Runs a stereo chorus. Each channel's chunk is first written into that channel's ring delay line,
 * then three taps read back from it. Each tap's delay swings with the sum of a slow rotator
 * weighted four times and a fast rotator, and is read with linear interpolation. The taps are
 * summed and mixed with the dry input. prepare resets the lines, delays and rotators for the host
 * rate, and linesClear lets it skip refilling lines that still hold only zeros.
 */
#include "engine/effects/ChorusEffect.h"

#include "engine/effects/EffectMath.h"

#include <algorithm>
#include <cmath>

namespace
{
struct TapSetting
{
    double delayMs, slowHz, fastHz;
};

// Indexed [channel][tap]: base delay in ms, then slow and fast modulation rates in Hz; the right
// channel's values differ slightly so the two sides do not move together.
constexpr TapSetting tapSettings[2][ChorusEffect::tapsPerChannel] {
    { { 11.1, 0.5, 6.89 }, { 25.1, 0.61, 5.61 }, { 47.2, 0.69, 7.11 } },
    { { 10.9, 0.52, 6.97 }, { 25.3, 0.59, 5.59 }, { 47.1, 0.68, 7.23 } },
};

// A read may reach one sample behind its whole delay, and the chunk's own samples are
// written before the taps read: longer delays would read what was just written.
constexpr double maxDelay = ChorusEffect::lineLength - effectmath::maxChunk - 2;

inline int wrap (int index) { return effectmath::wrapDelayIndex<ChorusEffect::lineLength> (index); }
} // namespace

ChorusEffect::ChorusEffect()
{
    effectmath::allocateDelayLines<lineLength> (lines);
    prepare();
}

void ChorusEffect::prepare()
{
    const double rate = effectmath::hostRate();
    for (int c = 0; c < 2; ++c)
    {
        if (! linesClear)
            std::fill (lines[(size_t) c].begin(), lines[(size_t) c].end(), 0.0f);
        writeIndex[(size_t) c] = 0;
        for (int t = 0; t < tapsPerChannel; ++t)
        {
            const auto& setting = tapSettings[c][t];
            auto& tap = taps[(size_t) c][(size_t) t];
            // At 48 kHz the longest tap is 47.2 ms × 48 = 2265.6 samples, far below maxDelay.
            tap.delaySamples = std::min (maxDelay, rate * setting.delayMs * 0.001);
            tap.slow.setFrequency (setting.slowHz / rate);
            tap.slow.setState (1.0, 0.0);
            tap.fast.setFrequency (setting.fastHz / rate);
            tap.fast.setState (1.0, 0.0);
        }
    }
    linesClear = true;
}

void ChorusEffect::setMix (float newMix) { mix = (float) effectmath::unit (newMix); }
void ChorusEffect::setDepth (float newDepth) { depth = (float) effectmath::unit (newDepth); }

// At mix 0 dry is 1 and wet 0; at 0.5 dry ≈ 0.741, wet ≈ 0.229; at 1 both ≈ 0.457.
float ChorusEffect::dryGain (float m) { return std::sqrt (1.0f - 0.5f * m) - 0.25f * m; }
float ChorusEffect::wetGain (float m) { return m / std::sqrt (2.0f) - 0.25f * m; }

void ChorusEffect::process (float* left, float* right, int count)
{
    if (count <= 0 || count > effectmath::maxChunk)
        return;

    float* channels[2] { left, right };
    bool linesFinite = true;
    // Cleared before any write, so prepare after this call fills the lines again.
    linesClear = false;
    const double amount = 0.02 * (double) depth * (double) depth;
    const float dry = dryGain (mix);
    const float wetG = wetGain (mix);

    for (int c = 0; c < 2; ++c)
    {
        float* line = lines[(size_t) c].data();
        float* io = channels[c];
        const int w = writeIndex[(size_t) c];
        for (int i = 0; i < count; ++i)
            line[wrap (w + i)] = io[i];
        // Only the segment just written is checked; older samples were checked when they were
        // written.
        linesFinite = linesFinite && effectmath::isFiniteRingSegment (line, lineLength, w, count);

        float wet[effectmath::maxChunk] {};
        float modulation[effectmath::maxChunk];
        for (auto& tap : taps[(size_t) c])
        {
            for (int i = 0; i < count; ++i)
                modulation[i] = (float) (4.0 * tap.slow.next() + tap.fast.next());

            for (int i = 0; i < count; ++i)
            {
                // For d = 530.4: whole 530, frac 0.4, so 0.6 of the sample 530 back plus 0.4 of
                // the one 531 back.
                const double d = std::clamp (tap.delaySamples * (1.0 + amount * modulation[i]), 0.0, maxDelay);
                const int whole = (int) d;
                const float frac = (float) (d - whole);
                const int newer = wrap (w + i - whole);
                const int older = wrap (newer - 1);
                wet[i] += frac * line[older] + (1.0f - frac) * line[newer];
            }
        }

        for (int i = 0; i < count; ++i)
            io[i] = dry * io[i] + wetG * wet[i];
        writeIndex[(size_t) c] = wrap (w + count);
    }

    // A non-finite input sample would sound from every tap for as long as it is in a line.
    if (! linesFinite)
        for (auto& line : lines)
            std::fill (line.begin(), line.end(), 0.0f);
}
