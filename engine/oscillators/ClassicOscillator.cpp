#include "engine/oscillators/ClassicOscillator.h"

#include "engine/DspMath.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Modulation can push an increment anywhere; NaN and negative values stop the oscillator
// and infinity becomes the largest finite value, so the phase arithmetic stays finite.
inline float sanitizeIncrement (float x)
{
    return x > 0.0f ? std::min (x, std::numeric_limits<float>::max()) : 0.0f;
}

// Time since the phase passed a point, in samples; 0 for a stopped oscillator.
inline float elapsedSince (double overshoot, float x)
{
    return x > 0.0f ? (float) (overshoot / (double) x) : 0.0f;
}

// Wraps into 0..1 also when one sample covers several cycles.
inline double wrap (double p)
{
    return p - std::floor (p);
}

inline double finiteOrZero (double b)
{
    return std::isfinite (b) ? b : 0.0;
}

// tan(d) by a rational approximation; the rotation it gives is exact whatever its error.
inline double approximateTangent (double d)
{
    return finiteOrZero (dspmath::rationalTan (d));
}

inline float eightToThe (float exponent)
{
    return std::exp2 (3.0f * exponent);
}

// A waveform whose cycle is shorter than two host samples lies wholly above the output's
// band, and its steps, which settle over some 13 samples, pile up into an offset of about
// 26 x the increment (26 at a cycle per sample, whatever the shape's range). It fades out
// from the host's Nyquist frequency to twice that, steps included.
constexpr float bandEdgeIncrement = 0.5f / (float) HostTiming::internalRateFactor;
constexpr float silentIncrement = 2.0f * bandEdgeIncrement;

inline float bandGain (float x)
{
    if (x <= bandEdgeIncrement)
        return 1.0f;
    return x < silentIncrement ? (silentIncrement - x) / (silentIncrement - bandEdgeIncrement) : 0.0f;
}
} // namespace

ClassicOscillator::ClassicOscillator (SyncEventList* out, SyncEventList* in, MinBlepPool* stepPool,
                                      ParameterHandler* handler, int base, float* incrementBlock)
    : pool (stepPool), syncOut (out), syncIn (in), parameters (handler), parameterBase (base),
      ownIncrements (incrementBlock == nullptr ? std::make_unique<float[]> ((size_t) maxBlockSize) : nullptr),
      incrementBuffer (incrementBlock != nullptr ? incrementBlock : ownIncrements.get())
{
    rotator.setFrequency (1.0 / 44100.0);
}

void ClassicOscillator::resetPhase (float increment, float startPhase)
{
    // 0..1 as given (1 starts with a wrap on the first sample); anything else is folded in.
    if (! (startPhase >= 0.0f && startPhase <= 1.0f))
        startPhase = std::isfinite (startPhase) ? startPhase - std::floor (startPhase) : 0.0f;
    rising = true;
    high = true;
    phase = startPhase;
    const int currentShape = shape.load (std::memory_order_relaxed);
    if (currentShape == triangle)
    {
        phase = (double) startPhase + 0.25;
        rising = phase < 0.5;
    }
    else if (currentShape == square)
    {
        high = startPhase < 0.5f;
    }
    rotator.setRotationFromTangent (finiteOrZero (std::tan (M_PI * (double) sanitizeIncrement (increment))));
    rotator.setState (std::cos (2.0 * M_PI * (double) startPhase), std::sin (2.0 * M_PI * (double) startPhase));

    // The cycle finders start with the waveform, so every note of a synced sound starts alike.
    resetList.phase = startPhase;
    sineCyclePhase = startPhase;
}

float ClassicOscillator::pulseWidthAt (int j) const
{
    if (! hasPulseWidthBlock)
        return pulseWidth;
    return std::clamp (pulseWidthBlock[j] * 0.5f + pulseWidth, 0.0f, 1.0f);
}

void ClassicOscillator::findNaturalCycleStarts (int count, float increment, const float* pitchModBlock)
{
    resetList.count = 0;
    for (int j = 0; j < count; ++j)
    {
        const float x = pitchModBlock != nullptr ? sanitizeIncrement (increment * eightToThe (pitchModBlock[j])) : increment;
        resetList.phase += x;
        if (resetList.phase >= 1.0f)
        {
            resetList.phase -= std::floor (resetList.phase);
            resetList.add (j, elapsedSince (resetList.phase, x));
        }
    }
}

const float* ClassicOscillator::fillIncrements (int count, float scale, const float* exponentA,
                                                const float* exponentB, const float* offset)
{
    for (int j = 0; j < count; ++j)
    {
        float x = scale;
        if (exponentA != nullptr || exponentB != nullptr)
            x *= eightToThe ((exponentA != nullptr ? exponentA[j] : 0.0f) + (exponentB != nullptr ? exponentB[j] : 0.0f));
        if (offset != nullptr)
            x += offset[j];
        incrementBuffer[(size_t) j] = sanitizeIncrement (x);
    }
    return incrementBuffer;
}

