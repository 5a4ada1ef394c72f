#include "plugin/MorvelAudioProcessor.h"

#include "engine/modulation/TempoDivisionTable.h"
#include "engine/effects/EffectMath.h"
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
constexpr int chunkSize = params::chunkSize;
static_assert (chunkSize == effectmath::maxChunk, "effects take one chunk per call");
// Bytes of MIDI the render can take per block without allocating.
constexpr int renderMidiCapacity = 64 * 1024;
} // namespace

// While a restore holds the state lock, the 1000s of its parameter writes wait here (on the
// restoring thread) and are posted once it has let go.
thread_local MorvelAudioProcessor::DeferredParameterPosts MorvelAudioProcessor::deferredParameterPosts;

MorvelAudioProcessor::MorvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      EventListener (std::make_shared<EventAggregator> ("eventAggregator")),
      aggregator (EventListener::aggregator),
      waveTableStore (lowPassingThreadPool, EventListener::aggregator),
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

    const juce::ScopedLock sl (processorLock);

    waveTableStore.setFolders (getWaveTableFolderPaths());
    // Every oscillator built below starts with this table and finds it in the store.
    waveTableStore.loadDefaultFormulaTable();

    buildVoices();

    aggregator->subscribe (EventIds::modulationRoutingChanged, this);
    aggregator->subscribe (EventIds::sampleRateChanged, this);
    aggregator->subscribe (EventIds::stateRestored, this);

    installParameterCallbacks();
    std::fill (parameterValues.begin(), parameterValues.end(), 0.0);
    resetToDefaultState();

    versionCheckThread = std::make_shared<CheckVersionOnlineThread> (*this);

    for (int i = 0; i < numOscillators; ++i)
        splineToWaveConverters[(size_t) i] = std::make_unique<SplineToWaveConverter> (
            i, oscillatorPointSets[(size_t) i].data(), &oscillatorPointSetInfos[(size_t) i], &oscillatorShapeLocks[(size_t) i],
            waveTableStore, splineToWaveWorker);
    // The LFO tables the audio thread asks for in real time are rendered there too.
    splineToWaveWorker.setOtherWork ([this]
    {
        for (auto& envelope : splineEnvelopes)
            envelope.runQueuedRefresh();
        if (residentPassRequested.exchange (false))
            keepAudioMemoryResident();
    });
}

void MorvelAudioProcessor::buildVoices()
{
    sharedLfoState = std::make_shared<SharedSplineEnvelopeWrapperState> (this);
    sharedLfoState->prepare (HostTiming::internalRateFactor * std::max (1, HostTiming::hostBlockSize.load()));

    allVoices.reserve ((size_t) numVoices * (MorvelVoice::numSubVoices + 1));
    for (int i = 0; i < numVoices; ++i)
    {
        auto voice = std::make_unique<MorvelVoice> (&parameterHandler, aggregator, this, true, nullptr);
        voice->setVoiceId (i);
        voice->resetPlayState();
        // The sub-voices share their master's wrapper.
        voice->getSplineEnvelopeWrapper()->setSharedState (sharedLfoState);
        allVoices.push_back (voice.get());
        for (auto& sub : voice->getSubVoices())
            allVoices.push_back (sub.get());
        synthesizer.addMorvelVoice (voice.release());
    }
    synthesizer.addSound (new MorvelSound());
    // No note takes over a sounding voice: with every voice busy a new note is dropped.
    synthesizer.setNoteStealingEnabled (false);
    synthesizer.setSharedLfoState (sharedLfoState);
    firstVoice = synthesizer.getMorvelVoices().front();

    parameterHandler.setModulationTargets (this);
    // Runs under the store lock: reads names only, posts nothing.
    waveTableStore.setNamesInUseSource ([this] (std::vector<std::string>& names)
    {
        auto* voice = firstVoice.load();
        if (voice == nullptr)
            return false;
        for (int i = 0; i < numOscillators; ++i)
            names.push_back (voice->getOscillatorWaveTableName (i));
        return true;
    });
}

