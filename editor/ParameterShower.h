// The editor's status line: shows the value of the control just touched or a longer-lived
// message on a dark plate, then fades both out. A text is drawn on one line across the middle
// of the plate; one too long for it keeps its start, which says what is wrong, and ends in "…". Texts arrive as the status message (event
// statusMessage) and the newer-version notice (newerVersionAvailable) on any thread; the handler only stores them,
// under a lock, and the 40 ms timer shows them on the message thread. The fades advance
// once per paint, driven by the editor's repaint timer; the text fades with its plate and is
// gone when the plate is. Both timers run only while a text
// waits or shows: the GroupTicker wakes them.
#pragma once

#include "editor/ComponentRepaintTimer.h"
#include "editor/GroupTicker.h"
#include "services/Events.h"
#include "services/RankedLock.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>
#include <string>

class ParameterShower : public juce::Component,
                        public EventListener,
                        public juce::Timer,
                        public GroupTicker::Sleeper,
                        public RepaintWhenChanged
{
public:
    ParameterShower (const juce::String& name, std::shared_ptr<juce::Font> font, std::shared_ptr<EventAggregator> aggregator);
    ~ParameterShower() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void onEvent (int eventId, int value) override;
    void timerCallback() override;
    void pollForWork() override;
    bool needsRepaint() override { return isActive(); }

    // A parameter text: dropped while a message is held.
    void showParameterText (const juce::String& text);
    // A message: held for 30 paints against parameter texts.
    void showMessage (const juce::String& text);

    bool isActive() const { return showing.load(); }
    // Whether the timer has something to do: a text to show, or one still fading.
    bool hasWork() const { return textPending.load() || showing.load(); }
    // The whole text shown, and what of it the plate has room for.
    juce::String getShownText() const { return shownText; }
    juce::String getDrawnText() const { return label.getText(); }
    double getMessageHold() const { return messageHold; }
    double getPlateAlpha() const { return plateAlpha; }
    double getTextAlpha() const { return textAlpha; }
    juce::Colour getLabelTextColour() const { return label.findColour (juce::Label::textColourId); }

    juce::Component* forwardTarget = nullptr;

    static constexpr int timerPeriodMs = 40;

private:
    // What the show functions do once the texts waiting before them are dropped.
    void dropPendingTexts();
    void displayParameterText (const juce::String& text);
    void displayMessage (const juce::String& text);
    void setText (const juce::String& text);
    // The line's box in the middle of the plate: room for one line of the font, no more.
    juce::Rectangle<int> getLineBounds() const;
    double messageHold = 0.0;
    juce::String shownText;
    std::shared_ptr<juce::Font> font;
    juce::Label label;
    int plateDelay = 0;
    juce::uint32 textFadeTime;
    double plateAlpha = 0.0;
    double textAlpha = 0.0;
    std::atomic<bool> showing { true };
    // Set after a text is stored, cleared before the timer takes it: a text never waits
    // unseen for a sleeping timer.
    std::atomic<bool> textPending { false };
    RankedLock pendingLock { LockRank::statusPending };
    std::string pendingParameterText; // guarded by pendingLock
    std::string pendingMessage;       // guarded by pendingLock
};
