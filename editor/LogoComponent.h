// The product name, maker line and version in the embedded display face, with a small
// physical animation: a press pushes the logo in, the release pops it out, a vertical drag
// tilts it and a press with a modifier sets it wobbling. A plain press posts logoClicked. It joins
// the editor's repaint timer while it moves and leaves it once settled. Message thread;
// onEvent (refreshDisplay, any thread) only marks the text for rendering again.
#pragma once

#include "editor/Colorable.h"
#include "editor/ComponentRepaintTimer.h"
#include "editor/PixelScale.h"

#include <atomic>
#include <memory>

class LogoComponent : public Colorable
{
public:
    static constexpr const char* typefaceResource = "FerriteCoreDX_Black_otf";
    static constexpr float largeFontHeight = 25.0f;
    static constexpr float smallFontHeight = 10.0f;
    static constexpr double maxTilt = 0.3;

    // The two fonts of the page are not used: the logo has its own face.
    LogoComponent (const juce::String& name, std::shared_ptr<juce::Font> unusedTitleFont, std::shared_ptr<juce::Font> unusedLabelFont,
                   std::shared_ptr<EventAggregator> aggregator, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    ~LogoComponent() override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void onEvent (int eventId, int value) override;

    // One animation step, as each paint takes it; true once the logo has settled.
    bool advanceAnimation();
    // "version 1.3" for "1.3.0": the version up to its last ".".
    static juce::String makeVersionLine (const juce::String& version);
    // The logo's text in the area, as the component draws it (the desktop icon's generator
    // draws it larger).
    static void drawText (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour, const juce::Font& large,
                          const juce::Font& small);
    bool hasEmbeddedTypeface() const { return typeface != nullptr; }

    double wobblePhase = 0.0;
    double tiltPhase = 0.0;
    double energy = 0.0;
    bool wobbling = false;
    double tilt = 0.0;
    double scale = 1.0;
    int lastDragY = 0;
    int clickValue = 0;

private:
    void renderText();

    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    juce::Typeface::Ptr typeface;
    std::shared_ptr<juce::Font> smallFont;
    std::shared_ptr<juce::Font> largeFont;
    std::atomic<bool> needsRender { true };
    // At the pixels the logo lands on when it rests.
    PixelScaledImage textImage;
};
