/*
 * Checks, per thread, that blocking lock acquisitions follow rank order, and times them. Each
 * thread keeps a thread_local table of the locks it holds, in the order taken, with rank, index,
 * re-entry depth and entry time. checkBlockingEnter compares a lock about to be waited for with
 * that table, noteEntered and noteExited add and remove entries, and every breach goes through
 * fail to the installed handler, by default printing and aborting. Waits and holds over a
 * millisecond go into two fixed tables of per-rank slots that keep the four slowest threads each,
 * which describeLongestWaitsAndHolds reports.
 */
#include "services/RankedLock.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace
{
// The locks a thread holds, in the order it took them. More than this many at once (a
// unison family's lists and what its render holds around them) is a breach of its own.
constexpr int maxHeld = 64;

// One entry per distinct lock held; taking the same lock again raises depth instead of adding an
// entry.
struct Held
{
    const void* lock;
    LockRank rank;
    int index;
    int depth; // re-entries plus one
    // When the first entry happened; the hold is timed from here at the last exit.
    juce::int64 enteredTicks;
};

struct ThreadLocks
{
    // A fixed array, so tracking a lock never allocates.
    Held held[maxHeld];
    int count = 0;
    // Set by a blocking enter, taken by its noteEntered: when the wait began.
    juce::int64 waitStartTicks = 0;
    // The pointer given to nameThisThread, kept as is and not copied, so its text must outlive the
    // thread's use of it.
    const char* name = nullptr;
};

thread_local ThreadLocks threadLocks;

// The longest waits and holds of each class (ranks are multiples of 10 up to 490), for the
// few threads that took longest; what takes under a millisecond is not recorded.
constexpr int rankSlots = 64;
constexpr int threadsPerRank = 4;
constexpr double recordedMs = 1.0;
struct ByThread
{
    char thread[48];
    double ms;
};
struct Longest
{
    juce::SpinLock lock; // only tried; nothing allocates under it
    // The time a new record must beat: recordedMs until all four entries are used, then the
    // shortest of them, so most calls end after one relaxed load.
    std::atomic<double> floor { recordedMs };
    // The rank that last recorded here, for the report.
    std::atomic<int> rank { 0 };
    ByThread entries[threadsPerRank] {};
};
Longest longestWaits[rankSlots], longestHolds[rankSlots];

void copyCurrentThreadName (char (&out)[48])
{
    // No allocation: the audio thread may set a new longest time.
    const auto copy = [&out] (const char* text) { std::snprintf (out, sizeof out, "%s", text); };
    if (threadLocks.name != nullptr)
        copy (threadLocks.name);
    else if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
        copy ("message thread");
    else if (auto* thread = juce::Thread::getCurrentThread())
        thread->getThreadName().copyToUTF8 (out, sizeof out);
    else
        copy ("an unnamed thread");
}

bool shorter (const ByThread& a, const ByThread& b)
{
    return a.ms < b.ms;
}

// The slot is rank / 10, so rank 120 uses slot 12. Within it, the thread's own entry is chosen if
// it has one, else an empty entry, else the shortest one.
void noteLongest (Longest* table, LockRank rank, juce::int64 fromTicks, juce::int64 toTicks)
{
    const double ms = juce::Time::highResolutionTicksToSeconds (toTicks - fromTicks) * 1000.0;
    auto& slot = table[((int) rank / 10) % rankSlots];
    if (! (ms > slot.floor.load (std::memory_order_relaxed)))
        return;
    char name[48];
    copyCurrentThreadName (name);
    // Only tried: if another thread is recording in this slot, this time is dropped instead of
    // waited for, so the audio thread never spins here.
    const juce::SpinLock::ScopedTryLockType sl (slot.lock);
    if (! sl.isLocked())
        return;
    slot.rank = (int) rank;
    ByThread* chosen = nullptr;
    for (auto& e : slot.entries)
        if (std::strcmp (e.thread, name) == 0)
            chosen = &e;
    for (auto& e : slot.entries)
        if (chosen == nullptr && e.thread[0] == 0)
            chosen = &e;
    if (chosen == nullptr)
        chosen = std::min_element (std::begin (slot.entries), std::end (slot.entries), shorter);
    // A thread's record only grows; a shorter time never replaces a longer one.
    if (ms <= chosen->ms)
        return;
    std::snprintf (chosen->thread, sizeof chosen->thread, "%s", name);
    chosen->ms = ms;
    double lowest = recordedMs;
    // Once every entry is used, the floor rises to the shortest; entries of 5, 2, 8 and 3 ms give
    // a floor of 2.
    if (std::all_of (std::begin (slot.entries), std::end (slot.entries), [] (const ByThread& e) { return e.thread[0] != 0; }))
        lowest = std::max (lowest, std::min_element (std::begin (slot.entries), std::end (slot.entries), shorter)->ms);
    slot.floor = lowest;
}
// The default handler; it never returns, since abort ends the process.
void reportToStandardError (const std::string& report)
{
    std::fputs (("lock order breach: " + report + "\n").c_str(), stderr);
    std::fputs (juce::SystemStats::getStackBacktrace().toRawUTF8(), stderr);
    std::fflush (stderr);
    std::abort();
}

// Atomic so that setFailureHandler may swap it while other threads report.
std::atomic<lockorder::FailureHandler> failureHandler { reportToStandardError };

// Gives the table's lock name, the rank, the index only for ranks whose entry has a nesting rule,
// and the lock's address when one is given.
std::string nameOf (LockRank rank, int index, const void* lock)
{
    const auto* entry = lockorder::findRank (rank);
    std::string name = entry != nullptr ? entry->lock : "an unranked lock";
    name += " (rank " + std::to_string ((int) rank);
    if (entry != nullptr && entry->nesting != nullptr)
        name += ", index " + std::to_string (index);
    if (lock != nullptr)
        name += ", at " + juce::String::toHexString ((juce::pointer_sized_int) lock).toStdString();
    return name + ")";
}

// Held (120, 1) comes before (120, 2) and (130, 0), but not before (120, 1) or (110, 5).
bool comesBefore (const Held& held, LockRank rank, int index)
{
    return held.rank < rank || (held.rank == rank && held.index < index);
}

void fail (const std::string& what)
{
    auto report = what + "\n" + lockorder::describeHeldLocks();
    const auto& name = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : juce::String();
    if (name.isNotEmpty())
        report += "on the thread \"" + name.toStdString() + "\"\n";
    // A test's handler may return, and then the caller carries on with the acquisition.
    failureHandler.load() (report);
}

Held* findHeld (const void* lock)
{
    auto& t = threadLocks;
    // Searched newest first, where a re-entered lock usually is.
    for (int i = t.count; --i >= 0;)
        if (t.held[i].lock == lock)
            return &t.held[i];
    return nullptr;
}

// Checks a wait for a lock of (rank, index); lock null: any lock of that class.
void checkOrder (const void* lock, LockRank rank, int index, const char* verb)
{
    const auto& t = threadLocks;
    for (int i = 0; i < t.count; ++i)
    {
        const auto& held = t.held[i];
        if (held.lock != lock && ! comesBefore (held, rank, index))
        {
            // Only the first offending held lock is reported.
            fail (std::string (verb) + " " + nameOf (rank, index, lock) + " while it holds " + nameOf (held.rank, held.index, held.lock)
                  + ", which comes after it");
            return;
        }
    }
}
} // namespace