void ClassicOscillator::renderBlock (int count, float* out, float increment, int syncMode, bool syncModulated,
                                     const float* syncModBlock, const float* pitchModBlock,
                                     const float* pulseWidthModBlock, const float* incrementOffsetBlock)
{
    if (out == nullptr || count <= 0 || count > maxBlockSize)
        return;

    pulseWidthBlock = pulseWidthModBlock;
    hasPulseWidthBlock = pulseWidthModBlock != nullptr;
    float syncAmount = 0.0f;
    pulseWidth = 0.5f;
    if (parameters != nullptr)
    {
        pulseWidth = (float) parameters->getModulatedValue (parameterBase + pulseWidthOffset);
        syncAmount = (float) parameters->getModulatedValue (parameterBase + syncOffset);
    }
    pulseWidth = std::clamp (pulseWidth, 0.0f, 1.0f);
    const bool selfSync = syncAmount > 0.0f;
    const float k = eightToThe (syncAmount);
    increment = sanitizeIncrement (increment);
    syncModulated = syncModulated && syncModBlock != nullptr;
    const float* offset = incrementOffsetBlock;

    if (selfSync || syncModulated)
        findNaturalCycleStarts (count, increment, pitchModBlock);

    Plan plan;
    plan.constantIncrement = increment;
    switch (syncMode)
    {
        case syncMaster:
            // Without a list to write it still plays; only the recording is lost.
            plan.record = syncOut;
            if (! selfSync && offset != nullptr)
                plan.increments = fillIncrements (count, increment, nullptr, nullptr, offset);
            break;

        case syncSlave:
        case syncSlaveAndMaster:
            if (selfSync)
            {
                if (syncIn != nullptr)
                {
                    resetList.append (*syncIn);
                    resetList.sort();
                }
                plan.resets = &resetList;
                if (pitchModBlock != nullptr || offset != nullptr)
                    plan.increments = fillIncrements (count, increment * k, pitchModBlock, nullptr, offset);
                else
                    plan.constantIncrement = sanitizeIncrement (increment * k);
            }
            else
            {
                plan.resets = syncIn;
                if (offset != nullptr)
                    plan.increments = fillIncrements (count, increment, nullptr, nullptr, offset);
            }
            // Also the master of the third oscillator: it records its own cycle starts,
            // restarts included.
            if (syncMode == syncSlaveAndMaster)
            {
                plan.record = syncOut;
                plan.recordResets = true;
            }
            break;

        default:
            if (pitchModBlock != nullptr && ! syncModulated)
            {
                plan.increments = fillIncrements (count, increment, pitchModBlock, nullptr, offset);
            }
            else if (pitchModBlock != nullptr)
            {
                plan.increments = fillIncrements (count, increment, syncModBlock, pitchModBlock, offset);
                plan.resets = &resetList;
            }
            else if (syncModulated)
            {
                plan.increments = fillIncrements (count, increment * k, syncModBlock, nullptr, offset);
                plan.resets = &resetList;
            }
            else if (selfSync)
            {
                plan.constantIncrement = sanitizeIncrement (increment * k);
                plan.resets = &resetList;
            }
            else if (offset != nullptr)
            {
                plan.increments = fillIncrements (count, increment, nullptr, nullptr, offset);
            }
            break;
    }

    const bool perSample = plan.increments != nullptr;
    switch (shape.load (std::memory_order_relaxed))
    {
        case sine:     perSample ? renderShape<sine, true> (count, out, plan) : renderShape<sine, false> (count, out, plan); break;
        case triangle: perSample ? renderShape<triangle, true> (count, out, plan) : renderShape<triangle, false> (count, out, plan); break;
        case square:   perSample ? renderShape<square, true> (count, out, plan) : renderShape<square, false> (count, out, plan); break;
        default:       perSample ? renderShape<saw, true> (count, out, plan) : renderShape<saw, false> (count, out, plan); break;
    }

    if (plan.record != nullptr)
        plan.record->sort();
}

