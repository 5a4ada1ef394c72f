/*
 * Keeps a locked list of safe pointers to components and repaints them on one timer. It is
 * registered with the GroupTicker for its whole life. At each look, pollForWork notes the running
 * period and starts or stops the timer according to whether any entry needs a repaint. An entry
 * that implements RepaintWhenChanged is repainted only when it reports a change; any other entry
 * is repainted at every tick.
 */
#include "editor/ComponentRepaintTimer.h"

#include <algorithm>

ComponentRepaintTimer::ComponentRepaintTimer()
{
    GroupTicker::instance().add (this);
}

ComponentRepaintTimer::~ComponentRepaintTimer()
{
    GroupTicker::instance().remove (this);
    stopAndClear();
}

void ComponentRepaintTimer::addComponent (juce::Component* c)
{
    if (c == nullptr)
        return;
    {
        const RankedLock::ScopedLockType sl (lock);
        if (std::none_of (components.begin(), components.end(), [c] (const auto& p) { return p.getComponent() == c; }))
            components.emplace_back (c);
    }
    // An animation the user starts (a press, a drag) runs at once; elsewhere the ticker's next
    // look starts the timer.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread() && periodMs > 0 && ! isTimerRunning())
        startTimer (periodMs);
}

void ComponentRepaintTimer::removeComponent (juce::Component* c)
{
    if (c == nullptr)
        return;
    const RankedLock::ScopedLockType sl (lock);
    // Also drops entries whose component has been deleted.
    components.erase (std::remove_if (components.begin(), components.end(),
                                      [c] (const auto& p) { return p.getComponent() == c || p.getComponent() == nullptr; }),
                      components.end());
}

void ComponentRepaintTimer::stopAndClear()
{
    const RankedLock::ScopedLockType sl (lock);
    stopTimer();
    // With a zero period a later look cannot wake the timer until it is started again and
    // pollForWork records the new interval.
    periodMs = 0;
    components.clear();
}

bool ComponentRepaintTimer::contains (juce::Component* c) const
{
    const RankedLock::ScopedLockType sl (lock);
    return std::any_of (components.begin(), components.end(), [c] (const auto& p) { return p.getComponent() == c; });
}

int ComponentRepaintTimer::getNumComponents() const
{
    const RankedLock::ScopedLockType sl (lock);
    return (int) components.size();
}

bool ComponentRepaintTimer::needsRepaint (juce::Component* c)
{
    if (c == nullptr)
        return false;
    auto* changing = dynamic_cast<RepaintWhenChanged*> (c);
    return changing == nullptr || changing->needsRepaint();
}

bool ComponentRepaintTimer::hasWork() const
{
    const RankedLock::ScopedLockType sl (lock);
    // A deleted component counts as no work, so stale entries do not keep the timer awake.
    return std::any_of (components.begin(), components.end(), [] (const auto& p) { return needsRepaint (p.getComponent()); });
}

void ComponentRepaintTimer::timerCallback()
{
    const RankedLock::ScopedLockType sl (lock);
    // Index walk: a repaint may add or remove entries.
    for (size_t i = 0; i < components.size(); ++i)
    {
        auto* c = components[i].getComponent();
        if (needsRepaint (c))
            c->repaint();
    }
}

void ComponentRepaintTimer::pollForWork()
{
    // Noted while running so that, once the timer sleeps, a wake restarts it at the same period.
    if (isTimerRunning())
        periodMs = getTimerInterval();
    GroupTicker::wakeOrSleep (*this, periodMs, hasWork());
}

// For example, a block of 300 samples gives 33 ms and 2048 gives 66; a zero or negative size gives
// 25.
int ComponentRepaintTimer::periodForBlockSize (int hostBlockSize)
{
    if (hostBlockSize < 256)
        return 25;
    if (hostBlockSize < 512)
        return 33;
    if (hostBlockSize < 2048)
        return 50;
    return 66;
}
