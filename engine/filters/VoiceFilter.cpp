#include "engine/filters/VoiceFilter.h"

#include "engine/DspMath.h"
#include "engine/simd/LaneMath.h"
#include "engine/filters/LadderLanesAvx.h"
#include "engine/simd/WideLanes.h"
#include "engine/filters/LadderStep.h"
#include "services/ParameterLayout.h"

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

// The one-pole coefficients of an array of sanitised frequencies, in place. A loop of its own:
// a clamp and this division in one loop keep the compiler from vectorising it.
inline void tanCoefficients (float* v, int m)
{
    for (int i = 0; i < m; ++i)
        v[i] = dspmath::rationalTan (v[i] * halfPi);
}

using ladderkernel::ladderStep;
using ladderkernel::tanhOverV;

#if defined(MORVEL_HAS_LANES)
using lanemath::Lanes;
using lanemath::laneValues;
using lanemath::loadTransposed;
using lanemath::storeTransposed;
using lanemath::sampleOf;
#endif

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

VoiceFilter::VoiceFilter()
{
    // Asked once here, so that the audio thread never waits on the first answer.
    LadderLanesAvx::isAvailable();
}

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
    // Read before it is taken: an exchange waits for the chunk's stores to drain, and a type
    // is rarely set.
    const bool typeSet = changed.load (std::memory_order_relaxed) && changed.exchange (false, std::memory_order_acq_rel);
    if (typeSet || t != lastType)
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

void VoiceFilter::followDrive (float inputGain)
{
    if (inputGain == stateDriveGain)
        return;
    scaleStates (inputGain / stateDriveGain);
    stateDriveGain = inputGain;
}

void VoiceFilter::scaleStates (float factor)
{
    for (float* v : { &ladder.previousInput, &ladder.s1, &ladder.s2, &ladder.s3, &ladder.s4, &kTwoPoleState.s0, &kTwoPoleState.s1,
                      &diode.s0, &diode.s1, &diode.s2, &diode.s3, &svf.s1, &svf.s2, &basic.s0, &basic.s1 })
        *v *= factor;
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
    Job jobs[2] { { this, buffer, n, nullptr, f, nullptr, resonance, nullptr, drive },
                  { &other, otherBuffer, n, nullptr, f, nullptr, resonance, nullptr, drive } };
    processJobs (jobs, 2);
}

void VoiceFilter::processCutoffBlockPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f, float resonance,
                                          float drive)
{
    Job jobs[2] { { this, buffer, n, f, 0.0f, nullptr, resonance, nullptr, drive },
                  { &other, otherBuffer, n, f, 0.0f, nullptr, resonance, nullptr, drive } };
    processJobs (jobs, 2);
}

void VoiceFilter::processCutoffResonanceBlocksPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f,
                                                    const float* resonance, float drive)
{
    Job jobs[2] { { this, buffer, n, f, 0.0f, resonance, 0.0f, nullptr, drive },
                  { &other, otherBuffer, n, f, 0.0f, resonance, 0.0f, nullptr, drive } };
    processJobs (jobs, 2);
}

void VoiceFilter::processAllBlocksPair (VoiceFilter& other, float* buffer, float* otherBuffer, int n, const float* f,
                                        const float* resonance, const float* drive)
{
    Job jobs[2] { { this, buffer, n, f, 0.0f, resonance, 0.0f, drive, 0.0f },
                  { &other, otherBuffer, n, f, 0.0f, resonance, 0.0f, drive, 0.0f } };
    processJobs (jobs, 2);
}

namespace
{
// Calls use with the control as a source: its block, or its value where there is none.
template <typename Use>
void withSource (const float* block, float value, Use&& use)
{
    if (block != nullptr)
        use (PerSample { block });
    else
        use (Constant { value });
}
} // namespace

