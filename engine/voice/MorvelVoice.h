// One voice of the synthesizer: three oscillator slots, up to four unison sub-voices that
// its master renders detuned and spread, glide, pitch bend, the velocity curve, the filter
// stage, five AHDSR envelopes (the first shapes the amplitude) and the five LFOs. The
// synthesizer plays the 32 masters on the audio thread under its lock; events arrive on the
// posting thread and only raise flags; the editor and the state reach the modulation list,
// the filters and the slots from their threads under the list's lock.
#pragma once

#include "engine/modulation/AHDSREnvelope.h"
#include "engine/modulation/ModulationList.h"
#include "engine/modulation/ModulationSources.h"
#include "engine/voice/OscillatorSlot.h"
#include "engine/modulation/SplineEnvelopeWrapper.h"
#include "engine/voice/SyncEventList.h"
#include "engine/voice/VoiceChunk.h"
#include "engine/filters/FilterStage.h"
#include "engine/filters/VoiceFilter.h"
#include "services/Events.h"
#include "services/ParameterLayout.h"
#include "services/ZeroedArray.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class ParameterHandler;
class WaveTableStore;

// What a voice needs of its owner (the processor; a small stand-in in tests).
class VoiceHost : public SplineEnvelopeHost
{
public:
    // 0..1: how much the MIDI velocity counts. Read at every note start on the audio thread,
    // so it must not block.
    virtual float getVelocitySensitivity() = 0;
    // A master started a note (the editor's displays follow the last one).
    virtual void noteStarted (int voiceId) = 0;
    virtual WaveTableStore* getWaveTableStore() = 0;
};

// The MIDI note frequencies in Hz, 8.1758 Hz at note 0 up by a semitone per note.
const std::array<double, 128>& getNoteFrequencyTable();

// A voice's 10 Hz DC blocker on one channel: a one-pole high-pass. Audio thread.
struct DcBlocker
{
    float state = 0.0f;
    float coefficient = 0.0f;

    // In place over n samples, each first scaled by its gain when gain is given; a state that
    // is no longer finite starts again from 0.
    void process (float* samples, int n, const float* gain = nullptr);
};

// The DC blockers of several voices' chunks, run four to a register once every voice has
// queued its chunk; each channel comes out exactly as from its own process call. Audio
// thread; the synthesizer keeps one for its chunks.
class DcBlockerBatch
{
public:
    static constexpr int capacity = 64; // 32 voices, two channels each

    // The blocker, samples and gain must stay until run; a full batch runs first. Each
    // channel comes out as from blocker.process (samples, n, gain).
    void add (DcBlocker& blocker, float* samples, int n, const float* gain = nullptr);
    void run();

private:
    struct Job
    {
        DcBlocker* blocker;
        float* samples;
        int n;
        const float* gain;
    };
    void runLanes (const Job* const* group, int count);

    std::array<Job, capacity> jobs {};
    int count = 0;
};

