/*
 * A silent processor that only describes the plug-in to its host: a stereo output, MIDI input, one
 * program, the full set of host parameters and an editor that is never painted. Parameter values
 * live in a plain array. isWantedInThisProcess() picks it when the running executable is named
 * juce_lv2_helper.
 */
#include "plugin/DescribingProcessor.h"

namespace
{
// Never shown: the helper asks it only whether the host may resize it.
class DescribingEditor : public juce::AudioProcessorEditor
{
public:
    explicit DescribingEditor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) {}
    void paint (juce::Graphics&) override {}
};
} // namespace

DescribingProcessor::DescribingProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // One HostParameter per index, each bound to this processor; addParameter hands ownership to
    // the base class.
    for (int i = 0; i < params::numParameters; ++i)
        addParameter (new HostParameter (*this, i));
}

bool DescribingProcessor::isWantedInThisProcess()
{
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName() == "juce_lv2_helper";
}

const juce::String DescribingProcessor::getName() const
{
    return "Morvel";
}

void DescribingProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Output is always silence, and incoming MIDI is ignored.
    buffer.clear();
}

double DescribingProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool DescribingProcessor::acceptsMidi() const
{
    return true;
}

bool DescribingProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* DescribingProcessor::createEditor()
{
    return new DescribingEditor (*this);
}

int DescribingProcessor::getNumPrograms()
{
    return 1;
}

const juce::String DescribingProcessor::getProgramName (int)
{
    return {};
}

float DescribingProcessor::getParameter (int index)
{
    // Indices outside 0 to numParameters - 1 read as 0, and setParameter drops writes to them.
    return juce::isPositiveAndBelow (index, params::numParameters) ? values[(size_t) index] : 0.0f;
}

void DescribingProcessor::setParameter (int index, float value)
{
    if (juce::isPositiveAndBelow (index, params::numParameters))
        values[(size_t) index] = value;
}
