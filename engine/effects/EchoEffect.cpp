#include "engine/effects/EchoEffect.h"

#include "engine/effects/EffectMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Flutter stretches a delay by up to 1 %, and a read takes the sample behind it too.
constexpr double flutterReach = 1.01;
constexpr double minReadDelay = 1.0;

inline int wrap (int index) { return effectmath::wrapDelayIndex<EchoEffect::lineLength> (index); }

// At full feedback without saturation a tone that fits the delay comes round 200 times
// louder (1 / (1 - 0.995)); the loop squeezes its repeats above the knee so that it never
// holds more than the ceiling. Repeats below the knee pass as they are.
constexpr float loopKnee = 2.0f;
constexpr float loopCeiling = 4.0f;

inline float limitLoop (float b)
{
    const float a = std::abs (b);
    if (! (a > loopKnee))
        return b;
    const float over = a - loopKnee;
    return std::copysign (loopKnee + over / (1.0f + over / (loopCeiling - loopKnee)), b);
}
} // namespace

EchoEffect::EchoEffect()
{
    effectmath::allocateDelayLines<lineLength> (lines);
    const double rate = effectmath::hostRate();
    for (auto& rotator : flutterRotators)
        rotator.setFrequency (1.0 / rate);
    colourCoefficient = (float) effectmath::internalRateCoefficient (1500.0 - 1000.0 * colour);
    linesClear = true;
}

double EchoEffect::maxDelayLength()
{
    return (lineLength - 2) / flutterReach;
}

float EchoEffect::beatsPerSecond (double bpm)
{
    const float bps = (float) bpm / 60.0f;
    return bps >= 0.01f && bps <= 16.0f ? bps : 2.0f;
}

void EchoEffect::clearLines()
{
    for (auto& line : lines)
        std::fill (line.begin(), line.end(), 0.0f);
    colourFilters = {};
    linesClear = true;
}

void EchoEffect::setParameters (float newMix, float newFeedback, float time, float stereo, float newColour,
                                float newTempo, float newFlutter, float newSaturation)
{
    const double rate = effectmath::hostRate();
    if (! (newTempo >= 0.01f && newTempo <= 16.0f))
        newTempo = 2.0f;
    tempo = newTempo;
    time = (float) effectmath::unit (time);
    stereo = (float) effectmath::unit (stereo);

    // time × 2 beats, spread apart by the stereo amount. At high host rates and slow tempi
    // that can exceed the line, so the length is clamped to it.
    const double length = 2.0 * time * rate / tempo;
    const double spread = 0.02 * stereo * length;
    const double minimum = std::ceil (rate / (64.0 * tempo)); // 1/64 beat
    delayLength[0] = std::min (maxDelayLength(), std::max (minimum, length - spread));
    delayLength[1] = std::min (maxDelayLength(), std::max (minimum, length + spread));

    mix = (float) effectmath::unit (newMix);
    colour = (float) effectmath::unit (newColour);
    if (newFeedback == 1.0f)
        feedback = 0.995f;
    else if (newFeedback >= 0.0f && newFeedback < 1.0f)
        feedback = newFeedback;
    else
        feedback = 0.0f;

    // Only the switch-off clears: running this every block must not cost 3 MB of writes.
    if (mix < 0.001f && ! linesClear)
        clearLines();

    flutter = (float) effectmath::unit (newFlutter);
    for (int c = 0; c < 2; ++c)
        flutterRotators[(size_t) c].setFrequency ((1.0 + 0.25 * flutter + 0.15 * c * stereo * flutter) / rate);

    colourCoefficient = (float) effectmath::internalRateCoefficient (1500.0 - 1000.0 * colour);

    saturation = (float) effectmath::unit (newSaturation);
    preGain = 5.0f * saturation + 0.1f;
    postGain = std::pow (saturation, 0.2f) * 0.04f * (1.0f - (float) effectmath::unit (newFeedback)) + 1.0f / preGain;
}

void EchoEffect::process (float* left, float* right, int count)
{
    if (count <= 0 || count > effectmath::maxChunk || mix < 0.001f)
        return;
    linesClear = false;

    const float dry = mix <= 0.5f ? 1.0f : std::sqrt (1.0f - 2.0f * (mix - 0.5f));
    const bool colourActive = colour != 0.5f;
    const bool colourLowPass = colour > 0.5f;
    const float colourWeight = colourLowPass ? -(2.0f * colour - 1.0f) : -(1.0f - 2.0f * colour);
    const float g = colourCoefficient;
    const float flutterDepth = 0.01f * flutter * flutter;

    float* channels[2] { left, right };
    bool stateFinite = true;
    for (int c = 0; c < 2; ++c)
    {
        float* io = channels[c];
        float* line = lines[(size_t) c].data();
        auto& filter = colourFilters[(size_t) c];
        const int start = writeIndex[(size_t) c];
        int w = start;
        const double length = delayLength[(size_t) c];

        float lfo[effectmath::maxChunk];
        flutterRotators[(size_t) c].fill (lfo, count);

        for (int i = 0; i < count; ++i)
        {
            const double d = std::clamp (length * (1.0 + flutterDepth * lfo[i]), minReadDelay, lineLength - 2.0);
            const int whole = (int) d;
            const float frac = (float) (d - whole);
            const int newer = wrap (w - whole);
            const int older = wrap (newer - 1);
            float b = feedback * (frac * line[older] + (1.0f - frac) * line[newer]);

            if (colourActive)
            {
                const float v = (b - filter.state) * g / (1.0f + g);
                const float lp = v + filter.state;
                filter.state = lp + v;
                b += colourWeight * (colourLowPass ? lp : b - lp);
            }

            if (saturation > 0.0f)
            {
                const float driven = preGain * b;
                b = postGain * driven / (1.0f + std::abs (driven));
            }
            b = limitLoop (b);

            const float x = io[i];
            io[i] = mix * b + dry * x;
            line[w] = x + b;
            w = wrap (w + 1);
        }
        writeIndex[(size_t) c] = w;
        stateFinite = stateFinite && std::isfinite (filter.state) && effectmath::isFiniteRingSegment (line, lineLength, start, count);
    }

    // A non-finite sample in the loop would repeat for good: start again from silence.
    if (! stateFinite)
        clearLines();
}
