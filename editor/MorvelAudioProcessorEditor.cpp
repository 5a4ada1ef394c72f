#include "editor/MorvelAudioProcessorEditor.h"

#include "plugin/ExtendedTimer.h"
#include "plugin/MorvelAudioProcessor.h"
#include "plugin/SharedObjects.h"

MorvelAudioProcessorEditor::MorvelAudioProcessorEditor (MorvelAudioProcessor& p, std::shared_ptr<EventAggregator> agg)
    : juce::AudioProcessorEditor (p), processor (p), aggregator (std::move (agg))
{
    setSize (baseWidth, baseHeight);
}

MorvelAudioProcessorEditor::~MorvelAudioProcessorEditor()
{
    ExtendedTimer::cancelSharedCallbacksOf (this);
}

void MorvelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (morvel::defaultPalette[5]);
}
