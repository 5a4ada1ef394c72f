#include "engine/filters/VoiceFilter.h"

#include "engine/DspMath.h"
#include "services/ParameterLayout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
constexpr float halfPi = 1.5707963267948966f;
constexpr float pi = 3.14159265358979323846f;
// Per-sample frequency coefficients are computed this many at a time, on the stack.
constexpr int coefficientChunk = params::chunkSize;

// A rational approximation of tanh (v) / v. V is float or Lanes.
template <typename V>
inline V tanhOverV (V v)
{
    const V v2 = v * v;
    const V v4 = v2 * v2;
    return (v4 + 105.0f * v2 + 945.0f) / (15.0f * v4 + 420.0f * v2 + 945.0f);
}

// The one-pole coefficients of an array of sanitised frequencies, in place. A loop of its own:
// a clamp and this division in one loop keep the compiler from vectorising it.
inline void tanCoefficients (float* v, int m)
{
    for (int i = 0; i < m; ++i)
        v[i] = dspmath::rationalTan (v[i] * halfPi);
}

// Two channels side by side in one vector register (lanes 0 and 1; the others idle): each
// operation rounds per lane exactly as the float operation does, so a kernel written for
// both computes the same samples either way.
#if defined(__SSE2__)
struct Lanes
{
    Lanes (float x) : v (_mm_set1_ps (x)) {} // implicit: constants read as in the float code
    explicit Lanes (__m128 x) : v (x) {}
    static Lanes of (float a, float b) { return Lanes (_mm_setr_ps (a, b, 0.0f, 0.0f)); }
    float lane0() const { return _mm_cvtss_f32 (v); }
    float lane1() const { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

    friend Lanes operator+ (Lanes a, Lanes b) { return Lanes (_mm_add_ps (a.v, b.v)); }
    friend Lanes operator- (Lanes a, Lanes b) { return Lanes (_mm_sub_ps (a.v, b.v)); }
    friend Lanes operator* (Lanes a, Lanes b) { return Lanes (_mm_mul_ps (a.v, b.v)); }
    friend Lanes operator/ (Lanes a, Lanes b) { return Lanes (_mm_div_ps (a.v, b.v)); }
    Lanes& operator+= (Lanes b) { return *this = *this + b; }

    __m128 v;
};
#else
// Without SSE2 the two channels stay plain floats, interleaved.
struct Lanes
{
    Lanes (float x) : a (x), b (x) {} // implicit: constants read as in the float code
    Lanes (float x, float y) : a (x), b (y) {}
    static Lanes of (float x, float y) { return { x, y }; }
    float lane0() const { return a; }
    float lane1() const { return b; }

    friend Lanes operator+ (Lanes p, Lanes q) { return { p.a + q.a, p.b + q.b }; }
    friend Lanes operator- (Lanes p, Lanes q) { return { p.a - q.a, p.b - q.b }; }
    friend Lanes operator* (Lanes p, Lanes q) { return { p.a * q.a, p.b * q.b }; }
    friend Lanes operator/ (Lanes p, Lanes q) { return { p.a / q.a, p.b / q.b }; }
    Lanes& operator+= (Lanes q) { return *this = *this + q; }

