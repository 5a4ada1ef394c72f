#include "engine/filters/VoiceFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float halfPi = 1.5707963267948966f;
constexpr float pi = 3.14159265358979323846f;

// A rational approximation of tan (t) on 0..π/2: the one-pole coefficient of the engine.
inline float rationalTan (float t)
{
    return t * (15.0f - t * t) / (15.0f - 6.0f * t * t);
}

// A rational approximation of tanh (v) / v.
inline float tanhOverV (float v)
{
    const float v2 = v * v;
    const float v4 = v2 * v2;
    return (v4 + 105.0f * v2 + 945.0f) / (15.0f * v4 + 420.0f * v2 + 945.0f);
}

// The diode ladder's stage gain at a state value.
inline float diodeGain (float s)
{
    const float a = (s + 2.0f) * (s + 2.0f);
    return 1.0f - 0.2f * a / (a + 1.0f);
}

inline float softClip (float y)
{
    return y / (1.0f + std::abs (0.075f * y));
}

// Controls outside these ranges (a caller's mistake, a corrupt state) would make the kernels'
// coefficients negative or unbounded; NaN reads as 0.
inline float sanitiseFrequency (float f) { return f > 0.0f ? (f < 0.999f ? f : 0.999f) : 0.0f; }
inline float sanitiseResonance (float r) { return r > 0.0f ? (r < 1.0f ? r : 1.0f) : 0.0f; }
inline float sanitiseDrive (float d) { return d > 0.0f ? (d < 2.0f ? d : 2.0f) : 0.0f; }

struct Constant
{
    float value;
    float operator[] (int) const { return value; }
};

struct PerSample
{
    const float* values;
    float operator[] (int i) const { return values[i]; }
};

// Recomputes a coefficient only when its input changed: once per chunk for a constant.
struct Cached
{
    float input = std::numeric_limits<float>::quiet_NaN();
    float value = 0.0f;

    template <typename Compute>
    float get (float x, Compute&& compute)
    {
        if (x != input)
        {
            input = x;
            value = compute (x);
        }
        return value;
    }
};
} // namespace

const std::vector<std::string>& VoiceFilter::getTypeNames()
{
    static const std::vector<std::string> names { "off", "Transistor ladder", "K 2pole", "Diode ladder",
                                                  "SVF 2p low pass", "SVF 2p high pass", "SVF 2p band pass",
                                                  "Basic 2p low pass" };
    return names;
}

VoiceFilter::VoiceFilter() = default;

void VoiceFilter::setType (int newType)
{
    type.store (newType, std::memory_order_release);
    changed.store (true, std::memory_order_release);
}

void VoiceFilter::reset()
{
    ladder = {};
    kTwoPoleState = {};
    diode = {};
    svf = {};
    basic = {};
}

int VoiceFilter::beginCall()
{
    const int t = type.load (std::memory_order_acquire);
    if (changed.exchange (false, std::memory_order_acq_rel) || t != lastType)
    {
        reset();
        lastType = t;
    }
    return t;
}

VoiceFilter::DriveGains VoiceFilter::getDriveGains (int kernelType, float drive, bool perSampleResonance)
{
    drive = sanitiseDrive (drive);
    if (drive <= 0.0f)
        return {};
    const float m = kernelType == diodeLadder ? (perSampleResonance ? 2.5f : 3.0f) : 6.0f;
    const float d = drive * drive * m + 1.0f;
    if (kernelType == diodeLadder)
        return { d, 1.0f / d };
    return { d, 1.0f / ((std::sqrt (d) + d) * 0.5f) };
}

void VoiceFilter::process (float* buffer, int n, float f, float resonance, float drive)
{
    const int t = beginCall();
    run (t, buffer, n, Constant { f }, Constant { resonance }, Constant { drive }, false);
}

void VoiceFilter::processCutoffBlock (float* buffer, int n, const float* f, float resonance, float drive)
{
    const int t = beginCall();
    run (t, buffer, n, PerSample { f }, Constant { resonance }, Constant { drive }, false);
}

