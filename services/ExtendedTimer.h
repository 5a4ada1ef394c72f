// A juce::Timer with a list of one-shot callbacks, each due at a wall-clock time and
// tagged with an owner and an id. Scheduling and cancelling work from any thread; the
// callbacks run on the message thread where the timer ticks. One shared instance serves
// objects without a timer of their own (the engine's modulation lists, the editor's groups,
// panels and preset files).
// It lives in services, below the engine, rather than with the editor because the engine
// uses it too, and the engine never includes editor code.
#pragma once

#include "services/RankedLock.h"

#include <juce_events/juce_events.h>
#include <atomic>
#include <functional>
#include <vector>

class ExtendedTimer : public juce::Timer
{
public:
    struct DelayedCallback
    {
        std::function<void()> callback;
        juce::int64 dueMs;
        void* owner;
        int id;
    };

    ExtendedTimer();
    ~ExtendedTimer() override;

    void timerCallback() override;

    // A non-zero id replaces the owner's pending request with that id. An empty callback
    // does nothing when due.
    virtual void callAfterDelay (std::function<void()> callback, juce::int64 delayMs, int id, void* owner);
    virtual void callAsync (std::function<void()> callback);
    virtual void runDueCallbacks();
    virtual void clearCallbacks();
    virtual void cancelCallback (int id);
    virtual void cancelCallbacksOf (void* owner);
    bool hasPendingCallbacks() const;
    // Whether a callback is due, so that the next runDueCallbacks would run one.
    bool hasDueCallbacks() const;

    // The shared timer ticks only while it holds callbacks: it stops once they have run.
    static void callAfterDelayShared (void* owner, std::function<void()> callback, juce::int64 delayMs, int id);
    // After it returns no callback of the owner runs (a running one has finished, unless
    // it is the caller itself).
    static void cancelSharedCallbacksOf (void* owner);
    static bool sharedTimerExists();
    static bool isSharedTimerRunning();

    static constexpr int sharedTimerPeriodMs = 50;

private:
    // Under listLock: drops the owner's queued entries and those taken but not yet started.
    void removeCallbacksOf (void* owner);
    void waitUntilNotRunning (void* owner);

    RankedLock listLock { LockRank::timerList };
    RankedLock insertLock { LockRank::timerInsert };
    std::atomic<int> runningCount { 0 };
    std::vector<DelayedCallback> pending;
    std::vector<void*> runningOwners; // guarded by listLock
    // Due entries taken out by runDueCallbacks and not yet run (one batch per nested run).
    std::vector<std::vector<DelayedCallback>*> takenBatches; // guarded by listLock
    std::atomic<bool> beingDeleted { false };
};
