// The one 100 ms tick of every section group of the process: a timer callback per group
// woke the timer thread and the message thread once per group and tick, which cost more
// than the ticks' work. Message thread only.
#pragma once

#include <juce_events/juce_events.h>
#include <vector>

class GroupTicker : private juce::Timer
{
public:
    static GroupTicker& instance();

    // The timer runs while at least one timer is registered; adding twice changes nothing.
    void add (juce::Timer* timer);
    void remove (juce::Timer* timer);
    bool contains (juce::Timer* timer) const;

    static constexpr int periodMs = 100;

private:
    GroupTicker() = default;
    void timerCallback() override;

    std::vector<juce::Timer*> timers;
    std::vector<juce::Timer*> ticking; // reused by each tick
};
