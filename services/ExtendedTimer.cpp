#include "services/ExtendedTimer.h"

#include "services/SharedObjects.h"

#include <algorithm>

namespace
{
ExtendedTimer* sharedTimer = nullptr; // guarded by sharedTimerLock
int sharedTimerWaiters = 0;           // guarded by sharedTimerLock: threads that still use sharedTimer unlocked

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// The shared timer is deleted only on the message thread and only while none of its
// callbacks runs: a callback may well be the reason the last owner cancels.
void scheduleSharedTimerDeletion()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::MessageManager::callAsync ([]
    {
        const juce::ScopedLock sl (morvel::sharedTimerLock());
        if (sharedTimer != nullptr && sharedTimerWaiters == 0
            && ! sharedTimer->hasPendingCallbacks() && ! sharedTimer->isTimerRunning())
        {
            delete sharedTimer;
            sharedTimer = nullptr;
        }
    });
}
} // namespace

ExtendedTimer::ExtendedTimer() = default;

ExtendedTimer::~ExtendedTimer()
{
    beingDeleted = true;
    {
        const juce::ScopedLock sl (listLock);
        stopTimer();
        pending.clear();
    }
    // Wait without holding the list lock, so a running callback can still schedule or
    // cancel; a callback that deletes its own timer is not waited for.
    if (! onMessageThread())
        waitUntilNotRunning (nullptr);
}

void ExtendedTimer::timerCallback()
{
    runDueCallbacks();
}

void ExtendedTimer::callAfterDelay (std::function<void()> callback, juce::int64 delayMs, int id, void* owner)
{
    const juce::ScopedLock sl (listLock);
    void* effectiveOwner = owner != nullptr ? owner : this;
    if (id != 0)
    {
        auto it = std::find_if (pending.begin(), pending.end(), [&] (const DelayedCallback& c)
                                { return c.owner == effectiveOwner && c.id == id; });
        if (it != pending.end())
        {
            const juce::ScopedLock il (insertLock);
            pending.erase (it);
        }
    }
    const auto due = nowMs() + delayMs;
    const juce::ScopedLock il (insertLock);
    pending.push_back ({ std::move (callback), due, effectiveOwner, id });
}

void ExtendedTimer::callAsync (std::function<void()> callback)
{
    callAfterDelay (std::move (callback), 0, 0, nullptr);
}

void ExtendedTimer::runDueCallbacks()
{
    // The list is looked at under its lock only: other threads schedule into it.
    if (beingDeleted)
        return;

    DelayedCallback batch;
    {
        const juce::ScopedLock sl (listLock);
        const auto now = nowMs();
        auto it = std::find_if (pending.begin(), pending.end(), [now] (const DelayedCallback& c) { return c.dueMs < now; });
        if (it == pending.end())
            return;
        batch = std::move (*it);
        pending.erase (it);
        // Counted before the lock is left, so a canceller never misses a callback that is
        // about to start.
        ++runningCount;
        runningOwners.push_back (batch.owner);

        // Later due entries run first: the nearest the end of the list runs first.
        runDueCallbacks();
    }

    struct Done
    {
        ExtendedTimer& t;
        void* owner;
        ~Done()
        {
            {
                const juce::ScopedLock sl (t.listLock);
                auto it = std::find (t.runningOwners.begin(), t.runningOwners.end(), owner);
                if (it != t.runningOwners.end())
                    t.runningOwners.erase (it);
            }
            --t.runningCount;
        }
    } done { *this, batch.owner };
    batch.callback();
}

void ExtendedTimer::clearCallbacks()
{
    const juce::ScopedLock sl (listLock);
    pending.clear();
}

void ExtendedTimer::cancelCallback (int id)
{
    const juce::ScopedLock sl (listLock);
    auto it = std::find_if (pending.begin(), pending.end(), [id] (const DelayedCallback& c) { return c.id == id; });
    if (it != pending.end())
        pending.erase (it);
}

void ExtendedTimer::cancelCallbacksOf (void* owner)
{
    {
        const juce::ScopedLock sl (listLock);
        pending.erase (std::remove_if (pending.begin(), pending.end(), [owner] (const DelayedCallback& c) { return c.owner == owner; }),
                       pending.end());
    }
    // A callback of this owner that runs right now on the message thread must finish
    // before the owner may go away.
    if (! onMessageThread())
        waitUntilNotRunning (owner);
}

void ExtendedTimer::waitUntilNotRunning (void* owner)
{
    for (;;)
    {
        {
            const juce::ScopedLock sl (listLock);
            const bool busy = owner == nullptr ? runningCount > 0
                                               : std::find (runningOwners.begin(), runningOwners.end(), owner) != runningOwners.end();
            if (! busy)
                return;
        }
        juce::Thread::sleep (1);
    }
}

bool ExtendedTimer::hasPendingCallbacks() const
{
    // listLock first, as callAfterDelay takes them: the other order could deadlock
    // against a scheduling thread on any timer but the shared one.
    const juce::ScopedLock sl (listLock);
    const juce::ScopedLock il (insertLock);
    return ! pending.empty();
}

void ExtendedTimer::callAfterDelayShared (void* owner, std::function<void()> callback, juce::int64 delayMs, int id)
{
    const juce::ScopedLock sl (morvel::sharedTimerLock());
    if (sharedTimer == nullptr)
        sharedTimer = new ExtendedTimer();
    sharedTimer->callAfterDelay (std::move (callback), delayMs, id, owner);
    sharedTimer->startTimer (sharedTimerPeriodMs);
}

void ExtendedTimer::cancelSharedCallbacksOf (void* owner)
{
    ExtendedTimer* timer = nullptr;
    {
        const juce::ScopedLock sl (morvel::sharedTimerLock());
        timer = sharedTimer;
        if (timer == nullptr)
            return;
        {
            const juce::ScopedLock ll (timer->listLock);
            timer->pending.erase (std::remove_if (timer->pending.begin(), timer->pending.end(),
                                                  [owner] (const DelayedCallback& c) { return c.owner == owner; }),
                                  timer->pending.end());
        }
        if (! timer->hasPendingCallbacks())
        {
            timer->stopTimer();
            scheduleSharedTimerDeletion();
        }
        if (onMessageThread())
            return;
        ++sharedTimerWaiters;
    }
    // Outside the shared lock, since the running callback may itself schedule on the shared
    // timer; the waiter count keeps the timer alive meanwhile.
    timer->waitUntilNotRunning (owner);

    const juce::ScopedLock sl (morvel::sharedTimerLock());
    if (--sharedTimerWaiters == 0 && sharedTimer != nullptr && ! sharedTimer->hasPendingCallbacks())
        scheduleSharedTimerDeletion();
}

bool ExtendedTimer::sharedTimerExists()
{
    const juce::ScopedLock sl (morvel::sharedTimerLock());
    return sharedTimer != nullptr;
}
