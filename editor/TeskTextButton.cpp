/*
 * A rounded text button, momentary or toggling, drawn with the colours of its colour scheme. The
 * click callback runs on the press, not the release. The toggle flips first, so the callback sees
 * the new state. The hover and pressed flags only change the look. FoldButton is a toggling button
 * without text that draws a triangle turned by its toggle state.
 */
#include "editor/TeskTextButton.h"

TeskTextButton::TeskTextButton (const juce::String& text, std::shared_ptr<juce::Font> f, std::shared_ptr<EventAggregator> agg,
                                Callback callback, bool isToggle, bool shouldDrawText, bool isMultiLine)
    : Colorable (text, std::move (agg)), font (std::move (f)), toggleMode (isToggle), drawText (shouldDrawText),
      multiLine (isMultiLine), onClick (std::move (callback))
{
}

void TeskTextButton::mouseMove (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void TeskTextButton::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    // Entering clears any press left from a release outside the button.
    isPressed = false;
}

void TeskTextButton::mouseExit (const juce::MouseEvent&)
{
    isPressed = false;
    isHovered = false;
    repaintFromAnyThread();
}

void TeskTextButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    // A right click neither toggles nor calls the callback.
    if (e.mods.isRightButtonDown())
    {
        repaint();
        return;
    }
    if (toggleMode)
        toggleState = ! toggleState;
    isPressed = true;
    isHovered = true;
    clicked();
}

void TeskTextButton::mouseUp (const juce::MouseEvent&)
{
    isPressed = false;
    repaint();
}

void TeskTextButton::clicked()
{
    if (onClick != nullptr)
        onClick (this);
}

juce::String TeskTextButton::makeMultiLineText (const juce::String& label)
{
    juce::String text;
    // Puts each character on its own line: "ABC" becomes "A", "B", "C" for a vertical label.
    for (int i = 0; i < label.length(); ++i)
    {
        if (i > 0)
            text << "\n";
        text << juce::String::charToString (label[i]);
    }
    return text;
}

void TeskTextButton::paint (juce::Graphics& g)
{
    const bool disabled = ! isEnabled();
    // A disabled button never shows hover or press, even if the flags were set before it was
    // disabled.
    if (disabled)
        isPressed = isHovered = false;
    const auto& scheme = getColourScheme();
    const auto dim = [disabled] (juce::Colour c) { return disabled ? c.withAlpha (0.2f) : c; };
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.setColour (juce::Colour (0x30000000));
    // A dark rounded rectangle offset by 1 acts as a shadow. A pressed or toggled face moves half
    // a unit toward it.
    g.fillRoundedRectangle (1.0f, 1.0f, w - 1.0f, h - 1.0f, 6.0f);
    if (isPressed || (toggleMode && toggleState))
    {
        g.setColour (dim (scheme[2]));
        g.fillRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f);
    }
    else
    {
        g.setColour (dim (isHovered ? scheme[1] : scheme[4]));
        g.fillRoundedRectangle (0.0f, 0.0f, w - 1.0f, h - 1.0f, 6.0f);
    }

    if (! drawText)
        return;
    g.setColour (dim (scheme[11]));
    if (font != nullptr)
        g.setFont (*font);
    const auto text = multiLine ? makeMultiLineText (getName()) : getName();
    g.drawFittedText (text, 1, 1, getWidth() - 2, getHeight() - 2, juce::Justification::centred, 1);
}

//==============================================================================
FoldButton::FoldButton (const juce::String& text, std::shared_ptr<EventAggregator> agg, Callback callback)
    : TeskTextButton (text, nullptr, std::move (agg), std::move (callback), true, false, false)
{
}

void FoldButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    if (isHovered)
        g.fillAll (juce::Colour (0x80808080));
    g.setColour (getColourScheme()[11]);
    juce::Path triangle;
    // Points down. When toggled it is turned a quarter turn about its centre to point right.
    triangle.addTriangle (0.0f, 0.0f, w, 0.0f, w / 2.0f, h);
    if (toggleState)
        g.fillPath (triangle, juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, w / 2.0f, h / 2.0f));
    else
        g.fillPath (triangle);
}
