/*
 * Draws a row of equal-width segments and turns presses into either a selection or a switch flip.
 * mouseDown maps the press x to a segment through segmentAt. If hasToggles is set and x falls in
 * that segment's leftmost square, the segment's switch flips and onToggle reports it; otherwise
 * the segment becomes selected and onSelect is called. mouseDrag starts at most one drag per
 * press, through the parent DragAndDropContainer, and then calls onDragStart. paint draws a
 * shadow, each segment's face and optional switch, and then either the images (remade when the
 * paint scale changes, if a maker was given) or the texts.
 */
#include "editor/TeskTextMultiButton.h"

#include "editor/PixelScale.h"

#include <cmath>

namespace
{
// Shown only while texts is empty, which happens before the first setTexts, when the default of 3
// segments shows "c", "c#" and "d"; paint indexes it modulo 12.
const std::vector<std::string> noteNames { "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b" };
} // namespace

const juce::Image& TeskTextMultiButton::sourceDragImage()
{
    // The editor scales down to 11 %: 16 pixels stay 2 there.
    static const juce::Image image (juce::Image::ARGB, 16, 16, true);
    return image;
}

TeskTextMultiButton::TeskTextMultiButton (const juce::String& name, std::shared_ptr<juce::Font> f,
                                          std::shared_ptr<EventAggregator> agg, std::function<void()> select,
                                          std::function<void (int, bool, int)> toggle)
    : Colorable (name, std::move (agg)), onSelect (std::move (select)), onToggle (std::move (toggle)), font (std::move (f))
{
}

void TeskTextMultiButton::setTexts (const std::vector<std::string>& newTexts)
{
    texts = newTexts;
    // The segment count follows the texts, so an empty list gives 0 segments and paint then draws
    // nothing.
    segmentCount = (int) texts.size();
}

std::string TeskTextMultiButton::getText (int i) const
{
    // An index outside the texts, such as -1, yields an empty string.
    return i >= 0 && i < (int) texts.size() ? texts[(size_t) i] : std::string();
}

std::string TeskTextMultiButton::getSelectedText() const
{
    return getText (selectedIndex);
}

void TeskTextMultiButton::setImages (const std::vector<juce::Image>& newImages)
{
    // A vector of any other length is ignored, and the current images and maker stay in place.
    if (newImages.size() == texts.size())
    {
        images = newImages;
        // Clearing the maker keeps paint from replacing these fixed images, and scale 1 draws them
        // at one pixel per unit.
        makeImages = nullptr;
        imageScale = 1.0f;
    }
}

void TeskTextMultiButton::setImages (std::function<std::vector<juce::Image> (float)> make)
{
    if (make == nullptr)
        return;
    // The scale-1 images go through the count check above; the maker is kept only if the images
    // then match the texts.
    setImages (make (1.0f));
    if (images.size() == texts.size())
        makeImages = std::move (make);
}

void TeskTextMultiButton::setSelectedIndex (int index)
{
    // Not range-checked: an index outside the segments highlights none, and getSelectedText then
    // returns an empty string.
    selectedIndex = index;
    repaintFromAnyThread();
}

void TeskTextMultiButton::setToggle (int segment, bool state)
{
    // Indices outside 0..15 are ignored; nothing is repainted here.
    if (segment >= 0 && segment < maxToggles)
        toggles[(size_t) segment] = state;
}

bool TeskTextMultiButton::getToggle (int segment) const
{
    return segment >= 0 && segment < maxToggles && toggles[(size_t) segment];
}

int TeskTextMultiButton::segmentAt (int x) const
{
    const int w = getWidth();
    // Proportional integer mapping: with width 300 and 3 segments, x 150 gives 150*3/300 = 1.
    return w > 0 ? x * segmentCount / w : 0;
}

bool TeskTextMultiButton::isInSwitch (int x) const
{
    if (! hasToggles || segmentCount <= 0)
        return false;
    const int s = segmentAt (x);
    const int left = (int) ((double) s / segmentCount * getWidth());
    // The switch is the leftmost height-wide square of each segment: with width 300, height 24 and
    // 3 segments, x 110 gives segment 1, left 100, and 10 < 24, so the press lands in the switch.
    return x - left < getHeight();
}

void TeskTextMultiButton::hoverAt (int x)
{
    // Over a switch no segment is hover-highlighted.
    hoveredSegment = isInSwitch (x) ? -1 : segmentAt (x);
}

