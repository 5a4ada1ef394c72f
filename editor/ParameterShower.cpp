#include "editor/ParameterShower.h"

#include "editor/Colorable.h"
#include "plugin/CheckVersionOnlineThread.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>

ParameterShower::ParameterShower (const juce::String& name, std::shared_ptr<juce::Font> f, std::shared_ptr<EventAggregator> agg)
    : juce::Component (name), EventListener (std::move (agg)), font (std::move (f)),
      textFadeTime (juce::Time::getMillisecondCounter() + 500)
{
    holdOtherThreadsUntilBuilt (*this, *this);
    label.setBounds (0, 0, 1, 1);
    if (font != nullptr)
        label.setFont (*font);
    label.setJustificationType (juce::Justification::centred);
    // Cut to fit by setText, never squeezed.
    label.setMinimumHorizontalScale (1.0f);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
    setAlwaysOnTop (true);
    if (aggregator != nullptr)
    {
        aggregator->subscribe (EventIds::newerVersionAvailable, this);
        aggregator->subscribe (EventIds::statusMessage, this);
    }
    startTimer (timerPeriodMs);
    GroupTicker::instance().add (this);
    const RankedLock::ScopedLockType sl (morvel::statusMessageLock());
    morvel::statusMessageText().clear();
}

ParameterShower::~ParameterShower()
{
    stopListening();
    GroupTicker::instance().remove (this);
    stopTimer();
}

void ParameterShower::mouseEnter (const juce::MouseEvent& e)
{
    if (forwardTarget != nullptr)
        forwardTarget->mouseEnter (e.getEventRelativeTo (forwardTarget));
}

void ParameterShower::mouseDown (const juce::MouseEvent& e)
{
    if (forwardTarget != nullptr)
        forwardTarget->mouseDown (e.getEventRelativeTo (forwardTarget));
}

void ParameterShower::resized()
{
    label.setBounds (getLineBounds());
    setText (shownText);
}

juce::Rectangle<int> ParameterShower::getLineBounds() const
{
    const auto border = label.getBorderSize();
    const int height = (int) std::ceil (label.getFont().getHeight()) + border.getTopAndBottom();
    return getLocalBounds().withSizeKeepingCentre (getWidth(), std::min (height, getHeight()));
}

void ParameterShower::setText (const juce::String& text)
{
    shownText = text;
    const auto labelFont = label.getFont();
    const auto room = (float) label.getBorderSize().subtractedFrom (label.getLocalBounds()).getWidth();
    auto drawn = text;
    if (labelFont.getStringWidthFloat (text) > room)
    {
        // The longest start that leaves room for the ellipsis, by halves.
        const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
        int fits = 0, tooLong = text.length();
        while (tooLong - fits > 1)
        {
            const int middle = (fits + tooLong) / 2;
            if (labelFont.getStringWidthFloat (text.substring (0, middle).trimEnd() + ellipsis) <= room)
                fits = middle;
            else
                tooLong = middle;
        }
        drawn = text.substring (0, fits).trimEnd() + ellipsis;
    }
    label.setText (drawn, juce::dontSendNotification);
}

void ParameterShower::onEvent (int eventId, int value)
{
    // Any thread: only store the text.
    if (eventId == EventIds::newerVersionAvailable)
    {
        const auto latest = morvel::getLatestVersionText();
        if (latest.empty())
            return;
        const RankedLock::ScopedLockType sl (pendingLock);
        pendingMessage = "newer version available " + latest;
    }
    else if (eventId == EventIds::statusMessage)
    {
        // Read under the pending lock: a poster that was overtaken between reading the text and
        // storing it would otherwise store an older text after a newer one.
        const RankedLock::ScopedLockType sl (pendingLock);
        showing = true;
        (value != 0 ? pendingMessage : pendingParameterText) = getStatusMessage();
    }
    else
    {
        return;
    }
    textPending = true;
    // A knob the user turns shows its value within a tick; other threads wait for the
    // GroupTicker to wake the timer.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread() && ! isTimerRunning())
        startTimer (timerPeriodMs);
}

void ParameterShower::timerCallback()
{
    textPending = false;
    std::string parameterText, message;
    {
        // Taken and dropped in one step: a text posted while this one is shown is newer and
        // waits for the next tick.
        const RankedLock::ScopedLockType sl (pendingLock);
        if (! pendingParameterText.empty())
        {
            parameterText.swap (pendingParameterText);
            if (messageHold <= 0.0)
                pendingMessage.clear();
        }
        else if (! pendingMessage.empty())
            message.swap (pendingMessage);
    }
    if (! parameterText.empty())
        displayParameterText (juce::String (parameterText));
    else if (! message.empty())
        displayMessage (juce::String (message));
    // Nothing shows while idle: repainting then would only cost the idle editor.
    if (showing)
        repaint();
}

void ParameterShower::pollForWork()
{
    GroupTicker::wakeOrSleep (*this, timerPeriodMs, hasWork());
}

void ParameterShower::showParameterText (const juce::String& text)
{
    // The texts still waiting are older than this one.
    if (messageHold <= 0.0)
        dropPendingTexts();
    displayParameterText (text);
}

void ParameterShower::showMessage (const juce::String& text)
{
    if (messageHold <= 0.0)
        dropPendingTexts();
    displayMessage (text);
}

void ParameterShower::dropPendingTexts()
{
    const RankedLock::ScopedLockType sl (pendingLock);
    pendingParameterText.clear();
    pendingMessage.clear();
}

void ParameterShower::displayParameterText (const juce::String& text)
{
    label.setBounds (getLineBounds());
    if (messageHold > 0.0)
        return;
    plateDelay = 12;
    textFadeTime = juce::Time::getMillisecondCounter() + 500;
    plateAlpha = textAlpha = 1.0;
    setText (text);
    showing = true;
}

void ParameterShower::displayMessage (const juce::String& text)
{
    displayParameterText (text);
    messageHold = 30.0;
    plateDelay = 30;
    textFadeTime = juce::Time::getMillisecondCounter() + 1000;
    plateAlpha = textAlpha = 1.0;
    setText (text);
    showing = true;
}

void ParameterShower::paint (juce::Graphics& g)
{
    if (! showing)
        return;
    if (messageHold > 0.0)
        messageHold -= 1.0;

    const int plate = (int) (plateAlpha * 100.0);
    if (plate != 0)
    {
        if (plateDelay > 0)
            --plateDelay;
        else
            plateAlpha *= 0.84;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) plate));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }

    // The text never shows without its plate: bare, it would run across the labels beneath.
    const int text = plate != 0 ? (int) (std::min (textAlpha, plateAlpha) * 245.0) : 0;
    if (plate != 0 && plateDelay <= 0 && juce::Time::getMillisecondCounter() > textFadeTime)
        textAlpha *= 0.94;
    label.setColour (juce::Label::textColourId, juce::Colour ((juce::uint8) 0xdc, (juce::uint8) 0xdc, (juce::uint8) 0xdc, (juce::uint8) text));
    showing = plate != 0;
}
