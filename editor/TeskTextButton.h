// Push and toggle buttons of the editor's panels, and the fold button of the effect
// sections (a small triangle). Message thread; refreshDisplay from any thread only marks them for
// repaint.
#pragma once

#include "editor/Colorable.h"

#include <functional>
#include <memory>

class TeskTextButton : public Colorable
{
public:
    using Callback = std::function<void (TeskTextButton*)>;

    TeskTextButton (const juce::String& text, std::shared_ptr<juce::Font> font, std::shared_ptr<EventAggregator> aggregator,
                    Callback onClick, bool toggleMode, bool drawText, bool multiLine);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    virtual void clicked();

    // "abc" becomes "a\nb\nc".
    static juce::String makeMultiLineText (const juce::String& label);

    bool isPressed = false;
    bool isHovered = false;
    std::shared_ptr<juce::Font> font;
    bool toggleMode;
    bool toggleState = false;
    bool drawText;
    bool multiLine;
    Callback onClick;
};

class FoldButton : public TeskTextButton
{
public:
    FoldButton (const juce::String& text, std::shared_ptr<EventAggregator> aggregator, Callback onClick);
    void paint (juce::Graphics&) override;
};
