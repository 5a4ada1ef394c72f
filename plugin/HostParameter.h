// One host-visible parameter: forwards every host call to the processor's indexed
// parameter operations, so hosts see the same order, names, texts and values. Host and
// audio threads.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class MorvelAudioProcessor;

class HostParameter : public juce::AudioProcessorParameter
{
public:
    HostParameter (MorvelAudioProcessor& processor, int index);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    MorvelAudioProcessor& processor;
    int index;
};
