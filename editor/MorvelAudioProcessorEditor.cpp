/*
 * Sets the window to its 920 x 700 base size, fills it with one default palette colour, and on
 * destruction cancels the shared timer callbacks registered for it.
 */
#include "editor/MorvelAudioProcessorEditor.h"

#include "editor/DefaultPalette.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ExtendedTimer.h"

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
