/*
 * Stereo reverb chain. ReverbNetwork runs lattice stages over one interleaved ring memory,
 * PeakLimiter clamps peaks above 1, and ReverbEffect ties them together. ReverbEffect::process
 * saves the dry input, limits it, and feeds a quarter of it through the network. It then
 * high-passes the wet output and applies ducking and a gated envelope. After that it limits each
 * side, recovers from non-finite state, and crossfades wet with dry. Size, colour, gate and
 * ducking change only through updateParameters, while mix is read on every process call.
 */
#include "engine/effects/ReverbEffect.h"

#include "engine/effects/EffectMath.h"
#include "services/ParameterHandler.h"

#include <algorithm>
#include <cmath>

namespace
{
// Stage delays in units of three time steps; entries 0 and 1 are not used.
constexpr int stagesLeft[ReverbNetwork::numTableEntries] {
    // For each k from 1 to 8, entries 2k and 2k + 1 give the two delays that one lattice stage
    // couples.
    7, 108, 180, 361, 1, 372, 377, 568, 801, 1078, 377, 1457, 1888, 2355, 2384, 2437, 2450, 3559
};
constexpr int stagesRight[ReverbNetwork::numTableEntries] {
    9, 116, 140, 333, 1, 346, 351, 574, 813, 1106, 351, 1503, 1900, 2363, 2400, 2471, 2448, 3599
};
constexpr int feedbackTapLeft = 10851; // time steps back
constexpr int feedbackTapRight = 11337;
constexpr double latticeCoefficient = 0.4;

// Every memory index wraps, also those computed behind the current slot.
inline unsigned slot (unsigned index) { return index & (unsigned) (ReverbNetwork::memorySize - 1); }
} // namespace

ReverbNetwork::ReverbNetwork() : memory ((size_t) memorySize) {}

void ReverbNetwork::process (double inLeft, double inRight, double& outLeft, double& outRight)
{
    // The ring holds 32,768 time steps. e is this step's even (left) slot, and e + 1 is its odd
    // (right) slot.
    timeIndex = (timeIndex + 1) & (unsigned) (memorySize / 2 - 1);
    const unsigned e = 2 * timeIndex;
    // fb runs from 0.2 to 0.8 and the low-pass coefficient c from 0.1 to 1.0.
    const double fb = 0.2 + 0.6 * size;
    const double c = 0.1 + 0.9 * colour * colour;
    double* m = memory.data();

    double sumLeft = 0.0, sumRight = 0.0;
    for (int k = 1; k <= 8; ++k)
    {
        // Six slots make three time steps, because each step takes two slots. For example,
        // stagesLeft[2] = 180 reads 1080 slots (540 steps) back; an even offset keeps the right
        // side on odd slots.
        const unsigned iL = slot (e - 6u * (unsigned) stagesLeft[2 * k]);
        const unsigned jL = slot (e - 6u * (unsigned) stagesLeft[2 * k + 1]);
        // The second update uses the already changed m[iL], so the two lines cannot be swapped.
        m[iL] -= latticeCoefficient * m[jL];
        m[jL] += latticeCoefficient * m[iL];

        const unsigned iR = slot (e + 1 - 6u * (unsigned) stagesRight[2 * k]);
        const unsigned jR = slot (e + 1 - 6u * (unsigned) stagesRight[2 * k + 1]);
        m[iR] -= latticeCoefficient * m[jR];
        m[jR] += latticeCoefficient * m[iR];

        // The outputs of stages 2, 5 and 8 are tapped one time step behind their second delay.
        if (k == 2 || k == 5 || k == 8)
        {
            sumLeft += m[slot (jL - 2)];
            sumRight += m[slot (jR - 2)];
        }
    }

    // A one-pole low-pass on the far feedback tap. 2u × 10851 slots is 10851 time steps back.
    lowPassLeft = c * m[slot (e - 2u * feedbackTapLeft)] + (1.0 - c) * lowPassLeft;
    lowPassRight = c * m[slot (e + 1 - 2u * feedbackTapRight)] + (1.0 - c) * lowPassRight;

    // This overwrites the oldest slots, after every read of this step. Each side is fed the other
    // side's low-pass, so the energy alternates between channels.
    m[e] = inLeft + fb * lowPassRight;
    m[e + 1] = inRight + fb * lowPassLeft;

    outLeft = lowPassLeft + 0.5 * sumRight;
    outRight = lowPassRight + 0.5 * sumLeft;
}

