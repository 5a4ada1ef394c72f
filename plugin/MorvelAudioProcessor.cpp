#include "plugin/MorvelAudioProcessor.h"

#include "engine/modulation/TempoDivisionTable.h"
#include "plugin/HostParameter.h"
#include "services/ExtendedTimer.h"
#include "services/HostTiming.h"
#include "services/ParameterLayout.h"
#include "services/ParameterNames.h"
#include "services/ResidentMemory.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>

namespace
{
// Bytes of MIDI the render can take per block without allocating.
constexpr int renderMidiCapacity = 64 * 1024;
} // namespace

// While a restore holds the state lock, the parameterChanged posts of its parameter writes
// (every parameter's) wait here, on the restoring thread, and are posted once it has let go.
thread_local MorvelAudioProcessor::DeferredParameterPosts MorvelAudioProcessor::deferredParameterPosts;

MorvelAudioProcessor::MorvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      EventListener (std::make_shared<EventAggregator> ("eventAggregator")),
      aggregator (EventListener::aggregator),
      parameterHandler (parameterValues.data(), EventListener::aggregator),
      synthesizer (parameterHandler, EventListener::aggregator),
      renderBuffer (renderRowPointers, 2, renderBufferSamples)
{
    for (int i = 0; i < numParameters; ++i)
        addParameter (new HostParameter (*this, i));
    parameterHandler.setReapplyParameter ([this] (int index) { setParameter (index, getParameter (index)); });

    renderMidi.ensureSize (renderMidiCapacity);
    carriedMidi.ensureSize (renderMidiCapacity + SkippedMidiQueue::bytesNeeded);
    // Built here so that the audio thread never builds it.
    TempoDivisionTable::getInstance();

    const RankedLock::ScopedLockType sl (processorLock);

    auto& store = waveTables.getStore();
    store.setFolders (waveTables.getWaveTableFolderPaths());
    // Every oscillator built below starts with this table and finds it in the store.
    store.loadDefaultFormulaTable();

    buildVoices();

    aggregator->subscribe (EventIds::modulationRoutingChanged, this);
    aggregator->subscribe (EventIds::sampleRateChanged, this);
    aggregator->subscribe (EventIds::stateRestored, this);

    installParameterCallbacks();
    std::fill (parameterValues.begin(), parameterValues.end(), 0.0);
    resetToDefaultState();

    versionCheckThread = std::make_shared<CheckVersionOnlineThread> (*this);

    splines.createConverters (store);
    // The LFO tables the audio thread asks for in real time are rendered there too.
    splines.getWorker().setOtherWork ([this]
    {
        splines.runQueuedEnvelopeRefreshes();
        if (residentPassRequested.exchange (false))
            keepAudioMemoryResident();
    });
}

void MorvelAudioProcessor::buildVoices()
{
    splines.createSharedLfoState();
    const auto& sharedLfoState = splines.getSharedLfoState();

    allVoices.reserve ((size_t) numVoices * (MorvelVoice::numSubVoices + 1));
    for (int i = 0; i < numVoices; ++i)
    {
        auto voice = std::make_unique<MorvelVoice> (&parameterHandler, aggregator, this, true, nullptr);
        voice->setVoiceId (i);
        voice->resetPlayState();
        // The sub-voices share their master's wrapper.
        voice->getSplineEnvelopeWrapper()->setSharedState (sharedLfoState);
        allVoices.push_back (voice.get());
        synthesizer.addMorvelVoice (voice.release());
    }
    synthesizer.addSound (new MorvelSound());
    // No note takes over a sounding voice: with every voice busy a new note is dropped.
    synthesizer.setNoteStealingEnabled (false);
    synthesizer.setSharedLfoState (sharedLfoState);
    firstVoice = synthesizer.getMorvelVoices().front();

    parameterHandler.setModulationTargets (this);
    waveTables.attachToVoices();
}