    float a, b;
};
#endif

// One sample of the transistor ladder: input x, coefficient gi, resonance ri.
template <typename V>
inline V ladderStep (V& previousInput, V& s1, V& s2, V& s3, V& s4, V x, V gi, V ri)
{
    const V k = 3.6f * ri;
    const V u = (x + previousInput) * 0.5f - k * s4;
    previousInput = x;
    const V t0 = tanhOverV (u), t1 = tanhOverV (s1), t2 = tanhOverV (s2), t3 = tanhOverV (s3), t4 = tanhOverV (s4);
    const V d1 = 1.0f / (1.0f + gi * t1), d2 = 1.0f / (1.0f + gi * t2);
    const V d3 = 1.0f / (1.0f + gi * t3), d4 = 1.0f / (1.0f + gi * t4);
    const V a3 = gi * t3 * d3 * d4;
    const V a2 = gi * t2 * d2 * a3;
    const V a1 = gi * t1 * d1 * a2;
    const V bigG = (gi * t0 * d1) * (gi * t1 * d2) * (gi * t2 * d3) * (gi * t3 * d4);
    const V y = (d4 * s4 + a3 * s3 + a2 * s2 + a1 * s1 + bigG * x) / (1.0f + bigG * k);
    const V w0 = t0 * (x - k * y);
    const V w1 = t1 * d1 * (s1 + gi * w0);
    const V w2 = t2 * d2 * (s2 + gi * w1);
    const V w3 = t3 * d3 * (s3 + gi * w2);
    const V w4 = t4 * y;
    s1 += 2.0f * gi * (w0 - w1);
    s2 += 2.0f * gi * (w1 - w2);
    s3 += 2.0f * gi * (w2 - w3);
    s4 += 2.0f * gi * (w3 - w4);
    return y * (k + 1.0f);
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
inline float sanitiseFrequency (float f)
{
    // Both comparisons unconditional, so that loops over blocks of frequencies vectorise.
    const float positive = f > 0.0f ? f : 0.0f;
    return positive < 0.999f ? positive : 0.999f;
}
inline float sanitiseResonance (float r) { return (float) dspmath::unit (r); }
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
    // A non-finite sample that reached a state would keep the filter silent or blaring for
    // good: such a filter starts again from rest.
    else if (! dspmath::areFinite (ladder.previousInput, ladder.s1, ladder.s2, ladder.s3, ladder.s4,
                                   kTwoPoleState.s0, kTwoPoleState.s1, diode.s0, diode.s1, diode.s2, diode.s3,
                                   svf.s1, svf.s2, basic.s0, basic.s1))
        reset();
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

void VoiceFilter::processPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, float f, float resonance, float drive)
{
    runPair (other, buffer, otherBuffer, n, Constant { f }, Constant { resonance }, Constant { drive }, false);
}

void VoiceFilter::processCutoffBlockPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f, float resonance,
                                          float drive)
{
    runPair (other, buffer, otherBuffer, n, PerSample { f }, Constant { resonance }, Constant { drive }, false);
}

void VoiceFilter::processCutoffResonanceBlocksPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f,
                                                    const float* resonance, float drive)
{
    runPair (other, buffer, otherBuffer, n, PerSample { f }, PerSample { resonance }, Constant { drive }, true);
}

void VoiceFilter::processAllBlocksPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f,
                                        const float* resonance, const float* drive)
{
    runPair (other, buffer, otherBuffer, n, PerSample { f }, PerSample { resonance }, PerSample { drive }, true);
}

