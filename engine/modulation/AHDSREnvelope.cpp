/*
 * Runs the envelope's stage machine. noteOn, noteOff and legatoRestart set the stage and position;
 * updateRates turns the parameters into per-sample rates; render fills the block one sample at a
 * time and carries the stage, position and last level to the next call. Each stage moves its
 * position from 0 to 1 by its rate, and the level follows shape of that position. The public
 * methods here take the lock, and the Unlocked helpers expect it to be held already.
 */
#include "engine/modulation/AHDSREnvelope.h"

#include "engine/DspMath.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
// The internal rate as the envelope uses it: truncated to whole Hz.
float internalRate()
{
    // For example, 48000.7 Hz is taken as 48000 Hz, so every rate here is computed from the same
    // whole number.
    return (float) (int) HostTiming::internalSampleRate();
}

// Normalised values only: a corrupt state must not give a negative or endless stage.
float unit (double v)
{
    return (float) dspmath::unit (v);
}
} // namespace

// ownBlock is declared before block, so it is built first and block can point into it. It is
// allocated, and zeroed, only when the owner gives no storage.
AHDSREnvelope::AHDSREnvelope (ParameterHandler* handler, int base, float* blockStorage)
    : ownBlock (blockStorage != nullptr ? nullptr : new float[maxBlockSize] {}),
      block (blockStorage != nullptr ? blockStorage : ownBlock.get()),
      parameterHandler (handler),
      parameterBase (base)
{
}

float AHDSREnvelope::shape (float p, float a)
{
    // The ends stay fixed for any a: p = 0 gives 0 and p = 1 gives 1. For a = 1 and p = 0.5, c =
    // 0.75 and the result is 0.9375, so a larger a makes the curve rise faster early.
    const float c = p * (1.0f + a - a * p);
    return c * (1.0f + a - a * c);
}

float AHDSREnvelope::rateForValue (double value)
{
    const float f = internalRate();
    const float x = unit (value);
    // A stage lasts 1/rate samples. At f = 44100, x = 0 gives rate 1 (one sample), and x = 1 gives
    // 1/352801 (about 8 s).
    return 1.0f / (8.0f * x * x * x * f + f / 44100.0f);
}

void AHDSREnvelope::reset()
{
    const RankedSpinLock::ScopedLockType sl (lock);
    stage.store (idle, std::memory_order_relaxed);
    position = 0.0f;
}

void AHDSREnvelope::noteOn()
{
    const RankedSpinLock::ScopedLockType sl (lock);
    lastLevel = 0.0f;
    stage.store (attack, std::memory_order_relaxed);
    position = 0.0f;
    updateRatesUnlocked();
}

void AHDSREnvelope::updateRates()
{
    const RankedSpinLock::ScopedLockType sl (lock);
    updateRatesUnlocked();
}

void AHDSREnvelope::updateRatesUnlocked()
{
    if (parameterHandler == nullptr)
        return;
    auto value = [this] (int offset) { return parameterHandler->getModulatedValue (parameterBase + offset); };
    namespace env = params::envelope;
    curvyness = unit (value (env::curve));
    holdRate = rateForValue (value (env::hold));
    sustainLevel = unit (value (env::sustain));
    attackRate = rateForValue (value (env::attack));
    decayRate = rateForValue (value (env::decay));
    releaseRate = rateForValue (value (env::release));
}

void AHDSREnvelope::noteOff()
{
    const RankedSpinLock::ScopedLockType sl (lock);
    const int s = stage.load (std::memory_order_relaxed);
    if (s == idle)
        return;
    if (s == release)
    {
        // A second release request hurries the release along, long releases the most.
        const float f = internalRate();
        // A rate below 1/f means more than a second of release is left. Its total speed-up is 3.75
        // times, below 2/f it is 3.125 times, and otherwise 2.5 times. The position is kept, so
        // the level does not jump.
        if (releaseRate < 1.0f / f)
            releaseRate *= 1.5f;
        else if (releaseRate < 2.0f / f)
            releaseRate *= 1.25f;
        releaseRate *= 2.5f;
    }
    else
    {
        // A release from any other stage starts at position 0. It begins at lastLevel, which is
        // the last rendered sample.
        position = 0.0f;
    }
    stage.store (release, std::memory_order_relaxed);
}