MorvelAudioProcessor::~MorvelAudioProcessor()
{
    // No event may reach this object once its members start to go.
    stopListening();
    {
        const RankedLock::ScopedLockType sl (processorLock);
        firstVoice = nullptr;
        parameterHandler.clearParameterCallbacks();
        // Cancels the open request and waits a bounded time; a run still busy then is let go
        // (never killed, since it may hold a lock) and no longer reaches this processor.
        BasicNetworkThread::stopOrLetGo (std::move (versionCheckThread), BasicNetworkThread::ownerStopTimeoutMs);
        // The converters, then the worker's other work: both before the members go, the
        // worker (in splines) before the store (in waveTables).
        splines.destroyConverters();
        splines.getWorker().setOtherWork ({});
        // Waits for an aux push in progress; the lists are not reached again.
        parameterHandler.setModulationTargets (nullptr);
        waveTables.detachFromVoices();
        allVoices.clear();
    }
}

void MorvelAudioProcessor::installParameterCallbacks()
{
    effects.installParameterCallbacks();

    // Attack, hold, decay, sustain, release and curvyness of the five envelopes: sounding
    // voices read them again at their next chunk.
    for (int envelope = 0; envelope < params::envelope::count; ++envelope)
        for (int offset = params::envelope::attack; offset <= params::envelope::curve; ++offset)
            parameterHandler.setParameterCallback ([this]
            {
                for (auto* voice : synthesizer.getMorvelVoices())
                    if (voice->isAmpEnvelopeActive())
                        voice->markEnvelopeRatesDirty();
            }, params::envelope::index (envelope, offset));

    // A unison count set off the audio thread (the editor, a host thread) builds its
    // sub-voices and finds their pages in before the next chord; one set on the audio thread
    // leaves that to the table worker, which the next block asks. A restore builds them once
    // it has let go of the state lock (its restore lock still held), and a build that found a
    // lock busy is left to the worker.
    parameterHandler.setParameterCallback ([this]
    {
        if (! realtime::isCurrentThread() && deferredParameterPosts.owner != this && ! touchSubVoiceBuffers())
        {
            residentPassRequested = true;
            splines.getWorker().requestWork();
        }
    }, params::voice::unison);

    // A slot's volume raised: the worker finds its blocks in, before it sounds when the value
    // came from the editor or a host thread (the value waits for the next block).
    for (int osc = 0; osc < numOscillators; ++osc)
        parameterHandler.setParameterCallback ([this, osc]
        {
            // Before the first prepare, its pass keeps what is in use.
            if (preparedRenderSamples.load() > 0 && (residentSlots.load() & (1u << osc)) == 0 && (slotsInUse() & (1u << osc)) != 0)
            {
                residentPassRequested = true;
                splines.getWorker().requestWork();
            }
        }, params::oscillator::index (osc, params::oscillator::volume));

    for (int lfo = 0; lfo < numLfos; ++lfo)
        parameterHandler.setParameterCallback ([this, lfo]
        {
            splines.setLfoRateValue (lfo, parameterHandler.getModulatedValue (params::lfo::index (lfo, params::lfo::rate)));
        }, params::lfo::index (lfo, params::lfo::rate));
}

juce::AudioProcessorEditor* MorvelAudioProcessor::createEditor()
{
    // The editor reads this instance's block size while it builds.
    const HostTiming::ScopedInstance timing (getHostTiming());
    return editorFactory != nullptr ? editorFactory (*this, aggregator) : nullptr;
}

void MorvelAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A new rate is announced.
    mightPost();
    // From here on the instance keeps its own timing, starting from what the process had.
    const bool firstPrepare = ! ownHostTiming.exchange (true);
    if (firstPrepare)
        hostTiming.startFrom (HostTiming::processWide);
    const HostTiming::ScopedInstance timing (&hostTiming);

    // The engine turns rate-derived values into ints: a rate or block size no host can mean
    // keeps the last good one, and a huge block size counts as the longest piece a block is
    // rendered in. The process-wide values follow for threads outside any instance's calls.
    if (maximumExpectedSamplesPerBlock > 0)
    {
        hostTiming.blockSize = std::min (maximumExpectedSamplesPerBlock, maxHostSamplesPerPiece);
        HostTiming::processWide.blockSize = hostTiming.blockSize.load();
    }
    if (HostTiming::isAcceptedSampleRate (sampleRate))
    {
        // The first time, the engine was built for the rate the process had then, which
        // another instance may have moved since.
        const bool changed = firstPrepare || sampleRate != hostTiming.previousSampleRate.load();
        hostTiming.previousSampleRate = sampleRate;
        hostTiming.sampleRate = (float) sampleRate;
        HostTiming::processWide.previousSampleRate = sampleRate;
        HostTiming::processWide.sampleRate = (float) sampleRate;
        if (changed)
            aggregator->postEvent (EventIds::sampleRateChanged, 0);
    }
    // Blocks are rendered in pieces of at most maxHostSamplesPerPiece, so a host that
    // announces a larger block needs no longer rows (30 of them would take hundreds of MB).
    const int internalSamples = HostTiming::internalRateFactor * std::clamp (maximumExpectedSamplesPerBlock, 1, maxHostSamplesPerPiece);
    parameterHandler.prepareRamps (internalSamples);
    parameterHandler.setRampsEnabled (true);
    if (const auto& sharedLfoState = splines.getSharedLfoState())
        sharedLfoState->prepare (internalSamples);
    preparedRenderSamples = internalSamples;
    keepAudioMemoryResident();
    // The client prepares an instance as it makes it, after the default state was restored.
    if (firstPrepare)
        reportValuesToLv2Host();
}

