// Locks that know their place in the lock order (the ranks of services/LockRanks.h). In a
// checked build (MORVEL_CHECK_LOCK_ORDER=1) every blocking acquisition is checked against the
// locks the calling thread holds: it may take a lock only when the lock's rank is above the
// rank of every lock it holds (two of one class: when its index is above theirs), unless it
// holds that lock already. A breach fails at once, naming both locks and listing what the
// thread holds. A try-lock cannot wait, so it is not checked, but counts while it is held. In
// other builds a ranked lock is the plain lock it wraps and every check compiles to nothing.
// Any thread.
#pragma once

#include "services/LockRanks.h"

#include <juce_core/juce_core.h>
#include <string>
#include <type_traits>

#ifndef MORVEL_CHECK_LOCK_ORDER
#define MORVEL_CHECK_LOCK_ORDER 0
#endif

namespace lockorder
{
inline constexpr bool checked = MORVEL_CHECK_LOCK_ORDER != 0;

// The checker, called by checked builds only. lock identifies the lock (null: any lock of the
// rank and index, for a function that may take one of several).
void checkBlockingEnter (const void* lock, LockRank rank, int index, bool recursive);
void noteEntered (const void* lock, LockRank rank, int index);
void noteExited (const void* lock);
void checkMightTake (const void* lock, LockRank rank, int index);
void checkNotHolding (LockRank rank, const char* doing);

// What the calling thread holds, oldest first, one lock to a line; empty when it holds none.
std::string describeHeldLocks();
int heldLockCount();

// The longest blocking waits for a lock of each class and the longest holds of one, for the
// four threads (named by nameThisThread, else JUCE's name) that took longest, since the
// process started: a line per class with a wait or hold of at least minimumMs. Wall-clock
// times: a thread that waited for a processor meanwhile counts that too.
void nameThisThread (const char* name);
std::string describeLongestWaitsAndHolds (double minimumMs);

// Where a breach is reported: by default to stderr with the thread's stack, then the process
// aborts. Returns the handler it replaces; tests catch breaches with their own, after which
// the acquisition goes ahead.
using FailureHandler = void (*) (const std::string& report);
FailureHandler setFailureHandler (FailureHandler handler);

// A function that takes a lock only on some of its paths checks, where it is entered, as if
// it took it, so that a caller holding a later lock fails on every call, not only on the
// rare call that takes the lock.
template <typename Lock>
inline void mightTake (const Lock& lock)
{
    if constexpr (checked)
        checkMightTake (lock.identity(), lock.getRank(), lock.getIndex());
}

// The same for a lock of a class that is not at hand (one of every voice's list locks).
inline void mightTakeAny (LockRank rank, int index = 0)
{
    if constexpr (checked)
        checkMightTake (nullptr, rank, index);
}

// For what must not happen under any lock of a class, even where no wait follows (an audio
// callback's post, which only tries the dispatch lock): doing names it in the report.
inline void notHolding (LockRank rank, const char* doing)
{
    if constexpr (checked)
        checkNotHolding (rank, doing);
}
} // namespace lockorder

// A lock with its rank, and juce::CriticalSection's interface (SpinLock's for RankedSpinLock;
// std::lock_guard and std::unique_lock take it too). index orders two locks of one class that
// a thread may hold together (see LockRanks.h); set it before the lock is first taken.
// With a reference type, a view of a lock that a base class owns and takes itself
// (juce::Synthesiser's): the acquisitions made through the view are checked, the base
// class's own are not.
template <typename Lock, bool recursive>
class BasicRankedLock
{
public:
    using Inner = std::remove_reference_t<Lock>;

    explicit BasicRankedLock (LockRank lockRank, int lockIndex = 0) noexcept : rank (lockRank), index (lockIndex) {}
    BasicRankedLock (Inner& lockToView, LockRank lockRank) noexcept : inner (lockToView), rank (lockRank), index (0) {}

    void enter() const noexcept
    {
        if constexpr (lockorder::checked)
            lockorder::checkBlockingEnter (identity(), rank, index, recursive);
        inner.enter();
        if constexpr (lockorder::checked)
            lockorder::noteEntered (identity(), rank, index);
    }

    bool tryEnter() const noexcept
    {
        if (! inner.tryEnter())
            return false;
        if constexpr (lockorder::checked)
            lockorder::noteEntered (identity(), rank, index);
        return true;
    }

    void exit() const noexcept
    {
        if constexpr (lockorder::checked)
            lockorder::noteExited (identity());
        inner.exit();
    }

    void lock() const noexcept { enter(); }
    bool try_lock() const noexcept { return tryEnter(); }
    void unlock() const noexcept { exit(); }

    LockRank getRank() const noexcept { return rank; }
    int getIndex() const noexcept { return index; }
    void setIndex (int newIndex) noexcept { index = newIndex; }
    // The wrapped lock's address: what the checker knows the lock by.
    const void* identity() const noexcept { return &inner; }

    using ScopedLockType = juce::GenericScopedLock<BasicRankedLock>;
    using ScopedTryLockType = juce::GenericScopedTryLock<BasicRankedLock>;
    using ScopedUnlockType = juce::GenericScopedUnlock<BasicRankedLock>;

private:
    Lock inner;
    LockRank rank;
    int index;

    JUCE_DECLARE_NON_COPYABLE (BasicRankedLock)
};

using RankedLock = BasicRankedLock<juce::CriticalSection, true>;
using RankedSpinLock = BasicRankedLock<juce::SpinLock, false>;
using RankedLockView = BasicRankedLock<const juce::CriticalSection&, true>;