template <typename FreqSource, typename ResonanceSource, typename DriveSource>
void VoiceFilter::runPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, FreqSource f, ResonanceSource r,
                           DriveSource drive, bool perSampleResonance)
{
    const int kernelType = beginCall();
    const int otherType = other.beginCall();
    // Only the ladder has a two-lane kernel so far; the rest run one channel after the other.
    if (kernelType != transistorLadder || otherType != kernelType || buffer == nullptr || otherBuffer == nullptr || n <= 0)
    {
        run (kernelType, buffer, n, f, r, drive, perSampleResonance);
        other.run (otherType, otherBuffer, n, f, r, drive, perSampleResonance);
        return;
    }

    auto& a = ladder;
    auto& b = other.ladder;
    Lanes previousInput = Lanes::of (a.previousInput, b.previousInput);
    Lanes s1 = Lanes::of (a.s1, b.s1), s2 = Lanes::of (a.s2, b.s2), s3 = Lanes::of (a.s3, b.s3), s4 = Lanes::of (a.s4, b.s4);

    Cached gains;
    DriveGains driveGains;
    float g[coefficientChunk];
    for (int start = 0; start < n; start += coefficientChunk)
    {
        const int m = std::min (coefficientChunk, n - start);
        if constexpr (std::is_same_v<FreqSource, Constant>)
        {
            g[0] = sanitiseFrequency (f[0]);
            tanCoefficients (g, 1);
            std::fill (g + 1, g + m, g[0]);
        }
        else
        {
            for (int i = 0; i < m; ++i)
                g[i] = sanitiseFrequency (f[start + i]);
            tanCoefficients (g, m);
        }
        for (int i = 0; i < m; ++i)
        {
            const int j = start + i;
            const float di = drive[j];
            if (di != gains.input)
            {
                gains.input = di;
                driveGains = getDriveGains (kernelType, di, perSampleResonance);
            }
            const Lanes x = Lanes::of (buffer[j] * driveGains.input, otherBuffer[j] * driveGains.input);
            const Lanes y = ladderStep (previousInput, s1, s2, s3, s4, x, Lanes (g[i]), Lanes (sanitiseResonance (r[j])));
            buffer[j] = y.lane0() * driveGains.output;
            otherBuffer[j] = y.lane1() * driveGains.output;
        }
    }

    a = { previousInput.lane0(), s1.lane0(), s2.lane0(), s3.lane0(), s4.lane0() };
    b = { previousInput.lane1(), s1.lane1(), s2.lane1(), s3.lane1(), s4.lane1() };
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

    // As loop, for kernels whose frequency coefficient depends on nothing but the frequency:
    // a per-sample frequency gets its coefficients ahead of the kernel's recursion, in loops
    // of their own that vectorise (coefficients turns an array of frequencies into theirs in
    // place); the kernel takes the coefficient in place of f.
    auto loopWithCoefficients = [&] (auto&& coefficients, auto&& kernel)
    {
        if constexpr (std::is_same_v<FreqSource, Constant>)
        {
            float gi = sanitiseFrequency (f[0]);
            coefficients (&gi, 1);
            loop ([&] (float x, float, float ri) { return kernel (x, gi, ri); });
        }
        else
        {
            float g[coefficientChunk];
            for (int start = 0; start < n; start += coefficientChunk)
            {
                const int m = std::min (coefficientChunk, n - start);
                for (int i = 0; i < m; ++i)
                    g[i] = sanitiseFrequency (f[start + i]);
                coefficients (g, m);
                for (int i = 0; i < m; ++i)
                {
                    const float di = drive[start + i];
                    if (di != gains.input)
                    {
                        gains.input = di;
                        driveGains = getDriveGains (kernelType, di, perSampleResonance);
                    }
                    float& sample = buffer[start + i];
                    sample = kernel (sample * driveGains.input, g[i], sanitiseResonance (r[start + i])) * driveGains.output;
                }
            }
        }
    };

    Cached g;
    switch (kernelType)
    {
        case transistorLadder:
        {
            auto& s = ladder;
            loopWithCoefficients (tanCoefficients, [&] (float x, float gi, float ri)
            {
                return ladderStep (s.previousInput, s.s1, s.s2, s.s3, s.s4, x, gi, ri);
            });
            break;
        }

        case kTwoPole:
        {
            auto& s = kTwoPoleState;
            loopWithCoefficients (tanCoefficients, [&] (float x, float gi, float ri)
            {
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
            const auto coefficients = [] (float* v, int m)
            {
                for (int i = 0; i < m; ++i)
                    v[i] = std::min (0.99f, v[i]);
                tanCoefficients (v, m);
            };
            loopWithCoefficients (coefficients, [&] (float x, float gi, float ri)
            {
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
            // Above 1 these explicit one-poles would overshoot and diverge; the stage's
            // frequencies never get there.
            const auto coefficients = [] (float* v, int m)
            {
                tanCoefficients (v, m);
                for (int i = 0; i < m; ++i)
                    v[i] = std::min (1.0f, v[i]);
            };
            loopWithCoefficients (coefficients, [&] (float x, float gi, float ri)
            {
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
