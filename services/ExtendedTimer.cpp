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
        const RankedLock::ScopedLockType sl (morvel::sharedTimerLock());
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
        const RankedLock::ScopedLockType sl (listLock);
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
    // An empty shared timer stops; callAfterDelayShared starts it again under the same lock,
    // so no request finds it stopping.
    const RankedLock::ScopedLockType sl (morvel::sharedTimerLock());
    if (this == sharedTimer && ! hasPendingCallbacks())
        stopTimer();
}

void ExtendedTimer::callAfterDelay (std::function<void()> callback, juce::int64 delayMs, int id, void* owner)
{
    const RankedLock::ScopedLockType sl (listLock);
    void* effectiveOwner = owner != nullptr ? owner : this;
    if (id != 0)
    {
        auto it = std::find_if (pending.begin(), pending.end(), [&] (const DelayedCallback& c)
                                { return c.owner == effectiveOwner && c.id == id; });
        if (it != pending.end())
        {
            const RankedLock::ScopedLockType il (insertLock);
            pending.erase (it);
        }
    }
    const auto due = nowMs() + delayMs;
    const RankedLock::ScopedLockType il (insertLock);
    pending.push_back ({ std::move (callback), due, effectiveOwner, id });
}

void ExtendedTimer::callAsync (std::function<void()> callback)
{
    callAfterDelay (std::move (callback), 0, 0, nullptr);
}

void ExtendedTimer::runDueCallbacks()
{
    // The due entries are taken out under the lock and run with no lock held, so other
    // threads schedule and cancel meanwhile; entries scheduled by a callback wait for a
    // later tick.
    std::vector<DelayedCallback> due;
    {
        const RankedLock::ScopedLockType sl (listLock);
        if (beingDeleted)
            return;
        const auto now = nowMs();
        for (auto it = pending.begin(); it != pending.end();)
            if (it->dueMs < now)
            {
                due.push_back (std::move (*it));
                it = pending.erase (it);
            }
            else
            {
                ++it;
            }
        if (due.empty())
            return;
        takenBatches.push_back (&due);
        // Counted before the lock is left: the destructor waits for the whole batch.
        ++runningCount;
    }

    struct Finish
    {
        ExtendedTimer& t;
        std::vector<DelayedCallback>* batch;
        ~Finish()
        {
            {
                const RankedLock::ScopedLockType sl (t.listLock);
                t.takenBatches.erase (std::remove (t.takenBatches.begin(), t.takenBatches.end(), batch), t.takenBatches.end());
            }
            --t.runningCount;
        }
    } finish { *this, &due };

    // The newest entry first.
    for (auto entry = due.rbegin(); entry != due.rend(); ++entry)
    {
        std::function<void()> callback;
        {
            // Started under the lock, so a canceller either drops the entry first or sees it
            // running and waits for it.
            const RankedLock::ScopedLockType sl (listLock);
            if (beingDeleted)
                break;
            callback = std::move (entry->callback);
            entry->callback = nullptr;
            if (callback == nullptr) // cancelled meanwhile, or scheduled empty
                continue;
            runningOwners.push_back (entry->owner);
        }

        struct Done
        {
            ExtendedTimer& t;
            void* owner;
            ~Done()
            {
                const RankedLock::ScopedLockType sl (t.listLock);
                auto it = std::find (t.runningOwners.begin(), t.runningOwners.end(), owner);
                if (it != t.runningOwners.end())
                    t.runningOwners.erase (it);
            }
        } done { *this, entry->owner };
        callback();
    }
}

void ExtendedTimer::clearCallbacks()
{
    const RankedLock::ScopedLockType sl (listLock);
    pending.clear();
    for (auto* batch : takenBatches)
        for (auto& entry : *batch)
            entry.callback = nullptr;
}

void ExtendedTimer::cancelCallback (int id)
{
    const RankedLock::ScopedLockType sl (listLock);
    auto it = std::find_if (pending.begin(), pending.end(), [id] (const DelayedCallback& c) { return c.id == id; });
    if (it != pending.end())
    {
        pending.erase (it);
        return;
    }
    for (auto* batch : takenBatches)
        for (auto& entry : *batch)
            if (entry.id == id && entry.callback != nullptr)
            {
                entry.callback = nullptr;
                return;
            }
}

void ExtendedTimer::cancelCallbacksOf (void* owner)
{
    removeCallbacksOf (owner);
    // A callback of this owner that runs right now on the message thread must finish
    // before the owner may go away.
    if (! onMessageThread())
        waitUntilNotRunning (owner);
}

void ExtendedTimer::removeCallbacksOf (void* owner)
{
    const RankedLock::ScopedLockType sl (listLock);
    pending.erase (std::remove_if (pending.begin(), pending.end(), [owner] (const DelayedCallback& c) { return c.owner == owner; }),
                   pending.end());
    // Entries already taken for running but not started yet are dropped too.
    for (auto* batch : takenBatches)
        for (auto& entry : *batch)
            if (entry.owner == owner)
                entry.callback = nullptr;
}

void ExtendedTimer::waitUntilNotRunning (void* owner)
{
    for (;;)
    {
        {
            const RankedLock::ScopedLockType sl (listLock);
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
    const RankedLock::ScopedLockType sl (listLock);
    const RankedLock::ScopedLockType il (insertLock);
    return ! pending.empty();
}

bool ExtendedTimer::hasDueCallbacks() const
{
    const RankedLock::ScopedLockType sl (listLock);
    const RankedLock::ScopedLockType il (insertLock);
    const auto now = nowMs();
    return std::any_of (pending.begin(), pending.end(), [now] (const DelayedCallback& c) { return c.dueMs < now; });
}

void ExtendedTimer::callAfterDelayShared (void* owner, std::function<void()> callback, juce::int64 delayMs, int id)
{
    const RankedLock::ScopedLockType sl (morvel::sharedTimerLock());
    if (sharedTimer == nullptr)
        sharedTimer = new ExtendedTimer();
    sharedTimer->callAfterDelay (std::move (callback), delayMs, id, owner);
    // A running timer keeps its count: restarting it at every request would put off the
    // next tick for as long as requests keep coming.
    if (! sharedTimer->isTimerRunning())
        sharedTimer->startTimer (sharedTimerPeriodMs);
}

void ExtendedTimer::cancelSharedCallbacksOf (void* owner)
{
    ExtendedTimer* timer = nullptr;
    {
        const RankedLock::ScopedLockType sl (morvel::sharedTimerLock());
        timer = sharedTimer;
        if (timer == nullptr)
            return;
        timer->removeCallbacksOf (owner);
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

    const RankedLock::ScopedLockType sl (morvel::sharedTimerLock());
    if (--sharedTimerWaiters == 0 && sharedTimer != nullptr && ! sharedTimer->hasPendingCallbacks())
        scheduleSharedTimerDeletion();
}

bool ExtendedTimer::sharedTimerExists()
{
    const RankedLock::ScopedLockType sl (morvel::sharedTimerLock());
    return sharedTimer != nullptr;
}

bool ExtendedTimer::isSharedTimerRunning()
{
    const RankedLock::ScopedLockType sl (morvel::sharedTimerLock());
    return sharedTimer != nullptr && sharedTimer->isTimerRunning();
}
