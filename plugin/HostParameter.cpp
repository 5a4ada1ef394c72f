#include "plugin/HostParameter.h"

#include "plugin/MorvelAudioProcessor.h"
#include "plugin/ParameterNames.h"

HostParameter::HostParameter (MorvelAudioProcessor& p, int i)
    : processor (p), index (i)
{
}

float HostParameter::getValue() const
{
    return processor.getParameter (index);
}

void HostParameter::setValue (float newValue)
{
    processor.setParameter (index, newValue);
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    return processor.getParameterName (index).substring (0, maximumStringLength);
}

juce::String HostParameter::getText (float value, int maximumStringLength) const
{
    return juce::String (getParameterValueText (index, value)).substring (0, maximumStringLength);
}

float HostParameter::getValueForText (const juce::String& text) const
{
    return juce::jlimit (0.0f, 1.0f, text.getFloatValue());
}
