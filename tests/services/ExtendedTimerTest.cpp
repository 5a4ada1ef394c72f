/*
 * Checks a callback timer that keeps a list of entries, each with a callback, a delay, an id and
 * an owner, and runs the due ones either when runDueCallbacks is called on an instance or, for the
 * shared instance, from the message loop. The instance tests schedule with delay 0, wait with
 * waitPastDue and run the list by hand; the shared tests turn the message loop until a predicate
 * holds. Several tests call into the timer from another thread while a callback runs, and
 * HangGuard ends the program if such a test deadlocks. Each shared test cancels its owners before
 * it ends.
 */
#include "services/ExtendedTimer.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Lets entries scheduled with delay 0 fall due (their due time must be strictly past).
void waitPastDue()
{
    juce::Thread::sleep (3);
}

// Ends the test program when a deadlock would otherwise hang it for ever.
class HangGuard
{
public:
    // The watcher thread starts in this initializer and reads mutex, changed and finished; they
    // are declared before watcher, so they are already built when it runs. wait_for with a
    // predicate returns false only when 60 seconds pass with finished still false, the one case
    // that ends the process.
    explicit HangGuard (const char* what)
        : watcher ([this, what] {
              std::unique_lock<std::mutex> lock (mutex);
              if (! changed.wait_for (lock, std::chrono::seconds (60), [this] { return finished; }))
              {
                  std::fprintf (stderr, "hang guard: %s never finished\n", what);
                  std::_Exit (1);
              }
          })
    {
    }

    // Setting finished under the mutex before notifying means the watcher cannot test the
    // predicate and then miss the wake-up; join waits for the watcher to leave, so the guard's
    // lifetime is the span it watches.
    ~HangGuard()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        changed.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    std::thread watcher;
};
} // namespace

TEST (ExtendedTimer, RequestsWithTheSameOwnerAndIdReplaceEachOther)
{
    ExtendedTimer timer;
    int owner = 0;
    std::vector<int> ran;
    timer.callAfterDelay ([&] { ran.push_back (1); }, 0, 7, &owner);
    timer.callAfterDelay ([&] { ran.push_back (2); }, 0, 7, &owner);
    timer.callAfterDelay ([&] { ran.push_back (3); }, 0, 0, &owner);
    timer.callAfterDelay ([&] { ran.push_back (4); }, 0, 0, &owner);
    waitPastDue();
    timer.runDueCallbacks();
    // Entry 1 is replaced by entry 2 (same owner, id 7) and never runs, while both id-0 entries
    // stay, so id 0 does not make entries replace each other; running from the end of the list
    // gives 4, 3, 2.
    EXPECT_EQ (ran, (std::vector<int> { 4, 3, 2 }));
    EXPECT_FALSE (timer.hasPendingCallbacks());
}

TEST (ExtendedTimer, DueEntriesRunFromTheEndOfTheList)
{
    ExtendedTimer timer;
    std::vector<int> ran;
    for (int i = 1; i <= 3; ++i)
        timer.callAsync ([&ran, i] { ran.push_back (i); });
    timer.callAfterDelay ([&] { ran.push_back (99); }, 60000, 0, nullptr);
    waitPastDue();
    timer.runDueCallbacks();
    // The async entries run newest first; the 60-second entry is last in the list but not due, so
    // it is skipped and keeps the timer pending.
    EXPECT_EQ (ran, (std::vector<int> { 3, 2, 1 }));
    EXPECT_TRUE (timer.hasPendingCallbacks());
}

TEST (ExtendedTimer, CancelByIdRemovesOnlyTheFirstMatch)
{
    ExtendedTimer timer;
    int a = 0, b = 0;
    std::vector<int> ran;
    timer.callAfterDelay ([&] { ran.push_back (1); }, 0, 3, &a);
    timer.callAfterDelay ([&] { ran.push_back (2); }, 0, 3, &b);
    // Both entries carry id 3; only the one added first, owned by a, goes, so only 2 runs.
    timer.cancelCallback (3);
    waitPastDue();
    timer.runDueCallbacks();
    EXPECT_EQ (ran, (std::vector<int> { 2 }));

    timer.callAfterDelay ([&] { ran.push_back (3); }, 0, 1, &a);
    timer.callAfterDelay ([&] { ran.push_back (4); }, 0, 2, &a);
    // cancelCallbacksOf removes every entry of the owner whatever its id; entry 2 already left the
    // list when it ran.
    timer.cancelCallbacksOf (&a);
    EXPECT_FALSE (timer.hasPendingCallbacks());
}

