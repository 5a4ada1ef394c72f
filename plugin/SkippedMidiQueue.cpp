/*
 * Keeps a skipped block's channel messages in a fixed array. Past capacity only note-offs survive,
 * one bit per channel and note, and they are emitted after the array when drained.
 */
#include "plugin/SkippedMidiQueue.h"

namespace
{
// Program change and channel pressure take two bytes; other channel messages take three.
int lengthOfChannelMessage (std::uint8_t status)
{
    const int kind = status & 0xf0;
    return kind == 0xc0 || kind == 0xd0 ? 2 : 3;
}

// A note-on with velocity 0 also counts, e.g. 0x93 0x3c 0x00.
bool isNoteOff (const std::uint8_t* bytes, int size)
{
    const int kind = bytes[0] & 0xf0;
    return size == 3 && (kind == 0x80 || (kind == 0x90 && bytes[2] == 0));
}
} // namespace

void SkippedMidiQueue::carry (const juce::MidiBuffer& midi)
{
    for (const auto metadata : midi)
    {
        const auto* data = metadata.data;
        const int size = metadata.numBytes;
        // Drops messages that start with a data byte, system messages and messages too short for
        // their status; longer ones are cut to that length.
        if (size < 1 || data[0] < 0x80 || data[0] >= 0xf0 || size < lengthOfChannelMessage (data[0]))
            continue;

        const int length = lengthOfChannelMessage (data[0]);
        if (count < capacity)
        {
            auto& message = messages[(size_t) count++];
            for (int i = 0; i < length; ++i)
                message.bytes[i] = data[i];
            message.size = (std::uint8_t) length;
        }
        else if (isNoteOff (data, length))
        {
            rememberNoteOff (data[0] & 0x0f, data[1] & 0x7f);
        }
    }
}

void SkippedMidiQueue::rememberNoteOff (int channel, int note)
{
    // Channel 2, note 64 is bit 320; repeated note-offs share one bit.
    overflowNoteOffs.set ((size_t) (channel * 128 + note));
    anyOverflowNoteOff = true;
}

void SkippedMidiQueue::drainInto (juce::MidiBuffer& out, int samplePosition)
{
    for (int i = 0; i < count; ++i)
        out.addEvent (messages[(size_t) i].bytes, messages[(size_t) i].size, samplePosition);

    if (anyOverflowNoteOff)
        for (int index = 0; index < 16 * 128; ++index)
            if (overflowNoteOffs.test ((size_t) index))
            {
                const std::uint8_t noteOff[3] = { (std::uint8_t) (0x80 | (index / 128)), (std::uint8_t) (index % 128), 0 };
                out.addEvent (noteOff, 3, samplePosition);
            }

    clear();
}

void SkippedMidiQueue::clear()
{
    count = 0;
    overflowNoteOffs.reset();
    anyOverflowNoteOff = false;
}