void TeskTextMultiButton::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    isPressed = isHovered = true;
    hoveredSegment = -1;
    const int s = segmentAt (e.x);
    if (isInSwitch (e.x))
    {
        // A switch past the 16th segment does nothing when pressed.
        if (s >= 0 && s < maxToggles)
        {
            toggles[(size_t) s] = ! toggles[(size_t) s];
            if (onToggle != nullptr)
                onToggle (s, toggles[(size_t) s], e.x);
        }
    }
    else
    {
        selectedIndex = s;
        repaintFromAnyThread();
        if (onSelect != nullptr)
            onSelect();
    }
    // Reset on every press, so each press can start one new drag.
    dragStarted = false;
    repaintFromAnyThread();
}

void TeskTextMultiButton::mouseDrag (const juce::MouseEvent& e)
{
    // Needs a drag callback, movement since the press, and no drag started yet in this press.
    if (onDragStart == nullptr || ! isEnabled() || ! e.mouseWasDraggedSinceMouseDown() || dragStarted)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    dragStarted = true;
    container->startDragging (juce::var(), this, juce::ScaledImage (sourceDragImage()), false, nullptr);
    onDragStart();
}

void TeskTextMultiButton::mouseUp (const juce::MouseEvent&)
{
    isPressed = false;
    repaint();
}

void TeskTextMultiButton::mouseEnter (const juce::MouseEvent& e)
{
    isPressed = false;
    isHovered = true;
    hoverAt (e.x);
}

void TeskTextMultiButton::mouseMove (const juce::MouseEvent& e)
{
    isHovered = true;
    repaint();
    hoverAt (e.x);
}

void TeskTextMultiButton::mouseExit (const juce::MouseEvent&)
{
    isPressed = isHovered = false;
    hoveredSegment = -1;
    repaint();
}