void VoiceFilter::fillDriveSlice (const Job& job, int start, int m, float* in, float* out, float* stateScale)
{
    const bool perSampleResonance = job.resonance != nullptr;
    float& charged = job.filter->stateDriveGain;
    // As followDrive: the states take the change of input gain before the sample's step.
    const auto scaleFor = [&charged] (float inputGain)
    {
        if (inputGain == charged)
            return 1.0f;
        const float factor = inputGain / charged;
        charged = inputGain;
        return factor;
    };
    if (job.drive == nullptr)
    {
        const auto gains = getDriveGains (transistorLadder, job.driveValue, perSampleResonance);
        std::fill (in, in + m, gains.input);
        std::fill (out, out + m, gains.output);
        std::fill (stateScale, stateScale + m, 1.0f);
        if (m > 0)
            stateScale[0] = scaleFor (gains.input);
        return;
    }
    Cached cache;
    DriveGains gains;
    for (int i = 0; i < m; ++i)
    {
        const float d = job.drive[start + i];
        if (d != cache.input)
        {
            cache.input = d;
            gains = getDriveGains (transistorLadder, d, perSampleResonance);
        }
        in[i] = gains.input;
        out[i] = gains.output;
        stateScale[i] = scaleFor (gains.input);
    }
}

void VoiceFilter::fillCoefficientSlice (const Job& job, int start, int m, float* g)
{
    if (job.f != nullptr)
    {
        for (int i = 0; i < m; ++i)
            g[i] = sanitiseFrequency (job.f[start + i]);
        tanCoefficients (g, m);
    }
    else
    {
        float gi = sanitiseFrequency (job.fValue);
        tanCoefficients (&gi, 1);
        std::fill (g, g + m, gi);
    }
}

void VoiceFilter::fillLadderSlice (const Job& job, int start, int m, float* g, float* r)
{
    fillCoefficientSlice (job, start, m, g);
    if (job.resonance != nullptr)
        for (int i = 0; i < m; ++i)
            r[i] = sanitiseResonance (job.resonance[start + i]);
    else
        std::fill (r, r + m, sanitiseResonance (job.resonanceValue));
}

void VoiceFilter::runJob (int kernelType, const Job& job)
{
    withSource (job.f, job.fValue, [&] (auto f)
    {
        withSource (job.resonance, job.resonanceValue, [&] (auto r)
        {
            withSource (job.drive, job.driveValue, [&] (auto d)
            {
                run (kernelType, job.buffer, job.n, f, r, d, job.resonance != nullptr);
            });
        });
    });
}

void VoiceFilter::processJobs (Job* jobs, int count, LaneWidth widest)
{
    LaneWidth width = LaneWidth::sse2;
    if (widest == LaneWidth::widest && LadderLanesAvx::isWideAvailable())
        width = LaneWidth::widest;
    else if (widest != LaneWidth::sse2 && LadderLanesAvx::isAvailable())
        width = LaneWidth::avx;
    constexpr int maxPending = 64;
    const Job* ladders[maxPending];
    int numLadders = 0;
    for (int j = 0; j < count; ++j)
    {
        const Job& job = jobs[j];
        if (job.filter == nullptr)
            continue;
        const int kernelType = job.filter->beginCall();
#if defined(MORVEL_HAS_LANES)
        if (kernelType == transistorLadder && job.buffer != nullptr && job.n > 0)
        {
            // Lanes run in step: a job of another length waits for the next group.
            if (numLadders > 0 && (numLadders == maxPending || ladders[0]->n != job.n))
            {
                runLadderJobs (ladders, numLadders, width);
                numLadders = 0;
            }
            ladders[numLadders++] = &job;
            continue;
        }
#endif
        job.filter->runJob (kernelType, job);
    }
    if (numLadders > 0)
        runLadderJobs (ladders, numLadders, width);
}

void VoiceFilter::runLadderJobs (const Job* const* ladders, int count, LaneWidth width)
{
    // A group of lanes alone waits on its own divisions; two that alternate hide each other's
    // and keep the processor busy, and a third in the same call costs less than a lone group.
    // So calls take two groups each, and with AVX an odd group joins a call as its third: a
    // 17th ladder runs beside the other sixteen rather than alone. With AVX-512, sixteen are
    // one group, and up to eight ladders past one or two full groups ride beside them in a
    // narrower group of the same call (see runWide). Full groups come first.
    const bool wide = width == LaneWidth::widest;
    const int groupWidth = wide ? LadderLanesAvx::wideWidth : (width == LaneWidth::avx ? LadderLanesAvx::width : 4);
    const int groups = (count + groupWidth - 1) / groupWidth;
    const bool wideWithTail = wide && count > 2 * groupWidth && count <= 2 * groupWidth + LadderLanesAvx::wideTail;
    const int calls = wideWithTail ? 1 : (width == LaneWidth::avx ? std::max (1, groups / 2) : (groups + 1) / 2);
    static_assert (LadderLanesAvx::maxGroups >= 3 && LadderLanesAvx::wideMaxGroups >= 2, "the calls' groups fit");
    for (int c = 0, first = 0; c < calls; ++c)
    {
        const int inCall = groups / calls + (c < groups % calls ? 1 : 0);
        const int lanes = wideWithTail ? count : std::min (inCall * groupWidth, count - first);
        if (width == LaneWidth::sse2)
            runLadders (ladders + first, lanes);
        else
            runLaddersAvx (ladders + first, lanes, wide);
        first += lanes;
    }
}

