#include "services/Resources.h"

#include "MorvelBinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{
constexpr int frames = 255;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double arcStart = 1.2 * pi, arcEnd = 2.8 * pi, arcMiddle = 2.0 * pi;

juce::Image decode (const char* name)
{
    int size = 0;
    const char* data = getNamedResource (name, size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

float distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
         + std::abs (a.getFloatBlue() - b.getFloatBlue()) + std::abs (a.getFloatAlpha() - b.getFloatAlpha());
}

float brightness (const juce::Image& image, int x0, int y0, int w, int h)
{
    double sum = 0.0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return (float) (sum / (w * h));
}
} // namespace

TEST (EmbeddedResources, EveryNameTheEditorLooksUpIsFound)
{
    struct Case { const char* name; const char* magic; int magicLength; };
    const Case cases[] = {
        { "biPolar2_png", "\x89PNG\r\n\x1a\n", 8 },
        { "uniPolar2_png", "\x89PNG\r\n\x1a\n", 8 },
        { "modListBipolar1_png", "\x89PNG\r\n\x1a\n", 8 },
        { "modWheel1_png", "\x89PNG\r\n\x1a\n", 8 },
        { "modWheel2_png", "\x89PNG\r\n\x1a\n", 8 },
        { "leatherTexture_png", "\x89PNG\r\n\x1a\n", 8 },
        { "brushedMetalTexture_png", "\x89PNG\r\n\x1a\n", 8 },
        { "perforatedMetalTexture_png", "\x89PNG\r\n\x1a\n", 8 },
        { "tileTexture_png", "\x89PNG\r\n\x1a\n", 8 },
        { "Comfortaa_Regular_ttf", "\x00\x01\x00\x00", 4 }, // TrueType outlines
    };
    for (const auto& c : cases)
    {
        int size = 0;
        const char* data = getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr) << c.name;
        EXPECT_GT (size, c.magicLength) << c.name;
        EXPECT_EQ (std::memcmp (data, c.magic, (size_t) c.magicLength), 0) << c.name;
    }
    // A modulation-row knob that is not bipolar builds a name that has no strip.
    int size = -1;
    EXPECT_EQ (getNamedResource ("modListuniPolar2_png", size), nullptr);
    EXPECT_EQ (size, 0);
}

// The lookup compares name hashes only: a new file whose name hashes like another's would
// shadow it.
TEST (EmbeddedResources, EveryEntryIsFoundUnderItsOwnName)
{
    for (int i = 0; i < MorvelBinaryData::namedResourceListSize; ++i)
    {
        const char* name = MorvelBinaryData::namedResourceList[i];
        int expectedSize = 0, size = 0;
        const char* expected = MorvelBinaryData::getNamedResource (name, expectedSize);
        EXPECT_EQ (getNamedResource (name, size), expected) << name;
        EXPECT_EQ (size, expectedSize) << name;
    }
}

