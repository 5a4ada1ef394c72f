/*
 * Draws the label's text itself in entry 11 of the current look and feel's colour scheme, or of
 * the default scheme when no such look and feel is found. A disabled label gets half the alpha.
 */
#include "editor/SchemeLabel.h"

#include "editor/Colorable.h"
#include "editor/VelmoraLookAndFeel.h"

SchemeLabel::SchemeLabel (const juce::String& name, const juce::String& text)
    : juce::Label (name, text)
{
    // Our face is wider than the boxes were drawn for: squeeze a long name rather than cut it.
    setMinimumHorizontalScale (0.5f);
}

juce::Colour SchemeLabel::getSchemeTextColour()
{
    if (auto* laf = Colorable::getVelmoraLookAndFeel (this))
        return laf->getColourScheme()[11];
    return Colorable::getDefaultScheme()[11];
}

void SchemeLabel::paint (juce::Graphics& g)
{
    // The editor covers the text while it is open, so nothing is drawn under it.
    if (isBeingEdited())
        return;
    const auto textFont = getFont();
    g.setColour (getSchemeTextColour().withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (textFont);
    const auto area = getBorderSize().subtractedFrom (getLocalBounds());
    // This draws as many lines as whole font heights fit, at least one: a 30-unit area with a
    // 14-unit font gives 2.
    g.drawFittedText (getText(), area, getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / textFont.getHeight())), getMinimumHorizontalScale());
}