TEST (ExtendedTimer, SharedInstanceRunsOnTheMessageLoopAndGoesWhenEmpty)
{
    int ownerA = 0, ownerB = 0;
    bool ranB = false;
    // ownerA's 60-second entry keeps the shared timer alive through the test, while ownerB's
    // zero-delay entry is what the loop runs for.
    ExtendedTimer::callAfterDelayShared (&ownerA, [] {}, 60000, 1);
    ExtendedTimer::callAfterDelayShared (&ownerB, [&] { ranB = true; }, 0, 0);
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return ranB; }));

    ExtendedTimer::cancelSharedCallbacksOf (&ownerB);
    // The predicate never holds, so this only gives the loop time to act on the cancel; ownerA's
    // entry must still keep the timer.
    morvel::test::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_TRUE (ExtendedTimer::sharedTimerExists());

    ExtendedTimer::cancelSharedCallbacksOf (&ownerA);
    // With no entries left the timer goes only once the loop has run, so the test waits for it
    // rather than checking at once.
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([] { return ! ExtendedTimer::sharedTimerExists(); }));
}

TEST (ExtendedTimer, TheSharedTimerSleepsWhenEmptyAndNewRequestsNeitherWaitNorPutItOff)
{
    int owner = 0, other = 0;
    std::atomic<int> runs { 0 };
    ExtendedTimer::callAfterDelayShared (&owner, [&] { ++runs; }, 0, 0);
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return runs == 1 && ! ExtendedTimer::isSharedTimerRunning(); }));

    // A request from another thread starts it again.
    std::thread ([&] { ExtendedTimer::callAfterDelayShared (&owner, [&] { ++runs; }, 0, 0); }).join();
    // Checked right after the other thread's call returned, without turning the loop: the request
    // itself restarts the timer.
    EXPECT_TRUE (ExtendedTimer::isSharedTimerRunning());
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return runs == 2; }));

    // Requests coming faster than its period do not put off the tick of an earlier one.
    ExtendedTimer::callAfterDelayShared (&owner, [&] { ++runs; }, 0, 0);
    // Every 10 ms of dispatch another request of other comes in, always with id 7 and so replacing
    // the last one, for at most 30 rounds; the zero-delay entry must run meanwhile, so a request
    // must not restart the wait for the next tick.
    for (int i = 0; i < 30 && runs < 3; ++i)
    {
        ExtendedTimer::callAfterDelayShared (&other, [] {}, 60000, 7);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    EXPECT_EQ (runs.load(), 3);
    ExtendedTimer::cancelSharedCallbacksOf (&other);
    ExtendedTimer::cancelSharedCallbacksOf (&owner);
}

TEST (ExtendedTimer, ACallbackMayCancelItsOwnerAndScheduleAgain)
{
    int owner = 0;
    int runs = 0;
    ExtendedTimer::callAfterDelayShared (&owner, [&]
    {
        ++runs;
        // The last owner leaves while its callback runs: the shared timer must survive it.
        ExtendedTimer::cancelSharedCallbacksOf (&owner);
        if (runs == 1)
            ExtendedTimer::callAfterDelayShared (&owner, [&] { ++runs; }, 0, 0);
    }, 0, 0);
    // runs reaching 2 shows that the request made inside the callback, after its owner was
    // cancelled, is kept and run.
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return runs == 2; }));
    ExtendedTimer::cancelSharedCallbacksOf (&owner);
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([] { return ! ExtendedTimer::sharedTimerExists(); }));
}

TEST (ExtendedTimer, CancellingFromAnotherThreadWaitsForTheRunningCallback)
{
    int owner = 0;
    std::atomic<bool> started { false }, finished { false }, cancelReturned { false };
    bool finishedWhenCancelReturned = false;
    ExtendedTimer::callAfterDelayShared (&owner, [&]
    {
        started = true;
        // Keeps the callback running long enough for the canceller, which polls started every
        // millisecond, to be inside its cancel while it runs.
        juce::Thread::sleep (100);
        // Scheduling from inside the callback must not deadlock with the waiting canceller.
        ExtendedTimer::callAfterDelayShared (&owner, [] {}, 60000, 5);
        finished = true;
    }, 0, 0);

    std::thread canceller ([&]
    {
        while (! started)
            juce::Thread::sleep (1);
        ExtendedTimer::cancelSharedCallbacksOf (&owner);
        // Read as the cancel returns: true only if the cancel waited for the callback to end.
        finishedWhenCancelReturned = finished;
        cancelReturned = true;
    });
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return cancelReturned.load(); }));
    canceller.join();
    EXPECT_TRUE (finishedWhenCancelReturned);
    // Clears whatever entry of owner is left, such as the one the callback made while the cancel
    // waited.
    ExtendedTimer::cancelSharedCallbacksOf (&owner);
}

