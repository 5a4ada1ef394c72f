// The processor's state document: save and restore of the whole sound of an instance. Host
// threads (the message thread for presets).
#include "plugin/MorvelAudioProcessor.h"

#include "plugin/DefaultState.h"
#include "plugin/StateFormat.h"
#include "services/SharedObjects.h"

#include <utility>
#include <vector>

namespace
{
// The handler reads and writes the value array atomically; a restore stores beside it.
void storeParameterValue (double* slot, double value)
{
    __atomic_store (slot, &value, __ATOMIC_RELEASE);
}
} // namespace

void MorvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Waits for a restore in progress: the names written are those it gave.
    const RankedLock::ScopedLockType saving (restoreLock);

    // Copies taken under each table's shape lock, so an editor's write is never half-saved.
    std::vector<StateFormat::SplineTableValues> oscillatorTables (numOscillators), envelopeTables (numLfos);
    StateFormat::ParameterValues values {};
    StateFormat::Contents contents;
    {
        // Held only while the values are committed and copied: the audio thread leaves its
        // blocks silent meanwhile. The document is written after.
        const RankedLock::ScopedLockType sl (stateLock);
        if (parameterHandler.areRampsEnabled())
            parameterHandler.commitPendingValues();
        parameterHandler.setRampsEnabled (false);

        for (int i = 0; i < numOscillators; ++i)
            oscillatorTables[(size_t) i] = splines.copyTable (i, false);
        for (int i = 0; i < numLfos; ++i)
            envelopeTables[(size_t) i] = splines.copyTable (i, true);
        for (int i = 0; i < numParameters; ++i)
            values[(size_t) i] = parameterHandler.getStoredValue (i);

        for (int i = 0; i < numLfos; ++i)
            contents.cycleModes[(size_t) i] = splines.getSplineEnvelopeCycleMode (i);
        contents.comment = comments;
        contents.filterType = getFilterType();
        // As the LFOs run: the panel only shows and sets these.
        for (int i = 0; i < numLfos; ++i)
        {
            contents.lfoFreeRate[(size_t) i] = splines.isSplineEnvelopeFreeRate (i);
            contents.lfoUnipolar[(size_t) i] = splines.getSplineEnvelope (i)->isUnipolar();
        }
        if (auto* voice = getFirstVoice())
        {
            for (int i = 0; i < numOscillators; ++i)
            {
                contents.waveTableNames[(size_t) i] = voice->getOscillatorWaveTableName (i);
                contents.classicShapes[(size_t) i] = voice->getSlot (i).getClassicOscillator().shape.load();
            }
            // The mode asked for last: the next block puts it in force, and a save before that
            // block (a host that saves a restored song without playing it) must not lose it.
            contents.noteMode = synthesizer.requestedNoteMode.load();
        }
        parameterHandler.setRampsEnabled (true);
    }

    for (int i = 0; i < numOscillators; ++i)
        contents.oscillatorSplines[(size_t) i] = oscillatorTables[(size_t) i].data();
    for (int i = 0; i < numLfos; ++i)
        contents.envelopeSplines[(size_t) i] = envelopeTables[(size_t) i].data();
    contents.parameters = values.data();

    // The routes and aux routings are read under their own locks (restores are kept out by
    // restoreLock).
    auto* voice = getFirstVoice();
    contents.hasFirstVoice = voice != nullptr;
    if (voice != nullptr)
    {
        contents.writeModulationList = [voice] (juce::XmlElement& root) { voice->getModulationList().writeToXml (root); };
        contents.parameterHandler = parameterHandler.createXml ("parameterHandler");
    }

    const auto text = StateFormat::createStateText (contents);
    destData.replaceAll (text.data(), text.size());
}

void MorvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Read under the restore lock too: restores happen in the order the host asked for them.
    const RankedLock::ScopedLockType restoring (restoreLock);
    if (data != nullptr && sizeInBytes > 0)
        restoreState (StateFormat::readState (data, (size_t) sizeInBytes));
}