namespace lockorder
{
void checkBlockingEnter (const void* lock, LockRank rank, int index, bool recursive)
{
    // A lock already held: a recursive lock's re-entry does not block, so it skips the order check
    // and the wait timing.
    if (findHeld (lock) != nullptr)
    {
        if (! recursive)
            fail ("takes " + nameOf (rank, index, lock) + " again, which it holds and which is not recursive");
        return;
    }
    checkOrder (lock, rank, index, "waits for");
    // Taken after the checks and before the caller blocks in inner.enter, so the recorded wait
    // covers the blocking itself.
    threadLocks.waitStartTicks = juce::Time::getHighResolutionTicks();
}

void noteEntered (const void* lock, LockRank rank, int index)
{
    auto& t = threadLocks;
    const auto now = juce::Time::getHighResolutionTicks();
    // Records a wait only when a blocking enter set the start; a try-lock leaves it zero.
    if (t.waitStartTicks != 0)
    {
        noteLongest (longestWaits, rank, t.waitStartTicks, now);
        t.waitStartTicks = 0;
    }
    if (auto* held = findHeld (lock))
    {
        // A re-entry only deepens the existing entry; its hold is still timed from the first
        // entry.
        ++held->depth;
        return;
    }
    if (t.count == maxHeld)
    {
        fail ("holds more than " + std::to_string (maxHeld) + " locks at once, taking " + nameOf (rank, index, lock));
        return;
    }
    t.held[t.count++] = { lock, rank, index, 1, now };
}

void noteExited (const void* lock)
{
    auto* held = findHeld (lock);
    if (held == nullptr)
    {
        fail ("lets go of a lock it does not hold, at " + juce::String::toHexString ((juce::pointer_sized_int) lock).toStdString());
        return;
    }
    // Only the exit matching the first entry ends the hold and records its time.
    if (--held->depth > 0)
        return;
    noteLongest (longestHolds, held->rank, held->enteredTicks, juce::Time::getHighResolutionTicks());
    // Locks need not be let go in the order they were taken.
    auto& t = threadLocks;
    // Shifting later entries down keeps the table in taking order: releasing B from A, B, C leaves
    // A, C.
    for (auto* next = held + 1; next < t.held + t.count; ++next)
        next[-1] = *next;
    --t.count;
}

void checkMightTake (const void* lock, LockRank rank, int index)
{
    // A lock the thread already holds raises no breach; a null lock is checked against every held
    // lock.
    if (lock != nullptr && findHeld (lock) != nullptr)
        return;
    checkOrder (lock, rank, index, "may wait for");
}

void checkNotHolding (LockRank rank, const char* doing)
{
    const auto& t = threadLocks;
    // Any held lock of that rank counts, whatever its index.
    for (int i = 0; i < t.count; ++i)
        if (t.held[i].rank == rank)
        {
            fail (std::string (doing) + " while it holds " + nameOf (rank, t.held[i].index, t.held[i].lock));
            return;
        }
}

std::string describeHeldLocks()
{
    const auto& t = threadLocks;
    if (t.count == 0)
        return {};
    std::string text = "locks held, oldest first:\n";
    for (int i = 0; i < t.count; ++i)
        text += "  " + nameOf (t.held[i].rank, t.held[i].index, t.held[i].lock) + "\n";
    return text;
}

int heldLockCount()
{
    return threadLocks.count;
}

void nameThisThread (const char* name)
{
    threadLocks.name = name;
}

std::string describeLongestWaitsAndHolds (double minimumMs)
{
    const auto list = [minimumMs] (Longest& slot)
    {
        ByThread entries[threadsPerRank];
        {
            // Here the spin lock is waited for, not tried: the reporting thread copies the entries
            // out and formats them after letting go.
            const juce::SpinLock::ScopedLockType sl (slot.lock);
            std::copy (std::begin (slot.entries), std::end (slot.entries), entries);
        }
        std::sort (std::begin (entries), std::end (entries), [] (const ByThread& a, const ByThread& b) { return a.ms > b.ms; });
        std::string text;
        for (const auto& e : entries)
            if (e.thread[0] != 0 && e.ms >= minimumMs)
            {
                char ms[32];
                std::snprintf (ms, sizeof ms, " %.1f ms", e.ms);
                text += (text.empty() ? "" : ", ") + std::string (e.thread) + ms;
            }
        return text.empty() ? std::string ("none") : text;
    };
    std::string text;
    for (int slot = 0; slot < rankSlots; ++slot)
    {
        const auto waits = list (longestWaits[slot]);
        const auto holds = list (longestHolds[slot]);
        if (waits == "none" && holds == "none")
            continue;
        // The larger of the two, since a slot with only waits leaves the holds table's rank at 0.
        const int rank = std::max (longestWaits[slot].rank.load(), longestHolds[slot].rank.load());
        const auto* entry = findRank ((LockRank) rank);
        text += "  rank " + std::to_string (rank) + " " + (entry != nullptr ? entry->lock : "an unranked lock") + ": waits " + waits
                + "; holds " + holds + "\n";
    }
    return text;
}

FailureHandler setFailureHandler (FailureHandler handler)
{
    // Passing null restores the default handler.
    return failureHandler.exchange (handler != nullptr ? handler : reportToStandardError);
}

const LockRankEntry* findRank (LockRank rank)
{
    // A linear search of lockRankTable; null when no entry has that rank.
    for (const auto& entry : lockRankTable)
        if (entry.rank == rank)
            return &entry;
    return nullptr;
}

std::string describeRanks()
{
    // A Markdown table with one row per entry of lockRankTable, in table order.
    std::string text = "| Rank | Lock | Why it sits here | Two of its class at once |\n|---|---|---|---|\n";
    for (const auto& entry : lockRankTable)
        text += "| " + std::to_string ((int) entry.rank) + " | " + entry.lock + " | " + entry.why + " | "
                + (entry.nesting != nullptr ? entry.nesting : "never") + " |\n";
    return text;
}
} // namespace lockorder