TEST (ExtendedTimer, WhileACallbackRunsOtherThreadsScheduleAndCancel)
{
    ExtendedTimer timer;
    int ownerA = 0, ownerB = 0;
    std::vector<int> ran;
    bool otherThreadDone = false;
    // Entry 1 (ownerA) is added first and entry 2 (ownerB) last, so entry 2 runs first and entry 1
    // is still waiting when the other thread cancels it.
    timer.callAfterDelay ([&] { ran.push_back (1); }, 0, 0, &ownerA);
    timer.callAfterDelay ([&]
    {
        ran.push_back (2);
        auto other = std::async (std::launch::async, [&]
        {
            timer.callAfterDelay ([] {}, 60000, 9, &ownerB);
            // The older entry is due too but has not started: it must not run any more.
            timer.cancelCallbacksOf (&ownerA);
        });
        // If the other thread hangs, wait_for times out, but the std::async future still blocks in
        // its destructor, so it is the guard below that ends the program.
        otherThreadDone = other.wait_for (std::chrono::seconds (60)) == std::future_status::ready;
    }, 0, 0, &ownerB);
    waitPastDue();

    const HangGuard guard ("a callback's run while another thread schedules");
    timer.runDueCallbacks();
    EXPECT_TRUE (otherThreadDone);
    EXPECT_EQ (ran, (std::vector<int> { 2 }));
    // The 60-second entry the other thread added is still pending.
    EXPECT_TRUE (timer.hasPendingCallbacks());
}

// Two due callbacks on the shared timer, the first of them scheduling again, while another
// thread cancels: the shared lock and the list lock must never be waited for crosswise.
TEST (ExtendedTimer, ASchedulingCallbackAndACancellingThreadDoNotDeadlock)
{
    int owner = 0, other = 0;
    int runs = 0;
    std::atomic<bool> started { false }, cancelled { false };
    ExtendedTimer::callAfterDelayShared (&owner, [&] { ++runs; }, 0, 0);
    ExtendedTimer::callAfterDelayShared (&owner, [&]
    {
        ++runs;
        started = true;
        juce::Thread::sleep (50); // the canceller is inside its cancel meanwhile
        ExtendedTimer::callAfterDelayShared (&owner, [&] { ++runs; }, 0, 0);
    }, 0, 0);
    std::thread canceller ([&]
    {
        while (! started)
            juce::Thread::sleep (1);
        // other owns no entry, so this cancel only takes the timer's locks while the callback
        // runs.
        ExtendedTimer::cancelSharedCallbacksOf (&other);
        cancelled = true;
    });

    {
        const HangGuard guard ("the shared timer's callbacks");
        // runs reaching 3 needs both due entries and the one scheduled inside the second.
        EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return runs == 3 && cancelled; }));
    }
    canceller.join();
    ExtendedTimer::cancelSharedCallbacksOf (&owner);
}

TEST (ExtendedTimer, AnEmptyCallbackDoesNothingWhenDue)
{
    ExtendedTimer timer;
    std::vector<int> ran;
    // Empty std::function entries from both callAfterDelay and callAsync must be dropped when due,
    // since calling one would throw std::bad_function_call; the real entry still runs and nothing
    // stays pending.
    timer.callAfterDelay ({}, 0, 0, nullptr);
    timer.callAsync ({});
    timer.callAfterDelay ([&] { ran.push_back (1); }, 0, 0, nullptr);
    waitPastDue();
    EXPECT_NO_THROW (timer.runDueCallbacks());
    EXPECT_EQ (ran, (std::vector<int> { 1 }));
    EXPECT_FALSE (timer.hasPendingCallbacks());

    int owner = 0;
    ExtendedTimer::callAfterDelayShared (&owner, {}, 0, 0);
    ExtendedTimer::callAfterDelayShared (&owner, [&] { ran.push_back (2); }, 0, 0);
    // On the shared timer too, the empty entry must not keep the real one after it from running.
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return ran.size() == 2; }));
    ExtendedTimer::cancelSharedCallbacksOf (&owner);
}