void MorvelAudioProcessor::restoreState (std::unique_ptr<StateFormat::Restored> document)
{
    const RankedLock::ScopedLockType restoring (restoreLock);
    // A document that cannot be read changes nothing.
    if (auto prepared = prepareState (std::move (document)))
    {
        installState (*prepared);
        // An effect the state switched on is written by the next block.
        keepAudioMemoryResident();
    }
}

std::unique_ptr<MorvelAudioProcessor::PreparedState> MorvelAudioProcessor::prepareState (std::unique_ptr<StateFormat::Restored> document)
{
    // Read, checked and computed before the state lock is taken, so the audio thread skips
    // no block meanwhile, however long a table takes.
    if (document == nullptr)
        return nullptr;

    auto prepared = std::make_unique<PreparedState>();
    for (int i = 0; i < numOscillators; ++i)
        if (const auto& name = document->waveTableNames[(size_t) i])
        {
            // The type as the restore will find it, once the document's values are stored.
            const int type = document->parameters ? parameterHandler.getOscillatorType (i, document->parameters->data())
                                                  : parameterHandler.getOscillatorType (i);
            if (type == OscillatorSlot::waveTableType)
                prepared->waveTables[(size_t) i] = waveTables.prepareWaveTable (i, *name);
        }
    // Read once for every voice and sub-voice, and each list's slots made here, so that the
    // restore only swaps them in.
    if (document->modulationList != nullptr)
        prepared->routes = ModulationList::readRoutes (*document->modulationList);
    {
        const RankedLock::ScopedLockType voices (voiceSetLock);
        prepared->voiceRoutes.reserve (allVoices.size());
        for (auto* voice : allVoices)
            prepared->voiceRoutes.push_back (voice->getModulationList().prepareRoutes (
                prepared->routes, prepared->voiceRoutes.empty() ? &prepared->routeMessages : nullptr));
    }
    if (document->parameterHandler != nullptr)
        prepared->auxRouting = ParameterHandler::readRoutingXml (*document->parameterHandler);
    prepared->document = std::move (document);
    return prepared;
}

