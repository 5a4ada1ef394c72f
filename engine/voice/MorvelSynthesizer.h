// The synthesizer: takes the block's MIDI and renders every voice into the processor's
// oversampled buffer, in three play modes (polyphonic, retrigger, monophonic). The audio
// thread renders and dispatches the block's MIDI under the synthesizer's lock, which no other
// thread of the plug-in takes while it plays: the editor's wheels hand their values over
// through atomics that the next block takes up, and the play mode is requested the same way.
#pragma once

#include "engine/voice/MorvelVoice.h"
#include "engine/filters/FilterStage.h"
#include "services/Events.h"
#include "services/RankedLock.h"
#include "services/ParameterLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MorvelVoice;
class ParameterHandler;
class SharedSplineEnvelopeWrapperState;

// The synthesizer's only sound: every note on every channel.
class MorvelSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

class MorvelSynthesizer : public juce::Synthesiser
{
public:
    enum NoteMode : int { polyphonic = 0, retrigger = 1, monophonic = 2 };
    static constexpr int maxChunk = params::chunkSize;
    static constexpr int maxVoices = 32;
    // The voice the monophonic mode plays.
    static constexpr int monophonicVoice = 1;

    static const std::vector<std::string>& getNoteModeNames();

    MorvelSynthesizer (ParameterHandler& handler, std::shared_ptr<EventAggregator> aggregator);
    ~MorvelSynthesizer() override;

    // While the owner builds the engine: the synthesizer takes the voice over. The list of
    // voices is fixed from then on, so it is walked without the synthesizer's lock.
    void addMorvelVoice (MorvelVoice* voice);
    const std::vector<MorvelVoice*>& getMorvelVoices() const { return morvelVoices; }
    void setSharedLfoState (std::shared_ptr<SharedSplineEnvelopeWrapperState> state);

    // Hides juce::Synthesiser::renderNextBlock, which is not virtual: always call it on a
    // MorvelSynthesizer. Renders numSamples samples from startSample; MIDI positions count
    // from the buffer's start like the framework's. False, with nothing rendered or played,
    // when another thread held the lock for longer than a moment: the caller plays the MIDI later.
    bool renderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int startSample, int numSamples);

    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;
    void noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff) override;
    void allNotesOff (int midiChannel, bool allowTailOff) override;
    void handlePitchWheel (int midiChannel, int wheelValue) override;
    void handleSustainPedal (int midiChannel, bool isDown) override;

    // The own MIDI handling of the block render (audio thread).
    void dispatchMidiMessage (const juce::MidiMessage& message);
    // The editor's wheels (message thread), without the lock: the move is announced
    // (modWheelMoved, pitchWheelMoved) and read back at once, the mod wheel's value stored at once, and the voices take
    // a pitch-wheel position up at the start of the next block.
    void injectModWheel (int value);
    void injectPitchWheel (int position);

    // The mode in force, and the mode asked for (by the editor or a restore), which the next
    // block takes up after stopping every voice.
    std::atomic<int> noteMode { polyphonic };
    std::atomic<int> requestedNoteMode { polyphonic };

    // Held by the block render and the note handlers.
    RankedLockView& getLock() { return rankedLock; }

    // How many voices from the first notes have reached: the highest voice started, plus one.
    // A new note takes the first free voice, so this grows only as far as the playing needs.
    // Any thread.
    int getVoicesReached() const { return voicesReached.load (std::memory_order_relaxed); }
    // The oscillator slots that any voice has rendered (bit k: slot k). Any thread.
    unsigned getSlotsPlayed() const;

    // The latest held key of the monophonic mode, -1 for none.
    int getLatestHeldNote() const;
    bool isNoteHeld (int note) const;
    // Any thread.
    int getLastPitchWheelValue (int midiChannel) const;

private:
    // The block render dispatches straight from the buffer's bytes, without a message object.
    void dispatchMidiBytes (const juce::uint8* data, int size);
    void startVoiceInMode (MorvelVoice* voice, juce::SynthesiserSound* sound, int midiChannel, int midiNoteNumber, float velocity);
    void stopAllVoicesImmediately();
    void clearHeldNotes();
    MorvelVoice* getMonophonicVoice() const;
    void renderSegment (juce::AudioBuffer<float>& output, int blockStart, int offset, int length);

    // Held keys of the monophonic mode, by arrival: the latest key has the highest number.
    struct HeldNote
    {
        bool held = false;
        std::uint64_t arrival = 0;
    };
    std::array<HeldNote, 128> heldNotes {};
    std::uint64_t arrivals = 0;
    // The sustain pedal of each channel as the framework keeps it (which it does not show).
    std::array<bool, 16> sustainDown {};
    // The wheel positions for any thread to read, and the editor's newest pitch-wheel
    // position not yet taken up by a block (-1 for none).
    std::array<std::atomic<int>, 16> pitchWheelValues;
    std::atomic<int> injectedPitchWheel { -1 };
    std::atomic<int> voicesReached { 0 };

    // The framework's lock, ranked: what this class takes is checked, what the framework
    // takes inside its own calls is not.
    RankedLockView rankedLock { lock, LockRank::synthesizer };
    ParameterHandler& parameterHandler;
    std::shared_ptr<EventAggregator> aggregator;
    std::shared_ptr<SharedSplineEnvelopeWrapperState> sharedLfoState;
    std::vector<MorvelVoice*> morvelVoices;
    // The current chunk's voices that wait for their filters and DC blockers, and their work.
    std::vector<MorvelVoice*> chunkVoices; // as long as morvelVoices, so never grown while rendering
    FilterBatch filterBatch;
    DcBlockerBatch dcBatch;

    JUCE_DECLARE_NON_COPYABLE (MorvelSynthesizer)
};
