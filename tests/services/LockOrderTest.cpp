/*
 * Checks the lock-order checker behind RankedLock and RankedSpinLock: each lock has a LockRank and
 * an index, and a thread that waits for a lock not ranked above those it holds gets a text report
 * instead of an abort while the fixture's LockOrderBreaches member lives. takeReports drains those
 * reports, so each test takes them right after the step it checks. The fixture fails at once
 * unless checking is compiled in, and after every test no lock may be held. The last test keeps
 * the rank table rising and the architecture page's section equal to the table's description.
 */
#include "ArchitecturePage.h"
#include "LockOrderBreaches.h"
#include "services/Events.h"
#include "services/RankedLock.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
// Catches the breaches of a test instead of aborting, and hands them over.
class LockOrder : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (lockorder::checked) << "these tests need MORVEL_CHECK_LOCK_ORDER"; }
    void TearDown() override { EXPECT_EQ (lockorder::heldLockCount(), 0) << lockorder::describeHeldLocks(); }

    static std::vector<std::string> takeReports() { return morvel::test::LockOrderBreaches::take(); }

    morvel::test::LockOrderBreaches breaches;
};
} // namespace

// A breach goes ahead once reported: each is made with locks of its own, so that
// ThreadSanitizer sees no cycle between the test's locks.
TEST_F (LockOrder, RisingRanksPassAndAFallingOneNamesBothLocksAndTheHeldStack)
{
    {
        // processor, dispatch and store rise in rank, so taking them in this order reports
        // nothing.
        RankedLock processor { LockRank::processor }, dispatch { LockRank::dispatch }, store { LockRank::store };
        const RankedLock::ScopedLockType a (processor), b (dispatch), c (store);
        EXPECT_EQ (lockorder::heldLockCount(), 3);
    }
    EXPECT_TRUE (takeReports().empty());

    {
        RankedLock processor { LockRank::processor }, dispatch { LockRank::dispatch }, store { LockRank::store };
        // dispatch is waited for while store is held: one report.
        const RankedLock::ScopedLockType a (processor), c (store), b (dispatch);
    }
    const auto found = takeReports();
    ASSERT_EQ (found.size(), 1u);
    const auto& report = found.front();
    EXPECT_NE (report.find ("waits for the event-dispatch lock"), std::string::npos) << report;
    EXPECT_NE (report.find ("while it holds `waveTableStoreLock()`"), std::string::npos) << report;
    // The held stack, oldest first.
    const auto held = report.find ("locks held, oldest first:");
    ASSERT_NE (held, std::string::npos) << report;
    // Both searches start at the held-stack header, so lock names that appear earlier in the
    // message do not count.
    EXPECT_LT (report.find ("the processor lock", held), report.find ("`waveTableStoreLock()`", held)) << report;
}

TEST_F (LockOrder, ReentryPassesAndTheLocksMayBeLetGoInAnyOrder)
{
    RankedLock processor { LockRank::processor }, dispatch { LockRank::dispatch }, store { LockRank::store };
    processor.enter();
    dispatch.enter();
    processor.enter(); // held already: no wait, whatever was taken since
    store.enter();
    // Re-entry counts: one exit leaves processor held, so the count stays 3; the second exit lets
    // it go.
    processor.exit();
    EXPECT_EQ (lockorder::heldLockCount(), 3);
    processor.exit();
    EXPECT_EQ (lockorder::heldLockCount(), 2);
    EXPECT_EQ (lockorder::describeHeldLocks().find ("the processor lock"), std::string::npos) << lockorder::describeHeldLocks();
    // Let go of, so no longer held: waiting for a lock of its rank now fails.
    lockorder::mightTake (processor);
    // store goes before dispatch, out of taking order, and adds no report: only the mightTake
    // above is reported.
    store.exit();
    dispatch.exit();
    const auto found = takeReports();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_NE (found.front().find ("may wait for the processor lock"), std::string::npos) << found.front();
    EXPECT_NE (found.front().find ("while it holds the event-dispatch lock"), std::string::npos) << found.front();
}

TEST_F (LockOrder, ASpinLockTakenAgainFails)
{
    RankedSpinLock stages { LockRank::envelopeStages };
    const RankedSpinLock::ScopedLockType held (stages);
    // What a second enter() checks before it would spin for ever.
    lockorder::checkBlockingEnter (stages.identity(), stages.getRank(), stages.getIndex(), false);
    const auto found = takeReports();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_NE (found.front().find ("not recursive"), std::string::npos) << found.front();
}

TEST_F (LockOrder, ATryLockIsNotCheckedButCountsWhileHeld)
{
    RankedLock state { LockRank::state }, dispatch { LockRank::dispatch };
    {
        const RankedLock::ScopedLockType d (dispatch);
        // Cannot wait, so cannot deadlock.
        const RankedLock::ScopedTryLockType s (state);
        ASSERT_TRUE (s.isLocked());
    }
    EXPECT_TRUE (takeReports().empty());
    {
        const RankedLock::ScopedTryLockType d (dispatch);
        ASSERT_TRUE (d.isLocked());
        // The try-locked dispatch counts as held, so waiting for state, which ranks below it, is
        // reported.
        const RankedLock::ScopedLockType s (state);
    }
    EXPECT_EQ (takeReports().size(), 1u);
}