void TeskTextMultiButton::paint (juce::Graphics& g)
{
    const bool disabled = ! isEnabled();
    // A disabled button drops its pressed and hovered state while painting.
    if (disabled)
        isPressed = isHovered = false;
    const auto& scheme = getColourScheme();
    const int w = getWidth();
    const int h = getHeight();
    const int n = segmentCount;
    if (n <= 0 || w <= 0 || h <= 0)
        return;

    // The face takes all but the last column and row, which its shadow fills, as on a text
    // button: nothing is drawn past the button's edge, where it would be cut.
    const int faceWidth = w - 1;
    g.setColour (juce::Colour (0x30000000));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) faceWidth, (float) h - 1.0f, 6.0f);

    const float sw = (float) faceWidth / (float) n;
    const float b = (float) h - 1.0f;
    // Corner radii are capped at 6 and at half the segment or face; the control offsets of 0.45*r
    // shape the cubic corners. For example, sw 100 and b 23 give rx = ry = 6 and kx = ky = 2.7.
    const float rx = std::min (sw / 2.0f, 6.0f);
    const float ry = std::min (b / 2.0f, 6.0f);
    const float kx = 0.45f * rx;
    const float ky = 0.45f * ry;
    for (int i = 0; i < n; ++i)
    {
        const float x0 = (float) i * sw;
        g.setColour (i == selectedIndex ? scheme[2] : (i == hoveredSegment ? scheme[1] : scheme[4]));
        juce::Path p;
        // Only the first segment rounds its left corners and only the last its right ones; with a
        // single segment only this branch runs, so the right corners stay square.
        if (i == 0)
        {
            p.startNewSubPath (x0, ry);
            p.cubicTo (x0, ky, x0 + kx, 0.0f, x0 + rx, 0.0f);
            p.lineTo (x0 + sw, 0.0f);
            p.lineTo (x0 + sw, b);
            if (roundBottomCorners)
            {
                p.lineTo (x0 + rx, b);
                p.cubicTo (x0 + kx, b, x0, b - ky, x0, b - ry);
            }
            else
            {
                p.lineTo (x0, b);
            }
            p.closeSubPath();
            g.fillPath (p);
        }
        else if (i == n - 1)
        {
            p.startNewSubPath (x0, 0.0f);
            p.lineTo (x0 + sw - rx, 0.0f);
            p.cubicTo (x0 + sw - kx, 0.0f, x0 + sw, ky, x0 + sw, ry);
            if (roundBottomCorners)
            {
                p.lineTo (x0 + sw, b - ry);
                p.cubicTo (x0 + sw, b - ky, x0 + sw - kx, b, x0 + sw - rx, b);
            }
            else
            {
                p.lineTo (x0 + sw, b);
            }
            p.lineTo (x0, b);
            p.closeSubPath();
            g.fillPath (p);
            g.setColour (scheme[6]);
            // Every segment except the first gets a divider line at its left edge.
            g.drawLine (x0, 0.0f, x0, b, 1.0f);
        }
        else
        {
            // Extends one pixel into the next segment, so fractional segment widths leave no
            // uncovered column between faces.
            g.fillRect (x0, 0.0f, sw + 1.0f, b);
            g.setColour (scheme[6]);
            g.drawLine (x0, 0.0f, x0, b, 1.0f);
        }

        if (hasToggles)
        {
            const bool on = i < maxToggles && toggles[(size_t) i];
            const float fh = (float) h;
            const float m = 0.1f * fh;
            // The square has a 10 % margin: height 30 gives m 3 and a side of 23.
            const juce::Rectangle<float> square (x0 + m, m, fh - 2.0f * m - 1.0f, fh - 2.0f * m - 1.0f);
            g.setColour (juce::Colour (on ? 0xff606060u : 0xff303030u));
            g.fillRoundedRectangle (square, 5.4f);
            g.setColour (juce::Colour (0xff101010));
            g.drawRoundedRectangle (square, 5.4f, 2.0f);
            g.setColour (juce::Colour (on ? 0xff80b480u : 0xff783c3cu));
            // For height 30, r is 7.5 and the arc is centred at (x0 + 14.5, 14.5); the arc is
            // skipped when the height is 15 or less. It runs from π/6 to 11π/6, leaving a gap at
            // the top for the vertical line below.
            const float r = std::floor (fh - 15.0f) * 0.5f;
            if (r > 0.0f)
            {
                juce::Path arc;
                arc.addCentredArc (x0 + 7.0f + r, 7.0f + r, r, r, 0.0f, juce::MathConstants<float>::pi / 6.0f,
                                   11.0f * juce::MathConstants<float>::pi / 6.0f, true);
                g.strokePath (arc, juce::PathStrokeType (2.0f));
            }
            g.drawLine (x0 + fh / 2.0f, 6.0f, x0 + fh / 2.0f, 15.0f, 2.0f);
        }
    }

    g.setColour (disabled ? scheme[11].withAlpha (0.2f) : scheme[11]);
    juce::Font textFont = font != nullptr ? *font : juce::Font (16.0f);
    if (fontHeight > 0)
        textFont.setHeight ((float) fontHeight);
    g.setFont (textFont);

    const float scale = pixelscale::of (g);
    // The images are remade only when the scale changes. A result of the wrong count is dropped,
    // but imageScale is still updated, so the maker is not called again on every paint.
    if (makeImages != nullptr && scale != imageScale)
    {
        auto made = makeImages (scale);
        if (made.size() == images.size())
            images = std::move (made);
        imageScale = scale;
    }

    const auto& shownTexts = texts.empty() ? noteNames : texts;
    for (int k = 0; k < n; ++k)
    {
        // For faceWidth 299 and n 3, segment 1 gets x 100 and aw 97; with toggles and height 24 it
        // gets x 124 and aw 73.
        int x = k * faceWidth / n + 1;
        int aw = faceWidth / n - 2;
        if (hasToggles)
        {
            x += h;
            aw -= h;
        }
        if (! images.empty())
        {
            // Once any images are set, a segment without a valid image shows nothing, not its
            // text.
            if (k >= (int) images.size() || ! images[(size_t) k].isValid())
                continue;
            const auto& image = images[(size_t) k];
            // Dividing by imageScale gives the size in units. An image that does not fit the
            // segment's text box is not drawn.
            const int iw = juce::roundToInt ((float) image.getWidth() / imageScale);
            const int ih = juce::roundToInt ((float) image.getHeight() / imageScale);
            if (iw <= aw && ih <= h - 2)
                pixelscale::drawImage (g, image, imageScale, (float) (x + juce::roundToInt ((aw - iw) / 2.0)),
                                       (float) juce::roundToInt ((h - 2 - ih) / 2.0));
            continue;
        }
        juce::String text (shownTexts[(size_t) k % shownTexts.size()]);
        if (numbered)
            text = juce::String (k + 1) + "\n\n" + text;
        // The toggle square can use up the whole width; then no text is drawn.
        if (aw > 0)
            g.drawFittedText (text, x, 1, aw, h - 2, juce::Justification::centred, 1);
    }
}