void VoiceFilter::processCutoffResonanceBlocks (float* buffer, int n, const float* f, const float* resonance, float drive)
{
    const int t = beginCall();
    run (t, buffer, n, PerSample { f }, PerSample { resonance }, Constant { drive }, true);
}

void VoiceFilter::processAllBlocks (float* buffer, int n, const float* f, const float* resonance, const float* drive)
{
    const int t = beginCall();
    run (t, buffer, n, PerSample { f }, PerSample { resonance }, PerSample { drive }, true);
}

template <typename FreqSource, typename ResonanceSource, typename DriveSource>
void VoiceFilter::run (int kernelType, float* buffer, int n, FreqSource f, ResonanceSource r, DriveSource drive, bool perSampleResonance)
{
    if (kernelType < transistorLadder || kernelType > basicTwoPole || buffer == nullptr || n <= 0)
        return;

    Cached gains;
    DriveGains driveGains;
    // Every kernel reads its input through the drive and writes its output back through it.
    auto loop = [&] (auto&& kernel)
    {
        for (int i = 0; i < n; ++i)
        {
            const float di = drive[i];
            if (di != gains.input)
            {
                gains.input = di;
                driveGains = getDriveGains (kernelType, di, perSampleResonance);
            }
            buffer[i] = kernel (buffer[i] * driveGains.input, sanitiseFrequency (f[i]), sanitiseResonance (r[i])) * driveGains.output;
        }
    };

    Cached g;
    switch (kernelType)
    {
        case transistorLadder:
        {
            auto& s = ladder;
            loop ([&] (float x, float fi, float ri)
            {
                const float gi = g.get (fi, [] (float v) { return rationalTan (v * halfPi); });
                const float k = 3.6f * ri;
                const float u = (x + s.previousInput) * 0.5f - k * s.s4;
                s.previousInput = x;
                const float t0 = tanhOverV (u), t1 = tanhOverV (s.s1), t2 = tanhOverV (s.s2), t3 = tanhOverV (s.s3), t4 = tanhOverV (s.s4);
                const float d1 = 1.0f / (1.0f + gi * t1), d2 = 1.0f / (1.0f + gi * t2);
                const float d3 = 1.0f / (1.0f + gi * t3), d4 = 1.0f / (1.0f + gi * t4);
                const float a3 = gi * t3 * d3 * d4;
                const float a2 = gi * t2 * d2 * a3;
                const float a1 = gi * t1 * d1 * a2;
                const float bigG = (gi * t0 * d1) * (gi * t1 * d2) * (gi * t2 * d3) * (gi * t3 * d4);
                const float y = (d4 * s.s4 + a3 * s.s3 + a2 * s.s2 + a1 * s.s1 + bigG * x) / (1.0f + bigG * k);
                const float w0 = t0 * (x - k * y);
                const float w1 = t1 * d1 * (s.s1 + gi * w0);
                const float w2 = t2 * d2 * (s.s2 + gi * w1);
                const float w3 = t3 * d3 * (s.s3 + gi * w2);
                const float w4 = t4 * y;
                s.s1 += 2.0f * gi * (w0 - w1);
                s.s2 += 2.0f * gi * (w1 - w2);
                s.s3 += 2.0f * gi * (w2 - w3);
                s.s4 += 2.0f * gi * (w3 - w4);
                return y * (k + 1.0f);
            });
            break;
        }

        case kTwoPole:
        {
            auto& s = kTwoPoleState;
            loop ([&] (float x, float fi, float ri)
            {
                const float gi = g.get (fi, [] (float v) { return rationalTan (v * halfPi); });
                const float k = 2.2f * ri;
                const float t = tanhOverV (k * s.s0);
                const float den = (1.0f + gi) * (1.0f + gi) + gi * gi * k * t;
                const float y0 = (s.s0 * (1.0f + gi) + gi * s.s1 + gi * gi * x) / den;
                const float y1 = (s.s1 * (1.0f + gi) - gi * k * t * s.s0 + gi * (1.0f + gi) * x) / den;
                s.s1 += 2.0f * gi * (x - y1 - k * t * y0);
                s.s0 += 2.0f * gi * (y1 - y0 + k * t * y0);
                return y0;
            });
            break;
        }

        case diodeLadder:
        {
            auto& s = diode;
            loop ([&] (float x, float fi, float ri)
            {
                const float gi = g.get (fi, [] (float v) { return rationalTan (std::min (0.99f, v) * halfPi); });
                const float k = 3.356f * ri;
                const float dg0 = diodeGain (s.s0), dg1 = diodeGain (s.s1), dg2 = diodeGain (s.s2), dg3 = diodeGain (s.s3);
                const float e0 = 1.0f / (dg0 * gi + 1.0f), e1 = 1.0f / (dg1 * gi + 1.0f);
                const float e2 = 1.0f / (dg2 * gi + 1.0f), e3 = 1.0f / (dg3 * gi + 1.0f);
                // The last stage's output without feedback.
                const float u = e3 * (s.s3 + gi * dg2 * e2 * (s.s2 + gi * dg1 * e1 * (s.s1 + gi * dg0 * e0 * (s.s0 + gi * x))));
                const float h = 1.0f / (1.0f + k * (dg0 * gi * e0) * (dg1 * gi * e1) * (dg2 * gi * e2) * (dg3 * gi * e3));
                const float feedback = std::clamp (k * (u - 0.4f * u * u * u), -1.0f, 1.0f) * (h - 0.14f * h * h * h);
                const float v = x - feedback;
                const float w0 = dg0 * e0 * (s.s0 + gi * v);
                const float w1 = dg1 * e1 * (s.s1 + gi * w0);
                const float w2 = dg2 * e2 * (s.s2 + gi * w1);
                const float w3 = dg3 * e3 * (s.s3 + gi * w2);
                s.s0 += 2.0f * gi * (v - w0);
                s.s1 += 2.0f * gi * (w0 - w1);
                s.s2 += 2.0f * gi * (w1 - w2);
                s.s3 += 2.0f * gi * (w2 - w3);
                return w3 * (1.0f + std::clamp (k, 0.0f, 4.0f));
            });
            break;
        }

        case svfLowPass:
        case svfHighPass:
        case svfBandPass:
        {
            auto& s = svf;
            Cached damping;
            loop ([&] (float x, float fi, float ri)
            {
                // The state's fixed 44.1 kHz against a cutoff of f × 20 kHz: the corner lands
                // at c² × 20 kHz at any internal rate.
                s.g = g.get (fi, [&s] (float v)
                {
                    s.cutoff = v * 20000.0f;
                    return std::tan (pi * s.cutoff / s.sampleRate);
                });
                // Without damping a resonance of 1 lets the state grow without end.
                s.r = damping.get (ri, [&s] (float v)
                {
                    const float damp = std::max (1.0f - v, svfMinimumDamping);
                    s.q = 1.0f / (2.0f * damp);
                    return damp;
                });
                const float hp = (x - (2.0f * s.r + s.g) * s.s1 - s.s2) / (1.0f + 2.0f * s.r * s.g + s.g * s.g);
                const float bp = s.g * hp + s.s1;
                s.s1 = s.g * hp + bp;
                const float lp = s.g * bp + s.s2;
                s.s2 = s.g * bp + lp;
                const float y = kernelType == svfLowPass ? lp : (kernelType == svfHighPass ? hp : bp);
                return softClip (y);
            });
            break;
        }

        case basicTwoPole:
        {
            auto& s = basic;
            loop ([&] (float x, float fi, float ri)
            {
                // Above 1 these explicit one-poles would overshoot and diverge; the stage's
                // frequencies never get there.
                const float gi = g.get (fi, [] (float v) { return std::min (1.0f, rationalTan (v * halfPi)); });
                s.s0 += (x - s.s0) * gi;
                s.s1 += (s.s0 - s.s1) * gi;
                return (s.s0 - s.s1) * 10.0f * ri + s.s1 * (1.0f - 0.4f * ri);
            });
            break;
        }

        default:
            break;
    }
}
