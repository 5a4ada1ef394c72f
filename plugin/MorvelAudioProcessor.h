// The one object the plug-in wrappers create per instance: the host adapter. It owns the
// parameter values and handler, the synthesizer and its voice lists, the state (save and
// restore) and the parts below, runs the audio callback and serves the editor.
// Threads: processBlock and its pieces run on the audio thread; host calls (parameters, state)
// on host threads; the editor's services on the message thread. The state lock is held by a
// save or restore while it copies or installs (the audio thread tries it and skips the block;
// an offline render waits for it); the restore lock frames a whole restore or save; the
// processor lock is held while it is built and destroyed, and by the editor while it closes,
// resizes or writes a file. While no block comes, the editor renders the oscillator previews
// itself, under the display-callback lock, which the audio thread tries in play and waits for
// offline. Their ranks are in services/LockRanks.h.
#pragma once

#include "engine/voice/MorvelSynthesizer.h"
#include "engine/voice/MorvelVoice.h"
#include "engine/wavetables/WaveTableStore.h"
#include "plugin/CheckVersionOnlineThread.h"
#include "plugin/EffectsChain.h"
#include "plugin/HostParameter.h"
#include "plugin/OutputStage.h"
#include "plugin/SkippedMidiQueue.h"
#include "plugin/SplineTables.h"
#include "plugin/StateFormat.h"
#include "plugin/WaveTableSlots.h"
#include "services/Events.h"
#include "services/HostTiming.h"
#include "services/ModulationTargets.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"
#include "services/PropertyProxy.h"
#include "services/RankedLock.h"
#include "services/ZeroedArray.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MorvelAudioProcessor : public juce::AudioProcessor,
                             public EventListener,
                             public VoiceHost,
                             public VoiceModulationTargets,
                             public HostParameter::Values
{
public:
    static constexpr int numParameters = ParameterHandler::numParameters;
    // The render buffer holds host blocks of up to this many samples at the internal rate.
    static constexpr int renderBufferSamples = 384000;
    static constexpr int maxHostSamplesPerPiece = renderBufferSamples / 4;
    static constexpr float minimumHostSampleRate = 40000.0f;
    static constexpr int numVoices = MorvelSynthesizer::maxVoices;
    static constexpr int numOscillators = params::oscillator::played;
    static constexpr int numLfos = SplineEnvelopeHost::numLfos;

    MorvelAudioProcessor();
    ~MorvelAudioProcessor() override;

    const juce::String getName() const override { return "Morvel"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return editorFactory != nullptr; }

    // The editor lives in a layer above the processor: the plug-in's entry point hands in
    // how to build it before the host asks.
    using EditorFactory = std::function<juce::AudioProcessorEditor* (MorvelAudioProcessor&, std::shared_ptr<EventAggregator>)>;
    void setEditorFactory (EditorFactory factory) { editorFactory = std::move (factory); }

    // Indexed parameter access; hosts reach these through the published parameter objects.
    int getNumParameters() override { return numParameters; }
    const juce::String getParameterName (int index) override;
    juce::String getParameterName (int index, int maximumStringLength) override;
    float getParameter (int index) override;
    juce::String getParameterText (int index, int maximumStringLength) override;
    const juce::String getParameterText (int index) override;
    void setParameter (int index, float value) override;
    // The editor's write: through the published parameter object, so one call stores the
    // value, posts parameterChanged once and tells the host. Begin and end frame a user's change (a
    // drag) for the host. Message thread; an index out of range does nothing.
    void setParameterNotifyingHost (int index, float value);
    void beginParameterGesture (int index);
    void endParameterGesture (int index);

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    // The document read (StateFormat::readState), then restoreState.
    void setStateInformation (const void* data, int sizeInBytes) override;
    // A document already read (the preset browser reads a preset once for its comment and
    // its load): prepareState, then installState; a save waits until both are done. Null
    // changes nothing.
    void restoreState (std::unique_ptr<StateFormat::Restored> document);

    // A state document read and checked, with what it needs that takes time (the wave tables
    // it names, its modulation routes) read or computed.
    struct PreparedState
    {
        std::unique_ptr<StateFormat::Restored> document;
        // For each oscillator the restore will set to wave table.
        std::array<std::optional<WaveTableStore::PreparedWaveTable>, numOscillators> waveTables;
        std::vector<ModulationList::StoredRoute> routes;
        // Every voice's list (as getAllVoices orders them) with the routes, and what adding
        // them says; once installed, the lists' old routes, freed with the state.
        std::vector<ModulationList::PreparedRoutes> voiceRoutes;
        std::vector<std::string> routeMessages;
        std::optional<ParameterHandler::StoredRouting> auxRouting;
    };
    // Host threads. Changes nothing and leaves the state lock alone: the tables are read or
    // computed outside every lock but the store's look-ups, and every voice's route slots are
    // made under the voice-set lock (which the audio thread only tries, and only offline). Null
    // for a null document.
    std::unique_ptr<PreparedState> prepareState (std::unique_ptr<StateFormat::Restored> document);
    // Applies a prepared state under the state lock, computing nothing there (the audio
    // thread skips its blocks meanwhile). modulationRoutingChanged is posted inside, so that
    // its handlers take the new routes up before the next block; the other events once the
    // lock is let go.
    void installState (PreparedState& state);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void onEvent (int eventId, int value) override;

    // Services for the engine and the editor.
    std::shared_ptr<EventAggregator> getEventAggregator() const { return aggregator; }
    ParameterHandler& getParameterHandler() { return parameterHandler; }
    MorvelSynthesizer& getSynthesizer() { return synthesizer; }
    // The parts, each with its own thread story in its header.
    EffectsChain& getEffects() { return effects; }
    OutputStage& getOutputStage() { return outputStage; }
    WaveTableSlots& getWaveTables() { return waveTables; }
    SplineTables& getSplines() { return splines; }

    // The oscillator displays' redraws, called from the audio thread at most every 33 ms
    // (under displayCallbackLock, which the message thread holds to set one and to render a
    // preview itself; the audio thread only tries it and skips a call that finds it busy).
    void setDisplayCallback (std::function<void()> callback, int index);
    RankedLock& getDisplayCallbackLock() { return displayCallbackLock; }

    //==== Previews while no block comes (no audio device, a host that paused processing)
    static constexpr juce::uint32 blocksStalledMs = 100;
    // Any thread: no block has reached the display callbacks for blocksStalledMs (or none
    // ever has).
    bool areBlocksStalled() const;
    // Message thread, while blocks stall: renders the oscillator's preview as a block would,
    // under displayCallbackLock: a wave-table preview through its display callback, a spline
    // oscillator's shape converted to its table at once (the preview reads the table). The
    // lock keeps the audio thread out: a block that comes meanwhile skips its previews and
    // its spline conversions. False when nothing was done: blocks run again, or the spline's
    // conversion has to wait (the worker holds a job, the shape is being written).
    bool renderPreviewWithoutBlocks (int oscillator);
    // How many previews renderPreviewWithoutBlocks has rendered (tests).
    int getPreviewsRenderedWithoutBlocks() const { return previewsRenderedWithoutBlocks.load(); }
    void refreshParameter (int index);
    void refreshAllParameters();
    void resetToDefaultState();
    float getVelocitySensitivity() override;
    void setVelocitySensitivity (float value);
    juce::String getLocalPresetsFolder();
    std::shared_ptr<CheckVersionOnlineThread> getVersionCheckThread() const { return versionCheckThread; }
    // The shared settings file, for the editor.
    PropertyProxy& getSettings() { return settings; }
    // Per-instance panel fold states of the editor; not part of the state. Message thread.
    juce::PropertySet& getFoldStates() { return foldStates; }
    // The sound's comment, read and written under the state lock (a restore sets it).
    juce::String getComments();
    void setComments (const juce::String& text);

    //==== Voices. The masters are built with the processor and fixed from then on, so any
    // thread walks them without the synthesizer's lock. Sub-voices are built once the unison
    // count first asks for them (in play never on the audio thread; offline by the audio thread
    // before its block) and then stay.
    // The synthesizer's voice 0; null while the processor is destroyed.
    MorvelVoice* getFirstVoice() const { return firstVoice.load(); }
    // Every master voice, then the sub-voices in the order they were built. Walk it, or change
    // what every voice holds (routes, wave tables, classic shapes), under getVoiceSetLock():
    // sub-voices join it under that lock, taking their masters' routes, tables and shapes.
    const std::vector<MorvelVoice*>& getAllVoices() const { return allVoices; }
    // After the restore and state locks, before any voice's list lock. The audio thread only
    // tries it, offline, to add the sub-voices it built before a block.
    RankedLock& getVoiceSetLock() { return voiceSetLock; }
    const std::vector<MorvelVoice*>& getMasterVoices() const { return synthesizer.getMorvelVoices(); }
    int getLastStartedVoice() const { return lastStartedVoice.load(); }
    // Both filters of every master voice; read back from the first voice.
    void setFilterType (int type);
    int getFilterType();

    //==== VoiceHost (the voices' view of the parts)
    WaveTableStore* getWaveTableStore() override { return &waveTables.getStore(); }
    void noteStarted (int voiceId) override { lastStartedVoice.store (voiceId); }
    SplineEnvelope* getSplineEnvelope (int lfo) override { return splines.getSplineEnvelope (lfo); }
    std::array<bool, numLfos> getUsedLfos() override { return splines.getUsedLfos(); }
    int getSplineEnvelopeCycleMode (int lfo) override { return splines.getSplineEnvelopeCycleMode (lfo); }
    bool isSplineEnvelopeFreeRate (int lfo) override { return splines.isSplineEnvelopeFreeRate (lfo); }
    double getLfoRateValue (int lfo) override { return splines.getLfoRateValue (lfo); }

    //==== VoiceModulationTargets: every voice's modulation list, without allocating.
    void visitAllLists (ModulationTargetVisitor& visitor) override;
    bool visitFirstVoiceList (ModulationTargetVisitor& visitor) override;

    // A piece of the frame, public for tests.
    void callDisplayCallbacks();
    // Not the audio thread: the pages the audio thread writes (voices, effects in use, render
    // rows) stay resident, after a prepare, a restore and, on the table worker, about once a
    // second while it plays (a fork of the host's write-protects them).
    void keepAudioMemoryResident();

    // This instance's host timing once prepareToPlay gave it one; until then (null) the
    // process-wide values stand in.
    HostTiming::Values* getHostTiming() { return ownHostTiming.load() ? &hostTiming : nullptr; }

    // Blocks (or pieces of one) left silent because a restore or save held the state, or another
    // thread the synthesizer; their MIDI was played later. For benchmarks and tests.
    int getSkippedBlockCount() const { return skippedBlocks.load (std::memory_order_relaxed); }

    RankedLock& getStateLock() { return stateLock; }
    RankedLock& getRestoreLock() { return restoreLock; }
    RankedLock& getProcessorLock() { return processorLock; }

private:
    struct DeferredParameterPosts
    {
        const MorvelAudioProcessor* owner = nullptr;
        std::vector<int>* indices = nullptr;
    };
    static thread_local DeferredParameterPosts deferredParameterPosts;

    void buildVoices();
    // The sub-voices that the unison setting uses, built and their pages made resident (not
    // on the audio thread); false when building them found a lock busy.
    bool touchSubVoiceBuffers();
    // Builds the sub-voices the newest unison count asks for that are not built yet. Takes its
    // locks only if they are free (it may run on the table worker): false, with nothing built,
    // when one was busy; the next resident pass tries again.
    bool buildSubVoices();
    int wantedSubVoices() const;
    void installParameterCallbacks();
    void renderPiece (float* const* hostChannels, int numHostChannels, int hostOffset, int numSamples, const juce::MidiBuffer& hostMidi);
    // An offline render (the host's isNonRealtime) plays no table but the one the sound
    // names: before a block it waits for the spline oscillators' converted tables and for the
    // band-limiting of the tables loaded. Bounded, so that a stuck worker cannot hang a render.
    void waitForTablesBeforeOfflineBlock();
    // In the LV2 client: every value, to the client's listener (after a restore, and once made).
    void reportValuesToLv2Host();
    void readHostTiming();

    juce::PropertySet foldStates;
    juce::String comments; // under stateLock
    std::shared_ptr<EventAggregator> aggregator;
    HostTiming::Values hostTiming;
    std::atomic<bool> ownHostTiming { false };
    RankedLock processorLock { LockRank::processor };
    RankedLock voiceSetLock { LockRank::voiceSet };
    // Held by the one call that builds sub-voices.
    RankedLock subVoiceBuildLock { LockRank::subVoiceBuild };
    // Sub-voices every master has (the masters build them together).
    std::atomic<int> builtSubVoices { 0 };
    std::shared_ptr<CheckVersionOnlineThread> versionCheckThread;
    // Before the synthesizer: every voice's wave-table oscillators use the store (built with
    // its pool inside waveTables). The references it keeps name members built further down.
    WaveTableSlots waveTables { EventListener::aggregator, parameterHandler, settings, firstVoice, allVoices, voiceSetLock };
    RankedLock displayCallbackLock { LockRank::displayCallback };
    std::array<std::function<void()>, numOscillators> displayCallbacks;
    juce::int64 lastDisplayCall = 0;
    // When a block last reached the display callbacks; at first as if blocks had stalled.
    std::atomic<juce::uint32> lastBlockMs { juce::Time::getMillisecondCounter() - blocksStalledMs };
    std::atomic<int> previewsRenderedWithoutBlocks { 0 };
    // Audio thread: the spline oscillators' conversions of a block, under displayCallbackLock,
    // only tried unless wait (offline). While blocks stall, the message thread converts
    // through renderPreviewWithoutBlocks instead.
    void updateSplineConverters (bool wait);
    // Calls f with the converter of every oscillator that is of the spline type.
    template <typename Function>
    void forEachSplineConverter (Function&& f);
    // Audio thread: host samples until it next asks the table worker for keepAudioMemoryResident.
    int samplesUntilResidentPass = 0;
    // Samples of each render row that a piece of the prepared block size fills.
    std::atomic<int> preparedRenderSamples { 0 };
    std::atomic<bool> residentPassRequested { false };
    // Voices whose blocks the resident pass keeps: those notes have reached and as many
    // again as one chord may add, so that the next chord finds its pages in while a voice no
    // note has come near costs no memory. The audio thread asks for a pass when notes come
    // within reach of the end.
    static constexpr int voiceHeadroom = 8;
    std::atomic<int> residentVoices { 0 };
    // Of those voices' slots, the pass keeps the blocks of the slots in use only: those whose
    // volume is up and those that have rendered (a slot that sounds at volume 0, through a
    // route, or as a source, faults its pages in once and asks for a pass).
    std::atomic<unsigned> residentSlots { 0 };
    unsigned slotsInUse() const;
    // After the store, whose converters publish into it, and before the synthesizer, whose
    // voices' LFOs it hosts: its worker goes before the store, its envelopes after the voices.
    // The destructor resets its converters and the worker's other work before any of them go.
    SplineTables splines { synthesizer, firstVoice };
    std::array<double, numParameters> parameterValues {};
    ParameterHandler parameterHandler;
    MorvelSynthesizer synthesizer;
    // Its rows' memory: zeros whose pages fault in only as far as blocks render into them.
    ZeroedArray<float> renderRows { 2 * (size_t) renderBufferSamples };
    float* renderRowPointers[2] { renderRows.data(), renderRows.data() + renderBufferSamples };
    juce::AudioBuffer<float> renderBuffer;
    juce::MidiBuffer renderMidi;
    OutputStage outputStage;
    PropertyProxy settings { "Morvel" };
    // After the parameter handler, which the reverb reads.
    EffectsChain effects { parameterHandler };
    std::atomic<int> lastStartedVoice { 0 };
    std::atomic<MorvelVoice*> firstVoice { nullptr };
    // Held by a restore from its first read to its end and by a save, before the state lock:
    // a save never writes a restore half done, while the audio thread, which never takes
    // it, plays on as the restore prepares.
    RankedLock restoreLock { LockRank::restore };
    RankedLock stateLock { LockRank::state };
    // MIDI of blocks skipped while a save or restore held the state lock, played at the
    // start of the next block; the buffer that merges it with that block's own is preallocated.
    SkippedMidiQueue skippedMidi;
    std::atomic<int> skippedBlocks { 0 };
    juce::MidiBuffer carriedMidi;
    std::vector<MorvelVoice*> allVoices;
    EditorFactory editorFactory; // set once, before the host asks for an editor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvelAudioProcessor)
};

int countColons (const juce::String& text);
