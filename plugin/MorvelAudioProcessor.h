// The one object the plug-in wrappers create per instance. It owns the parameter values,
// the parameter handler, the synthesizer, the effects and the state, runs the audio
// callback (audio thread) and serves host calls (host threads) and the editor (message
// thread).
#pragma once

#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/voice/MorvelSynthesizer.h"
#include "engine/voice/MorvelVoice.h"
#include "engine/modulation/SplineEnvelope.h"
#include "engine/modulation/SplineEnvelopeWrapper.h"
#include "engine/shapes/SplinePoint.h"
#include "engine/wavetables/SplineToWaveConverter.h"
#include "engine/wavetables/WaveTableStore.h"
#include "engine/effects/ChorusEffect.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/EchoEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "engine/effects/SaturationEffect.h"
#include "plugin/CheckVersionOnlineThread.h"
#include "plugin/DecimationFilter.h"
#include "plugin/SkippedMidiQueue.h"
#include "plugin/StateFormat.h"
#include "services/Events.h"
#include "services/HostTiming.h"
#include "services/ModulationTargets.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"
#include "services/PropertyProxy.h"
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
                             public VoiceModulationTargets
{
public:
    static constexpr int numParameters = ParameterHandler::numParameters;
    static constexpr int splineTableSize = 1024;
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
    // prepareState, then installState; a save waits until both are done.
    void setStateInformation (const void* data, int sizeInBytes) override;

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
    // Host threads. Holds no lock longer than a look-up, the state lock not at all, and
    // changes nothing; null when the bytes are no readable document.
    std::unique_ptr<PreparedState> prepareState (const void* data, int sizeInBytes);
    // Applies a prepared state under the state lock, computing nothing there; its events
    // are posted once the lock is let go (the audio thread skips its blocks meanwhile).
    void installState (PreparedState& state);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void onEvent (int eventId, int value) override;

    // Services for the engine and the editor.
    std::shared_ptr<EventAggregator> getEventAggregator() const { return aggregator; }
    ParameterHandler& getParameterHandler() { return parameterHandler; }
    MorvelSynthesizer& getSynthesizer() { return synthesizer; }
    void setDisplayCallback (std::function<void()> callback, int index);
    double* getEnvelopeSplineTable (int index);
    double* getOscillatorSplineTable (int index);
    void refreshParameter (int index);
    void refreshAllParameters();
    void resetToDefaultState();
    // A spline table as a shape document, and back; an index out of range names table 0
    // and a text that cannot be read changes nothing. Message thread.
    std::string getSplineAsXml (int index, bool envelope);
    void loadSplineFromXml (int index, std::string text, bool envelope);
    bool getPeakLevels (float& left, float& right);
    float getVelocitySensitivity() override;
    void setVelocitySensitivity (float value);
    // The setting "WaveTablePaths" holds the folders, each followed by this separator.
    static constexpr const char* waveTablePathSeparator = "#####";
    const std::vector<std::string>& getWaveTablePaths();
    void setWaveTablePaths (const std::vector<std::string>& paths);
    std::vector<std::pair<std::string, std::string>> getWaveTableFolders();
    std::vector<std::string> getWaveTableFolderPaths();
    static std::string getFolderDisplayName (const std::string& path);
    juce::String getLocalPresetsFolder();
    std::shared_ptr<CheckVersionOnlineThread> getVersionCheckThread() const { return versionCheckThread; }
    // The shared settings file, for the editor.
    PropertyProxy& getSettings() { return settings; }
    // The compressor of a channel (0 left, 1 right); its gain is read for the editor's meter.
    const CompressorEffect& getCompressor (int channel) const { return compressors[(size_t) juce::jlimit (0, 1, channel)]; }

    //==== Voices. The lists are filled while the processor is built and fixed from then on,
    // so any thread walks them without the synthesizer's lock.
    // The synthesizer's voice 0; null while the processor is destroyed.
    MorvelVoice* getFirstVoice() const { return firstVoice.load(); }
    // Every master voice followed by its four sub-voices.
    const std::vector<MorvelVoice*>& getAllVoices() const { return allVoices; }
    const std::vector<MorvelVoice*>& getMasterVoices() const { return synthesizer.getMorvelVoices(); }
    int getLastStartedVoice() const { return lastStartedVoice.load(); }
    // Both filters of every master voice; read back from the first voice.
    void setFilterType (int type);
    int getFilterType();

    //==== Wave tables (message and host threads)
    WaveTableStore* getWaveTableStore() override { return &waveTableStore; }
    LowPassingThreadPool& getLowPassingThreadPool() { return lowPassingThreadPool; }
    // Every voice's oscillator osc plays the table; an empty name changes nothing. A formula
    // that gives no table is reported in the status line.
    void loadWaveTable (int osc, const std::string& name);
    // As loadWaveTable with the formula's table; false, with nothing changed, when the formula
    // gives no table. Message thread or the formula editor's worker.
    bool loadExpressionWaveTable (int osc, const std::string& formula);
    void setOscillatorType (int osc, int type);
    std::string getLastExpression (int osc);
    bool isExpressionWaveTable (int osc);
    juce::String getWaveTableExpression (int osc);
    // The last table name of the oscillator that was no converter table ("" for none).
    std::string getRememberedWaveTablePath (int osc);
    void setRememberedWaveTablePath (int osc, const std::string& name);

    //==== Splines and LFOs
    SplineEnvelope* getSplineEnvelope (int lfo) override;
    std::array<bool, SplineEnvelopeHost::numLfos> getUsedLfos() override;
    int getSplineEnvelopeCycleMode (int lfo) override;
    void setSplineEnvelopeCycleMode (int lfo, int mode);
    bool isSplineEnvelopeFreeRate (int lfo) override;
    void setSplineEnvelopeFreeRate (int lfo, bool freeRate);
    double getLfoRateValue (int lfo) override;
    void markLfoSplineDirtyIfUsed (int lfo);
    void markSplineEnvelopeDirty (int lfo);
    void markUsedLfoSplinesDirty();
    void updateSplineEnvelopeWrappers();
    void unpackOscillatorSplinePoints (int osc);
    void unpackAllOscillatorSplinePoints();
    // Held by editors and the state restore while they write a spline table or unpack it.
    SplineShapeLock& getOscillatorShapeLock (int osc) { return oscillatorShapeLocks[(size_t) juce::jlimit (0, 2, osc)]; }
    SplineShapeLock& getEnvelopeShapeLock (int lfo) { return envelopeShapeLocks[(size_t) juce::jlimit (0, 4, lfo)]; }
    // Null until the processor is built.
    SplineToWaveConverter* getSplineToWaveConverter (int osc);
    std::shared_ptr<SharedSplineEnvelopeWrapperState> getSharedLfoState() const { return sharedLfoState; }

    //==== VoiceHost
    void noteStarted (int voiceId) override { lastStartedVoice.store (voiceId); }

    //==== VoiceModulationTargets: every voice's modulation list, without allocating.
    void visitAllLists (ModulationTargetVisitor& visitor) override;
    bool visitFirstVoiceList (ModulationTargetVisitor& visitor) override;

    // The frame's pieces, public for the editor and for tests.
    void processStereoInChunks (float* left, float* right, int numSamples, const std::function<void (float*, float*, int)>& stage);
    void processMonoInChunks (float* samples, int numSamples, const std::function<void (float*, int)>& stage);
    void processEffects (float* const* channels, int numSamples);
    void updateDecimationFilters();
    void updatePeakLevels (const juce::AudioBuffer<float>& buffer);
    void callDisplayCallbacks();
    // Offline it renders the LFO tables that changed; in real time it asks the table worker
    // for them and takes up those it finished.
    void updateSplineEnvelopeTables (bool offline = false);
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

    juce::CriticalSection& getStateLock() { return stateLock; }
    juce::CriticalSection& getRestoreLock() { return restoreLock; }
    juce::CriticalSection& getProcessorLock() { return processorLock; }

    // Per-instance panel fold states of the editor; not part of the state.
    juce::PropertySet foldStates;
    // Applied after decimation; written directly by the editor's volume knob.
    std::atomic<float> outputGain { 0.5f };
    // Raised by events, restores and the editor's effect controls; read by the next block.
    std::array<std::atomic<bool>, 4> effectChanged { true, true, true, true };
    enum EffectFlag { reverbFlag = 0, echoFlag, chorusFlag, compressorFlag };
    juce::String comments;

private:
    struct DeferredParameterPosts
    {
        const MorvelAudioProcessor* owner = nullptr;
        std::vector<int>* indices = nullptr;
    };
    static thread_local DeferredParameterPosts deferredParameterPosts;

    void buildVoices();
    // The pages of the sub-voices that the unison setting uses, made resident (not on the
    // audio thread).
    void touchSubVoiceBuffers();
    void installParameterCallbacks();
    void renderPiece (float* const* hostChannels, int numHostChannels, int hostOffset, int numSamples, const juce::MidiBuffer& hostMidi);
    // An offline render (the host's isNonRealtime) plays no table but the one the sound
    // names: before a block it waits for the spline oscillators' converted tables and for the
    // band-limiting of the tables loaded. Bounded, so that a stuck worker cannot hang a render.
    void waitForTablesBeforeOfflineBlock();
    void readHostTiming();
    // The table read or computed once for every voice's oscillator osc (no lock held), and
    // set into each of them.
    WaveTableStore::PreparedWaveTable prepareWaveTable (int osc, const std::string& name);
    // Sets the table into every voice; posts 1011 or the failure message once, unless
    // announce is false (then the answer says which to post).
    WaveTableOscillator::TableChange installWaveTable (int osc, const WaveTableStore::PreparedWaveTable& prepared, bool announce = true);
    void announceWaveTable (int osc, WaveTableOscillator::TableChange change);

    std::shared_ptr<EventAggregator> aggregator;
    HostTiming::Values hostTiming;
    std::atomic<bool> ownHostTiming { false };
    juce::CriticalSection processorLock;
    std::shared_ptr<CheckVersionOnlineThread> versionCheckThread;
    // Before the synthesizer: every voice's wave-table oscillators use the store, the store the pool.
    LowPassingThreadPool lowPassingThreadPool;
    WaveTableStore waveTableStore;
    juce::CriticalSection displayCallbackLock;
    std::array<std::function<void()>, numOscillators> displayCallbacks;
    juce::int64 lastDisplayCall = 0;
    // Audio thread: host samples until it next asks the table worker for keepAudioMemoryResident.
    int samplesUntilResidentPass = 0;
    // Samples of each render row that a piece of the prepared block size fills.
    std::atomic<int> preparedRenderSamples { 0 };
    std::atomic<bool> residentPassRequested { false };
    std::vector<std::string> waveTableFolderCache;
    // Per oscillator: the last formula loaded and the last table that was no converter table.
    juce::CriticalSection waveTableNamesLock;
    std::array<std::string, numOscillators> lastExpressions;
    std::array<std::string, numOscillators> rememberedWaveTablePaths;
    std::array<std::array<double, splineTableSize>, numOscillators> oscillatorSplineTables {};
    std::array<std::array<double, splineTableSize>, numLfos> envelopeSplineTables {};
    std::array<SplineShapeLock, numOscillators> oscillatorShapeLocks;
    std::array<SplineShapeLock, numLfos> envelopeShapeLocks;
    std::array<std::atomic<bool>, numLfos> envelopeSplineChanged { true, true, true, true, true };
    std::array<SplinePointSet, numOscillators> oscillatorPointSets {};
    std::array<SplinePointSetInfo, numOscillators> oscillatorPointSetInfos {};
    std::array<SplineEnvelope, numLfos> splineEnvelopes;
    std::array<std::atomic<double>, numLfos> lfoRateValues { 0.0, 0.0, 0.0, 0.0, 0.0 };
    std::array<std::atomic<int>, numLfos> splineEnvelopeCycleModes { 0, 0, 0, 0, 0 };
    std::array<std::atomic<bool>, numLfos> lfoFreeRate { false, false, false, false, false };
    std::array<double, numParameters> parameterValues {};
    ParameterHandler parameterHandler;
    MorvelSynthesizer synthesizer;
    // Its rows' memory: zeros whose pages fault in only as far as blocks render into them.
    ZeroedArray<float> renderRows { 2 * (size_t) renderBufferSamples };
    float* renderRowPointers[2] { renderRows.data(), renderRows.data() + renderBufferSamples };
    juce::AudioBuffer<float> renderBuffer;
    juce::MidiBuffer renderMidi;
    int decimationDesignFactor = -1;
    float decimationDesignRate = 0.0f;
    std::array<ButterworthLowPass, 2> decimationFilters;
    PropertyProxy settings { "Morvel" };
    std::atomic<bool> chorusActive { false };
    // The chorus is re-tuned for a new host rate at the next block, on the audio thread.
    std::atomic<bool> chorusNeedsPrepare { false };
    ReverbEffect reverb { &parameterHandler };
    EchoEffect echo;
    std::array<SaturationEffect, 2> saturation;
    ChorusEffect chorus;
    std::array<CompressorEffect, 2> compressors;
    // After the store: converters publish into it. Reset in the destructor before both go.
    SplineToWaveWorker splineToWaveWorker;
    std::array<std::unique_ptr<SplineToWaveConverter>, numOscillators> splineToWaveConverters;
    std::atomic<int> lastStartedVoice { 0 };
    std::atomic<MorvelVoice*> firstVoice { nullptr };
    std::array<std::atomic<float>, 2> peakLevels { 0.0f, 0.0f };
    std::atomic<bool> peakReset { false };
    // Held by a restore from its first read to its end and by a save, before the state lock:
    // a save never writes a restore half done, while the audio thread, which never takes
    // it, plays on as the restore prepares.
    juce::CriticalSection restoreLock;
    juce::CriticalSection stateLock;
    // MIDI of blocks skipped while a save or restore held the state lock, played at the
    // start of the next block; the buffer that merges it with that block's own is preallocated.
    SkippedMidiQueue skippedMidi;
    std::atomic<int> skippedBlocks { 0 };
    juce::MidiBuffer carriedMidi;
    bool waveTablePathsStale = true;
    std::vector<MorvelVoice*> allVoices;
    std::shared_ptr<SharedSplineEnvelopeWrapperState> sharedLfoState;
    EditorFactory editorFactory; // set once, before the host asks for an editor

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvelAudioProcessor)
};

std::vector<std::string> splitString (const juce::String& text, const juce::String& delimiter);
int countColons (const juce::String& text);
