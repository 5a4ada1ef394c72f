// The processor's state document: save and restore of the whole sound of an instance, and
// the shape documents of single spline tables. Host threads (the message thread for
// presets and the editor's shapes).
#include "plugin/MorvelAudioProcessor.h"

#include "plugin/StateFormat.h"
#include "services/Resources.h"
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

// Spline services name table 0 for an index out of range.
int tableIndex (int index, int count)
{
    return index >= 0 && index < count ? index : 0;
}
} // namespace

void MorvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Waits for a restore in progress: the names written are those it gave.
    const juce::ScopedLock saving (restoreLock);
    const juce::ScopedLock sl (stateLock);
    if (parameterHandler.areRampsEnabled())
        parameterHandler.commitPendingValues();
    parameterHandler.setRampsEnabled (false);

    // Copies taken under each table's shape lock, so an editor's write is never half-saved.
    std::vector<StateFormat::SplineTableValues> oscillatorTables (numOscillators), envelopeTables (numLfos);
    for (int i = 0; i < numOscillators; ++i)
    {
        const juce::ScopedLock shape (oscillatorShapeLocks[(size_t) i]);
        oscillatorTables[(size_t) i] = oscillatorSplineTables[(size_t) i];
    }
    for (int i = 0; i < numLfos; ++i)
    {
        const juce::ScopedLock shape (envelopeShapeLocks[(size_t) i]);
        envelopeTables[(size_t) i] = envelopeSplineTables[(size_t) i];
    }
    StateFormat::ParameterValues values {};
    for (int i = 0; i < numParameters; ++i)
        values[(size_t) i] = parameterHandler.getStoredValue (i);

    StateFormat::Contents contents;
    for (int i = 0; i < numLfos; ++i)
        contents.cycleModes[(size_t) i] = splineEnvelopeCycleModes[(size_t) i].load();
    contents.comment = comments;
    for (int i = 0; i < numOscillators; ++i)
        contents.oscillatorSplines[(size_t) i] = oscillatorTables[(size_t) i].data();
    for (int i = 0; i < numLfos; ++i)
        contents.envelopeSplines[(size_t) i] = envelopeTables[(size_t) i].data();
    contents.parameters = values.data();
    contents.filterType = getFilterType();
    // As the LFOs run: the panel only shows and sets these.
    for (int i = 0; i < numLfos; ++i)
    {
        contents.lfoFreeRate[(size_t) i] = isSplineEnvelopeFreeRate (i);
        contents.lfoUnipolar[(size_t) i] = splineEnvelopes[(size_t) i].isUnipolar();
    }

    auto* voice = getFirstVoice();
    contents.hasFirstVoice = voice != nullptr;
    if (voice != nullptr)
    {
        for (int i = 0; i < numOscillators; ++i)
        {
            contents.waveTableNames[(size_t) i] = voice->getOscillatorWaveTableName (i);
            contents.classicShapes[(size_t) i] = voice->getSlot (i).getClassicOscillator().shape.load();
        }
        contents.writeModulationList = [voice] (juce::XmlElement& root) { voice->getModulationList().writeToXml (root); };
        contents.parameterHandler = parameterHandler.createXml ("parameterHandler");
        // The mode asked for last: the next block puts it in force, and a save before that
        // block (a host that saves a restored song without playing it) must not lose it.
        contents.noteMode = synthesizer.requestedNoteMode.load();
    }

    const auto text = StateFormat::createStateText (contents);
    destData.replaceAll (text.data(), text.size());
    parameterHandler.setRampsEnabled (true);
}

void MorvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock restoring (restoreLock);
    // A document that cannot be read changes nothing.
    if (auto prepared = prepareState (data, sizeInBytes))
        installState (*prepared);
}

