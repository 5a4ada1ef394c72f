#include "editor/PixelScale.h"

namespace pixelscale
{
float of (juce::Graphics& g)
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

juce::Rectangle<int> pixelBounds (int width, int height, float scale)
{
    return juce::Rectangle<int> (juce::jmax (1, width), juce::jmax (1, height)) * scale;
}

void drawImage (juce::Graphics& g, const juce::Image& image, float scale, float x, float y)
{
    // Only the part under the clip: the renderer works through every row of what it is given,
    // and a window-sized image behind a knob's repaint would cost a pass over all of it.
    const auto clip = (g.getClipBounds().toFloat() - juce::Point<float> (x, y)) * scale;
    const auto part = clip.getSmallestIntegerContainer().expanded (1).getIntersection (image.getBounds());
    if (part.isEmpty())
        return;
    // The inverse of the image's scale cancels the context's: what is left is a move, which
    // the renderer copies (to the nearest pixel at low quality, instead of interpolating).
    const juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    const auto placed = scale == 1.0f ? juce::AffineTransform::translation (x + (float) part.getX(), y + (float) part.getY())
                                      : juce::AffineTransform::translation ((float) part.getX(), (float) part.getY())
                                            .scaled (1.0f / scale)
                                            .translated (x, y);
    g.drawImageTransformed (part == image.getBounds() ? image : image.getClippedImage (part), placed, false);
}
} // namespace pixelscale

//==============================================================================
bool PixelScaledImage::needsRender (juce::Graphics& g, int w, int h)
{
    return setScale (pixelscale::of (g), w, h);
}

bool PixelScaledImage::setScale (float s, int w, int h)
{
    if (image.isValid() && s == scale && w == width && h == height)
        return false;
    scale = s;
    width = w;
    height = h;
    const auto bounds = pixelscale::pixelBounds (w, h, s);
    image = juce::Image (format, bounds.getWidth(), bounds.getHeight(), true);
    return true;
}

void PixelScaledImage::render (const std::function<void (juce::Graphics&)>& paint)
{
    if (! image.isValid())
        return;
    juce::Graphics g (image);
    if (scale != 1.0f)
        g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
}

void PixelScaledImage::clear()
{
    if (image.isValid())
        image.clear (image.getBounds());
}

void PixelScaledImage::draw (juce::Graphics& g, float x, float y) const
{
    if (image.isValid())
        pixelscale::drawImage (g, image, scale, x, y);
}

//==============================================================================
namespace
{
// JUCE's buffer for setBufferedToImage, drawn through pixelscale::drawImage.
class PixelCachedComponentImage : public juce::CachedComponentImage
{
public:
    explicit PixelCachedComponentImage (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override
    {
        const auto scale = pixelscale::of (g);
        const auto bounds = owner.getLocalBounds();
        const auto imageBounds = pixelscale::pixelBounds (bounds.getWidth(), bounds.getHeight(), scale);
        if (image.isNull() || image.getBounds() != imageBounds)
        {
            image = juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, imageBounds.getWidth(),
                                 imageBounds.getHeight(), ! owner.isOpaque());
            validArea.clear();
        }
        if (! validArea.containsRectangle (bounds))
        {
            // The pixels to paint again, as whole pixels: clipped by the rectangles in units
            // under the scale, a clip between pixels keeps the bounds of everything before,
            // and each child and image in them would be painted.
            juce::RectangleList<int> dirty (bounds);
            dirty.subtract (validArea);
            juce::RectangleList<int> pixels;
            for (const auto& r : dirty)
                pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer());
            juce::Graphics ig (image);
            ig.reduceClipRegion (pixels);
            auto& context = ig.getInternalContext();
            context.addTransform (juce::AffineTransform::scale (scale));
            if (! owner.isOpaque())
            {
                context.setFill (juce::Colours::transparentBlack);
                context.fillRect (bounds, true);
                context.setFill (juce::Colours::black);
            }
            owner.paintEntireComponent (ig, true);
        }
        validArea = bounds;
        g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
        pixelscale::drawImage (g, image, scale, 0.0f, 0.0f);
    }

    bool invalidateAll() override
    {
        validArea.clear();
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        validArea.subtract (area);
        return true;
    }

    void releaseResources() override { image = {}; }

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> validArea;
};
} // namespace

void bufferAtPixelScale (juce::Component& c)
{
    c.setCachedComponentImage (new PixelCachedComponentImage (c));
}
