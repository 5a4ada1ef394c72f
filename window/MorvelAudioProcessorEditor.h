// The plug-in's editor window: owns what every page and widget of one window shares (its
// own look-and-feel, typeface and fonts, textures, repaint timer) and the main component,
// sizes itself from "gui_size" (no larger than its screen leaves room for), rescales at the
// timer tick after editorSizeChosen or once it shows on a screen, repaints on a full refresh
// and turns a modulation source dropped on a parameter into a routing. Message thread; its event handler also
// runs on host threads (refreshDisplay after a restore), where it only raises flags for its timer. The
// timer runs only while such flags or repaints asked for off the message thread wait: the
// GroupTicker wakes it, on the window's vertical blanks. The tooltip window (and the pointer
// polling it brings) is there only while the pointer is on a component with a tip.
#pragma once

#include "editor/ComponentRepaintTimer.h"
#include "editor/EditorServices.h"
#include "editor/GroupTicker.h"
#include "editor/GuiImages.h"
#include "editor/GuiSize.h"
#include "editor/VelmoraLookAndFeel.h"
#include "services/Events.h"
#include "window/AudioDeviceWatch.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MainGui;
class MorvelAudioProcessor;

class MorvelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public EditorServices,
                                   public EventListener,
                                   public GroupTicker::Sleeper,
                                   private juce::Timer
{
public:
    MorvelAudioProcessorEditor (MorvelAudioProcessor& processor, std::shared_ptr<EventAggregator> aggregator);
    ~MorvelAudioProcessorEditor() override;

    // The main component covers the whole window.
    void paint (juce::Graphics&) override {}
    void resized() override {}
    void onEvent (int eventId, int value) override;
    void pollForWork() override;
    // Whether the timer has work: flags from other threads, or repaints they asked for.
    bool hasTimerWork() const;
    bool isEditorTimerRunning() const { return isTimerRunning(); }
    bool hasTooltipWindow() const { return tooltipWindow.has_value(); }

    // Reads "gui_size" and sizes the window: 10 to 299 percent are applied, anything else
    // keeps the window as it is. A size the screen has no room for is applied as the largest
    // that fits, and the status line says so at the next tick; the setting keeps the size chosen.
    void applyGuiSize();
    // The user area of the display under the window's top-left corner (before it shows on a
    // screen, the main display's), less what the window around it takes where the app owns
    // that window (the standalone's title bar and borders); in a host the editor is the whole
    // window's content. Empty without a display.
    juce::Rectangle<int> getSpaceOnScreen() const override;
    int getSelectedModulationSource() const override { return selectedModulationSource; }
    void setSelectedModulationSource (int source) override { selectedModulationSource = source; }
    void addModulationFromSelectedSource (int parameterIndex) override;
    VelmoraLookAndFeel& getVelmoraLookAndFeel() override { return lookAndFeel; }

    MorvelAudioProcessor& getMorvelProcessor() { return morvelProcessor; }
    const GuiImages& getImages() const { return images; }
    juce::Component& getScaledContent() { return scaledContent; }
    MainGui* getMainGui() const { return mainGui.get(); }
    std::shared_ptr<ComponentRepaintTimer> getRepaintTimer() const { return repaintTimer; }
    std::shared_ptr<juce::Font> getLabelFont() const { return smallFont; }
    std::shared_ptr<juce::Font> getTitleFont() const { return titleFont; }
    // A full repaint asked for off the message thread and not yet done.
    bool hasPendingRepaint() const { return fullRepaintRequested.load(); }

    static constexpr int baseWidth = guisize::baseWidth;
    static constexpr int baseHeight = guisize::baseHeight;
    static constexpr int timerPeriodMs = 50;
    static constexpr int tooltipDelayMs = 100;
    // How long the tooltip window stays once the pointer has left the tips, as long as JUCE's
    // tooltip window shows the next tip at once (from one thumbnail to the next).
    static constexpr int tooltipLingerMs = 500;

private:
    void timerCallback() override;
    // Makes or drops the tooltip window as the pointer comes onto a tip or leaves the tips.
    void followPointerForTooltips();
    // The component under a pointer, as the window system's events left it, when it is this
    // editor or inside it; otherwise null.
    juce::Component* getComponentUnderPointer() const;

    MorvelAudioProcessor& morvelProcessor;
    GuiImages images;
    VelmoraLookAndFeel lookAndFeel { &images };
    juce::Typeface::Ptr typeface;
    std::shared_ptr<juce::Font> smallFont;
    std::shared_ptr<juce::Font> textFont;
    std::shared_ptr<juce::Font> largeFont;
    std::shared_ptr<juce::Font> titleFont;
    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    // The editor's only child; carries the scale transform.
    juce::Component scaledContent;
    std::shared_ptr<MainGui> mainGui;
    // Made when the pointer comes onto a component with a tip, dropped once it has left the
    // window or rested off the tips for tooltipLingerMs: a tooltip window polls the pointer's
    // position (a round trip to the display) eight times a second, and JUCE's desktop ten.
    std::optional<juce::SharedResourcePointer<juce::TooltipWindow>> tooltipWindow;
    juce::uint32 lastOnATipMs = 0;
    // Hears the pointer enter and leave the editor or any component in it (and nothing else).
    struct PointerWatch : juce::MouseListener
    {
        std::function<void()> crossed;
        void mouseEnter (const juce::MouseEvent&) override { crossed(); }
        void mouseExit (const juce::MouseEvent&) override { crossed(); }
    } pointerWatch;
    juce::VBlankAttachment vblanks { this, [] { GroupTicker::instance().vblank(); } };
    std::atomic<bool> fullRepaintRequested { false };
    std::atomic<bool> guiSizeRequested { false };
    // Sizes again once the editor shows on a screen, in another window, or its window moves
    // (to another display, perhaps): only then is its display, and the frame around it, known.
    struct ScreenWatch : juce::ComponentMovementWatcher
    {
        using juce::ComponentMovementWatcher::ComponentMovementWatcher;
        std::function<void()> changed;
        void componentMovedOrResized (bool, bool) override {}
        void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override
        {
            juce::ComponentMovementWatcher::componentMovedOrResized (c, wasMoved, wasResized);
            if (wasMoved && c.isOnDesktop())
                tell();
        }
        void componentPeerChanged() override { tell(); }
        void componentVisibilityChanged() override { tell(); }
        void tell()
        {
            if (changed != nullptr)
                changed();
        }
    } screenWatch { this };
    void requestGuiSize();
    // The display under the window's top-left corner; the main one before it shows.
    const juce::Displays::Display* getDisplay() const;
    // Moves the app's own window around the editor back inside the screen's user area.
    void keepAppWindowOnScreen();
    int appliedPercent = 0;
    // A chosen size applied smaller, told once by the timer while the editor shows: the pair
    // (chosen, applied) told last, and the one to tell.
    std::pair<int, int> toldMisfit, pendingMisfit;
    bool hasMisfitToTell() const { return pendingMisfit != toldMisfit && isShowing(); }
    // Colorable's count of repaints asked for off the message thread, as the last walk of the
    // tree saw it.
    juce::uint32 repaintRequestsSeen = 0;
    int selectedModulationSource = -1;
    // In the standalone app only.
    std::unique_ptr<AudioDeviceWatch> audioDeviceWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MorvelAudioProcessorEditor)
};
