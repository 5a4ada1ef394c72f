#include "plugin/SkippedMidiQueue.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
std::vector<juce::MidiMessage> messagesOf (const juce::MidiBuffer& buffer, std::vector<int>* positions = nullptr)
{
    std::vector<juce::MidiMessage> messages;
    for (const auto metadata : buffer)
    {
        messages.push_back (metadata.getMessage());
        if (positions != nullptr)
            positions->push_back (metadata.samplePosition);
    }
    return messages;
}
} // namespace

TEST (SkippedMidiQueue, CarriesChannelMessagesOfSkippedBlocksInOrderBeforeTheNextBlock)
{
    SkippedMidiQueue queue;
    EXPECT_TRUE (queue.isEmpty());

    juce::MidiBuffer first;
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    first.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 7);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    first.addEvent (sysex, (int) sizeof (sysex), 8);
    first.addEvent (juce::MidiMessage::midiClock(), 9);
    first.addEvent (juce::MidiMessage::pitchWheel (2, 9000), 10);
    queue.carry (first);

    juce::MidiBuffer second;
    second.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    second.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 0), 3);
    second.addEvent (juce::MidiMessage::programChange (4, 7), 4);
    queue.carry (second);
    EXPECT_FALSE (queue.isEmpty());

    juce::MidiBuffer next;
    next.ensureSize (SkippedMidiQueue::bytesNeeded);
    queue.drainInto (next, 0);
    next.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90), 0);
    EXPECT_TRUE (queue.isEmpty());

    std::vector<int> positions;
    const auto messages = messagesOf (next, &positions);
    ASSERT_EQ (messages.size(), 7u);
    EXPECT_TRUE (messages[0].isNoteOn() && messages[0].getNoteNumber() == 60);
    EXPECT_TRUE (messages[1].isController());
    EXPECT_TRUE (messages[2].isPitchWheel() && messages[2].getChannel() == 2 && messages[2].getPitchWheelValue() == 9000);
    EXPECT_TRUE (messages[3].isNoteOff() && messages[3].getNoteNumber() == 60);
    EXPECT_TRUE (messages[4].isNoteOff (true) && messages[4].getChannel() == 3);
    EXPECT_TRUE (messages[5].isProgramChange() && messages[5].getProgramChangeNumber() == 7);
    // The block's own events follow the carried ones.
    EXPECT_TRUE (messages[6].isNoteOn() && messages[6].getNoteNumber() == 62);
    for (const int position : positions)
        EXPECT_EQ (position, 0);

    juce::MidiBuffer nothing;
    queue.drainInto (nothing, 0);
    EXPECT_TRUE (nothing.isEmpty());
}

TEST (SkippedMidiQueue, AFullQueueStillKeepsEveryNoteOff)
{
    SkippedMidiQueue queue;
    juce::MidiBuffer flood;
    for (int i = 0; i < SkippedMidiQueue::capacity; ++i)
        flood.addEvent (juce::MidiMessage::controllerEvent (1, 7, i % 128), i);
    queue.carry (flood);

    juce::MidiBuffer late;
    late.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 0);
    late.addEvent (juce::MidiMessage::noteOff (1, 48), 1);
    late.addEvent (juce::MidiMessage::noteOff (16, 127), 2);
    late.addEvent (juce::MidiMessage::noteOn (5, 30, (juce::uint8) 0), 3);
    late.addEvent (juce::MidiMessage::noteOff (1, 48), 4);
    queue.carry (late);

    juce::MidiBuffer next;
    next.ensureSize (SkippedMidiQueue::bytesNeeded);
    queue.drainInto (next, 3);
    const auto messages = messagesOf (next);
    ASSERT_EQ (messages.size(), (size_t) SkippedMidiQueue::capacity + 3);
    for (int i = 0; i < SkippedMidiQueue::capacity; ++i)
        ASSERT_TRUE (messages[(size_t) i].isController());
    std::vector<std::pair<int, int>> noteOffs;
    for (size_t i = SkippedMidiQueue::capacity; i < messages.size(); ++i)
    {
        ASSERT_TRUE (messages[i].isNoteOff());
        noteOffs.emplace_back (messages[i].getChannel(), messages[i].getNoteNumber());
    }
    EXPECT_EQ (noteOffs, (std::vector<std::pair<int, int>> { { 1, 48 }, { 5, 30 }, { 16, 127 } }));
    EXPECT_TRUE (queue.isEmpty());
}
