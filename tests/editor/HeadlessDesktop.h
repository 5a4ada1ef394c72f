// A window on the desktop without a display: a component whose peer is our own, a display
// for JUCE to measure against, and mouse events fed in as the window system feeds them. JUCE's
// own paths for mouse input, drags and their snap-back animations then run in the test runner
// (X's functions do nothing there). Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace morvel::test
{
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags) {}

    // Not a window: X calls on it do nothing without a display, but JUCE checks it is set.
    void* getNativeHandle() const override { return reinterpret_cast<void*> (std::uintptr_t (1)); }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& r, bool) override { bounds = r; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::Rectangle<int> bounds;
};

// While one exists, the desktop has the displays given (the first is the main one; by
// default one of 1920 x 1080) at scale 1 for JUCE to measure against. Each is given by its
// user area; a panel of 40 pixels below it makes its whole area.
class HeadlessDisplay
{
public:
    explicit HeadlessDisplay (std::vector<juce::Rectangle<int>> userAreas = { { 0, 0, 1920, 1080 } })
    {
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
        saved = displays.displays;
        displays.displays.clear();
        for (const auto& area : userAreas)
        {
            juce::Displays::Display display {};
            display.isMain = displays.displays.isEmpty();
            display.userArea = area;
            display.totalArea = area.withHeight (area.getHeight() + 40);
            display.scale = 1.0;
            display.dpi = 96.0;
            displays.displays.add (display);
        }
    }
    ~HeadlessDisplay() { const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays = saved; }

private:
    juce::Array<juce::Displays::Display> saved;
};

class HeadlessWindow : public juce::Component
{
public:
    // Puts content (already sized) into a window at the top left of the first of the
    // displays (by default one of 1920 x 1080).
    explicit HeadlessWindow (juce::Component& content, std::vector<juce::Rectangle<int>> displays = { { 0, 0, 1920, 1080 } })
        : display (std::move (displays))
    {
        setBounds (content.getLocalBounds());
        addAndMakeVisible (content);
        setVisible (true);
        addToDesktop (0);
    }

    ~HeadlessWindow() override
    {
        close();
        removeAllChildren();
    }

    // Leaves the desktop: the mouse then belongs to no window.
    void close()
    {
        if (isOnDesktop())
        {
            send (last, {});
            removeFromDesktop();
        }
    }

    // Mouse events at window coordinates, each a little later than the one before.
    void press (juce::Point<float> at) { send (at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
    void dragTo (juce::Point<float> to)
    {
        // In steps, as a real pointer moves.
        const auto from = last;
        for (int i = 1; i <= 4; ++i)
            send (from + (to - from) * ((float) i / 4.0f), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    }
    void release() { send (last, {}); }
    // The pointer moves with no button held; outside the window it has left it.
    void moveTo (juce::Point<float> to) { send (to, {}); }

protected:
    juce::ComponentPeer* createNewPeer (int flags, void*) override { return new HeadlessPeer (*this, flags); }

private:
    void send (juce::Point<float> at, juce::ModifierKeys buttons)
    {
        last = at;
        juce::ModifierKeys::currentModifiers = buttons;
        time += 20;
        if (auto* peer = getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    HeadlessDisplay display;
    juce::Point<float> last;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace morvel::test
