// Carries the MIDI of a block that the audio callback skipped (a state save or restore
// held the state lock) into the next block it processes, so that no note-off is lost and
// no note hangs. Audio thread only; all memory is taken at construction.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <bitset>
#include <cstdint>

class SkippedMidiQueue
{
public:
    static constexpr int capacity = 1024;

    // Keeps the channel messages of a skipped block, in order. Once the queue is full,
    // further note-offs are still remembered (sent after the kept messages); anything else
    // is dropped. System messages are not carried.
    void carry (const juce::MidiBuffer& midi);

    // Adds the carried messages at samplePosition, in their order, and empties the queue.
    // out must have room for them (see bytesNeeded) if it is not to allocate.
    void drainInto (juce::MidiBuffer& out, int samplePosition);

    bool isEmpty() const { return count == 0 && ! anyOverflowNoteOff; }
    void clear();

    // What a MidiBuffer needs to take a full queue without growing.
    static constexpr int bytesNeeded = (capacity + 16 * 128) * 16;

private:
    struct Message
    {
        std::uint8_t bytes[3];
        std::uint8_t size;
    };

    void rememberNoteOff (int channel, int note);

    std::array<Message, capacity> messages {};
    int count = 0;
    // Note-offs that found the queue full, by channel and note.
    std::bitset<16 * 128> overflowNoteOffs;
    bool anyOverflowNoteOff = false;
};
