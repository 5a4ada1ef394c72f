#include "plugin/SplineTables.h"

#include "services/HostTiming.h"
#include "services/ModulationTargets.h"

#include <algorithm>

namespace
{
// Spline services name table 0 for an index out of range.
int tableIndex (int index, int count)
{
    return index >= 0 && index < count ? index : 0;
}
} // namespace

SplineTables::SplineTables (MorvelSynthesizer& synth, const std::atomic<MorvelVoice*>& first)
    : synthesizer (synth),
      firstVoice (first)
{
}

void SplineTables::createSharedLfoState()
{
    sharedLfoState = std::make_shared<SharedSplineEnvelopeWrapperState> (this);
    sharedLfoState->prepare (HostTiming::internalRateFactor * std::max (1, HostTiming::hostBlockSize.load()));
}

void SplineTables::createConverters (WaveTableStore& store)
{
    for (int i = 0; i < numOscillators; ++i)
        splineToWaveConverters[(size_t) i] = std::make_unique<SplineToWaveConverter> (
            i, oscillatorPointSets[(size_t) i].data(), &oscillatorPointSetInfos[(size_t) i], &oscillatorShapeLocks[(size_t) i],
            store, splineToWaveWorker);
}

void SplineTables::destroyConverters()
{
    for (auto& converter : splineToWaveConverters)
        converter.reset();
}

SplineToWaveConverter* SplineTables::getSplineToWaveConverter (int osc)
{
    return osc >= 0 && osc < numOscillators ? splineToWaveConverters[(size_t) osc].get() : nullptr;
}

void SplineTables::runQueuedEnvelopeRefreshes()
{
    for (auto& envelope : splineEnvelopes)
        envelope.runQueuedRefresh();
}

//==============================================================================
SplineEnvelope* SplineTables::getSplineEnvelope (int lfo)
{
    return lfo >= 0 && lfo < numLfos ? &splineEnvelopes[(size_t) lfo] : nullptr;
}

std::array<bool, SplineEnvelopeHost::numLfos> SplineTables::getUsedLfos()
{
    // Read from the list's own atomic source mask every time: no lock on the audio thread,
    // and no cached copy that a reader on another thread could find half refreshed.
    std::array<bool, numLfos> used {};
    auto* voice = firstVoice.load();
    if (voice == nullptr)
        return used;
    for (int i = 0; i < numLfos; ++i)
        used[(size_t) i] = voice->getModulationList().isSourceUsed (modulation::lfo1 + i);
    return used;
}

int SplineTables::getSplineEnvelopeCycleMode (int lfo)
{
    return lfo >= 0 && lfo < numLfos ? splineEnvelopeCycleModes[(size_t) lfo].load() : 0;
}

void SplineTables::setSplineEnvelopeCycleMode (int lfo, int mode)
{
    if (lfo < 0 || lfo >= numLfos)
        return;
    splineEnvelopeCycleModes[(size_t) lfo] = mode;
    markLfoSplineDirtyIfUsed (lfo);
    updateSplineEnvelopeWrappers();
}

void SplineTables::storeCycleMode (int lfo, int mode)
{
    if (lfo >= 0 && lfo < numLfos)
        splineEnvelopeCycleModes[(size_t) lfo] = mode;
}

bool SplineTables::isSplineEnvelopeFreeRate (int lfo)
{
    return lfo >= 0 && lfo < numLfos && lfoFreeRate[(size_t) lfo].load();
}

void SplineTables::setSplineEnvelopeFreeRate (int lfo, bool freeRate)
{
    if (lfo < 0 || lfo >= numLfos)
        return;
    lfoFreeRate[(size_t) lfo] = freeRate;
    markSplineEnvelopeDirty (lfo);
}

double SplineTables::getLfoRateValue (int lfo)
{
    return lfo >= 0 && lfo < numLfos ? lfoRateValues[(size_t) lfo].load() : 0.0;
}

void SplineTables::setLfoRateValue (int lfo, double value)
{
    if (lfo < 0 || lfo >= numLfos)
        return;
    lfoRateValues[(size_t) lfo] = value;
    markLfoSplineDirtyIfUsed (lfo);
}

void SplineTables::markLfoSplineDirtyIfUsed (int lfo)
{
    if (lfo >= 0 && lfo < numLfos && getUsedLfos()[(size_t) lfo])
        envelopeSplineChanged[(size_t) lfo] = true;
}

void SplineTables::markSplineEnvelopeDirty (int lfo)
{
    if (lfo >= 0 && lfo < numLfos)
        envelopeSplineChanged[(size_t) lfo] = true;
}