bool ReverbNetwork::isRecentStateFinite (int steps) const
{
    if (! dspmath::areFinite (lowPassLeft, lowPassRight))
        return false;
    constexpr int timeSteps = memorySize / 2;
    steps = std::clamp (steps, 0, timeSteps);
    // The oldest of the last steps time steps. With timeIndex 5 and steps 3, first is 3 and slots
    // 6 to 11 are checked; head splits the range at the ring's end.
    const unsigned first = (timeIndex + 1u + (unsigned) (timeSteps - steps)) & (unsigned) (timeSteps - 1);
    const int start = 2 * (int) first;
    const int count = 2 * steps;
    const int head = std::min (count, memorySize - start);
    return dspmath::isFiniteBlock (memory.data() + start, head) && dspmath::isFiniteBlock (memory.data(), count - head);
}

void ReverbNetwork::clear()
{
    std::fill (memory.begin(), memory.end(), 0.0);
    lowPassLeft = lowPassRight = 0.0;
}

void PeakLimiter::prepare (int holdSamples, float newCoefficient)
{
    hold = holdSamples;
    coefficient = newCoefficient;
}

void PeakLimiter::process (float* samples, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // For the first half of the hold the gain stays put. In the second half (countdown below
        // hold/2) it recovers at 1/16 of the coefficient, and after that at the full coefficient.
        countdown -= 1.0f;
        if (countdown <= 0.0f)
            gain += (1.0f - gain) * coefficient;
        else if (countdown < (float) (hold / 2))
            gain += coefficient / 16.0f * (1.0f - gain);

        const float level = std::abs (samples[i]);
        // The gain drops at once so that this sample lands exactly on 1: a level of 2 gives a gain
        // of 0.5.
        if (level > 1.0f && gain > 1.0f / level)
        {
            gain = 1.0f / level;
            countdown = (float) hold;
        }
        samples[i] *= gain;
    }
}

ReverbEffect::ReverbEffect (const ParameterHandler* parameterHandler) : handler (parameterHandler)
{
    const auto coefficient = (float) effectmath::expCoefficient (500.0);
    for (auto* limiter : { &inputLimiter, &outputLimiterLeft, &outputLimiterRight })
        limiter->prepare (50, coefficient);
    updateParameters();
}

// Stored values without aux routings: the reverb is not an aux routing target.
double ReverbEffect::parameter (int index) const
{
    // Without a handler every parameter reads 0, so the mix is below minimumMix and process does
    // nothing.
    return handler != nullptr ? effectmath::unit (handler->getStoredValue (index)) : 0.0;
}

void ReverbEffect::keepResident() const
{
    // The newest value rather than the stored one, so that the pages stay resident before the
    // audio thread switches the reverb on.
    if (handler != nullptr && effectmath::unit (handler->getNewestValue (mixParameter)) >= minimumMix)
        network.keepResident();
}

void ReverbEffect::updateParameters()
{
    network.setSize ((float) parameter (sizeParameter));
    network.setColour ((float) parameter (colourParameter));

    const double rate = effectmath::hostRate();
    // At exactly 80 kHz (or below 40 kHz, which the processor never runs) the high-pass keeps
    // what it had.
    if (rate > 40000.0 && rate < 80000.0)
        highPass[0].coefficient = highPass[1].coefficient = 0.003644;
    else if (rate > 80000.0)
        highPass[0].coefficient = highPass[1].coefficient = 0.002122;

    const double gate = parameter (gateParameter);
    const double ducking = parameter (duckingParameter);
    // Gate 0 gives a 1 Hz envelope coefficient and no threshold; gate 1 gives 2 Hz and a threshold
    // of 0.25. The duck ceiling falls from 0.6 to 0.15 as ducking rises.
    follower.gateCoefficient = (float) effectmath::expCoefficient (gate + 1.0);
    follower.gateThreshold = (float) (gate * gate * gate / 4.0);
    follower.duckCeiling = (float) (0.6 - 0.45 * ducking);
    follower.duckSensitivity = (float) (2.0 * ducking);
}