void MorvelAudioProcessor::reportValuesToLv2Host()
{
    // JUCE's LV2 client tells its host of the values that change after it has made the
    // instance, through the processor's listeners, and of nothing else: without this an LV2
    // host would show every value at its default until moved. The client only stores them.
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

unsigned MorvelAudioProcessor::slotsInUse() const
{
    unsigned slots = synthesizer.getSlotsPlayed();
    for (int k = 0; k < numOscillators; ++k)
    {
        // A value still waiting for the next block counts as well.
        const int volume = params::oscillator::index (k, params::oscillator::volume);
        if (parameterHandler.getModulatedValue (volume) > 0.0 || parameterHandler.getNewestValue (volume) > 0.0)
            slots |= 1u << k;
    }
    return slots;
}

void MorvelAudioProcessor::keepAudioMemoryResident()
{
    // Sub-voices that host automation has called in since the last pass are found in here.
    touchSubVoiceBuffers();
    // Only what a block writes: the rows' first samples that a piece of the prepared block size
    // fills (they hold 3 MB for the longest piece), and the effects in use. The parts are
    // members by value, so this object's own pages hold theirs.
    realtime::keepObjectResident (*this);
    const auto rowSamples = (size_t) preparedRenderSamples.load();
    renderRows.keepResident (0, rowSamples);
    renderRows.keepResident ((size_t) renderBufferSamples, rowSamples);
    const int reach = std::min (numVoices, synthesizer.getVoicesReached() + voiceHeadroom);
    residentVoices.store (reach);
    const unsigned slots = slotsInUse();
    residentSlots.store (slots);
    const auto& masters = synthesizer.getMorvelVoices();
    for (int i = 0; i < (int) masters.size(); ++i)
    {
        masters[(size_t) i]->keepResident (i < reach, slots);
        for (const auto& sub : masters[(size_t) i]->getSubVoices())
            sub->keepResident (false, slots);
    }
    effects.keepResident();
}

int MorvelAudioProcessor::wantedSubVoices() const
{
    return MorvelVoice::unisonCountOf (parameterHandler.getNewestValue (params::voice::unison)) - 1;
}

bool MorvelAudioProcessor::touchSubVoiceBuffers()
{
    const bool built = buildSubVoices();
    const int count = wantedSubVoices();
    const unsigned slots = slotsInUse();
    for (auto* voice : synthesizer.getMorvelVoices())
        voice->touchSubVoiceBuffers (count, slots);
    return built;
}

bool MorvelAudioProcessor::buildSubVoices()
{
    const int wanted = wantedSubVoices();
    const int built = builtSubVoices.load();
    if (wanted <= built)
        return true;
    const RankedLock::ScopedTryLockType building (subVoiceBuildLock);
    if (! building.isLocked())
        return false;
    // Made before the voice-set lock is taken: a voice's constructor subscribes to events.
    const auto& masters = synthesizer.getMorvelVoices();
    std::vector<std::vector<std::unique_ptr<MorvelVoice>>> made;
    made.reserve (masters.size());
    for (auto* master : masters)
        made.push_back (master->makeSubVoices (wanted));
    {
        const RankedLock::ScopedTryLockType voices (voiceSetLock);
        if (! voices.isLocked())
            return false;
        for (size_t i = 0; i < masters.size(); ++i)
        {
            masters[i]->adoptSubVoices (made[i]);
            const auto subs = masters[i]->getSubVoices();
            for (size_t k = (size_t) built; k < subs.size(); ++k)
                allVoices.push_back (subs[k].get());
        }
        builtSubVoices = wanted;
    }
    // Their lists take the aux amounts that the handler pushes to every list.
    parameterHandler.updateSlotAuxModulation();
    return true;
}

const juce::String MorvelAudioProcessor::getParameterName (int index)
{
    return juce::String (getParameterNameString (index));
}

juce::String MorvelAudioProcessor::getParameterName (int index, int maximumStringLength)
{
    return getParameterName (index).substring (0, maximumStringLength);
}

float MorvelAudioProcessor::getParameter (int index)
{
    if (index < 0 || index >= numParameters)
        return 0.0f;
    return (float) parameterHandler.getNewestValue (index);
}

juce::String MorvelAudioProcessor::getParameterText (int index, int maximumStringLength)
{
    return getParameterText (index).substring (0, maximumStringLength);
}

const juce::String MorvelAudioProcessor::getParameterText (int index)
{
    if (index < 0 || index >= numParameters)
        return {};
    return juce::String (getParameterValueText (index, parameterHandler.getNewestValue (index)));
}

void MorvelAudioProcessor::setParameter (int index, float value)
{
    // Posted unless a restore defers it.
    mightPost();
    if (index < 0 || index >= numParameters)
        return;
    parameterHandler.setParameter (index, value);
    if (deferredParameterPosts.owner == this)
        deferredParameterPosts.indices->push_back (index);
    else
        aggregator->postEvent (EventIds::parameterChanged, index);
}

void MorvelAudioProcessor::setParameterNotifyingHost (int index, float value)
{
    if (auto* parameter = getParameters()[index])
        parameter->setValueNotifyingHost (value);
}

void MorvelAudioProcessor::beginParameterGesture (int index)
{
    if (auto* parameter = getParameters()[index])
        parameter->beginChangeGesture();
}

void MorvelAudioProcessor::endParameterGesture (int index)
{
    if (auto* parameter = getParameters()[index])
        parameter->endChangeGesture();
}

bool MorvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void MorvelAudioProcessor::onEvent (int eventId, int)
{
    switch (eventId)
    {
        case EventIds::modulationRoutingChanged:
            splines.updateSplineEnvelopeWrappers();
            break;
        case EventIds::sampleRateChanged:
            effects.sampleRateChanged();
            break;
        case EventIds::stateRestored:
            effects.markAllChanged();
            splines.markUsedLfoSplinesDirty();
            splines.updateSplineEnvelopeWrappers();
            break;
        default:
            break;
    }
}

void MorvelAudioProcessor::readHostTiming()
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return;

    // A host that reports no tempo or no position leaves the previous values in place. This
    // instance's own values decide (another instance may be elsewhere in its song); the
    // process-wide ones follow for the editor.
    auto& own = HostTiming::current();
    auto& shared = HostTiming::processWide;
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
    {
        own.tempo = *bpm;
        shared.tempo = *bpm;
    }
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
    {
        if (own.lastPlayPosition.load() > *ppq)
            aggregator->postEvent (EventIds::playPositionJumpedBack, 0);
        own.lastPlayPosition = *ppq;
        shared.lastPlayPosition = *ppq;
    }
    own.playing = position->getIsPlaying();
    shared.playing = own.playing.load();
}

void MorvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // Nothing on this thread waits for the event-dispatch lock or a parameter push of other
    // threads; what it posted meanwhile is delivered when the block ends, if the lock is free.
    const realtime::Scope realtimeThread;
    const HostTiming::ScopedInstance timing (getHostTiming());
    struct QueuedPostsDelivery
    {
        EventAggregator& events;
        ~QueuedPostsDelivery() { events.deliverQueuedPosts(); }
    } deliverQueuedPosts { *aggregator };

    // Offline, time is no object: a save or restore in progress is waited for and what the
    // sound's tables still need is finished first.
    const bool offline = isNonRealtime();
    if (offline)
        waitForTablesBeforeOfflineBlock();
    struct StateLockHold
    {
        RankedLock& lock;
        const bool held;
        ~StateLockHold()
        {
            if (held)
                lock.exit();
        }
    };
    const StateLockHold stateHold { stateLock, offline ? (stateLock.enter(), true) : stateLock.tryEnter() };
    // A skipped block is silent: JUCE's wrappers may hand us a buffer that still holds
    // the previous block, which the host would otherwise hear again.
    if (! stateHold.held || HostTiming::hostSampleRate.load() < minimumHostSampleRate || numChannels < 1 || numChannels > 2)
    {
        // The audio thread never waits for a save or restore, but the notes it skips must
        // not be lost: a dropped note-off would leave its note hanging.
        if (! stateHold.held)
        {
            skippedMidi.carry (midi);
            skippedBlocks.fetch_add (1, std::memory_order_relaxed);
        }
        buffer.clear();
        return;
    }

    const juce::MidiBuffer* blockMidi = &midi;
    if (! skippedMidi.isEmpty())
    {
        carriedMidi.clear();
        skippedMidi.drainInto (carriedMidi, 0);
        carriedMidi.addEvents (midi, 0, -1, 0);
        blockMidi = &carriedMidi;
    }

    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
    readHostTiming();
    buffer.clear();

    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int offset = 0; offset < numSamples; offset += maxHostSamplesPerPiece)
        renderPiece (channels, numChannels, offset, std::min (maxHostSamplesPerPiece, numSamples - offset), *blockMidi);

    outputStage.updatePeakLevels (buffer);

    // About once a second the table worker makes sure that no page this thread writes has
    // been given back or write-protected meanwhile; at once when notes came near the end of
    // the voices it keeps, a slot it left out rendered, or the unison count asks for
    // sub-voices not built yet (they play from the block after the pass built them).
    const bool nearEnd = synthesizer.getVoicesReached() + voiceHeadroom / 2 > residentVoices.load (std::memory_order_relaxed)
                         && residentVoices.load (std::memory_order_relaxed) < numVoices;
    const bool newSlot = (synthesizer.getSlotsPlayed() & ~residentSlots.load (std::memory_order_relaxed)) != 0;
    const bool subVoicesWanted = wantedSubVoices() > builtSubVoices.load (std::memory_order_relaxed);
    if (! offline && ((samplesUntilResidentPass -= numSamples) <= 0 || ((nearEnd || newSlot || subVoicesWanted) && ! residentPassRequested.load())))
    {
        samplesUntilResidentPass = (int) std::max (48000.0f, HostTiming::hostSampleRate.load());
        residentPassRequested = true;
        splines.getWorker().requestWork();
    }
}

template <typename Function>
void MorvelAudioProcessor::forEachSplineConverter (Function&& f)
{
    for (int o = 0; o < numOscillators; ++o)
        if (parameterHandler.getOscillatorType (o) == OscillatorSlot::splineType)
            if (auto* converter = splines.getSplineToWaveConverter (o))
                f (*converter);
}