std::unique_ptr<MorvelAudioProcessor::PreparedState> MorvelAudioProcessor::prepareState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return nullptr;
    // Read, checked and computed before the state lock is taken, so the audio thread skips
    // no block meanwhile, however long a table takes.
    auto document = StateFormat::readState (data, (size_t) sizeInBytes);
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
                prepared->waveTables[(size_t) i] = prepareWaveTable (i, *name);
        }
    // Read once for every voice and sub-voice.
    if (document->modulationList != nullptr)
        prepared->routes = ModulationList::readRoutes (*document->modulationList);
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
    const juce::ScopedLock sl (stateLock);
    if (parameterHandler.areRampsEnabled())
        parameterHandler.commitPendingValues();
    parameterHandler.setRampsEnabled (false);

    comments = state->comment;
    // The LFO wrappers take them through event 1008 below.
    for (int i = 0; i < numLfos; ++i)
        splineEnvelopeCycleModes[(size_t) i] = state->cycleModes[(size_t) i];
    // A document without them (every older one) sets the defaults.
    for (int i = 0; i < numLfos; ++i)
    {
        setSplineEnvelopeFreeRate (i, state->lfoFreeRate[(size_t) i]);
        splineEnvelopes[(size_t) i].setUnipolar (state->lfoUnipolar[(size_t) i]);
    }

    for (int i = 0; i < numOscillators; ++i)
        if (const auto& table = state->oscillatorSplines[(size_t) i])
        {
            const juce::ScopedLock shape (oscillatorShapeLocks[(size_t) i]);
            oscillatorSplineTables[(size_t) i] = *table;
        }
    for (int i = 0; i < numLfos; ++i)
        if (const auto& table = state->envelopeSplines[(size_t) i])
        {
            const juce::ScopedLock shape (envelopeShapeLocks[(size_t) i]);
            envelopeSplineTables[(size_t) i] = *table;
        }

    // Stored directly; refreshAllParameters below applies them.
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
                    table = prepareWaveTable (i, *name);
                installWaveTable (i, *table);
                if (! table->error.empty())
                    problems.push_back (WaveTableStore::loadFailureMessage (i, table->error));
            }
            // A converter's table belongs to the spline type: switching to wave table must
            // not pick it up as the oscillator's own table.
            else if (name->rfind (morvel::splineToWavePrefix, 0) != 0)
                setRememberedWaveTablePath (i, *name);
        }
    unpackAllOscillatorSplinePoints();

    // A document without a list leaves every voice without routes. Every list gets the same
    // routes, so they are described and announced once, not once per voice.
    std::vector<std::string> routeMessages;
    bool firstList = true;
    for (auto* voice : getAllVoices())
        voice->getModulationList().replaceRoutes (prepared.routes, std::exchange (firstList, false) ? &routeMessages : nullptr);
    ModulationList::announceRoutes (aggregator, routeMessages);

    // The synthesizer adopts it at its next block.
    synthesizer.requestedNoteMode = state->noteMode;
    for (int i = 0; i < numOscillators; ++i)
        for (auto* voice : getAllVoices())
            voice->getSlot (i).getClassicOscillator().shape = state->classicShapes[(size_t) i];

    parameterHandler.resetAuxModulations();
    if (state->parameterHandler != nullptr && ! parameterHandler.loadFromXml (*state->parameterHandler))
        problems.push_back (ParameterHandler::tooManyRecordsMessage);

    setFilterType (state->filterType);
    refreshAllParameters();
    parameterHandler.setRampsEnabled (true);
    for (auto& flag : effectChanged)
        flag = true;
    aggregator->postEvent (EventIds::stateRestored, 0);
    aggregator->postEvent (EventIds::refreshDisplay, 1);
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
    const char* data = getNamedResource ("init3_morvelpreset", size);
    // One step for the audio thread: no block renders between the zeroing and the restore.
    const juce::ScopedLock restoring (restoreLock);
    const juce::ScopedLock sl (stateLock);
    for (int i = 0; i < numParameters; ++i)
        storeParameterValue (parameterValues.data() + i, 0.0);
    setStateInformation (data, size);
}

std::string MorvelAudioProcessor::getSplineAsXml (int index, bool envelope)
{
    const int table = tableIndex (index, envelope ? numLfos : numOscillators);
    StateFormat::SplineTableValues values;
    {
        const juce::ScopedLock shape (envelope ? getEnvelopeShapeLock (table) : getOscillatorShapeLock (table));
        values = envelope ? envelopeSplineTables[(size_t) table] : oscillatorSplineTables[(size_t) table];
    }
    return StateFormat::createSplineText (values.data());
}

void MorvelAudioProcessor::loadSplineFromXml (int index, std::string text, bool envelope)
{
    // A text that cannot be read, or has no "spline" array, leaves the table as it was.
    StateFormat::SplineTableValues values;
    if (! StateFormat::readSplineText (text, values.data()))
        return;
    const int table = tableIndex (index, envelope ? numLfos : numOscillators);
    const juce::ScopedLock shape (envelope ? getEnvelopeShapeLock (table) : getOscillatorShapeLock (table));
    (envelope ? envelopeSplineTables[(size_t) table] : oscillatorSplineTables[(size_t) table]) = values;
}
