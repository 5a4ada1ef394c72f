// The audio callback never allocates once it is prepared: notes, releases, wheels, play-mode
// changes, unison, glide, wave-table and spline oscillators and modulation included. Its own
// executable, because it counts every malloc of the audio thread (glibc's allocator is
// wrapped here).
#include "plugin/MorvelAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
std::atomic<int> allocations { 0 };
thread_local bool counting = false;

void count()
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C" void* malloc (size_t n)
{
    count();
    return __libc_malloc (n);
}

extern "C" void* calloc (size_t a, size_t b)
{
    count();
    return __libc_calloc (a, b);
}

extern "C" void* realloc (void* p, size_t n)
{
    count();
    return __libc_realloc (p, n);
}

TEST (AudioThread, RendersWithoutAllocating)
{
    MorvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.setParameter (368, 0.04f); // unison 5
    processor.setParameter (366, 0.3f);  // glide
    processor.getWaveTables().setOscillatorType (1, 2);
    processor.setParameter (114, 0.8f);
    processor.getWaveTables().setOscillatorType (2, 1);
    processor.setParameter (164, 0.8f);
    for (auto* voice : processor.getAllVoices())
    {
        auto& list = voice->getModulationList();
        list.addModulation (0, 1, 0.2f);  // LFO 2 -> oscillator 1 tune
        list.addModulation (16, 6, 0.2f); // envelope 2 -> oscillator 2 position
        list.addModulation (50, 0, 0.2f); // LFO 1 -> cutoff
    }
    processor.getEventAggregator()->postEvent (EventIds::modulationRoutingChanged, 0);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // The first round fills what is filled once (LFO tables, converter tables); the second counts.
    for (int round = 0; round < 2; ++round)
    {
        for (int b = 0; b < 40; ++b)
        {
            midi.clear();
            if (b % 5 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + b, (juce::uint8) 100), 10);
            if (b % 5 == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + b - 2), 100);
            if (b % 7 == 3)
                midi.addEvent (juce::MidiMessage::pitchWheel (1, 300 * b), 50);
            if (b % 6 == 1)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b), 70);
            if (b == 20)
                processor.getSynthesizer().requestedNoteMode = round == 0 ? 2 : 1;
            if (b == 30)
                processor.setParameter (13, 0.3f + 0.01f * (float) round); // a smoothed parameter
            counting = round > 0;
            processor.processBlock (buffer, midi);
            counting = false;
        }
    }
    EXPECT_EQ (allocations.load(), 0);
}
