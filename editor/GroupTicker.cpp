#include "editor/GroupTicker.h"

#include <algorithm>

GroupTicker& GroupTicker::instance()
{
    static GroupTicker ticker;
    return ticker;
}

void GroupTicker::add (Sleeper* sleeper)
{
    if (sleeper == nullptr || contains (sleeper))
        return;
    sleepers.push_back (sleeper);
    if (! isTimerRunning())
        startTimer (periodMs);
}

void GroupTicker::remove (Sleeper* sleeper)
{
    sleepers.erase (std::remove (sleepers.begin(), sleepers.end(), sleeper), sleepers.end());
    if (sleepers.empty())
        stopTimer();
}

bool GroupTicker::contains (Sleeper* sleeper) const
{
    return std::find (sleepers.begin(), sleepers.end(), sleeper) != sleepers.end();
}

void GroupTicker::wakeOrSleep (juce::Timer& timer, int timerPeriodMs, bool hasWork)
{
    if (hasWork && ! timer.isTimerRunning() && timerPeriodMs > 0)
    {
        timer.startTimer (timerPeriodMs);
        timer.timerCallback();
    }
    else if (! hasWork && timer.isTimerRunning())
    {
        timer.stopTimer();
    }
}

bool GroupTicker::isDrivenByVBlanks() const
{
    return vblankSeen && juce::Time::getMillisecondCounter() - lastVBlankMs < 2 * periodMs;
}

void GroupTicker::vblank()
{
    if (sleepers.empty())
        return;
    const auto now = juce::Time::getMillisecondCounter();
    lastVBlankMs = now;
    vblankSeen = true;
    if (getTimerInterval() != watchPeriodMs)
        startTimer (watchPeriodMs);
    if (now - lastLookMs >= (juce::uint32) periodMs)
        look();
}

void GroupTicker::timerCallback()
{
    if (isDrivenByVBlanks())
        return;
    // No window sends vertical blanks (none on screen, or a test): the timer looks itself.
    if (getTimerInterval() != periodMs)
        startTimer (periodMs);
    look();
}

void GroupTicker::look()
{
    lastLookMs = juce::Time::getMillisecondCounter();
    // A look may build or delete groups (rebuilt rows): each is asked only while it is
    // still registered, and those added during the look wait for the next one.
    ticking = sleepers;
    for (auto* sleeper : ticking)
        if (contains (sleeper))
            sleeper->pollForWork();
}