TEST (EmbeddedResources, StripsAreRowsOf255Frames)
{
    struct Case { const char* name; int frameWidth, frameHeight; };
    const Case cases[] = {
        { "biPolar2_png", 100, 100 },
        { "uniPolar2_png", 100, 100 },
        { "modListBipolar1_png", 50, 50 },
        { "modWheel1_png", 30, 100 },
        { "modWheel2_png", 30, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto strip = decode (c.name);
        ASSERT_TRUE (strip.isValid());
        EXPECT_EQ (strip.getWidth(), frames * c.frameWidth);
        EXPECT_EQ (strip.getHeight(), c.frameHeight);
        EXPECT_TRUE (strip.hasAlphaChannel());

        if (c.frameWidth == c.frameHeight)
        {
            // The knob takes width / height as its frame count; no frame bleeds into the next.
            EXPECT_EQ (strip.getWidth() / strip.getHeight(), frames);
            for (int k = 0; k < frames; ++k)
                for (int y = 0; y < c.frameHeight; ++y)
                {
                    ASSERT_EQ (strip.getPixelAt (k * c.frameWidth, y).getAlpha(), 0) << "frame " << k;
                    ASSERT_EQ (strip.getPixelAt ((k + 1) * c.frameWidth - 1, y).getAlpha(), 0) << "frame " << k;
                }
        }
        else
        {
            // The wheel cuts 8 rows off the top and the bottom: nothing that moves may be there.
            for (int k = 1; k < frames; ++k)
                for (int y : { 0, 3, 7, 92, 96, 99 })
                    for (int x = 0; x < c.frameWidth; ++x)
                        ASSERT_EQ (strip.getPixelAt (k * c.frameWidth + x, y), strip.getPixelAt (x, y))
                            << "frame " << k << " row " << y;
        }
    }
}

// Frame k shows the value k / 254 on the look-and-feel's arc: from 1.2 pi to 2.8 pi clockwise
// from 12 o'clock, for a bipolar knob from the top. Probed 0.2 rad either side of the value
// (clear of the pointer): a spot of the ring is arc when it stands out from the knob's body
// just inside the ring.
TEST (EmbeddedResources, KnobFrameShowsItsValueOnTheArc)
{
    struct Case { const char* name; int size; bool bipolar; };
    const Case cases[] = {
        { "uniPolar2_png", 100, false },
        { "biPolar2_png", 100, true },
        { "modListBipolar1_png", 50, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto strip = decode (c.name);
        ASSERT_EQ (strip.getWidth(), frames * c.size);

        const int w = c.size - 1;
        const double centre = (double) (w / 2), r = (double) (w / 2 - 2);
        const auto pixel = [&] (int frame, double angle, double radius)
        {
            const int x = (int) std::floor (centre + radius * std::sin (angle));
            const int y = (int) std::floor (centre - radius * std::cos (angle));
            return strip.getPixelAt (frame * c.size + x, y);
        };
        // The arc fills 0.9 r to r at these sizes.
        const auto isArc = [&] (int frame, double angle)
        {
            return distance (pixel (frame, angle, 0.95 * r), pixel (frame, angle, 0.8 * r)) > 0.2f;
        };
        const double start = c.bipolar ? arcMiddle : arcStart;

        int arcs = 0, bare = 0;
        for (int k : { 0, 1, 30, 64, 126, 127, 128, 190, 230, 253, 254 })
        {
            const double value = arcStart + (double) k / (frames - 1) * (arcEnd - arcStart);
            const double lo = std::min (start, value), hi = std::max (start, value);
            for (double angle : { value - 0.2, value + 0.2, start - 0.2, start + 0.2 })
            {
                if (angle < arcStart + 0.1 || angle > arcEnd - 0.1 || std::abs (angle - value) < 0.15
                    || std::abs (angle - lo) < 0.1 || std::abs (angle - hi) < 0.1)
                    continue;
                const bool expectArc = angle > lo && angle < hi;
                EXPECT_EQ (isArc (k, angle), expectArc) << "frame " << k << " angle " << angle;
                ++(expectArc ? arcs : bare);
            }
        }
        EXPECT_GT (arcs, 8);
        EXPECT_GT (bare, 8);
    }
}

// The band (or line) that marks the value sits at the bottom for 0, in the middle of the shown
// rows 8..91 for 0.5 (the pitch wheel at rest) and at the top for 1.
TEST (EmbeddedResources, WheelMarkRisesWithTheValue)
{
    for (const char* name : { "modWheel1_png", "modWheel2_png" })
    {
        SCOPED_TRACE (name);
        const auto strip = decode (name);
        ASSERT_EQ (strip.getWidth(), frames * 30);
        // The middle of the brightest run of rows.
        const auto markRow = [&] (int frame)
        {
            float rowBrightness[100];
            int brightest = 0;
            for (int y = 0; y < 100; ++y)
            {
                rowBrightness[y] = brightness (strip, frame * 30 + 10, y, 10, 1);
                if (rowBrightness[y] > rowBrightness[brightest])
                    brightest = y;
            }
            int first = brightest, last = brightest;
            while (first > 0 && rowBrightness[first - 1] > 0.9f * rowBrightness[brightest])
                --first;
            while (last < 99 && rowBrightness[last + 1] > 0.9f * rowBrightness[brightest])
                ++last;
            return 0.5 * (first + last + 1);
        };
        const double bottom = markRow (0), middle = markRow (127), top = markRow (254);
        EXPECT_GT (top, 8.0);
        EXPECT_LT (bottom, 92.0);
        EXPECT_NEAR (middle, 50.0, 0.5);
        EXPECT_LT (top, middle - 20.0);
        EXPECT_GT (bottom, middle + 20.0);
        EXPECT_LE (markRow (100), markRow (99)); // never moves down as the value grows
    }
}

TEST (EmbeddedResources, TexturesHaveTheirSizeFormatAndCharacter)
{
    struct Case { const char* name; int width, height; bool alpha; };
    const Case cases[] = {
        { "leatherTexture_png", 1280, 800, false },
        { "brushedMetalTexture_png", 900, 900, true },
        { "perforatedMetalTexture_png", 1280, 800, false },
        { "tileTexture_png", 24, 24, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = decode (c.name);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_EQ (image.hasAlphaChannel(), c.alpha);
    }

    // Leather lighter towards the edges, perforated metal lighter in the centre.
    const auto leather = decode ("leatherTexture_png"), perforated = decode ("perforatedMetalTexture_png");
    EXPECT_GT (brightness (leather, 0, 0, 100, 100), brightness (leather, 590, 350, 100, 100) + 0.02f);
    EXPECT_LT (brightness (perforated, 0, 0, 100, 100) + 0.05f, brightness (perforated, 590, 350, 100, 100));
    EXPECT_LT (brightness (leather, 0, 0, 1280, 800), 0.3f);

    // Brushed metal: the grain runs down, so neighbours below differ far less than neighbours beside.
    const auto metal = decode ("brushedMetalTexture_png");
    double down = 0.0, across = 0.0;
    for (int y = 100; y < 300; ++y)
        for (int x = 100; x < 300; ++x)
        {
            const float v = metal.getPixelAt (x, y).getPerceivedBrightness();
            down += std::abs (v - metal.getPixelAt (x, y + 1).getPerceivedBrightness());
            across += std::abs (v - metal.getPixelAt (x + 1, y).getPerceivedBrightness());
        }
    EXPECT_LT (down * 3.0, across);
    EXPECT_NEAR (brightness (metal, 0, 0, 900, 900), 0.5f, 0.1f);
    EXPECT_LT (brightness (decode ("tileTexture_png"), 0, 0, 24, 24), 0.3f);
}

TEST (EmbeddedResources, FontLoadsAsATypeface)
{
    int size = 0;
    const char* data = getNamedResource ("Comfortaa_Regular_ttf", size);
    ASSERT_NE (data, nullptr);
    const auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Comfortaa");

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions ("M", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 1);
    juce::Path outline;
    typeface->getOutlineForGlyph (glyphs[0], outline);
    EXPECT_FALSE (outline.isEmpty());
    const juce::Font font (typeface);
    EXPECT_GT (font.withHeight (16.0f).getStringWidthFloat ("Morvel"), 20.0f);
}