void MorvelAudioProcessor::waitForTablesBeforeOfflineBlock()
{
    constexpr juce::uint32 longestWaitMs = 30000;
    const auto start = juce::Time::getMillisecondCounter();
    const auto waited = [start] { return juce::Time::getMillisecondCounter() - start; };

    // A unison count raised by automation or a restore: offline, its sub-voices are built
    // before the block, also when the resident pass is building them on its worker just now.
    while (! buildSubVoices() && waited() < longestWaitMs)
        juce::Thread::sleep (1);
    for (updateSplineConverters (true);; updateSplineConverters (true))
    {
        bool current = true;
        forEachSplineConverter ([&current] (SplineToWaveConverter& converter) { current = current && converter.isCurrent(); });
        if (current || waited() >= longestWaitMs)
            break;
        juce::Thread::sleep (1);
    }
    waveTables.getLowPassingThreadPool().waitUntilIdle ((int) (longestWaitMs - std::min (waited(), longestWaitMs)));
    // A table shared with another instance may be band-limited by that instance's workers.
    auto* voice = getFirstVoice();
    for (int o = 0; voice != nullptr && o < numOscillators; ++o)
    {
        if (parameterHandler.getOscillatorType (o) != OscillatorSlot::waveTableType)
            continue;
        if (const auto table = voice->getSlot (o).getWaveTableOscillator().getCurrentTable())
            for (int frame = 0; frame < table->frames; ++frame)
                while (! table->isFiltered (frame) && waited() < longestWaitMs)
                    juce::Thread::sleep (1);
    }
}

void MorvelAudioProcessor::renderPiece (float* const* hostChannels, int numHostChannels, int hostOffset, int n, const juce::MidiBuffer& hostMidi)
{
    constexpr int factor = HostTiming::internalRateFactor;
    const int internalSamples = factor * n;

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear (renderBuffer.getWritePointer (c), internalSamples);

    renderMidi.clear();
    for (const auto metadata : hostMidi)
    {
        const int position = metadata.samplePosition - hostOffset;
        if (position >= 0 && position < n)
            renderMidi.addEvent (metadata.data, metadata.numBytes, position * factor);
    }

    updateSplineConverters (false);
    splines.updateSplineEnvelopeTables (isNonRealtime());

    // Allocates only when the host sends a longer block than it announced.
    parameterHandler.prepareRamps (internalSamples);
    auto& sharedLfoState = *splines.getSharedLfoState();
    if (internalSamples > sharedLfoState.getCapacity())
        sharedLfoState.prepare (internalSamples);
    parameterHandler.retryDeferredPush();
    parameterHandler.startRamps (internalSamples);
    // Another thread holding the synthesizer for longer than a moment (none does in play)
    // costs a silent piece whose MIDI is played with the next block, never a wait.
    if (! synthesizer.renderNextBlock (renderBuffer, renderMidi, 0, internalSamples))
    {
        skippedMidi.carry (renderMidi);
        skippedBlocks.fetch_add (1, std::memory_order_relaxed);
    }
    callDisplayCallbacks();
    parameterHandler.commitPendingValues();

    // The host channel of a mono layout takes the left render; the right one is decimated
    // into the render buffer's own head so the effects still see stereo.
    float* render[2] = { renderBuffer.getWritePointer (0), renderBuffer.getWritePointer (1) };
    float* out[2] = { hostChannels[0] + hostOffset, numHostChannels > 1 ? hostChannels[1] + hostOffset : render[1] };
    outputStage.decimate (render, out, n);
    effects.processEffects (out, n);
}

void MorvelAudioProcessor::updateSplineConverters (bool wait)
{
    const auto updateAll = [this] { forEachSplineConverter ([] (SplineToWaveConverter& converter) { converter.update(); }); };
    if (wait)
    {
        const RankedLock::ScopedLockType sl (displayCallbackLock);
        updateAll();
        return;
    }
    // Held by the message thread while it renders a preview with no block coming, or sets a
    // callback: a block that finds it busy converts at the next one.
    const RankedLock::ScopedTryLockType sl (displayCallbackLock);
    if (sl.isLocked())
        updateAll();
}

bool MorvelAudioProcessor::areBlocksStalled() const
{
    return juce::Time::getMillisecondCounter() - lastBlockMs.load (std::memory_order_relaxed) >= blocksStalledMs;
}

