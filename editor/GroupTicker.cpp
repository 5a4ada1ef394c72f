#include "editor/GroupTicker.h"

#include <algorithm>

GroupTicker& GroupTicker::instance()
{
    static GroupTicker ticker;
    return ticker;
}

void GroupTicker::add (juce::Timer* timer)
{
    if (timer == nullptr || contains (timer))
        return;
    timers.push_back (timer);
    if (! isTimerRunning())
        startTimer (periodMs);
}

void GroupTicker::remove (juce::Timer* timer)
{
    timers.erase (std::remove (timers.begin(), timers.end(), timer), timers.end());
    if (timers.empty())
        stopTimer();
}

bool GroupTicker::contains (juce::Timer* timer) const
{
    return std::find (timers.begin(), timers.end(), timer) != timers.end();
}

void GroupTicker::timerCallback()
{
    // A tick may build or delete groups (rebuilt rows): each is ticked only while it is
    // still registered, and those added during the tick wait for the next one.
    ticking = timers;
    for (auto* timer : ticking)
        if (contains (timer))
            timer->timerCallback();
}