class MorvelVoice : public juce::SynthesiserVoice,
                    public EventListener
{
public:
    static constexpr int maxBlockSize = params::chunkSize;
    static constexpr int numSubVoices = 4;
    static constexpr int numSlots = OscillatorSlot::numSlots;
    static constexpr int numEnvelopes = params::envelope::count;
    static constexpr int maxUnison = 5;
    // 100/127 in single precision: the velocity every note plays at with sensitivity 0.
    static constexpr float defaultVelocity = 0.787401556968689f;

    // Parameters of the voice settings.
    static constexpr int glideParameter = params::voice::glide;
    static constexpr int bendRangeParameter = params::voice::bendRange;
    static constexpr int unisonParameter = params::voice::unison;
    static constexpr int spreadParameter = params::voice::spread;

    // A master (master null) makes its envelopes and LFOs, and its sub-voices once unison
    // asks for them (buildSubVoices); a sub-voice shares its master's.
    MorvelVoice (ParameterHandler* handler, std::shared_ptr<EventAggregator> aggregator, VoiceHost* host, bool isMaster,
                 MorvelVoice* master);
    ~MorvelVoice() override;

    //==== juce::SynthesiserVoice (audio thread, under the synthesizer's lock)
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int, int) override {}
    // Renders count (at most 256) samples from start into both channels of the buffer,
    // reading the block's ramps from start when they reach that far.
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int count) override;
    using juce::SynthesiserVoice::renderNextBlock;
    // One chunk into both channels of the buffer; a voice that plays no note renders
    // nothing, and one whose note ended becomes free.
    void renderChunk (juce::AudioBuffer<float>& buffer, const VoiceChunk& chunk);
    // The same in steps around a filter batch and a DC-blocker batch, so that several voices'
    // filters and blockers run together: begin renders up to the filter and queues its work
    // (false: nothing to finish, the chunk is done); finish adds the chunk into the buffer.
    bool beginChunk (juce::AudioBuffer<float>& buffer, const VoiceChunk& chunk, FilterBatch& batch);
    void finishChunk (juce::AudioBuffer<float>& buffer, const VoiceChunk& chunk);
    // Between the two, after the filter batch ran: the amp envelope and the silence check,
    // and the DC blockers' work into their batch, which runs before finish.
    void shapeChunk (const VoiceChunk& chunk, DcBlockerBatch& batch);

    //==== modulationRoutingChanged, stateRestored flag the next chunk; rateFactorChanged re-inits.
    void onEvent (int eventId, int value) override;

    //==== Set-up by the owner while it builds the voices
    void resetPlayState();
    // Master i gets i, its sub-voices i + 100, i + 200, i + 300.
    void setVoiceId (int newId);
    int getVoiceId() const { return id; }
    bool isMasterVoice() const { return isMaster; }
    MorvelVoice* getMasterVoice() const { return master; }
    // A master's sub-voices built so far, in unison order. Any thread: a sub-voice, once
    // built, stays for the master's life, and the audio thread plays only those built.
    class SubVoiceList
    {
    public:
        using Pointer = std::unique_ptr<MorvelVoice>;
        SubVoiceList (const Pointer* first_, int count_) : first (first_), count (count_) {}
        const Pointer* begin() const { return first; }
        const Pointer* end() const { return first + count; }
        size_t size() const { return (size_t) count; }
        bool empty() const { return count == 0; }
        const Pointer& operator[] (size_t i) const { return first[i]; }

    private:
        const Pointer* first;
        int count;
    };
    SubVoiceList getSubVoices() const { return { subVoices.data(), builtSubVoices.load (std::memory_order_acquire) }; }

    // A master's sub-voices are built in two steps, so that a unison count raised while a
    // song plays costs nothing until then and the audio thread never waits for them.
    // makeSubVoices (not the audio thread, one caller at a time) makes those up to count not
    // built yet, seen by no other thread. adoptSubVoices publishes them, each taking the
    // master's routes, wave tables and classic shapes under the master's list lock; its
    // caller keeps every other writer of those off the voices meanwhile (the processor's
    // voice-set lock).
    std::vector<std::unique_ptr<MorvelVoice>> makeSubVoices (int count);
    void adoptSubVoices (std::vector<std::unique_ptr<MorvelVoice>>& made);
    // Both, for a master that no other thread reaches yet.
    void buildSubVoices (int count);
    // Not the audio thread: the pages of the voice's own state stay resident
    // (realtime::keepResident); for a master also its blocks when withBlocks (a voice the
    // playing may soon reach) or when unison has asked for its family, with the blocks of the
    // sub-voices unison has asked for. Its sub-voices' objects are kept by their own calls.
    // Of each block, a slot's rows only where keptSlots has its bit (bit k: slot k).
    void keepResident (bool withBlocks, unsigned keptSlots) const;
    // A master's slots that have rendered (bit k: slot k); any thread.
    unsigned getSlotsPlayed() const { return slotsPlayed.load (std::memory_order_relaxed); }
    // A master: makes the pages of its first count sub-voices' blocks (and of its lane
    // workspace) resident, once each, so that a unison chord does not fault them in on the
    // audio thread (their slots' rows as keepResident keeps them). Not on the audio thread;
    // safe while the audio thread renders.
    void touchSubVoiceBuffers (int count, unsigned keptSlots);

    //==== Any thread
    // The voice's lock: its modulation list's, held while the list, the wrapper or the
    // per-oscillator values are read or written from outside the audio thread.
    RankedLock& getLock() { return modulationList.getLock(); }
    ModulationList& getModulationList() { return modulationList; }
    std::string getOscillatorWaveTableName (int slot) const;
    std::shared_ptr<SplineEnvelopeWrapper> getSplineEnvelopeWrapper() const { return splineEnvelopeWrapper; }
    OscillatorSlot& getSlot (int slot) { return *slots[(size_t) juce::jlimit (0, numSlots - 1, slot)]; }
    VoiceFilter& getFilter (int side) { return filters[(size_t) juce::jlimit (0, 1, side)]; }
    AHDSREnvelope& getEnvelope (int envelope) { return *envelopes[(size_t) juce::jlimit (0, numEnvelopes - 1, envelope)]; }
    // The type goes to both filters; it takes effect at the next chunk.
    void setFilterType (int type);
    int getFilterType() const { return filters[0].getType(); }
    // The envelope parameters changed: the next chunk reads them again (masters).
    void markEnvelopeRatesDirty() { envelopeRatesDirty = true; }
    bool areEnvelopeRatesDirty() const { return envelopeRatesDirty.load(); }
    // What stateRestored raises: a restore raises it itself before it lets the audio thread play on.
    void markStateRestored();
    bool isAmpEnvelopeActive() const { return envelopes[0]->isActive(); }

    // The synthesizer's monophonic start: set around its framework start so that the forced
    // stop before the new note is swallowed and the note glides on.
    void setLegato (bool shouldBeLegato);
    bool isLegato() const { return legato; }

    //==== Read by tests and the editor's displays
    int getUnisonCount() const { return unisonCount; }
    double getCurrentFrequency() const { return currentFrequency; }
    double getTargetFrequency() const { return targetFrequency; }
    double getDetuneRatio() const { return detuneRatio; }
    double getBendRatio() const { return bendRatio; }
    float getVelocity() const { return velocity; }
    int getNote() const { return note; }
    bool isJustStarted() const { return justStarted; }
    bool isEnvelopeInUse (int envelope) const { return envelopeInUse[(size_t) envelope]; }

    // The unison count (1-5) that a value of the unison parameter asks for.
    static int unisonCountOf (double value);

    // The sync roles of the slots from the stored "sync to" and sync parameters (0 none,
    // 1 sends, 2 receives, 3 both).
    static std::array<int, numSlots> computeSyncModes (const ParameterHandler& handler);

