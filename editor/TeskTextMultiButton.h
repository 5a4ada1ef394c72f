// A row of equal segments of which one is selected (tab rows, shape and range choices);
// segments may carry an image and, in the toggle variant, a power switch each. Dragging
// from a segment starts a modulation-source drag and tells the owner. Message thread;
// refreshDisplay from any thread only marks it for repaint.
#pragma once

#include "editor/Colorable.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TeskTextMultiButton : public Colorable
{
public:
    TeskTextMultiButton (const juce::String& name, std::shared_ptr<juce::Font> font, std::shared_ptr<EventAggregator> aggregator,
                         std::function<void()> onSelect, std::function<void (int segment, bool state, int x)> onToggle);

    void setTexts (const std::vector<std::string>& texts);
    std::string getText (int i) const;
    std::string getSelectedText() const;
    // Taken only when there is one image per text.
    void setImages (const std::vector<juce::Image>& images);
    // Images made by makeImages at a scale (physical pixels per unit), made again for the
    // scale of the paint, so that they are copied to the screen, not resampled.
    void setImages (std::function<std::vector<juce::Image> (float scale)> makeImages);
    void setSelectedIndex (int index);
    int getSelectedIndex() const { return selectedIndex; }
    void setToggle (int segment, bool state);
    bool getToggle (int segment) const;
    void setOnDragStart (std::function<void()> callback) { onDragStart = std::move (callback); }
    // What every modulation-source drag carries: nothing visible (the main component draws
    // the drag line). Transparent, and big enough that JUCE's snapshot of it for the
    // snap-back keeps a pixel at the smallest GUI size. One per process.
    static const juce::Image& sourceDragImage();
    int getSegmentCount() const { return segmentCount; }

    // The segment under x, and whether x lies in that segment's switch square.
    int segmentAt (int x) const;
    bool isInSwitch (int x) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    static constexpr int maxToggles = 16;

    std::function<void()> onSelect;
    std::function<void (int, bool, int)> onToggle;
    bool numbered = false;
    bool roundBottomCorners = true;
    bool hasToggles = false;
    int fontHeight = -1;

private:
    void hoverAt (int x);

    int segmentCount = 3;
    std::vector<std::string> texts;
    std::vector<juce::Image> images;
    std::function<std::vector<juce::Image> (float)> makeImages;
    float imageScale = 1.0f;
    int selectedIndex = 0;
    std::array<bool, maxToggles> toggles { true };
    bool isPressed = false;
    bool isHovered = false;
    int hoveredSegment = -1;
    std::shared_ptr<juce::Font> font;
    std::function<void()> onDragStart;
    bool dragStarted = false;
};
