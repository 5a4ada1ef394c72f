// One host-visible parameter: a stable ID, and for the rest the indexed parameter operations
// of what owns it, so hosts see the same order, names, texts and values in every format.
// Host and audio threads.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class HostParameter : public juce::AudioProcessorParameterWithID
{
public:
    // Where the values live: the processor's indexed operations (which also override
    // juce::AudioProcessor's), or those of an instance that only describes itself.
    class Values
    {
    public:
        virtual ~Values() = default;
        virtual float getParameter (int index) = 0;
        virtual void setParameter (int index, float value) = 0;
    };

    HostParameter (Values& values, int index);

    // "p" and the index in four digits. LV2 hosts store it in their sessions, so it never
    // changes; some order parameters by it, so it sorts as the indices do. The VST3 and VST2
    // keep the index as their ID.
    static juce::String idFor (int index);

    float getValue() const override;
    void setValue (float newValue) override;
    // Where a new instance starts: a host's reset and a new automation lane go there.
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    Values& values;
    int index;
    // Read at construction, so that no host thread is the first to ask for the table.
    const float defaultValue;
};
