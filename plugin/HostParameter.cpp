#include "plugin/HostParameter.h"

#include "plugin/DefaultState.h"
#include "plugin/StateFormat.h"
#include "services/ParameterNames.h"
#include "services/XmlNumbers.h"

HostParameter::HostParameter (Values& v, int i)
    : juce::AudioProcessorParameterWithID (idFor (i), {}), values (v), index (i),
      defaultValue (DefaultState::getParameterValue (i))
{
}

juce::String HostParameter::idFor (int index)
{
    return "p" + juce::String (index).paddedLeft ('0', 4);
}

float HostParameter::getValue() const
{
    return values.getParameter (index);
}

void HostParameter::setValue (float newValue)
{
    // What a host sends is held to the normalised range as a restored value is: a NaN
    // stored here would reach every reader of the raw value.
    values.setParameter (index, (float) StateFormat::clampParameterValue (newValue));
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    return juce::String (getParameterNameString (index)).substring (0, maximumStringLength);
}

juce::String HostParameter::getText (float value, int maximumStringLength) const
{
    return juce::String (getParameterValueText (index, value)).substring (0, maximumStringLength);
}

float HostParameter::getValueForText (const juce::String& text) const
{
    return (float) StateFormat::clampParameterValue (parseLeadingNumber (text));
}
