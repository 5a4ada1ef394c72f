// The synthesizer's note bookkeeping (keys down, sustain pedal) against its voices' while
// restores change the play mode under held notes and the pedal. Built on the checked JUCE,
// whose Synthesiser asserts when a voice's key and pedal flags disagree with its own; a
// logged assertion fails the test.
#include "plugin/MorvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <thread>

namespace
{
constexpr int blockSize = 128;

void restoreNoteMode (MorvelAudioProcessor& processor, int mode)
{
    const std::string text = "<Morvel note_mode=\"" + std::to_string (mode) + "\"/>";
    processor.setStateInformation (text.data(), (int) text.size());
}

int soundingVoices (MorvelAudioProcessor& processor)
{
    int sounding = 0;
    for (auto* voice : processor.getMasterVoices())
        sounding += voice->getCurrentlyPlayingNote() >= 0 ? 1 : 0;
    return sounding;
}

// Keys, the sustain pedal and the all-notes-off controllers at random on two channels; every
// key pressed is released again and the pedals come up at the end, after which every voice
// must fall silent.
struct Player
{
    explicit Player (unsigned seed) : random (seed) {}

    void addBlockMidi (juce::MidiBuffer& midi)
    {
        for (int event = 0; event < 3; ++event)
        {
            const int position = (int) (random() % blockSize);
            const int channel = 1 + (int) (random() % 2);
            const auto roll = random() % 100;
            if (roll < 40)
            {
                const int note = 48 + (int) (random() % 24);
                midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), position);
                held.insert ({ channel, note });
            }
            else if (roll < 80 && ! held.empty())
            {
                auto key = std::next (held.begin(), (long) (random() % held.size()));
                midi.addEvent (juce::MidiMessage::noteOff (key->first, key->second), position);
                held.erase (key);
            }
            else if (roll < 97)
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, random() % 2 == 0 ? 127 : 0), position);
            else
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, random() % 2 == 0 ? 123 : 120, 0), position);
        }
    }

    void releaseEverything (juce::MidiBuffer& midi)
    {
        for (const auto& key : held)
            midi.addEvent (juce::MidiMessage::noteOff (key.first, key.second), 0);
        held.clear();
        for (int channel : { 1, 2 })
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, 0), 1);
    }

    std::mt19937 random;
    std::set<std::pair<int, int>> held;
};

void renderSilence (MorvelAudioProcessor& processor, int blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    for (int b = 0; b < blocks; ++b)
        processor.processBlock (buffer, none);
}
} // namespace

TEST (VoiceBookkeeping, RestoresBetweenBlocksKeepKeysAndPedalsInStepAndEveryReleasedNoteEnds)
{
    MorvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    for (unsigned seed : { 1u, 2u, 3u })
    {
        Player player (seed);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int block = 0; block < 1500; ++block)
        {
            juce::MidiBuffer midi;
            player.addBlockMidi (midi);
            processor.processBlock (buffer, midi);
            if (block % 20 == 19)
                restoreNoteMode (processor, (block / 20) % 3);
        }
        juce::MidiBuffer last;
        player.releaseEverything (last);
        processor.processBlock (buffer, last);
        // The default sound's release is short: two seconds end every tail.
        renderSilence (processor, 750);
        EXPECT_EQ (soundingVoices (processor), 0) << "seed " << seed;
    }
}

TEST (VoiceBookkeeping, RestoresFromAHostThreadBesideTheAudioThread)
{
    MorvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    std::atomic<bool> stop { false };
    std::thread host ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            restoreNoteMode (processor, i % 3);
            processor.setParameter (params::filter::cutoff, (float) (i % 10) / 10.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        }
    });
    Player player (11);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int block = 0; block < 3000; ++block)
    {
        juce::MidiBuffer midi;
        player.addBlockMidi (midi);
        processor.processBlock (buffer, midi);
    }
    stop = true;
    host.join();
    juce::MidiBuffer last;
    player.releaseEverything (last);
    processor.processBlock (buffer, last);
    renderSilence (processor, 750);
    EXPECT_EQ (soundingVoices (processor), 0);
}
