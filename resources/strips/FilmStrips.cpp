#include "resources/strips/StripPictures.h"

#include <algorithm>
#include <cmath>

namespace strips
{
namespace
{
// The knob colours of the scheme a fresh installation shows: pointer, body, value arc, shadow.
const juce::Colour pointerColour (0xff192d37);
const juce::Colour bodyColour (0xff466e82);
const juce::Colour arcColour (0xff55aab9);
const juce::Colour shadowColour (0x20000000);

constexpr float pi = juce::MathConstants<float>::pi;
constexpr float arcStart = 1.2f * pi, arcEnd = 2.8f * pi;

// One knob in (0, 0, size, size), as the look-and-feel draws a rotary slider of that size,
// so image knobs and plain knobs put the arc and pointer in the same place.
void paintKnob (juce::Graphics& g, int size, float position, bool bipolar)
{
    const int w = size - 1, h = size - 1;
    const int r = std::min (h / 2, w / 2) - 2;
    const auto box = juce::Rectangle<float> ((float) (w / 2 - r), (float) (h / 2 - r), 2.0f * (float) r, 2.0f * (float) r);
    const float angle = arcStart + position * (arcEnd - arcStart);

    g.setColour (shadowColour);
    const float shadowOffset = (float) (w / 50 + 1);
    g.fillEllipse (box.translated (shadowOffset, shadowOffset));

    // A slight light from the top left; the mean stays the scheme's body colour.
    g.setGradientFill (juce::ColourGradient (bodyColour.brighter (0.15f), box.getX(), box.getY(),
                                             bodyColour.darker (0.15f), box.getRight(), box.getBottom(), false));
    g.fillEllipse (box);

    const float hole = w < 40 ? 0.9f - (float) (40 - w) / 200.0f : 0.9f;
    juce::Path arc;
    arc.addPieSegment (box, bipolar ? (arcStart + arcEnd) * 0.5f : arcStart, angle, hole);
    g.setColour (arcColour);
    g.fillPath (arc);

    const auto centre = box.getCentre();
    const auto tip = centre + juce::Point<float> ((float) r * std::cos (angle - pi * 0.5f),
                                                  (float) r * std::sin (angle - pi * 0.5f));
    g.setColour (shadowColour);
    g.drawLine (centre.x + 1.0f, centre.y + 1.0f, tip.x + 1.0f, tip.y + 1.0f, 1.7f);
    g.setColour (pointerColour);
    g.drawLine (centre.x, centre.y, tip.x, tip.y, 1.7f);
}

constexpr int wheelWidth = 30, wheelHeight = 100, wheelTop = 8, wheelBottom = 92;

juce::Image makeWheelHousing()
{
    juce::Image housing (juce::Image::ARGB, wheelWidth, wheelHeight, true, juce::SoftwareImageType());
    juce::Graphics g (housing);
    g.setColour (juce::Colour (0xff2b2a28));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) wheelWidth, (float) wheelHeight, 4.0f);
    g.setColour (juce::Colour (0xff121110));
    g.fillRect (2, 5, wheelWidth - 4, wheelHeight - 10);
    return housing;
}

// Frame of the wheel at value v: a ridged cylinder (radius 42, filling rows 8 to 91) turned
// by up to 60 degrees either way; the marked style carries a coloured band that sits at the
// centre for 0.5, at the bottom for 0 and at the top for 1; the notched style a thin light line.
void paintWheel (juce::Image& strip, const juce::Image& housing, int frame, float value, WheelStyle style)
{
    const int x0 = frame * wheelWidth;
    {
        // Copied onto the clear strip, not drawn again at each offset, so the housing is the
        // same to the pixel in every frame.
        juce::Graphics g (strip);
        g.drawImageAt (housing, x0, 0);
    }

    const bool marked = style == WheelStyle::marked;
    const juce::Colour markColour = marked ? arcColour : juce::Colour (0xffe0e0d8);
    const juce::Colour body = marked ? juce::Colour (0xff505a60) : juce::Colour (0xff6a6a66);
    const float turn = (value - 0.5f) * (2.0f * pi / 3.0f);
    const float ridgePitch = (marked ? 9.0f : 6.0f) * pi / 180.0f;
    const float ridgeWidth = (marked ? 3.0f : 2.0f) * pi / 180.0f;
    const float markWidth = (marked ? 7.0f : 3.0f) * pi / 180.0f;
    const float radius = 0.5f * (float) (wheelBottom - wheelTop), centreY = 0.5f * (float) (wheelTop + wheelBottom);
    const int left = 4, right = wheelWidth - 4;

    juce::Image::BitmapData pixels (strip, juce::Image::BitmapData::readWrite);
    for (int y = wheelTop; y < wheelBottom; ++y)
    {
        // Sixteen sub-rows per pixel row give smooth ridge edges.
        float shade = 0.0f, ridge = 0.0f, mark = 0.0f;
        constexpr int sub = 16;
        for (int s = 0; s < sub; ++s)
        {
            const float sy = (float) y + ((float) s + 0.5f) / (float) sub;
            const float theta = std::asin (juce::jlimit (-1.0f, 1.0f, (centreY - sy) / radius));
            shade += 0.25f + 0.75f * std::cos (theta);
            const float rel = theta - turn;
            if (std::abs (rel) < markWidth * 0.5f)
                mark += 1.0f;
            else
            {
                const float phase = rel / ridgePitch - std::floor (rel / ridgePitch + 0.5f);
                if (std::abs (phase) * ridgePitch < ridgeWidth * 0.5f)
                    ridge += 1.0f;
            }
        }
        shade /= (float) sub;
        ridge /= (float) sub;
        mark /= (float) sub;

        for (int x = left; x < right; ++x)
        {
            const float across = 0.75f + 0.25f * std::sin (pi * ((float) (x - left) + 0.5f) / (float) (right - left));
            const float light = shade * across;
            auto c = body.withMultipliedBrightness (light)
                         .interpolatedWith (body.withMultipliedBrightness (light * 0.5f), ridge)
                         .interpolatedWith (markColour.withMultipliedBrightness (0.4f + 0.6f * light), mark);
            pixels.setPixelColour (x0 + x, y, c);
        }
    }
}
} // namespace

juce::Image makeKnobStrip (int frameSize, bool bipolar)
{
    juce::Image strip (juce::Image::ARGB, frameSize * frameCount, frameSize, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    for (int k = 0; k < frameCount; ++k)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (k * frameSize, 0);
        g.reduceClipRegion (0, 0, frameSize, frameSize);
        paintKnob (g, frameSize, (float) k / (float) (frameCount - 1), bipolar);
    }
    return strip;
}

juce::Image makeWheelStrip (WheelStyle style)
{
    juce::Image strip (juce::Image::ARGB, wheelWidth * frameCount, wheelHeight, true, juce::SoftwareImageType());
    const auto housing = makeWheelHousing();
    for (int k = 0; k < frameCount; ++k)
        paintWheel (strip, housing, k, (float) k / (float) (frameCount - 1), style);
    return strip;
}
} // namespace strips