void MorvelAudioProcessor::installState (PreparedState& prepared)
{
    const auto* state = prepared.document.get();
    if (state == nullptr)
        return;
    std::vector<std::string> problems;
    const HostTiming::ScopedInstance timing (getHostTiming());

    // The audio thread leaves its blocks silent while the state lock is held, so under it the
    // restore only stores and swaps; what it announces is posted after, but for
    // modulationRoutingChanged, whose handlers take the new routes up before the next block.
    std::array<WaveTableOscillator::TableChange, numOscillators> tableChanges {};
    std::vector<int> parameterPosts;
    parameterPosts.reserve (4 * (size_t) numParameters);
    {
        const RankedLock::ScopedLockType sl (stateLock);
        if (parameterHandler.areRampsEnabled())
            parameterHandler.commitPendingValues();
        parameterHandler.setRampsEnabled (false);

        comments = state->comment;
        // The LFO wrappers take them below.
        for (int i = 0; i < numLfos; ++i)
            splines.storeCycleMode (i, state->cycleModes[(size_t) i]);
        // A document without them (every older one) sets the defaults.
        for (int i = 0; i < numLfos; ++i)
        {
            splines.setSplineEnvelopeFreeRate (i, state->lfoFreeRate[(size_t) i]);
            splines.getSplineEnvelope (i)->setUnipolar (state->lfoUnipolar[(size_t) i]);
        }

        for (int i = 0; i < numOscillators; ++i)
            if (const auto& table = state->oscillatorSplines[(size_t) i])
                splines.setTable (i, *table, false);
        for (int i = 0; i < numLfos; ++i)
            if (const auto& table = state->envelopeSplines[(size_t) i])
                splines.setTable (i, *table, true);

        // Stored directly; the parameters are applied below.
        if (state->parameters)
            for (int i = 0; i < numParameters; ++i)
                storeParameterValue (parameterValues.data() + i, (*state->parameters)[(size_t) i]);

        for (int i = 0; i < numOscillators; ++i)
            if (const auto& name = state->waveTableNames[(size_t) i])
            {
                if (parameterHandler.getOscillatorType (i) == OscillatorSlot::waveTableType)
                {
                    auto& table = prepared.waveTables[(size_t) i];
                    // Only an edit of the aux routings since the preparation leaves a table to read here.
                    if (! table.has_value() || table->name != *name)
                        table = waveTables.prepareWaveTable (i, *name);
                    tableChanges[(size_t) i] = waveTables.installWaveTable (i, *table, false);
                    if (! table->error.empty())
                        problems.push_back (WaveTableStore::loadFailureMessage (i, table->error));
                }
                // A converter's table belongs to the spline type: switching to wave table must
                // not pick it up as the oscillator's own table.
                else if (name->rfind (morvel::splineToWavePrefix, 0) != 0)
                    waveTables.setRememberedWaveTablePath (i, *name);
            }
        splines.unpackAllOscillatorSplinePoints();

        {
            // A document without a list leaves every voice without routes. The lists' old
            // routes stay in prepared and are freed with it, after the lock. Sub-voices built
            // since the routes were prepared make theirs now.
            const RankedLock::ScopedLockType voices (voiceSetLock);
            for (size_t v = 0; v < allVoices.size(); ++v)
            {
                auto& list = allVoices[v]->getModulationList();
                if (v < prepared.voiceRoutes.size())
                    list.installRoutes (prepared.voiceRoutes[v]);
                else
                    list.replaceRoutes (prepared.routes);
            }
            for (int i = 0; i < numOscillators; ++i)
                for (auto* voice : allVoices)
                    voice->getSlot (i).getClassicOscillator().shape = state->classicShapes[(size_t) i];
        }
        aggregator->postEvent (EventIds::modulationRoutingChanged, 0);

        // The synthesizer adopts it at its next block.
        synthesizer.requestedNoteMode = state->noteMode;

        parameterHandler.resetAuxModulations();
        if (prepared.auxRouting.has_value() && ! parameterHandler.installRouting (std::move (*prepared.auxRouting)))
            problems.push_back (ParameterHandler::tooManyRecordsMessage);

        setFilterType (state->filterType);
        deferredParameterPosts = { this, &parameterPosts };
        refreshAllParameters();
        deferredParameterPosts = {};
        parameterHandler.setRampsEnabled (true);

        // What stateRestored makes the engine do, done before the audio thread plays on.
        effects.markAllChanged();
        splines.markUsedLfoSplinesDirty();
        splines.updateSplineEnvelopeWrappers();
        const RankedLock::ScopedLockType voices (voiceSetLock);
        for (auto* voice : allVoices)
            voice->markStateRestored();
    }

    for (int i = 0; i < numOscillators; ++i)
        waveTables.announceWaveTable (i, tableChanges[(size_t) i]);
    for (const auto& message : prepared.routeMessages)
        postStatusMessage (aggregator, message, true);
    for (const int index : parameterPosts)
        aggregator->postEvent (EventIds::parameterChanged, index);
    aggregator->postEvent (EventIds::stateRestored, 0);
    aggregator->postEvent (EventIds::refreshDisplay, 1);
    reportValuesToLv2Host();
    // Last, so that the routes' announcements do not hide them.
    if (! problems.empty())
    {
        std::string message = problems.front();
        for (size_t i = 1; i < problems.size(); ++i)
            message += "; " + problems[i];
        postStatusMessage (aggregator, message, false);
    }
}

void MorvelAudioProcessor::resetToDefaultState()
{
    int size = 0;
    const char* data = DefaultState::getDocument (size);
    // One step for the audio thread: no block renders between the zeroing and the restore.
    const RankedLock::ScopedLockType restoring (restoreLock);
    const RankedLock::ScopedLockType sl (stateLock);
    for (int i = 0; i < numParameters; ++i)
        storeParameterValue (parameterValues.data() + i, 0.0);
    setStateInformation (data, size);
}
