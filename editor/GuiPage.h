// Base of every page of the editor (main component, preset browser, section panels,
// pop-ups): keeps its knobs, labels and choices in tables whose entry i stands for a
// parameter, sends the user's knob moves to the processor and the host, follows automation
// and state restores without writing anything back, builds controls with the editor's
// geometry (the control factory) and opens the settings menu. Message thread, except
// onEvent and queueParameterRefresh, which host threads call for parameterChanged, stateRestored and refreshDisplay: they
// only set atomics and refresh slots, and the page's timer does the rest. That timer runs
// only while there is work: the GroupTicker looks for it (hasTickWork) and wakes the page.
#pragma once

#include "editor/Colorable.h"
#include "editor/ComponentRepaintTimer.h"
#include "editor/GroupTicker.h"
#include "editor/GuiImages.h"
#include "editor/MultiChoice.h"
#include "editor/TeskJuceKnob.h"
#include "services/ExtendedTimer.h"
#include "services/ParameterLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class MorvelAudioProcessor;
class EditorServices;
class ParameterHandler;
namespace StateFormat
{
struct Restored;
}

// A control of an oscillator panel with its label and its offset in the oscillator's block.
struct ControlBinding
{
    juce::Component* control = nullptr;
    std::string label;
    int parameterOffset = 0;
};