bool MorvelAudioProcessor::renderPreviewWithoutBlocks (int oscillator)
{
    if (oscillator < 0 || oscillator >= numOscillators || ! areBlocksStalled())
        return false;
    const RankedLock::ScopedLockType sl (displayCallbackLock);
    // A block may have come while this waited for a callback being set.
    if (! areBlocksStalled())
        return false;
    const auto type = parameterHandler.getOscillatorType (oscillator);
    bool rendered = false;
    if (type == OscillatorSlot::splineType)
    {
        if (auto* converter = splines.getSplineToWaveConverter (oscillator))
            rendered = converter->convertNow();
    }
    else if (type == OscillatorSlot::waveTableType && displayCallbacks[(size_t) oscillator])
    {
        displayCallbacks[(size_t) oscillator]();
        rendered = true;
    }
    if (rendered)
        previewsRenderedWithoutBlocks.fetch_add (1);
    return rendered;
}

void MorvelAudioProcessor::callDisplayCallbacks()
{
    lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    const auto now = juce::Time::currentTimeMillis();
    if (now <= lastDisplayCall + 33)
        return;
    lastDisplayCall = now;
    // The message thread holds the lock while it sets a callback (a preview built or gone):
    // then this call is skipped, and the next one, 33 ms on, renders the previews.
    const RankedLock::ScopedTryLockType sl (displayCallbackLock);
    if (! sl.isLocked())
        return;
    for (auto& callback : displayCallbacks)
        if (callback)
            callback();
}

void MorvelAudioProcessor::setDisplayCallback (std::function<void()> callback, int index)
{
    if (index < 0 || index >= numOscillators)
        return;
    const RankedLock::ScopedLockType sl (displayCallbackLock);
    displayCallbacks[(size_t) index] = std::move (callback);
}

void MorvelAudioProcessor::refreshParameter (int index)
{
    setParameter (index, getParameter (index));
}

void MorvelAudioProcessor::refreshAllParameters()
{
    for (int i = 0; i < numParameters; ++i)
        refreshParameter (i);
}

float MorvelAudioProcessor::getVelocitySensitivity()
{
    // A process-wide atomic: the audio thread reads it at every note start without a lock.
    return PropertyProxy::getVelocitySensitivity();
}

void MorvelAudioProcessor::setVelocitySensitivity (float value)
{
    PropertyProxy::setVelocitySensitivity (value);
}

juce::String MorvelAudioProcessor::getComments()
{
    const RankedLock::ScopedLockType sl (stateLock);
    return comments;
}

void MorvelAudioProcessor::setComments (const juce::String& text)
{
    const RankedLock::ScopedLockType sl (stateLock);
    comments = text;
}

juce::String MorvelAudioProcessor::getLocalPresetsFolder()
{
    const auto folder = settings.getSettingsFile().getParentDirectory().getChildFile ("localpresets");
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return {};
    return folder.getFullPathName();
}

int MorvelAudioProcessor::getFilterType()
{
    auto* voice = firstVoice.load();
    if (voice == nullptr)
        return 1;
    const RankedLock::ScopedLockType sl (voice->getLock());
    return voice->getFilterType();
}

void MorvelAudioProcessor::setFilterType (int type)
{
    for (auto* voice : synthesizer.getMorvelVoices())
        voice->setFilterType (type);
}

//==============================================================================
void MorvelAudioProcessor::visitAllLists (ModulationTargetVisitor& visitor)
{
    for (auto* voice : synthesizer.getMorvelVoices())
    {
        const RankedLock::ScopedLockType sl (voice->getLock());
        visitor.visit (voice->getModulationList());
        for (auto& sub : voice->getSubVoices())
            visitor.visit (sub->getModulationList());
    }
}

bool MorvelAudioProcessor::visitFirstVoiceList (ModulationTargetVisitor& visitor)
{
    auto* voice = firstVoice.load();
    if (voice == nullptr)
        return false;
    const RankedLock::ScopedLockType sl (voice->getLock());
    visitor.visit (voice->getModulationList());
    return true;
}

int countColons (const juce::String& text)
{
    int count = 0;
    for (auto c : text)
        if (c == ':')
            ++count;
    return count;
}