void SplineTables::markUsedLfoSplinesDirty()
{
    for (int lfo = 0; lfo < numLfos; ++lfo)
        markLfoSplineDirtyIfUsed (lfo);
}

void SplineTables::updateSplineEnvelopeWrappers()
{
    // Sub-voices share their master's wrapper.
    for (auto* voice : synthesizer.getMorvelVoices())
        voice->getSplineEnvelopeWrapper()->updateCycleModes();
}

void SplineTables::updateSplineEnvelopeTables (bool offline)
{
    // What the worker rendered since the last block is played from this one on.
    for (auto& envelope : splineEnvelopes)
        envelope.takePublishedTable();
    bool anyChanged = false;
    for (auto& flag : envelopeSplineChanged)
        anyChanged = anyChanged || flag.load();
    // Offline, a render the worker has still to finish is waited for, so that the block
    // plays what an instance that had all the time it needed would play.
    for (int i = 0; offline && i < numLfos; ++i)
        if (splineEnvelopes[(size_t) i].isRefreshPending())
            anyChanged = envelopeSplineChanged[(size_t) i] = true;
    if (! anyChanged)
        return;
    const auto used = getUsedLfos();
    const float internalRate = (float) HostTiming::internalRateFactor * HostTiming::hostSampleRate.load();
    bool requested = false;
    for (int i = 0; i < numLfos; ++i)
    {
        // LFOs nobody uses keep their flag until they are used.
        if (! used[(size_t) i] || ! envelopeSplineChanged[(size_t) i].exchange (false))
            continue;
        auto& envelope = splineEnvelopes[(size_t) i];
        const double* table = envelopeSplineTables[(size_t) i].data();
        auto* shapeLock = &envelopeShapeLocks[(size_t) i];
        // Offline the table is rendered before the block plays; in real time the worker
        // renders it and the LFO plays its previous table until then.
        const bool done = offline ? envelope.refreshFromTable (table, SplineEnvelope::lfoTableLength, shapeLock)
                                  : envelope.requestRefresh (table, SplineEnvelope::lfoTableLength, shapeLock, internalRate);
        if (! done)
            envelopeSplineChanged[(size_t) i] = true; // a writer holds the shape, or a render is under way: next block
        requested = requested || (done && ! offline);
    }
    if (requested)
        splineToWaveWorker.requestWork();
}

//==============================================================================
double* SplineTables::getEnvelopeSplineTable (int index)
{
    return envelopeSplineTables[(size_t) tableIndex (index, numLfos)].data();
}

double* SplineTables::getOscillatorSplineTable (int index)
{
    return oscillatorSplineTables[(size_t) tableIndex (index, numOscillators)].data();
}

SplineTables::Table SplineTables::copyTable (int index, bool envelope)
{
    const int table = tableIndex (index, envelope ? numLfos : numOscillators);
    const RankedLock::ScopedLockType shape (envelope ? getEnvelopeShapeLock (table) : getOscillatorShapeLock (table));
    return envelope ? envelopeSplineTables[(size_t) table] : oscillatorSplineTables[(size_t) table];
}

void SplineTables::setTable (int index, const Table& values, bool envelope)
{
    const int table = tableIndex (index, envelope ? numLfos : numOscillators);
    const RankedLock::ScopedLockType shape (envelope ? getEnvelopeShapeLock (table) : getOscillatorShapeLock (table));
    (envelope ? envelopeSplineTables[(size_t) table] : oscillatorSplineTables[(size_t) table]) = values;
}

std::string SplineTables::getSplineAsXml (int index, bool envelope)
{
    const auto values = copyTable (index, envelope);
    return StateFormat::createSplineText (values.data());
}

void SplineTables::loadSplineFromXml (int index, std::string text, bool envelope)
{
    // A text that cannot be read, or has no "spline" array, leaves the table as it was.
    Table values;
    if (! StateFormat::readSplineText (text, values.data()))
        return;
    setTable (index, values, envelope);
}

void SplineTables::unpackOscillatorSplinePoints (int osc)
{
    if (osc < 0 || osc >= numOscillators)
        return;
    const RankedLock::ScopedLockType sl (oscillatorShapeLocks[(size_t) osc]);
    unpackSplinePoints (oscillatorPointSets[(size_t) osc].data(), oscillatorSplineTables[(size_t) osc].data(),
                        &oscillatorPointSetInfos[(size_t) osc]);
}

void SplineTables::unpackAllOscillatorSplinePoints()
{
    for (int osc = 0; osc < numOscillators; ++osc)
        unpackOscillatorSplinePoints (osc);
}