class GuiPage : public Colorable,
                public juce::Slider::Listener,
                public ExtendedTimer,
                public GroupTicker::Sleeper
{
public:
    static constexpr int tableSize = params::numParameters;
    static constexpr int numRefreshSlots = 8;
    static constexpr int pageTimerPeriodMs = 1000;
    static constexpr int knobSliderStyle = juce::Slider::RotaryHorizontalVerticalDrag;
    static constexpr double fineKnobInterval = 0.001;
    static constexpr int labelHeight = 20;
    static constexpr int choiceHeight = 14;
    // Where the settings menu's web-page item goes; a setting, so an installation can change it.
    static constexpr const char* webPageAddressKey = "webPageAddress";
    static constexpr const char* defaultWebPageAddress = "https://www.morvel.example/";

    // parameterHandler gives the values the controls show; it may be null (controls then
    // start at 0). Only the main component gets the repaint timer.
    GuiPage (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
             std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
             GuiImages* images, ParameterHandler* parameterHandler, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    // A page of the same editor as parent, without the repaint timer.
    GuiPage (const juce::String& name, const GuiPage& parent);
    ~GuiPage() override;

    MorvelAudioProcessor* getProcessor() const { return processor; }
    std::shared_ptr<EventAggregator> getEventAggregator() const { return aggregator; }
    EditorServices* getEditor() const { return editor; }
    ParameterHandler* getParameterHandler() const { return parameterHandler; }
    GuiImages* getImages() const { return images; }
    std::shared_ptr<juce::Font> getLabelFont() const { return labelFont; }
    std::shared_ptr<juce::Font> getTitleFont() const { return titleFont; }
    std::shared_ptr<ComponentRepaintTimer> getRepaintTimer() const { return repaintTimer; }
    // The look-and-feel of the page's editor (found before the page has a parent), else the
    // page's own when it is the editor's kind; null otherwise.
    VelmoraLookAndFeel* getEditorLookAndFeel();
    // The newest value of a parameter (0 without a handler or for an index out of range).
    double getParameterValue (int parameterIndex) const;

    // Keeps c alive as long as the page; the caller adds it as a child.
    std::shared_ptr<juce::Component> addOwnedComponent (std::shared_ptr<juce::Component> c);

    //==== Table access (entry i stands for parameter base + i; null when empty)
    TeskJuceKnob* getKnob (int entry) const;
    juce::Label* getKnobLabel (int entry) const;
    MultiChoice* getChoice (int entry) const;
    juce::Component* getOtherComponent (int entry) const;
    // A component owned elsewhere that stands for an entry (repainted on its refresh).
    void setOtherComponent (int entry, juce::Component* c);

    //==== Refresh path
    // Any thread. Queues a table entry for the next tick; a full queue makes that tick
    // refresh every control instead, so no change is lost.
    void queueParameterRefresh (int entry);
    // Message thread. Sets the queued controls from the parameters without notification;
    // true when something was applied.
    bool applyPendingRefreshes (int base);
    // Message thread. Sets every control of the tables from parameter base + i, without
    // notification: nothing is written back and the host hears nothing.
    void refreshControlsFrom (int base);
    // Drag mode from the settings, slider style 7, for every knob of the table.
    void applyKnobModes();
    // A state the user loads in the editor (the preset browser), as StateFormat::readState
    // read it: restores it and tells the host of each parameter whose value changed, without
    // writing the values again. Returns how many the host was told of.
    int restoreStateNotifyingHost (std::unique_ptr<StateFormat::Restored> document);

    //==== What the settings menu and the panels ask of the page
    virtual void togglePresetBrowser();
    virtual void requestSavePreset();
    virtual void showWaveTablePathsEditor();
    virtual void refreshAllControls();
    static bool isPresetBrowserShown();

    void mouseDown (const juce::MouseEvent& e) override;
    void sliderValueChanged (juce::Slider* s) override;
    void onEvent (int eventId, int value) override;
    void timerCallback() override;
    // Message thread: whether a tick would find work (queued refreshes, flags set by other
    // threads, due callbacks). A page whose tick does more overrides it, adding its own.
    virtual bool hasTickWork();
    // A page with a timer of its own (tickPeriodMs) starts and stops it after hasTickWork;
    // a group, ticked by the GroupTicker alone, ticks here when it has work.
    void pollForWork() override;

    //==== Settings menu
    void showSettingsMenu();
    // The menu as it is shown, ticks from the current settings.
    juce::PopupMenu createSettingsMenu();
    // What a menu result does; page null (the page is gone) or result 0 does nothing.
    static void handleSettingsMenuResult (int result, GuiPage* page);

    //==== Control factory
    // A knob for table entry index: named "<page name>_<index><label>", range 0..1 in
    // numSteps steps (0 or 1: continuous), its value from parameter valueOffset + index,
    // its label (when label is not empty) below it in a box size + 20 wide.
    TeskJuceKnob* createKnob (int x, int y, int index, const juce::String& label, int size, int numSteps, int bipolar, int valueOffset);
    // As createKnob, but an entry that already holds a knob only moves it (keeping its size).
    TeskJuceKnob* addKnob (int x, int y, int index, const juce::String& label, int size, int numSteps, int bipolar, int valueOffset);
    // A knob outside the tables, driven only by onValueChange.
    std::shared_ptr<TeskJuceKnob>& addFreeKnob (std::shared_ptr<TeskJuceKnob>& out, int x, int y, const juce::String& label,
                                                std::function<void (TeskJuceKnob*)> onValueChange, float value, int size,
                                                int bipolar, std::shared_ptr<juce::Label>* labelOut = nullptr);
    void removeParameterControls (int index);
    void removeAllKnobs();
    std::shared_ptr<juce::Label>& addLabel (std::shared_ptr<juce::Label>& out, int x, int y, int width, std::string text);
    // A choice for entry index bound to parameter index + parameterOffset.
    MultiChoice* addMultiChoice (int x, int y, int width, int index, const std::vector<std::string>& items,
                                 const std::vector<std::string>& menuItems, int parameterOffset);
    MultiChoice* addOrMoveEffectChoice (int x, int y, int index, const std::vector<std::string>& items,
                                        const std::vector<std::string>& menuItems);
    // A choice bound to a callback, 100 x 14 at (x, 40): y is not used.
    std::shared_ptr<MultiChoice>& addCallbackMultiChoice (std::shared_ptr<MultiChoice>& out, int x, int y,
                                                          const std::vector<std::string>& items,
                                                          const std::vector<std::string>& menuItems,
                                                          std::function<void (MultiChoice*)> onChange);
    void removeCallbackMultiChoice (std::shared_ptr<MultiChoice> choice);

    // Spreads the items (component, width) across container at y with equal gaps.
    static void distributeHorizontally (std::vector<std::pair<juce::Component*, int>> items, juce::Component* container,
                                        int y, int leftMargin, int rightMargin);
    void centreHorizontally (juce::Component* c);
    void distributeKnobs (std::vector<int> indices);
    void alignLabelsToKnobs (std::vector<int> indices);
    void distributeControls (std::vector<int> indices, int rightMargin);

    // fill juce::Colours::pink keeps the scheme's section fill (colour 7).
    void drawSectionBox (juce::Graphics& g, float x, float y, float w, float h, float corner, const juce::String& title,
                         float titleOffset, juce::Colour fill = juce::Colours::pink);
    void drawEffectBox (juce::Graphics& g, float x, float y, float w, float h, float corner, std::string title);
    void drawShadow (juce::Graphics& g, const juce::Path& path, float offset);
    void drawEffectTitle (juce::Graphics& g, float x, float y, float h, float corner, std::string title);
    static juce::Path makeBoxPath (float x, float y, float w, float h, float corner);

    //==== Knob settings
    bool isKnobVelocitySensitive() const;
    void setKnobVelocitySensitive (bool on);
    void setKnobSliderStyle (int style);

protected:
    // The parameter the knob of an entry writes when the user moves it; -1 for none.
    virtual int parameterOfEntry (int entry) const;
    bool isClosing() const { return closing.load(); }
    static bool isValidEntry (int entry) { return entry >= 0 && entry < tableSize; }

    std::atomic<bool> closing { false };
    // The page's own timer period while it has work; 0 for a page without one (a group).
    int tickPeriodMs = pageTimerPeriodMs;
    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    GuiImages* images = nullptr;
    EditorServices* editor = nullptr;
    ParameterHandler* parameterHandler = nullptr;
    std::array<std::unique_ptr<TeskJuceKnob>, tableSize> knobs;
    std::array<std::unique_ptr<juce::Label>, tableSize> knobLabels;
    std::vector<std::shared_ptr<TeskJuceKnob>> freeKnobs;
    std::vector<std::shared_ptr<juce::Label>> freeLabels;
    std::vector<std::shared_ptr<MultiChoice>> callbackChoices;
    std::array<std::unique_ptr<MultiChoice>, tableSize> choices;
    // Not owned: the panel that sets one keeps it alive.
    std::array<juce::Component*, tableSize> otherComponents {};
    std::vector<std::shared_ptr<juce::Component>> ownedComponents;
    MorvelAudioProcessor* processor = nullptr;
    std::shared_ptr<juce::Font> labelFont;
    std::shared_ptr<juce::Font> titleFont;

private:
    // Removes entry i's knob and its label (either may be missing).
    void removeKnobAndLabel (size_t i);
    void initialise();
    void setEntryFromParameter (int entry, int base);
    std::unique_ptr<juce::Label> makeKnobLabel (const juce::String& text, int x, int y, int size);

    // Entries waiting for the timer, -1 = free. Written by the posting thread, taken by the timer.
    std::array<std::atomic<int>, numRefreshSlots> pendingRefresh;
    std::atomic<bool> refreshOverflowed { false };
    std::atomic<bool> refreshAll { false };
    std::atomic<bool> knobModesPending { false };

    JUCE_DECLARE_NON_COPYABLE (GuiPage)
};
