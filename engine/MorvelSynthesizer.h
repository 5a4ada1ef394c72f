// The synthesizer: takes the block's MIDI and renders every voice into the processor's
// oversampled buffer. Audio thread for rendering; message and host threads for settings.
#pragma once

#include "plugin/Events.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>

class ParameterHandler;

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
    MorvelSynthesizer (ParameterHandler& handler, std::shared_ptr<EventAggregator> aggregator);

    // Hides juce::Synthesiser::renderNextBlock, which is not virtual: always call it on a
    // MorvelSynthesizer.
    void renderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int startSample, int numSamples);

private:
    ParameterHandler& parameterHandler;
    std::shared_ptr<EventAggregator> aggregator;
};