MorvelAudioProcessor::~MorvelAudioProcessor()
{
    // No event may reach this object once its members start to go.
    stopListening();
    {
        const juce::ScopedLock sl (processorLock);
        firstVoice = nullptr;
        parameterHandler.clearParameterCallbacks();
        ExtendedTimer::cancelSharedCallbacksOf (this);
        // Cancels the open request and waits a bounded time; a run still busy then is let go
        // (never killed, since it may hold a lock) and no longer reaches this processor.
        BasicNetworkThread::stopOrLetGo (std::move (versionCheckThread), BasicNetworkThread::ownerStopTimeoutMs);
        for (auto& converter : splineToWaveConverters)
            converter.reset();
        splineToWaveWorker.setOtherWork ({});
        // Waits for an aux push in progress; the lists are not reached again.
        parameterHandler.setModulationTargets (nullptr);
        waveTableStore.setNamesInUseSource ({});
        allVoices.clear();
    }
}

void MorvelAudioProcessor::installParameterCallbacks()
{
    // Any write of an effect parameter (host automation, editor, aux routing, restore)
    // makes the next block re-read that effect's parameters.
    const auto raise = [this] (int first, int last, EffectFlag flag)
    {
        for (int index = first; index <= last; ++index)
            parameterHandler.setParameterCallback ([this, flag] { effectChanged[(size_t) flag] = true; }, index);
    };
    // The reverb's mix is read by the reverb itself at every call.
    raise (params::reverb::roomSize, params::reverb::ducking, reverbFlag);
    raise (params::echo::feedback, params::echo::saturation, echoFlag);
    raise (params::chorus::mix, params::chorus::depth, chorusFlag);
    raise (params::compressor::attack, params::compressor::ratio, compressorFlag);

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

    // A unison count set from outside the audio thread (the editor, a restore) finds its
    // sub-voices' pages in before the next chord; host automation leaves that to the
    // next pass of keepAudioMemoryResident (about a second).
    parameterHandler.setParameterCallback ([this]
    {
        if (! realtime::isCurrentThread())
            touchSubVoiceBuffers();
    }, params::voice::unison);

    for (int lfo = 0; lfo < numLfos; ++lfo)
        parameterHandler.setParameterCallback ([this, lfo]
        {
            lfoRateValues[(size_t) lfo] = parameterHandler.getModulatedValue (params::lfo::index (lfo, params::lfo::rate));
            markLfoSplineDirtyIfUsed (lfo);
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
    // From here on the instance keeps its own timing, starting from what the process had.
    if (! ownHostTiming.exchange (true))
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
        const bool changed = sampleRate != hostTiming.previousSampleRate.load();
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
    if (sharedLfoState != nullptr)
        sharedLfoState->prepare (internalSamples);
    preparedRenderSamples = internalSamples;
    keepAudioMemoryResident();
}

void MorvelAudioProcessor::keepAudioMemoryResident()
{
    // Sub-voices that host automation has called in since the last pass are found in here.
    touchSubVoiceBuffers();
    // Only what a block writes: the rows' first samples that a piece of the prepared block size
    // fills (they hold 3 MB for the longest piece), and a chorus or an echo only while it is on
    // (the pass after a restore or the next timed one reaches it once it is).
    realtime::keepObjectResident (*this);
    const auto rowSamples = (size_t) preparedRenderSamples.load();
    renderRows.keepResident (0, rowSamples);
    renderRows.keepResident ((size_t) renderBufferSamples, rowSamples);
    for (auto* voice : allVoices)
        voice->keepResident();
    reverb.keepResident();
    if (parameterHandler.getNewestValue (params::chorus::mix) > 0.0)
        chorus.keepResident();
    if (parameterHandler.getNewestValue (params::echo::mix) > 0.0)
        echo.keepResident();
}

void MorvelAudioProcessor::touchSubVoiceBuffers()
{
    const int count = MorvelVoice::unisonCountOf (parameterHandler.getNewestValue (params::voice::unison)) - 1;
    for (auto* voice : synthesizer.getMorvelVoices())
        voice->touchSubVoiceBuffers (count);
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
            updateSplineEnvelopeWrappers();
            break;
        case EventIds::sampleRateChanged:
            chorusNeedsPrepare = true;
            for (auto& flag : effectChanged)
                flag = true;
            break;
        case EventIds::stateRestored:
            for (auto& flag : effectChanged)
                flag = true;
            markUsedLfoSplinesDirty();
            updateSplineEnvelopeWrappers();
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
        juce::CriticalSection& lock;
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

    updatePeakLevels (buffer);

    // About once a second the table worker makes sure that no page this thread writes has
    // been given back or write-protected meanwhile.
    if (! offline && (samplesUntilResidentPass -= numSamples) <= 0)
    {
        samplesUntilResidentPass = (int) std::max (48000.0f, HostTiming::hostSampleRate.load());
        residentPassRequested = true;
        splineToWaveWorker.requestWork();
    }
}

void MorvelAudioProcessor::waitForTablesBeforeOfflineBlock()
{
    constexpr juce::uint32 longestWaitMs = 30000;
    const auto start = juce::Time::getMillisecondCounter();
    const auto waited = [start] { return juce::Time::getMillisecondCounter() - start; };
    for (int o = 0; o < numOscillators; ++o)
        if (parameterHandler.getOscillatorType (o) == OscillatorSlot::splineType)
            if (auto* converter = splineToWaveConverters[(size_t) o].get())
                for (converter->update(); ! converter->isCurrent() && waited() < longestWaitMs; converter->update())
                    juce::Thread::sleep (1);
    lowPassingThreadPool.waitUntilIdle ((int) (longestWaitMs - std::min (waited(), longestWaitMs)));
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

    for (int o = 0; o < numOscillators; ++o)
        if (parameterHandler.getOscillatorType (o) == OscillatorSlot::splineType)
            if (auto* converter = splineToWaveConverters[(size_t) o].get())
                converter->update();
    updateSplineEnvelopeTables (isNonRealtime());

    // Allocates only when the host sends a longer block than it announced.
    parameterHandler.prepareRamps (internalSamples);
    if (internalSamples > sharedLfoState->getCapacity())
        sharedLfoState->prepare (internalSamples);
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
    updateDecimationFilters();

    const float gain = outputGain.load();
    for (int c = 0; c < 2; ++c)
    {
        float* render = renderBuffer.getWritePointer (c);
        decimationFilters[(size_t) c].process (render, internalSamples);
        // The host channel of a mono layout takes the left render; the right one is
        // decimated into the render buffer's own head so the effects still see stereo.
        float* out = c < numHostChannels ? hostChannels[c] + hostOffset : render;
        decimateByMean (render, out, n, factor);
        juce::FloatVectorOperations::multiply (out, gain, n);
    }

    float* effectChannels[2] = { hostChannels[0] + hostOffset,
                                 numHostChannels > 1 ? hostChannels[1] + hostOffset : renderBuffer.getWritePointer (1) };
    processEffects (effectChannels, n);
}

void MorvelAudioProcessor::updateDecimationFilters()
{
    const float rate = HostTiming::hostSampleRate.load();
    // Designed again when the host rate changes, not only for a new rate factor.
    if (decimationDesignFactor == HostTiming::internalRateFactor && decimationDesignRate == rate)
        return;
    const float internalRate = (float) HostTiming::internalRateFactor * rate;
    for (auto& filter : decimationFilters)
        filter.design (internalRate, 20000.0);
    decimationDesignFactor = HostTiming::internalRateFactor;
    decimationDesignRate = rate;
}

void MorvelAudioProcessor::processStereoInChunks (float* left, float* right, int numSamples,
                                                  const std::function<void (float*, float*, int)>& stage)
{
    if (! stage)
        throw std::bad_function_call();
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        stage (left + offset, right + offset, std::min (chunkSize, numSamples - offset));
}

void MorvelAudioProcessor::processMonoInChunks (float* samples, int numSamples, const std::function<void (float*, int)>& stage)
{
    if (! stage)
        throw std::bad_function_call();
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        stage (samples + offset, std::min (chunkSize, numSamples - offset));
}

void MorvelAudioProcessor::processEffects (float* const* channels, int n)
{
    const auto value = [this] (int index) { return (float) parameterHandler.getModulatedValue (index); };
    float* left = channels[0];
    float* right = channels[1];

    // Stages capture at most two words, so std::function keeps them inline (no allocation).
    for (size_t c = 0; c < 2; ++c)
    {
        saturation[c].setDrive (value (params::saturation::amount));
        // The type is read again for every chunk.
        processMonoInChunks (channels[c], n, [this, c] (float* chunk, int length)
                             { saturation[c].process (chunk, length, (float) parameterHandler.getModulatedValue (params::saturation::type)); });
    }

    if (chorusNeedsPrepare.exchange (false))
        chorus.prepare();
    if (effectChanged[chorusFlag].exchange (false))
    {
        chorus.setDepth (value (params::chorus::depth));
        chorus.setMix (value (params::chorus::mix));
        chorusActive = value (params::chorus::mix) > 0.0f;
    }
    if (chorusActive)
        processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { chorus.process (l, r, length); });

    // This instance's host tempo.
    const float echoTempo = EchoEffect::beatsPerSecond (HostTiming::hostTempo.load());
    if (echoTempo != echo.getTempo())
        effectChanged[echoFlag] = true;
    if (effectChanged[echoFlag].exchange (false))
        echo.setParameters (value (params::echo::mix), value (params::echo::feedback), value (params::echo::time),
                            value (params::echo::stereo), value (params::echo::colour), echoTempo,
                            value (params::echo::flutter), value (params::echo::saturation));
    processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { echo.process (l, r, length); });

    if (effectChanged[reverbFlag].exchange (false))
        reverb.updateParameters();
    processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { reverb.process (l, r, length); });

    if (effectChanged[compressorFlag].exchange (false))
        for (auto& compressor : compressors)
            compressor.setParameters (value (params::compressor::attack), value (params::compressor::release),
                                      value (params::compressor::hold), value (params::compressor::threshold),
                                      value (params::compressor::ratio));
    compressors[0].process (left, n);
    compressors[1].process (right, n);
}