bool LadderLanesAvx::isAvailable()
{
    return built && WideLanes::avx();
}

bool LadderLanesAvx::isWideAvailable()
{
    return wideBuilt && isAvailable() && WideLanes::avx512();
}

void VoiceFilter::runLaddersAvx (const Job* const* jobs, int count, bool wide)
{
    // The AVX kernel runs the recursion; the drive gains go around it sample by sample as the
    // float code applies them: in the kernel where each lane has one drive for the chunk, else
    // before and after it here.
    using Controls = LadderLanesAvx::Controls;
    LadderLanesAvx lanes;
    lanes.count = count;
    const int n = std::min (jobs[0]->n, params::chunkSize);
    bool cutoffs = false, others = false;
    for (int l = 0; l < count; ++l)
    {
        cutoffs = cutoffs || jobs[l]->f != nullptr;
        others = others || jobs[l]->resonance != nullptr || jobs[l]->drive != nullptr;
    }
    lanes.controls = others ? Controls::perSampleAll : (cutoffs ? Controls::perSampleCutoff : Controls::perLane);
    // One drive for the chunk: the states follow it before the first sample, as in run.
    if (! others)
        for (int l = 0; l < count; ++l)
            jobs[l]->filter->followDrive (getDriveGains (transistorLadder, jobs[l]->driveValue, false).input);
    for (int l = 0; l < count; ++l)
    {
        const auto& st = jobs[l]->filter->ladder;
        lanes.previousInput[l] = st.previousInput;
        lanes.s1[l] = st.s1;
        lanes.s2[l] = st.s2;
        lanes.s3[l] = st.s3;
        lanes.s4[l] = st.s4;
    }
    const auto run = [&lanes, wide] { wide ? LadderLanesAvx::runWide (lanes) : LadderLanesAvx::run (lanes); };

    if (! others)
    {
        for (int l = 0; l < count; ++l)
        {
            const Job& job = *jobs[l];
            const auto gains = getDriveGains (transistorLadder, job.driveValue, false);
            lanes.inValue[l] = gains.input;
            lanes.outValue[l] = gains.output;
            lanes.rValue[l] = sanitiseResonance (job.resonanceValue);
            lanes.x[l] = job.buffer;
            if (! cutoffs)
            {
                float gi = sanitiseFrequency (job.fValue);
                tanCoefficients (&gi, 1);
                lanes.gValue[l] = gi;
            }
        }
        if (! cutoffs)
        {
            lanes.n = n;
            run();
        }
        else
        {
            // The coefficients of a slice first, once per cutoff block (a unison voice's two
            // sides share theirs), then the slice.
            constexpr int slice = 64; // 10 KB on the stack for 40 lanes
            float gs[LadderLanesAvx::maxLanes][slice];
            for (int start = 0; start < n; start += slice)
            {
                const int m = std::min (slice, n - start);
                for (int l = 0; l < count; ++l)
                {
                    const Job& job = *jobs[l];
                    if (l > 0 && job.f != nullptr && job.f == jobs[l - 1]->f)
                        lanes.g[l] = lanes.g[l - 1];
                    else
                    {
                        fillCoefficientSlice (job, start, m, gs[l]);
                        lanes.g[l] = gs[l];
                    }
                    lanes.x[l] = job.buffer + start;
                }
                lanes.n = m;
                run();
            }
        }
    }
    else
    {
        // Each lane's coefficients, resonances and drive gains for a slice first, as its own
        // call computes them, then the slice.
        constexpr int slice = 32; // 20 KB on the stack for 40 lanes
        float gs[LadderLanesAvx::maxLanes][slice], rs[LadderLanesAvx::maxLanes][slice], outs[LadderLanesAvx::maxLanes][slice];
        float scales[LadderLanesAvx::maxLanes][slice];
        float ins[slice];
        for (int start = 0; start < n; start += slice)
        {
            const int m = std::min (slice, n - start);
            for (int l = 0; l < count; ++l)
            {
                const Job& job = *jobs[l];
                fillLadderSlice (job, start, m, gs[l], rs[l]);
                fillDriveSlice (job, start, m, ins, outs[l], scales[l]);
                float* x = job.buffer + start;
                for (int i = 0; i < m; ++i)
                    x[i] *= ins[i];
                lanes.x[l] = x;
                lanes.g[l] = gs[l];
                lanes.r[l] = rs[l];
                lanes.stateScale[l] = scales[l];
            }
            lanes.n = m;
            run();
            for (int l = 0; l < count; ++l)
                for (int i = 0; i < m; ++i)
                    jobs[l]->buffer[start + i] *= outs[l][i];
        }
    }

    for (int l = 0; l < count; ++l)
        jobs[l]->filter->ladder = { lanes.previousInput[l], lanes.s1[l], lanes.s2[l], lanes.s3[l], lanes.s4[l] };
}

