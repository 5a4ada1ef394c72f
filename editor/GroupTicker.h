// The one 100 ms tick of the editors of the process, and the only timer an idle editor
// keeps. Work for the editor's timers comes from other threads as atomics and flags only
// (they may not start a timer); each tick asks every registered sleeper to look for it.
// A section group does its work right there, a timer of its own (status line, wheels,
// repaint timer, main component) is started for it and stopped again once it has none, so
// no timer wakes the message thread for nothing. While an editor window is on screen its
// vertical blanks, which the window system's timer sends anyway, carry the looks, and the
// ticker's own timer only checks every second that they keep coming. Message thread only.
#pragma once

#include <juce_events/juce_events.h>
#include <vector>

class GroupTicker : private juce::Timer
{
public:
    class Sleeper
    {
    public:
        virtual ~Sleeper() = default;
        // Message thread, at each tick: looks at its atomics and flags (cheaply) and does
        // the work, or starts or stops its own timer (wakeOrSleep).
        virtual void pollForWork() = 0;
    };

    static GroupTicker& instance();

    // The ticker runs while at least one sleeper is registered; adding twice changes nothing.
    void add (Sleeper* sleeper);
    void remove (Sleeper* sleeper);
    bool contains (Sleeper* sleeper) const;

    // For a sleeper with a timer of its own: with work, a stopped timer starts at periodMs
    // and ticks at once (the wake-up costs no extra period); without, a running one stops.
    static void wakeOrSleep (juce::Timer& timer, int periodMs, bool hasWork);

    // A vertical blank of an editor window (its VBlankAttachment): looks at most every
    // periodMs, and lets the ticker's timer slow down to watching.
    void vblank();
    // Whether the looks ride on vertical blanks now.
    bool isDrivenByVBlanks() const;
    bool isTicking() const { return isTimerRunning(); }

    static constexpr int periodMs = 100;
    static constexpr int watchPeriodMs = 1000;

private:
    GroupTicker() = default;
    void timerCallback() override;
    // Asks every sleeper to look for work.
    void look();

    std::vector<Sleeper*> sleepers;
    std::vector<Sleeper*> ticking; // reused by each look
    juce::uint32 lastLookMs = 0;
    juce::uint32 lastVBlankMs = 0;
    bool vblankSeen = false;
};