TEST_F (LockOrder, LocksOfOneClassNestByTheirIndex)
{
    {
        RankedLock master { LockRank::voiceList, 0 }, firstSub { LockRank::voiceList, 1 }, secondSub { LockRank::voiceList, 2 };
        const RankedLock::ScopedLockType m (master), a (firstSub), b (secondSub);
    }
    EXPECT_TRUE (takeReports().empty());

    struct Case
    {
        const char* name;
        int first, second; // indices, taken in this order
    };
    // Within one rank the index must strictly rise: a lower index after a higher one, and two
    // different locks of equal index, are both breaches.
    const Case breaches[] { { "a sub-voice before its master", 1, 0 },
                            { "a later sub-voice before an earlier one", 2, 1 },
                            { "two masters", 0, 0 } };
    for (const auto& c : breaches)
    {
        SCOPED_TRACE (c.name);
        {
            RankedLock first { LockRank::voiceList, c.first }, second { LockRank::voiceList, c.second };
            const RankedLock::ScopedLockType a (first), b (second);
        }
        EXPECT_EQ (takeReports().size(), 1u);
    }
}

TEST_F (LockOrder, AFunctionThatMightTakeALockChecksOnEveryCall)
{
    RankedLock dispatch { LockRank::dispatch }, list { LockRank::voiceList }, status { LockRank::statusText };
    {
        const RankedLock::ScopedLockType l (list);
        lockorder::mightTake (status); // later: fine
        lockorder::mightTake (list);   // held: fine
        lockorder::mightTake (dispatch);
        lockorder::mightTakeAny (LockRank::voiceList, 0); // another voice's list
    }
    const auto found = takeReports();
    // Only dispatch, ranked below the held list, and another list of index 0 are reported, in call
    // order; a later rank and a lock already held pass.
    ASSERT_EQ (found.size(), 2u);
    EXPECT_NE (found[0].find ("may wait for the event-dispatch lock"), std::string::npos) << found[0];
    EXPECT_NE (found[1].find ("may wait for a voice's modulation-list lock"), std::string::npos) << found[1];
    {
        const RankedLock::ScopedLockType d (dispatch);
        lockorder::mightTake (dispatch);
        // With only dispatch held, waiting for any voice list, which ranks above it, passes.
        lockorder::mightTakeAny (LockRank::voiceList);
    }
    EXPECT_TRUE (takeReports().empty());
}

TEST_F (LockOrder, NothingIsPostedUnderAListLockNotEvenByTheAudioThread)
{
    auto events = std::make_shared<EventAggregator> ("lock order");
    RankedLock list { LockRank::voiceList, 2 };
    const realtime::Scope audioThread;
    events->postEvent (EventIds::refreshDisplay, 0);
    // With no lock held, posting reports nothing.
    EXPECT_TRUE (takeReports().empty());
    {
        // A list that is only try-locked still counts as held, as the try-lock test shows.
        const RankedLock::ScopedTryLockType l (list);
        // It would only try the dispatch lock, but a handler elsewhere may wait for the list.
        events->postEvent (EventIds::refreshDisplay, 0);
    }
    const auto found = takeReports();
    ASSERT_EQ (found.size(), 1u);
    EXPECT_NE (found[0].find ("posts an event while it holds a voice's modulation-list lock"), std::string::npos) << found[0];
}

TEST_F (LockOrder, EachThreadIsCheckedAgainstItsOwnLocks)
{
    RankedLock dispatch { LockRank::dispatch }, store { LockRank::store };
    const RankedLock::ScopedLockType s (store);
    // The other thread holds nothing of its own, so taking dispatch there passes although this
    // thread holds store, ranked above it.
    std::thread other ([&] { const RankedLock::ScopedLockType d (dispatch); });
    other.join();
    EXPECT_TRUE (takeReports().empty());
}

TEST (LockRanks, RisingInTheTableAndTheArchitecturePageShowsThem)
{
    int previous = 0;
    for (const auto& entry : lockRankTable)
    {
        // Ranks strictly rise down the table, starting above 0, and findRank gives back the
        // table's own entry for each rank.
        EXPECT_GT ((int) entry.rank, previous) << entry.lock;
        previous = (int) entry.rank;
        EXPECT_EQ (lockorder::findRank (entry.rank), &entry);
        // The lock name, reason and optional nesting note together must hold no '|'.
        const std::string text = std::string (entry.lock) + entry.why + (entry.nesting != nullptr ? entry.nesting : "");
        EXPECT_EQ (text.find ('|'), std::string::npos) << entry.lock;
    }
    // The page's marked section must equal describeRanks exactly; on failure the message prints
    // the text to put there.
    EXPECT_EQ (morvel::test::markedSection (morvel::test::architecturePage(), "lock ranks"), lockorder::describeRanks())
        << "docs/architecture.md's lock order must be the table of services/LockRanks.h; between its markers put:\n"
        << lockorder::describeRanks();
}
