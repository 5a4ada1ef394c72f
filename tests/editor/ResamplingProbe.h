// A graphics context that paints as the software renderer does and notes every image it is
// asked to draw, or fill with, that the renderer resamples instead of copying: scaled or
// turned, or moved by part of a pixel at a quality that interpolates.
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <cmath>
#include <string>
#include <vector>

namespace morvel::test
{
// Passes every call on to a software renderer that draws into the target image. It keeps its own
// copy of the transform, fill and resampling quality, saved and restored in step with the
// renderer, so each image draw or image fill can be checked against the full mapping to pixels.
class ResamplingProbe : public juce::LowLevelGraphicsContext
{
public:
    explicit ResamplingProbe (const juce::Image& target) : renderer (target) {}

    // One line per resampled image: its size and the transform to pixels.
    std::vector<std::string> resampled;

    bool isVectorDevice() const override { return false; }
    // The shift is placed in front of the current transform. For example, an origin of (10, 5)
    // under a 2x scale moves later drawing by (20, 10) pixels.
    void setOrigin (juce::Point<int> o) override
    {
        state.transform = juce::AffineTransform::translation (o).followedBy (state.transform);
        renderer.setOrigin (o);
    }
    // A new transform acts on user coordinates first, then the accumulated one.
    void addTransform (const juce::AffineTransform& t) override
    {
        state.transform = t.followedBy (state.transform);
        renderer.addTransform (t);
    }
    float getPhysicalPixelScaleFactor() override { return renderer.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return renderer.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return renderer.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { renderer.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { renderer.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { renderer.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return renderer.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return renderer.getClipBounds(); }
    bool isClipEmpty() const override { return renderer.isClipEmpty(); }
    // The tracked state is pushed beside the renderer's, so restoreState brings back the
    // transform, fill and quality current at the matching save.
    void saveState() override
    {
        saved.push_back (state);
        renderer.saveState();
    }
    void restoreState() override
    {
        // An unmatched restore leaves the tracked state as it is but still reaches the renderer.
        if (! saved.empty())
        {
            state = saved.back();
            saved.pop_back();
        }
        renderer.restoreState();
    }
    // A transparency layer saves the tracked state too, popped again by endTransparencyLayer.
    void beginTransparencyLayer (float opacity) override
    {
        saved.push_back (state);
        renderer.beginTransparencyLayer (opacity);
    }
    void endTransparencyLayer() override
    {
        if (! saved.empty())
        {
            state = saved.back();
            saved.pop_back();
        }
        renderer.endTransparencyLayer();
    }
    // The fill is kept because a tiled-image fill is an image in its own right, checked whenever
    // any shape is filled.
    void setFill (const juce::FillType& f) override
    {
        state.fill = f;
        renderer.setFill (f);
    }
    // Opacity does not decide whether pixels are resampled, so it is not tracked.
    void setOpacity (float o) override { renderer.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override
    {
        state.quality = q;
        renderer.setInterpolationQuality (q);
    }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override
    {
        noteImageFill();
        renderer.fillRect (r, replace);
    }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        noteImageFill();
        renderer.fillRect (r);
    }
    void fillRectList (const juce::RectangleList<float>& r) override
    {
        noteImageFill();
        renderer.fillRectList (r);
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        noteImageFill();
        renderer.fillPath (p, t);
    }
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        note (image, t);
        renderer.drawImage (image, t);
    }
    void drawLine (const juce::Line<float>& l) override
    {
        noteImageFill();
        renderer.drawLine (l);
    }
    void setFont (const juce::Font& f) override { renderer.setFont (f); }
    const juce::Font& getFont() override { return renderer.getFont(); }
    // Glyphs are passed on without a check.
    void drawGlyph (int glyph, const juce::AffineTransform& t) override { renderer.drawGlyph (glyph, t); }

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::FillType fill;
        // Starts at medium quality, so fractional moves count as resampled until the quality is
        // set to low.
        juce::Graphics::ResamplingQuality quality = juce::Graphics::mediumResamplingQuality;
    };

    // Only a tiled-image fill is checked, with the fill's own image transform; other fills draw no
    // image.
    void noteImageFill()
    {
        if (state.fill.isTiledImage())
            note (state.fill.image, state.fill.transform);
    }

    void note (const juce::Image& image, const juce::AffineTransform& t)
    {
        // The image's transform is applied before the context's, giving the full mapping from
        // image to target pixels.
        const auto p = t.followedBy (state.transform);
        const auto near = [] (float a, float b) { return std::abs (a - b) < 0.002f; };
        // A mapping counts as unscaled when both diagonal terms are within 0.002 of 1 and both
        // shear terms within 0.002 of 0.
        const bool unscaled = near (p.mat00, 1.0f) && near (p.mat11, 1.0f) && near (p.mat01, 0.0f) && near (p.mat10, 0.0f);
        // The renderer's own test: a move by a whole pixel and less than an eighth is copied too.
        const auto whole = [] (float v) { return (((int) (v * 256.0f)) & 224) == 0; };
        // An unscaled image is copied at low quality whatever its offset, and at other qualities
        // only when both offsets pass; everything else is recorded.
        const bool copied = unscaled && (state.quality == juce::Graphics::lowResamplingQuality || (whole (p.mat02) && whole (p.mat12)));
        // For example, a 16x16 image at scale 2 gives "16x16 scaled 2.000000 x 2.000000 at
        // 0.000000, 0.000000".
        if (! copied)
            resampled.push_back (std::to_string (image.getWidth()) + "x" + std::to_string (image.getHeight()) + " scaled "
                                 + std::to_string (p.mat00) + " x " + std::to_string (p.mat11) + " at " + std::to_string (p.mat02)
                                 + ", " + std::to_string (p.mat12));
    }

    juce::LowLevelGraphicsSoftwareRenderer renderer;
    State state;
    // Stack of tracked states, pushed by saveState and beginTransparencyLayer and popped by their
    // counterparts.
    std::vector<State> saved;
};
} // namespace morvel::test