void MorvelAudioProcessor::updatePeakLevels (const juce::AudioBuffer<float>& buffer)
{
    // Taken before the levels are written: a read that comes in meanwhile asks for the
    // next block to replace them, and that request must not be cleared unseen.
    const bool reset = peakReset.exchange (false);
    for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
    {
        const float peak = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (c, 0, buffer.getNumSamples());
        if (reset || peak > peakLevels[(size_t) c].load())
            peakLevels[(size_t) c].exchange (peak);
    }
}

bool MorvelAudioProcessor::getPeakLevels (float& left, float& right)
{
    left = peakLevels[0].load();
    right = peakLevels[1].load();
    return peakReset.exchange (true);
}

void MorvelAudioProcessor::callDisplayCallbacks()
{
    const auto now = juce::Time::currentTimeMillis();
    if (now <= lastDisplayCall + 33)
        return;
    lastDisplayCall = now;
    const juce::ScopedLock sl (displayCallbackLock);
    for (auto& callback : displayCallbacks)
        if (callback)
            callback();
}

void MorvelAudioProcessor::setDisplayCallback (std::function<void()> callback, int index)
{
    if (index < 0 || index > 2)
        return;
    const juce::ScopedLock sl (displayCallbackLock);
    displayCallbacks[(size_t) index] = std::move (callback);
}