void VoiceFilter::runLadders (const Job* const* jobs, int count)
{
#if defined(MORVEL_HAS_LANES)
    // Two groups of four lanes; their steps alternate sample by sample, so that each
    // group's recursion runs while the other waits on its divisions.
    constexpr int groups = 2, width = 4 * groups;
    constexpr int slice = 64; // samples of per-sample controls prepared at a time, on the stack
    const int n = std::min (jobs[0]->n, params::chunkSize);
    const int used = (count + 3) / 4;

    bool perSample = false;
    for (int l = 0; l < count; ++l)
        perSample = perSample || jobs[l]->f != nullptr || jobs[l]->resonance != nullptr || jobs[l]->drive != nullptr;
    // One drive for the chunk: the states follow it before the first sample, as in run.
    if (! perSample)
        for (int l = 0; l < count; ++l)
            jobs[l]->filter->followDrive (getDriveGains (transistorLadder, jobs[l]->driveValue, false).input);

    // Lanes without a job read silence and write where nothing reads.
    alignas (16) float idle[params::chunkSize];
    std::fill (idle, idle + n, 0.0f);
    float* buffers[width];
    Lanes previousInput[groups], s1[groups], s2[groups], s3[groups], s4[groups];
    for (int group = 0; group < groups; ++group)
    {
        float v[5][4] {};
        for (int k = 0; k < 4; ++k)
        {
            const int l = 4 * group + k;
            buffers[l] = l < count ? jobs[l]->buffer : idle;
            if (l < count)
            {
                const auto& st = jobs[l]->filter->ladder;
                v[0][k] = st.previousInput;
                v[1][k] = st.s1;
                v[2][k] = st.s2;
                v[3][k] = st.s3;
                v[4][k] = st.s4;
            }
        }
        previousInput[group] = laneValues (v[0]);
        s1[group] = laneValues (v[1]);
        s2[group] = laneValues (v[2]);
        s3[group] = laneValues (v[3]);
        s4[group] = laneValues (v[4]);
    }

    // The per-lane values of a group, from a function of the job (lanes without one read 0).
    const auto perLane = [&] (int group, auto&& value)
    {
        float v[4] {};
        for (int k = 0; k < 4; ++k)
            if (4 * group + k < count)
                v[k] = value (*jobs[4 * group + k]);
        return laneValues (v);
    };

    if (! perSample)
    {
        // One value per lane for the chunk: coefficients and gains stay in registers.
        Lanes g[groups], r[groups], in[groups], out[groups];
        for (int group = 0; group < used; ++group)
        {
            g[group] = perLane (group, [] (const Job& job)
            {
                float gi = sanitiseFrequency (job.fValue);
                tanCoefficients (&gi, 1);
                return gi;
            });
            r[group] = perLane (group, [] (const Job& job) { return sanitiseResonance (job.resonanceValue); });
            in[group] = perLane (group, [] (const Job& job) { return getDriveGains (transistorLadder, job.driveValue, false).input; });
            out[group] = perLane (group, [] (const Job& job) { return getDriveGains (transistorLadder, job.driveValue, false).output; });
        }
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            Lanes x[groups][4];
            for (int group = 0; group < used; ++group)
                loadTransposed (buffers + 4 * group, i, x[group]);
            for (int k = 0; k < 4; ++k)
                for (int group = 0; group < used; ++group)
                    x[group][k] = ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], x[group][k] * in[group],
                                              g[group], r[group]) * out[group];
            for (int group = 0; group < used; ++group)
                storeTransposed (buffers + 4 * group, i, x[group]);
        }
        for (; i < n; ++i)
            for (int group = 0; group < used; ++group)
            {
                const Lanes y = ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group],
                                            sampleOf (buffers + 4 * group, i) * in[group], g[group], r[group]) * out[group];
                for (int k = 0; k < 4; ++k)
                    buffers[4 * group + k][i] = y[k];
            }
    }
    else
    {
        // Per-sample controls: each lane's coefficients, resonances and drive gains for a
        // slice first, as its own call computes them, then the slice in lane order.
        alignas (16) float gs[width][slice], rs[width][slice], ins[width][slice], outs[width][slice], scales[width][slice];
        const float* gLanes[width];
        const float* rLanes[width];
        const float* inLanes[width];
        const float* outLanes[width];
        const float* scaleLanes[width];
        for (int l = 0; l < width; ++l)
        {
            gLanes[l] = gs[l];
            rLanes[l] = rs[l];
            inLanes[l] = ins[l];
            outLanes[l] = outs[l];
            scaleLanes[l] = scales[l];
        }
        for (int start = 0; start < n; start += slice)
        {
            const int m = std::min (slice, n - start);
            for (int l = 0; l < 4 * used; ++l)
            {
                if (l >= count)
                {
                    std::fill (gs[l], gs[l] + m, 0.0f);
                    std::fill (rs[l], rs[l] + m, 0.0f);
                    std::fill (ins[l], ins[l] + m, 1.0f);
                    std::fill (outs[l], outs[l] + m, 1.0f);
                    std::fill (scales[l], scales[l] + m, 1.0f);
                    continue;
                }
                const Job& job = *jobs[l];
                fillLadderSlice (job, start, m, gs[l], rs[l]);
                fillDriveSlice (job, start, m, ins[l], outs[l], scales[l]);
            }

            int i = 0;
            for (; i + 4 <= m; i += 4)
            {
                Lanes x[groups][4], g[groups][4], r[groups][4], in[groups][4], out[groups][4], scale[groups][4];
                for (int group = 0; group < used; ++group)
                {
                    loadTransposed (buffers + 4 * group, start + i, x[group]);
                    loadTransposed (gLanes + 4 * group, i, g[group]);
                    loadTransposed (rLanes + 4 * group, i, r[group]);
                    loadTransposed (inLanes + 4 * group, i, in[group]);
                    loadTransposed (outLanes + 4 * group, i, out[group]);
                    loadTransposed (scaleLanes + 4 * group, i, scale[group]);
                }
                for (int k = 0; k < 4; ++k)
                    for (int group = 0; group < used; ++group)
                    {
                        ladderkernel::scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], scale[group][k]);
                        x[group][k] = ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group],
                                                  x[group][k] * in[group][k], g[group][k], r[group][k]) * out[group][k];
                    }
                for (int group = 0; group < used; ++group)
                    storeTransposed (buffers + 4 * group, start + i, x[group]);
            }
            for (; i < m; ++i)
                for (int group = 0; group < used; ++group)
                {
                    const int j = start + i;
                    const int first = 4 * group;
                    ladderkernel::scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group],
                                               sampleOf (scaleLanes + first, i));
                    const Lanes y = ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group],
                                                sampleOf (buffers + first, j) * sampleOf (inLanes + first, i),
                                                sampleOf (gLanes + first, i), sampleOf (rLanes + first, i))
                                    * sampleOf (outLanes + first, i);
                    for (int k = 0; k < 4; ++k)
                        buffers[first + k][j] = y[k];
                }
        }
    }

    for (int l = 0; l < count; ++l)
    {
        const int group = l / 4, k = l % 4;
        jobs[l]->filter->ladder = { previousInput[group][k], s1[group][k], s2[group][k], s3[group][k], s4[group][k] };
    }
#else
    for (int l = 0; l < count; ++l)
        jobs[l]->filter->runJob (transistorLadder, *jobs[l]);
#endif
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
                followDrive (driveGains.input);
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
                        followDrive (driveGains.input);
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