private:
    void beginNote (int midiNoteNumber, float curvedVelocity);
    void resetPhases();
    void refreshEnvelopeUsage();
    void updateUnison();
    // Sub-voice k's slots at the phases a note starts them at.
    void resetSubVoicePhases (int k, float increment);
    void reinitialise();
    // Silences a master whose chunk came out non-finite and lets it and its sub-voices forget
    // every state the value may sit in; its next note starts from rest.
    void stopFromNonFiniteChunk (int n);
    // The chunk's oscillators (a master's with its sub-voices') mixed into the voice's
    // buffers, or false when the voice renders nothing this chunk.
    bool renderSources (const VoiceChunk& chunk);
    // What a voice does before its oscillators (false: it renders nothing this chunk).
    bool beginSources (const VoiceChunk& chunk);
    // The active slots' outputs of the family (this master first, or this voice alone) mixed
    // into the voice's sides at the voice's gain, every sample of them written.
    void mixFamily (MorvelVoice* const* family, int size, int n);
    // A master: notes which of its slots rendered this chunk (slotsPlayed).
    void recordSlotsPlayed();
    // The common rows and the kept slots' rows of a family member's block (0: the master).
    void keepMemberRowsResident (int member, unsigned keptSlots) const;

    // A slot's frequency, sync role and glide scale for the chunk.
    struct SlotCall
    {
        float frequency = 0.0f;
        int syncMode = 0;
        float glideScale = 1.0f;
    };
    // The chunk's glide, base frequency and sync roles, before the slots render.
    void prepareSlots (const VoiceChunk& chunk);
    // Slot i's tune and fine tune factors and its volume, from the parameters.
    struct SlotTuning
    {
        float tune = 1.0f;
        float fine = 1.0f;
        float volume = 0.0f;
    };
    SlotTuning tuningOf (int i) const;
    // Slot i's level and call for the chunk, given its tuning (for the third, after the
    // others rendered: it merges their cycle starts).
    void setUpSlot (int i, SlotCall& call, const SlotTuning& tuning);
    void renderSlots (const VoiceChunk& chunk);
    // The slots of a master (first) and its sub-voices: slot by slot under hard sync, else all
    // at once, with their wave-table samples side by side.
    static void renderFamilySlots (const VoiceChunk& chunk, MorvelVoice* const* family, int size);
    void updateDcCoefficient();

    int id = -1;
    std::array<bool, numEnvelopes> envelopeInUse { true, false, false, false, false };
    std::array<std::shared_ptr<AHDSREnvelope>, numEnvelopes> envelopes;
    bool legato = false;
    std::array<std::unique_ptr<MorvelVoice>, numSubVoices> subVoices;
    std::atomic<int> builtSubVoices { 0 };
    // makeSubVoices: the sub-voice its constructor is building, for that one's rows.
    int subVoiceBeingMade = 0;
    // Audio thread: the sub-voices that had their note's pitch when it started or since.
    int subVoicesWithNote = 0;
    const bool isMaster;
    MorvelVoice* const master;
    int unisonIndex = -1;
    VoiceHost* host;
    std::atomic<bool> envelopeRatesDirty { false };
    std::atomic<bool> envelopeUsageDirty { true };
    std::atomic<bool> reinitialisePending { false };
    bool ready = false;
    int unisonCount = 1;
    // A voice's blocks (its two sides, its glide, its filter's and its slots' blocks) lie
    // together in its master's family block, each voice's on whole pages of their own. The
    // resident pass writes a master's pages for the slots in use only, a sub-voice's once
    // unison needs it (or when it sounds). The common rows lie between the first slot's and
    // the second's, so that each slot has pages of its own (two of its 2.5) and the voice
    // takes no more pages than its rows fill.
    static constexpr int pageFloats = 1024;
    static_assert (pageFloats % maxBlockSize == 0, "rows tile a page");
    static constexpr int sideRows = 3; // left, right and glide
    static constexpr int commonRows = sideRows + FilterStage::blockRows;
    static constexpr int commonRowsStart = OscillatorSlot::bufferRows;
    static constexpr int filterRowsStart = commonRowsStart + sideRows;
    static constexpr int slotRowsStart (int slot)
    {
        return slot == 0 ? 0 : commonRowsStart + commonRows + (slot - 1) * OscillatorSlot::bufferRows;
    }
    static constexpr int voiceBufferRows = commonRows + numSlots * OscillatorSlot::bufferRows;
    static constexpr int voiceBufferFloats = (voiceBufferRows * maxBlockSize + pageFloats - 1) / pageFloats * pageFloats;
    // After the family's voices' rows, a master's envelopes' and LFOs' blocks, which a master
    // no note has reached leaves unwritten too.
    static constexpr int sourceRowsFloats =
        ((numEnvelopes + SplineEnvelopeWrapper::numLfos) * maxBlockSize + pageFloats - 1) / pageFloats * pageFloats;
    static constexpr size_t sourceRowsStart = (size_t) (1 + numSubVoices) * (size_t) voiceBufferFloats;
    ZeroedArray<float> familyBuffers; // a master's, for itself and its sub-voices
    // This voice's rows in its master's family block.
    float* const voiceRows;
    std::atomic<int> touchedSubVoices { 0 };
    // A master's slots that have sounded or fed a route (bit k: slot k). Set on the audio
    // thread, read by the resident pass.
    std::atomic<unsigned> slotsPlayed { 0 };
    float* leftBuffer = nullptr;
    float* rightBuffer = nullptr;
    float* glideBlock = nullptr;
    // The chunk's glide (glideBlock or null), base frequency and sync roles.
    const float* chunkGlide = nullptr;
    double chunkBase = 0.0;
    std::array<int, numSlots> chunkSyncModes {};
    // A master's, for its family's chunk.
    // Made by the sub-voice builder and published for the resident pass and the audio thread.
    std::unique_ptr<WaveTableOscillator::Workspace> ownedLaneWorkspace;
    std::atomic<WaveTableOscillator::Workspace*> laneWorkspace { nullptr };
    std::shared_ptr<SplineEnvelopeWrapper> splineEnvelopeWrapper;
    bool justStarted = false;
    ParameterHandler* parameterHandler;
    int note = 0;
    float velocity = 0.0f;

    ModulationSourceTable sources;
    ModulationList modulationList;
    std::array<SyncEventList, 3> syncLists {}; // A, B, C
    std::array<std::unique_ptr<OscillatorSlot>, numSlots> slots;

    double currentFrequency = 0.0;
    double detuneRatio = 1.0;
    double targetFrequency = 0.0;
    double bendRatio = 1.0;
    std::array<VoiceFilter, 2> filters;
    FilterStage filterStage { voiceRows + filterRowsStart * maxBlockSize };

    std::array<DcBlocker, 2> dcBlockers;
    double dcBlockerRate = 0.0; // the internal rate the coefficients are for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvelVoice)
};
