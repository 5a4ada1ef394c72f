// The plug-in's editor window. Message thread only.
#pragma once

#include "services/Events.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

class MorvelAudioProcessor;

class MorvelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    MorvelAudioProcessorEditor (MorvelAudioProcessor& processor, std::shared_ptr<EventAggregator> aggregator);
    ~MorvelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

    // The window's size at 100 %, matching guisize's base; the constructor starts the window at
    // it.
    static constexpr int baseWidth = 920;
    static constexpr int baseHeight = 700;

private:
    // A reference, so the processor has to outlive the editor.
    MorvelAudioProcessor& processor;
    std::shared_ptr<EventAggregator> aggregator;
};