void ReverbEffect::recoverIfNotFinite (int count)
{
    if (network.isRecentStateFinite (count) && dspmath::areFinite (highPass[0].state, highPass[1].state))
        return;
    network.clear();
    for (auto& hp : highPass)
        hp.state = 0.0;
}

void ReverbEffect::process (float* left, float* right, int count)
{
    mix = (float) parameter (mixParameter);
    if (mix < minimumMix || count <= 0 || count > effectmath::maxChunk)
        return;

    // The dry copy is taken first because the input limiter then rewrites left in place. Only left
    // goes through that limiter.
    std::copy (left, left + count, dry[0].begin());
    std::copy (right, right + count, dry[1].begin());
    inputLimiter.process (left, count);

    // The gate holds open for about 1/30 s: 1600 samples at 48 kHz.
    const int holdSamples = (int) effectmath::hostRate() / 30;
    auto& f = follower;
    for (int i = 0; i < count; ++i)
    {
        double wetLeft, wetRight;
        network.process (0.25 * left[i], 0.25 * right[i], wetLeft, wetRight);

        auto& hpL = highPass[0];
        auto& hpR = highPass[1];
        hpL.state = (1.0 - hpL.coefficient) * hpL.state + hpL.coefficient * wetLeft;
        hpR.state = (1.0 - hpR.coefficient) * hpR.state + hpR.coefficient * wetRight;
        const auto hL = (float) (wetLeft - hpL.state);
        const auto hR = (float) (wetRight - hpR.state);

        const float level = std::abs (hL);
        // The limited left input, weighted by the ducking sensitivity, plus the wet level. Only a
        // level above the ceiling pulls duckGain down, at once.
        const float r = std::clamp (std::abs (left[i]) * f.duckSensitivity + level, 0.0f, 1.0f);
        if (r > f.duckCeiling && f.duckGain > f.duckCeiling / r)
            f.duckGain = f.duckCeiling / r;

        if (f.holdCount > 0)
            --f.holdCount;
        if (level > f.gateThreshold)
        {
            f.gateState = 1.0f;
            f.holdCount = holdSamples;
        }
        else if (f.holdCount <= 0)
        {
            f.gateState = 0.0f;
        }
        // The duck gain creeps back toward 1 with a step of 0.0002 per sample.
        f.duckGain = f.duckGain * 0.9998f + 0.0002f;
        // An open gate moves its envelope ten times faster than a closing one.
        const float speed = f.gateState == 1.0f ? 10.0f * f.gateCoefficient : f.gateCoefficient;
        f.gateEnvelope += (f.gateState - f.gateEnvelope) * speed;

        left[i] = f.duckGain * f.gateEnvelope * hL;
        right[i] = f.gateEnvelope * f.duckGain * hR;
    }

    outputLimiterLeft.process (left, count);
    outputLimiterRight.process (right, count);
    // The check covers the steps this block wrote, so a bad sample is cleared before the next
    // block feeds back on it.
    recoverIfNotFinite (count);

    // Dry falls as the square root: mix 0.5 leaves a dry gain of about 0.707.
    const float dryGain = std::sqrt (1.0f - mix);
    for (int i = 0; i < count; ++i)
    {
        left[i] = left[i] * mix + dry[0][(size_t) i] * dryGain;
        right[i] = right[i] * mix + dry[1][(size_t) i] * dryGain;
    }
}