double* MorvelAudioProcessor::getEnvelopeSplineTable (int index)
{
    return envelopeSplineTables[(size_t) (index >= 0 && index < 5 ? index : 0)].data();
}

double* MorvelAudioProcessor::getOscillatorSplineTable (int index)
{
    return oscillatorSplineTables[(size_t) (index >= 0 && index < 3 ? index : 0)].data();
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

const std::vector<std::string>& MorvelAudioProcessor::getWaveTablePaths()
{
    if (waveTablePathsStale)
    {
        waveTablePathsStale = false;
        waveTableFolderCache = splitString (juce::String (settings.getValue ("WaveTablePaths", "")), waveTablePathSeparator);
        waveTableStore.setFolders (getWaveTableFolderPaths());
    }
    return waveTableFolderCache;
}

void MorvelAudioProcessor::setWaveTablePaths (const std::vector<std::string>& paths)
{
    waveTableFolderCache = paths;
    std::string text;
    for (const auto& path : paths)
        text += path + waveTablePathSeparator;
    {
        const juce::ScopedLock sl (morvel::settingsLock());
        settings.setValue ("WaveTablePaths", text);
        settings.save();
    }
    waveTableStore.setFolders (getWaveTableFolderPaths());
}

std::vector<std::pair<std::string, std::string>> MorvelAudioProcessor::getWaveTableFolders()
{
    std::vector<std::pair<std::string, std::string>> folders;
    for (const auto& path : getWaveTablePaths())
        if (! path.empty())
            folders.emplace_back (path, getFolderDisplayName (path));
    for (const auto& folder : morvel::fixedWaveTableFolders())
        folders.push_back (folder);
    return folders;
}

std::vector<std::string> MorvelAudioProcessor::getWaveTableFolderPaths()
{
    std::vector<std::string> paths;
    for (const auto& folder : getWaveTableFolders())
        paths.push_back (folder.first);
    return paths;
}

std::string MorvelAudioProcessor::getFolderDisplayName (const std::string& path)
{
    const auto separator = path.find_last_of ("/\\");
    if (separator == std::string::npos)
        return path;
    const auto tail = path.substr (separator + 1);
    return tail.empty() ? path : tail;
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
    const juce::ScopedLock sl (voice->getLock());
    return voice->getFilterType();
}

void MorvelAudioProcessor::setFilterType (int type)
{
    for (auto* voice : synthesizer.getMorvelVoices())
        voice->setFilterType (type);
}

//==============================================================================
void MorvelAudioProcessor::loadWaveTable (int osc, const std::string& name)
{
    if (name.empty() || osc < 0 || osc >= numOscillators)
        return;
    const auto prepared = prepareWaveTable (osc, name);
    installWaveTable (osc, prepared);
    if (! prepared.error.empty())
        postStatusMessage (aggregator, WaveTableStore::loadFailureMessage (osc, prepared.error), false);
}

WaveTableStore::PreparedWaveTable MorvelAudioProcessor::prepareWaveTable (int osc, const std::string& name)
{
    // A file without a marker keeps the interpolation the oscillator has.
    auto* voice = firstVoice.load();
    const bool interpolation = voice == nullptr || voice->getSlot (osc).getWaveTableOscillator().getFrameInterpolation();
    return waveTableStore.prepareWaveTable (name, interpolation);
}

WaveTableOscillator::TableChange MorvelAudioProcessor::installWaveTable (int osc, const WaveTableStore::PreparedWaveTable& prepared,
                                                                         bool announce)
{
    const auto& name = prepared.name;
    if (name.rfind (morvel::splineToWavePrefix, 0) != 0)
        setRememberedWaveTablePath (osc, name);
    // The first voice stores the table; every other one finds it in the store. One post
    // tells the editor about all of them.
    auto change = WaveTableOscillator::TableChange::none;
    for (auto* voice : allVoices)
    {
        const auto voiceChange = voice->getSlot (osc).getWaveTableOscillator().setPreparedWaveTable (prepared, false);
        if (voiceChange != WaveTableOscillator::TableChange::none)
            change = voiceChange;
    }
    if (name.rfind (morvel::expressionPrefix, 0) == 0)
    {
        const juce::ScopedLock sl (waveTableNamesLock);
        lastExpressions[(size_t) osc] = getWaveTableExpression (osc).toStdString();
    }
    if (announce)
        announceWaveTable (osc, change);
    return change;
}

void MorvelAudioProcessor::announceWaveTable (int osc, WaveTableOscillator::TableChange change)
{
    if (change == WaveTableOscillator::TableChange::taken)
        aggregator->postEvent (EventIds::waveTableChanged, -1);
    else if (change == WaveTableOscillator::TableChange::failed)
        postStatusMessage (aggregator, WaveTableStore::loadFailureMessage (osc), false);
}

bool MorvelAudioProcessor::loadExpressionWaveTable (int osc, const std::string& formula)
{
    if (osc < 0 || osc >= numOscillators)
        return false;
    const auto prepared = prepareWaveTable (osc, morvel::expressionPrefix + formula);
    if (prepared.table == nullptr)
    {
        // The oscillator keeps its table and remembers nothing of the formula.
        postStatusMessage (aggregator, WaveTableStore::loadFailureMessage (osc, prepared.error), false);
        return false;
    }
    installWaveTable (osc, prepared);
    return true;
}

void MorvelAudioProcessor::setOscillatorType (int osc, int type)
{
    if (osc < 0 || osc >= numOscillators)
        return;
    parameterHandler.setOscillatorType (osc, type);
    if (type == OscillatorSlot::waveTableType)
    {
        const auto path = getRememberedWaveTablePath (osc);
        if (! path.empty())
            loadWaveTable (osc, path);
    }
}

std::string MorvelAudioProcessor::getLastExpression (int osc)
{
    if (osc < 0 || osc >= numOscillators)
        return {};
    {
        const juce::ScopedLock sl (waveTableNamesLock);
        if (! lastExpressions[(size_t) osc].empty())
            return lastExpressions[(size_t) osc];
    }
    return isExpressionWaveTable (osc) ? getWaveTableExpression (osc).toStdString() : std::string();
}

bool MorvelAudioProcessor::isExpressionWaveTable (int osc)
{
    auto* voice = firstVoice.load();
    return voice != nullptr && voice->getOscillatorWaveTableName (osc).rfind (morvel::expressionPrefix, 0) == 0;
}

juce::String MorvelAudioProcessor::getWaveTableExpression (int osc)
{
    auto* voice = firstVoice.load();
    if (voice == nullptr)
        return {};
    return juce::String (voice->getOscillatorWaveTableName (osc)).substring ((int) morvel::expressionPrefix.size());
}

std::string MorvelAudioProcessor::getRememberedWaveTablePath (int osc)
{
    if (osc < 0 || osc >= numOscillators)
        return {};
    const juce::ScopedLock sl (waveTableNamesLock);
    return rememberedWaveTablePaths[(size_t) osc];
}

void MorvelAudioProcessor::setRememberedWaveTablePath (int osc, const std::string& name)
{
    if (osc < 0 || osc >= numOscillators)
        return;
    const juce::ScopedLock sl (waveTableNamesLock);
    rememberedWaveTablePaths[(size_t) osc] = name;
}

//==============================================================================
SplineEnvelope* MorvelAudioProcessor::getSplineEnvelope (int lfo)
{
    return lfo >= 0 && lfo < numLfos ? &splineEnvelopes[(size_t) lfo] : nullptr;
}

std::array<bool, SplineEnvelopeHost::numLfos> MorvelAudioProcessor::getUsedLfos()
{
    // Read from the list's own atomic source mask every time: no lock on the audio thread,
    // and no cached copy that a reader on another thread could find half refreshed.
    std::array<bool, SplineEnvelopeHost::numLfos> used {};
    auto* voice = firstVoice.load();
    if (voice == nullptr)
        return used;
    for (int i = 0; i < numLfos; ++i)
        used[(size_t) i] = voice->getModulationList().isSourceUsed (modulation::lfo1 + i);
    return used;
}

int MorvelAudioProcessor::getSplineEnvelopeCycleMode (int lfo)
{
    return lfo >= 0 && lfo < numLfos ? splineEnvelopeCycleModes[(size_t) lfo].load() : 0;
}

void MorvelAudioProcessor::setSplineEnvelopeCycleMode (int lfo, int mode)
{
    if (lfo < 0 || lfo >= numLfos)
        return;
    splineEnvelopeCycleModes[(size_t) lfo] = mode;
    markLfoSplineDirtyIfUsed (lfo);
    updateSplineEnvelopeWrappers();
}

bool MorvelAudioProcessor::isSplineEnvelopeFreeRate (int lfo)
{
    return lfo >= 0 && lfo < numLfos && lfoFreeRate[(size_t) lfo].load();
}

void MorvelAudioProcessor::setSplineEnvelopeFreeRate (int lfo, bool freeRate)
{
    if (lfo < 0 || lfo >= numLfos)
        return;
    lfoFreeRate[(size_t) lfo] = freeRate;
    markSplineEnvelopeDirty (lfo);
}

double MorvelAudioProcessor::getLfoRateValue (int lfo)
{
    return lfo >= 0 && lfo < numLfos ? lfoRateValues[(size_t) lfo].load() : 0.0;
}

void MorvelAudioProcessor::markLfoSplineDirtyIfUsed (int lfo)
{
    if (lfo >= 0 && lfo < numLfos && getUsedLfos()[(size_t) lfo])
        envelopeSplineChanged[(size_t) lfo] = true;
}

void MorvelAudioProcessor::markSplineEnvelopeDirty (int lfo)
{
    if (lfo >= 0 && lfo < numLfos)
        envelopeSplineChanged[(size_t) lfo] = true;
}

void MorvelAudioProcessor::markUsedLfoSplinesDirty()
{
    for (int lfo = 0; lfo < numLfos; ++lfo)
        markLfoSplineDirtyIfUsed (lfo);
}

void MorvelAudioProcessor::updateSplineEnvelopeWrappers()
{
    // Sub-voices share their master's wrapper.
    for (auto* voice : synthesizer.getMorvelVoices())
        voice->getSplineEnvelopeWrapper()->updateCycleModes();
}

void MorvelAudioProcessor::unpackOscillatorSplinePoints (int osc)
{
    if (osc < 0 || osc >= numOscillators)
        return;
    const juce::ScopedLock sl (oscillatorShapeLocks[(size_t) osc]);
    unpackSplinePoints (oscillatorPointSets[(size_t) osc].data(), oscillatorSplineTables[(size_t) osc].data(),
                        &oscillatorPointSetInfos[(size_t) osc]);
}

void MorvelAudioProcessor::unpackAllOscillatorSplinePoints()
{
    for (int osc = 0; osc < numOscillators; ++osc)
        unpackOscillatorSplinePoints (osc);
}

SplineToWaveConverter* MorvelAudioProcessor::getSplineToWaveConverter (int osc)
{
    return osc >= 0 && osc < numOscillators ? splineToWaveConverters[(size_t) osc].get() : nullptr;
}

void MorvelAudioProcessor::updateSplineEnvelopeTables (bool offline)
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
void MorvelAudioProcessor::visitAllLists (ModulationTargetVisitor& visitor)
{
    for (auto* voice : synthesizer.getMorvelVoices())
    {
        const juce::ScopedLock sl (voice->getLock());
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
    const juce::ScopedLock sl (voice->getLock());
    visitor.visit (voice->getModulationList());
    return true;
}

std::vector<std::string> splitString (const juce::String& text, const juce::String& delimiter)
{
    std::vector<std::string> parts;
    int p = 0;
    for (;;)
    {
        const int found = delimiter.isEmpty() ? -1 : text.indexOf (p, delimiter);
        if (found == p)
            break;
        if (found < 0)
        {
            // Text after the last delimiter is not a part: it yields one empty entry.
            parts.emplace_back();
            break;
        }
        parts.push_back (text.substring (p, found).toStdString());
        p = found + delimiter.length();
        if (p >= text.length())
            break;
    }
    return parts;
}

int countColons (const juce::String& text)
{
    int count = 0;
    for (auto c : text)
        if (c == ':')
            ++count;
    return count;
}