template <int Shape, bool PerSample>
void ClassicOscillator::renderShape (int count, float* out, const Plan& plan)
{
    const float* increments = plan.increments;
    const float constantIncrement = plan.constantIncrement;
    const SyncEventList* resets = plan.resets;
    const int numResets = resets != nullptr ? resets->count : 0;
    SyncEventList* record = plan.record;
    constexpr float cornerHeight = cornerScale;

    if constexpr (Shape == sine && ! PerSample)
    {
        const double d = M_PI * (double) constantIncrement;
        rotator.setRotationFromTangent (numResets > 0 ? approximateTangent (d) : finiteOrZero (std::tan (d)));
    }

    // A local, not a member: the output's float stores could alias a member. Per-sample
    // increments look for a fade once per block; most blocks have none.
    float gain = bandGain (constantIncrement);
    bool fades = false;
    if constexpr (PerSample)
        for (int j = 0; j < count; ++j)
            fades = fades || increments[j] > bandEdgeIncrement;
    auto normalSample = [&] (int j, float x) {
        if constexpr (PerSample)
            if (fades)
                gain = bandGain (x);
        if constexpr (Shape == sine)
        {
            if constexpr (PerSample)
                rotator.setRotationFromTangent (approximateTangent (M_PI * (double) x));
            out[j] = (float) rotator.next();
            if (record != nullptr)
            {
                sineCyclePhase += x;
                if (sineCyclePhase >= 1.0f)
                {
                    sineCyclePhase -= std::floor (sineCyclePhase);
                    record->add (j, elapsedSince (sineCyclePhase, x));
                }
            }
        }
        else if constexpr (Shape == triangle)
        {
            phase += x;
            if (rising && phase >= 0.5)
            {
                rising = false;
                addCorner (j, -cornerHeight * x, elapsedSince (phase - 0.5, x), gain);
            }
            if (phase >= 1.0)
            {
                phase = wrap (phase);
                rising = true;
                const float e = elapsedSince (phase, x);
                addCorner (j, cornerHeight * x, e, gain);
                if (record != nullptr)
                    record->add (j, e);
                if (phase >= 0.5) // more than half a cycle per sample: already past the top again
                {
                    rising = false;
                    addCorner (j, -cornerHeight * x, elapsedSince (phase - 0.5, x), gain);
                }
            }
            out[j] = (float) (rising ? 4.0 * phase - 1.0 : 1.0 - 4.0 * (phase - 0.5));
        }
        else if constexpr (Shape == saw)
        {
            phase += x;
            if (phase >= 1.0)
            {
                phase = wrap (phase);
                const float e = elapsedSince (phase, x);
                addStep (j, -2.0f, e, gain);
                if (record != nullptr)
                    record->add (j, e);
            }
            out[j] = (float) (2.0 * phase - 1.0);
        }
        else
        {
            phase += x;
            const double w = pulseWidthAt (j);
            // One transition per sample: a fall at the wrap sample leaves the rise to the next.
            if (high && phase >= w)
            {
                high = false;
                addStep (j, -2.0f, elapsedSince (phase - w, x), gain);
            }
            else if (phase >= 1.0)
            {
                high = true;
                phase = wrap (phase);
                const float e = elapsedSince (phase, x);
                addStep (j, 2.0f, e, gain);
                if (record != nullptr)
                    record->add (j, e);
            }
            out[j] = high ? 1.0f : -1.0f;
        }
        if constexpr (PerSample)
            if (fades && gain != 1.0f)
                out[j] *= gain;
    };

    auto resetSample = [&] (int j, float x, float f) {
        if constexpr (PerSample)
            if (fades)
                gain = bandGain (x);
        if constexpr (Shape == sine)
        {
            const double previous = rotator.getStateSine();
            rotator.setState (1.0, 0.0);
            addStep (j, (float) (0.0 - previous), f, gain);
            if constexpr (PerSample)
                rotator.setRotationFromTangent (approximateTangent (M_PI * (double) x));
            out[j] = (float) rotator.next();
            if (record != nullptr && plan.recordResets)
                sineCyclePhase = (float) wrap ((double) x * f);
        }
        else if constexpr (Shape == triangle)
        {
            const float old = (float) phase;
            const float oldValue = rising ? 4.0f * old - 1.0f : 1.0f - 4.0f * (old - 0.5f);
            // Past half a cycle (only with increments above 0.5) the restart lands on the
            // falling half.
            phase = wrap ((double) x * f);
            rising = phase < 0.5;
            const float value = (float) (rising ? 4.0 * phase - 1.0 : 1.0 - 4.0 * (phase - 0.5));
            addStep (j, value - oldValue, f, gain);
            out[j] = value;
        }
        else if constexpr (Shape == saw)
        {
            const double old = phase;
            phase = wrap ((double) x * f);
            addStep (j, (float) (2.0 * (phase - old)), f, gain);
            out[j] = (float) (2.0 * phase - 1.0);
        }
        else
        {
            phase = (double) x * f;
            if (! high)
                addStep (j, 2.0f, f, gain);
            high = true;
            out[j] = 1.0f;
        }
        if constexpr (PerSample)
            if (fades && gain != 1.0f)
                out[j] *= gain;
        if (record != nullptr && plan.recordResets)
            record->add (j, f);
    };

    int e = 0;
    int j = 0;
    while (j < count)
    {
        // Events are taken in sample order; an entry for a sample already passed (an unsorted
        // list) is skipped rather than blocking the rest of the block.
        while (e < numResets && resets->events[(size_t) e].sampleIndex < j)
            ++e;
        const int next = e < numResets ? std::min (resets->events[(size_t) e].sampleIndex, count) : count;
        for (; j < next; ++j)
        {
            if constexpr (PerSample)
                normalSample (j, increments[j]);
            else
                normalSample (j, constantIncrement);
        }
        if (j < count)
        {
            const float x = PerSample ? increments[j] : constantIncrement;
            resetSample (j, x, resets->events[(size_t) e].elapsed);
            // Further restarts within the same sample are earlier ones (the list is sorted by
            // elapsed time): the first one decides the output, and the walk goes on.
            while (e < numResets && resets->events[(size_t) e].sampleIndex == j)
                ++e;
            ++j;
        }
    }
    // One gain for the block: applied once the waveform is written.
    if constexpr (! PerSample)
        if (gain != 1.0f)
            for (int i = 0; i < count; ++i)
                out[i] *= gain;
}
