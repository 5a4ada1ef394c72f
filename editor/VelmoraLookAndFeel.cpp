/*
 * Overrides the LookAndFeel_V3 drawing hooks, colouring each part from the held colour scheme by
 * index. Fonts come from shared pointers set by the owner; while a pointer is unset, each method
 * falls back to a fixed size. drawToggleButton places its box through drawTickBox.
 * drawRotarySlider casts the slider to TeskJuceKnob to read its bipolar and dragHover flags, so
 * plain sliders draw as unipolar. Linear sliders draw nothing.
 */
#include "editor/VelmoraLookAndFeel.h"

#include "editor/TeskJuceKnob.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isDisabled (const juce::Component& c)
{
    return ! c.isEnabled();
}
} // namespace

VelmoraLookAndFeel::VelmoraLookAndFeel (const GuiImages* imageSet)
    : images (imageSet)
{
}

VelmoraLookAndFeel::~VelmoraLookAndFeel()
{
    // Releases only this object's share of each font; a font that other holders keep stays alive.
    largeFont.reset();
    textFont.reset();
    smallFont.reset();
}

void VelmoraLookAndFeel::setColourScheme (int index)
{
    // Only the colours change; nothing is repainted here.
    colourScheme.select (index);
}

void VelmoraLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool isMouseOverButton, bool isButtonDown)
{
    // The given background colour is ignored. For width 100, the rim fills 98 pixels, and the face
    // from 2.2 to 95.8 leaves a ring of rim showing.
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    auto rim = colourScheme[6];
    if (isDisabled (button))
        rim = rim.withMultipliedAlpha (0.5f);
    g.setColour (rim);
    g.fillRoundedRectangle (0.0f, 0.0f, w - 2.0f, h - 2.0f, 12.0f);
    g.setColour (isButtonDown ? colourScheme[2] : (isMouseOverButton ? colourScheme[1] : colourScheme[4]));
    g.fillRoundedRectangle (2.2f, 2.2f, w - 6.4f, h - 6.4f, 12.0f);
}

juce::Font VelmoraLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return textFont != nullptr ? *textFont : juce::Font (18.0f);
}

void VelmoraLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    // Disabled is tested first. A pressed button's text takes colour 1 unless the scheme asks for
    // pressed text in the text colour.
    if (isDisabled (button))
        g.setColour (colourScheme[11].withMultipliedAlpha (0.5f));
    else if (button.getState() == juce::Button::buttonDown && ! colourScheme.pressedTextInTextColour)
        g.setColour (colourScheme[1]);
    else
        g.setColour (colourScheme[11]);

    const int w = button.getWidth();
    const int h = button.getHeight();
    // For a 120×30 button and an 18-point font: yIndent min(4, 9) = 4, cornerSize 15, fontHeight
    // 11. Each indent is then min(11, 9) = 9, or 5 on a connected side, so the text gets 102
    // pixels and at most 2 lines.
    const int yIndent = std::min (4, button.proportionOfHeight (0.3f));
    const int cornerSize = std::min (w, h) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, h - yIndent * 2,
                          juce::Justification::centred, 2);
}

void VelmoraLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown)
{
    const float h = (float) button.getHeight();
    // The box is 0.75 of the height, capped at 15, then made 10 % larger: height 30 gives 16.5 and
    // a y of 6.75.
    const float tick = std::min (15.0f, h * 0.75f) * 1.1f;
    drawTickBox (g, button, 4.0f, (h - tick) * 0.5f, tick, tick, button.getToggleState(), button.isEnabled(),
                 isMouseOverButton, isButtonDown);
    g.setColour (colourScheme[11]);
    g.setFont (textFont != nullptr ? *textFont : juce::Font (18.0f));
    if (isDisabled (button))
        g.setOpacity (0.5f);
    // The label starts 5 pixels past the box size, whatever the box's x offset.
    const int textX = (int) tick + 5;
    g.drawFittedText (button.getButtonText(), textX, 0, button.getWidth() - textX - 2, button.getHeight(),
                      juce::Justification::centredLeft, 10);
}

void VelmoraLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                      bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown)
{
    // The box keeps its place whatever x and y are; only the tick follows them.
    g.setColour (colourScheme[6]);
    g.fillRoundedRectangle (1.0f, h * 0.5f - 1.0f, w, h, 3.0f);
    g.setColour (isButtonDown ? colourScheme[2] : (isMouseOverButton ? colourScheme[1] : colourScheme[4]));
    // The face is inset 1.4 inside the rim.
    g.fillRoundedRectangle (2.4f, h * 0.5f - 1.0f + 1.4f, w - 2.8f, h - 2.8f, 3.0f);
    if (! ticked)
        return;
    juce::Path tickPath;
    // The tick is drawn in a 9×9 box, then scaled to w×h and moved to x, y: a 16.5 box scales it
    // by about 1.83.
    tickPath.startNewSubPath (1.5f, 3.0f);
    tickPath.lineTo (3.0f, 6.0f);
    tickPath.lineTo (6.0f, 0.0f);
    g.setColour (isEnabled ? colourScheme[11] : juce::Colour (0xff808080));
    g.strokePath (tickPath, juce::PathStrokeType (2.5f),
                  juce::AffineTransform::scale (w / 9.0f, h / 9.0f).translated (x, y));
}

void VelmoraLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A disabled editor gets no outline at all.
    if (! editor.isEnabled())
        return;
    const auto w = (float) width;
    const auto h = (float) height;
    // A focused, editable editor gets one thick rim in colour 2. Any other editor gets a thin rim
    // plus a faint inner rim at alpha 64 of 255.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
    {
        g.setColour (colourScheme[2]);
        g.drawRect (0.0f, 0.0f, w, h, 2.5f);
        return;
    }
    g.setColour (colourScheme[6]);
    g.drawRect (0.0f, 0.0f, w, h, 1.5f);
    g.setColour (colourScheme[6].withAlpha ((juce::uint8) 64));
    g.drawRect (1.5f, 1.5f, w - 3.0f, h - 3.0f, 1.5f);
}

juce::Font VelmoraLookAndFeel::getPopupMenuFont()
{
    return textFont != nullptr ? *textFont : juce::Font (10.0f);
}

// An empty body, so linear sliders draw nothing through this class.
void VelmoraLookAndFeel::drawLinearSlider (juce::Graphics&, int, int, int, int, float, float, float,
                                           const juce::Slider::SliderStyle, juce::Slider&)
{
}

int VelmoraLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return 20;
}

void VelmoraLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                           float startAngle, float endAngle, juce::Slider& slider)
{
    const int W = width - 1;
    const int H = height - 1;
    // The radius is half the smaller side less 2: for a 51×51 slider, W is 50 and r is 23; a
    // radius of 0 or less draws nothing.
    const int r = std::min (H / 2, W / 2) - 2;
    if (r <= 0)
        return;
    const juce::Rectangle<float> box ((float) (x + W / 2 - r), (float) (y + H / 2 - r), 2.0f * (float) r, 2.0f * (float) r);
    const float angle = startAngle + position * (endAngle - startAngle);
    auto* knob = dynamic_cast<TeskJuceKnob*> (&slider);

    g.setColour (colourScheme[10]);
    // The shadow offset grows with size: W 50 gives 2.
    const float shadowOffset = (float) (W / 50 + 1);
    g.fillEllipse (box.translated (shadowOffset, shadowOffset));
    g.setColour (colourScheme[1]);
    g.fillEllipse (box);

    // A bipolar knob's arc starts at mid-travel, so it grows to either side.
    const float arcStart = knob != nullptr && knob->bipolar ? (startAngle + endAngle) * 0.5f : startAngle;
    // Narrower knobs get a thicker ring: W 30 gives a hole of 0.9 - 0.05 = 0.85.
    const float hole = W < 40 ? 0.9f - (float) (40 - W) / 200.0f : 0.9f;
    juce::Path arc;
    arc.addPieSegment (box, arcStart, angle, hole);
    g.setColour (colourScheme[2]);
    g.fillPath (arc);

    const auto centre = box.getCentre();
    // The angle is shifted by π/2 because the rotary angles count clockwise from 12 o'clock, while
    // cos and sin count from 3 o'clock.
    const juce::Point<float> tip (centre.x + (float) r * std::cos (angle - juce::MathConstants<float>::halfPi),
                                  centre.y + (float) r * std::sin (angle - juce::MathConstants<float>::halfPi));
    g.setColour (colourScheme[10]);
    g.drawLine (centre.x + 1.0f, centre.y + 1.0f, tip.x + 1.0f, tip.y + 1.0f, 1.7f);
    g.setColour (colourScheme[0]);
    g.drawLine (centre.x, centre.y, tip.x, tip.y, 1.7f);

    if (knob != nullptr && knob->dragHover)
    {
        g.setColour (juce::Colour (0xff008000).withAlpha (0.25f));
        g.fillRect (x, y, W, H);
    }
}

void VelmoraLookAndFeel::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const auto w = header.getWidth();
    const auto h = header.getHeight();
    g.setColour (colourScheme[4]);
    // Only the top corners stay round: the plain rectangle from y 10 squares off the lower ones.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 5.0f);
    g.fillRect (0, 10, w, h - 10);
    g.setColour (colourScheme[5]);
    // A one-pixel divider is drawn at the right of each visible column.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (header.getColumnPosition (i).removeFromRight (1).withHeight (h - 1));
}

void VelmoraLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                                int, int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags)
{
    if (isMouseDown)
        g.fillAll (juce::Colour (0x8899aadd));
    else if (isMouseOver)
        g.fillAll (juce::Colour (0x5599aadd));

    float textEnd = (float) width - 4.0f;
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        const float h = (float) height;
        const float m = h * 0.5f;
        // For height 20: m 10, the triangle starts 16.5 pixels from the right, and t 7 puts the
        // apex above the base (forwards) or, at 13, below it. The text then stops where the
        // triangle starts.
        const float o = (float) width - 4.0f - 1.25f * m;
        const float t = forwards ? 0.35f * h : 0.65f * h;
        juce::Path triangle;
        triangle.addTriangle (o, h - t, o + m * 0.5f, t, o + m, h - t);
        g.setColour (juce::Colour (0x99000000));
        g.fillPath (triangle);
        textEnd = o;
    }
    g.setColour (colourScheme[11]);
    // A bold sans-serif at half the header height, kept within the range the font accepts.
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), juce::jlimit (0.1f, 10000.0f, (float) height * 0.5f),
                           juce::Font::bold));
    g.drawFittedText (columnName, 4, 0, (int) textEnd - 4, height, juce::Justification::centredLeft, 1);
}
