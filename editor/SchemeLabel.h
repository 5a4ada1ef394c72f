// The label the pages put under knobs and beside controls: its text is drawn in the text
// colour of the scheme in force at each paint, so it stays readable after a scheme change.
// Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class SchemeLabel : public juce::Label
{
public:
    SchemeLabel (const juce::String& name, const juce::String& text);

    void paint (juce::Graphics& g) override;
    // The colour the text is drawn in now.
    juce::Colour getSchemeTextColour();
};