void AHDSREnvelope::legatoRestart()
{
    const RankedSpinLock::ScopedLockType sl (lock);
    if (stage.load (std::memory_order_relaxed) != release)
        return;

    // The level the release has reached now. The attack is later resumed at this level, so the
    // climb has no step.
    const float target = (1.0f - shape (position, curvyness)) * lastLevel;
    // The attack position whose level is the one the release has reached; the first probe
    // is a guess, the following nine steps halve the interval around the answer.
    float low = 0.0f, high = 1.0f;
    float x = (1.0f - position) * sustainLevel;
    for (int step = 0; step < 10; ++step)
    {
        if (shape (x, curvyness) > target)
        {
            high = x;
            x = (x + low) * 0.5f;
        }
        else
        {
            low = x;
            x = (x + high) * 0.5f;
        }
    }
    position = x;
    stage.store (attack, std::memory_order_relaxed);
}

void AHDSREnvelope::render (int n)
{
    const RankedSpinLock::ScopedLockType sl (lock);
    renderUnlocked (n);
}

void AHDSREnvelope::multiplyInto (float* values, int n)
{
    const RankedSpinLock::ScopedLockType sl (lock);
    renderUnlocked (n);
    // The clamp keeps the multiply within the block's maxBlockSize samples.
    juce::FloatVectorOperations::multiply (values, block, std::clamp (n, 0, maxBlockSize));
}

void AHDSREnvelope::renderInto (float* dest, int n)
{
    const RankedSpinLock::ScopedLockType sl (lock);
    renderUnlocked (n);
    juce::FloatVectorOperations::copy (dest, block, std::clamp (n, 0, maxBlockSize));
}

void AHDSREnvelope::renderUnlocked (int n)
{
    n = std::clamp (n, 0, maxBlockSize);
    // The state is worked on in locals and written back once after the loop.
    int s = stage.load (std::memory_order_relaxed);
    float pos = position;
    float last = lastLevel;
    const float a = curvyness;
    int i = 0;

    while (i < n)
    {
        switch (s)
        {
            case attack:
                // A position past 1 plays as 1, because shape is not limited outside 0..1.
                block[i] = pos < 1.0f ? shape (pos, a) : 1.0f;
                pos += attackRate;
                last = block[i];
                if (pos >= 1.0f)
                {
                    s = hold;
                    pos = 0.0f;
                }
                ++i;
                break;

            case hold:
                block[i] = 1.0f;
                pos += holdRate;
                ++i;
                if (pos >= 1.0f)
                {
                    s = decay;
                    pos = 0.0f;
                }
                last = 1.0f;
                break;

            case decay:
            {
                const float c = pos < 1.0f ? shape (pos, a) : 1.0f;
                // c = 0 gives 1 and c = 1 gives sustainLevel, so the decay falls from full level
                // to the sustain level.
                block[i] = c * sustainLevel + (1.0f - c);
                pos += decayRate;
                if (pos >= 1.0f)
                {
                    s = sustain;
                    pos = 0.0f;
                }
                last = block[i];
                ++i;
                break;
            }

            // Sustain fills the rest of the block in one step and never leaves by itself. Only
            // noteOff or reset ends it.
            case sustain:
                std::fill (block + i, block + n, sustainLevel);
                last = sustainLevel;
                i = n;
                break;

            case release:
            {
                // Always from the level the release began at, down to 0.
                const float c = pos < 1.0f ? shape (pos, a) : 1.0f;
                // last is not updated during release, so every sample scales the same start level.
                block[i] = (1.0f - c) * last;
                pos += releaseRate;
                ++i;
                if (pos >= 1.0f)
                {
                    s = idle;
                    pos = 0.0f;
                    last = 0.0f;
                }
                break;
            }

            default:
                std::fill (block + i, block + n, 0.0f);
                i = n;
                break;
        }
    }

    // Outside release, the next release starts from the last sample written.
    if (s != release && i > 0)
        last = block[i - 1];

    position = pos;
    lastLevel = last;
    stage.store (s, std::memory_order_relaxed);
}
