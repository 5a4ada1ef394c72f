// Pictures the editor keeps in images, made at the pixels they land on. At 200 % (or on a
// display that scales) an image made at a component's own size is resampled pixel by pixel
// at every paint, which is slow and soft; these are made at the physical pixel scale of the
// context they are drawn into, once per size and scale, and copied 1:1. At 100 % they are
// the plain images drawn as before. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace pixelscale
{
// Physical pixels per unit of the context.
float of (juce::Graphics& g);
// The image's pixels for width x height units at scale (rounded up: the last pixel is whole).
juce::Rectangle<int> pixelBounds (int width, int height, float scale);
// Draws an image made at scale pixels per unit, its top left at (x, y) units: a copy to the
// nearest whole pixel where the context has that scale.
void drawImage (juce::Graphics& g, const juce::Image& image, float scale, float x, float y);
} // namespace pixelscale

// A picture of width x height units kept as an image at the scale it was last drawn at.
class PixelScaledImage
{
public:
    // RGB for a picture that covers all of itself: drawing it is then a plain copy.
    explicit PixelScaledImage (juce::Image::PixelFormat pixelFormat = juce::Image::ARGB) : format (pixelFormat) {}

    // For a paint into g: whether the image has to be rendered (nothing yet, a new size or
    // scale: it is then made anew, cleared). Otherwise it keeps what was rendered.
    bool needsRender (juce::Graphics& g, int width, int height);
    // The same for a scale given (physical pixels per unit), outside a paint.
    bool setScale (float scale, int width, int height);
    // Paints into the image in units (after needsRender), over what it holds.
    void render (const std::function<void (juce::Graphics&)>& paint);
    void clear();
    // Draws it with its top left at (x, y) units.
    void draw (juce::Graphics& g, float x = 0.0f, float y = 0.0f) const;
    const juce::Image& getImage() const { return image; }
    float getScale() const { return scale; }

private:
    const juce::Image::PixelFormat format;
    juce::Image image;
    float scale = 1.0f;
    int width = 0;
    int height = 0;
};

// Buffers a component in an image as setBufferedToImage does, but copies that image to the
// nearest whole pixel where the component lies between pixels (at 150 % or 299 %), instead of
// resampling it at every paint.
void bufferAtPixelScale (juce::Component& c);
