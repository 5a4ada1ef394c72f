/*
 * Attaches RepaintProbe counters to components and drives ComponentRepaintTimer ticks by hand,
 * checking that each tick repaints every live registered component once and skips idle ones.
 * Registration ignores duplicates and nullptr. The timer stops itself when nothing needs
 * repainting and restarts when a flag changes on another thread. After stopAndClear it stays
 * stopped. Further tests check the block-size-to-period table, and that Colorable holds repaint
 * requests made off the message thread until the owner flushes them or a refreshDisplay event with
 * value 1 arrives.
 */
#include "EditorTestSupport.h"

#include "editor/ComponentRepaintTimer.h"
#include "editor/ParameterShower.h"
#include "editor/TeskTextButton.h"

#include <gtest/gtest.h>
#include <thread>

using namespace morvel::test;

TEST (ComponentRepaintTimer, RepaintsEachRegisteredComponentOncePerTick)
{
    ComponentRepaintTimer timer;
    juce::Component a, b;
    // Probes are reset just before the first tick, so only repaints caused by the ticks are
    // counted.
    auto& probeA = RepaintProbe::attachTo (a);
    auto& probeB = RepaintProbe::attachTo (b);
    timer.addComponent (&a);
    // Adding a twice and adding nullptr leave the set unchanged: the sequence a, a, b, null gives
    // two entries.
    timer.addComponent (&a);
    timer.addComponent (&b);
    timer.addComponent (nullptr);
    EXPECT_EQ (timer.getNumComponents(), 2);

    probeA.reset();
    probeB.reset();
    timer.timerCallback();
    EXPECT_EQ (probeA.count(), 1);
    EXPECT_EQ (probeB.count(), 1);

    timer.removeComponent (&a);
    timer.timerCallback();
    // Once removed, a keeps its count of 1 while b moves on to 2.
    EXPECT_EQ (probeA.count(), 1);
    EXPECT_EQ (probeB.count(), 2);

    {
        // The destructor of gone runs at the closing brace while it is still registered.
        juce::Component gone;
        timer.addComponent (&gone);
    }
    timer.timerCallback(); // a component that forgot to remove itself is skipped
    EXPECT_EQ (probeB.count(), 3);

    // Starting the timer first shows that stopAndClear both stops a running timer and empties the
    // registration list.
    timer.startTimer (10);
    timer.stopAndClear();
    EXPECT_FALSE (timer.isTimerRunning());
    EXPECT_EQ (timer.getNumComponents(), 0);
}

TEST (ComponentRepaintTimer, SkipsAnIdleStatusLine)
{
    auto events = std::make_shared<EventAggregator> ("test");
    ComponentRepaintTimer timer;
    ParameterShower status ("status", nullptr, events);
    status.setBounds (0, 0, 400, 50);
    auto& probe = RepaintProbe::attachTo (status);
    timer.addComponent (&status);

    // Fade out everything: paint until nothing is visible.
    juce::Image image (juce::Image::ARGB, 400, 50, true);
    // The cap of 500 paints stops a line that never fades from looping forever; the ASSERT below
    // then fails instead.
    for (int i = 0; i < 500 && status.isActive(); ++i)
    {
        juce::Graphics g (image);
        status.paint (g);
    }
    ASSERT_FALSE (status.isActive());
    probe.reset();
    // An inactive status line gets no repaint on a tick.
    timer.timerCallback();
    EXPECT_EQ (probe.count(), 0);

    // New text makes the line active again, so the next tick repaints it exactly once.
    status.showParameterText ("0.500");
    probe.reset();
    timer.timerCallback();
    EXPECT_EQ (probe.count(), 1);
}

TEST (ComponentRepaintTimer, SleepsWhileNothingMovesAndWakesForAChangeFromAnotherThread)
{
    struct Marker : juce::Component, RepaintWhenChanged
    {
        std::atomic<bool> moved { false };
        // The flag is atomic so that another thread can set it while the message thread polls it.
        bool needsRepaint() override { return moved.load(); }
    } marker;
    ComponentRepaintTimer timer;
    auto& probe = RepaintProbe::attachTo (marker);
    timer.startTimer (10);
    timer.addComponent (&marker);
    probe.reset();
    // With the flag clear, the tick repaints nothing, and the timer must then stop itself within
    // 2000 ms of message-loop time.
    timer.timerCallback();
    EXPECT_EQ (probe.count(), 0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! timer.isTimerRunning(); }, 2000));

    // The flag is set on a separate thread; the timer must wake, repaint the marker and run again
    // at its former 10 ms interval.
    std::thread ([&] { marker.moved = true; }).join();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return probe.count() > 0; }, 2000));
    EXPECT_TRUE (timer.isTimerRunning());
    EXPECT_EQ (timer.getTimerInterval(), 10);
    marker.moved = false;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! timer.isTimerRunning(); }, 2000));

    // Stopped for good, it stays stopped whatever moves.
    timer.stopAndClear();
    timer.addComponent (&marker);
    marker.moved = true;
    // The predicate never holds, so this only pumps the message loop for 300 ms to give any
    // wake-up a chance to happen.
    runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_FALSE (timer.isTimerRunning());
    timer.removeComponent (&marker);
}

TEST (ComponentRepaintTimer, PeriodFollowsHostBlockSize)
{
    // Each pair is a block size and its expected period, taken at the lower edge of a band and
    // just below the next band. For example, 255 gives 25 and 256 gives 33.
    const std::pair<int, int> cases[] = { { 128, 25 }, { 255, 25 }, { 256, 33 }, { 511, 33 },
                                          { 512, 50 }, { 2047, 50 }, { 2048, 66 }, { 4096, 66 } };
    for (const auto& [block, period] : cases)
        EXPECT_EQ (ComponentRepaintTimer::periodForBlockSize (block), period) << block;
}

TEST (Colorable, RepaintRequestsFromAnotherThreadWaitForTheOwner)
{
    auto events = std::make_shared<EventAggregator> ("test");
    TeskTextButton button ("b", nullptr, events, {}, false, false, false);
    button.setBounds (0, 0, 20, 20);
    auto& probe = RepaintProbe::attachTo (button);
    probe.reset();

    // Two repaint requests and a refreshDisplay event are posted off the message thread; they must
    // not repaint yet but must leave a request pending.
    std::thread other ([&]
    {
        button.repaintFromAnyThread();
        button.repaintFromAnyThread();
        events->postEvent (EventIds::refreshDisplay, 1);
    });
    other.join();
    EXPECT_EQ (probe.count(), 0);
    EXPECT_TRUE (button.isRepaintPending());

    // The first flush repaints once; the second finds nothing pending, so the count stays at 1.
    Colorable::repaintPendingIn (button);
    EXPECT_EQ (probe.count(), 1);
    Colorable::repaintPendingIn (button);
    EXPECT_EQ (probe.count(), 1);

    // On this thread, refreshDisplay with 0 repaints nothing and with 1 repaints once.
    events->postEvent (EventIds::refreshDisplay, 0);
    EXPECT_EQ (probe.count(), 1);
    events->postEvent (EventIds::refreshDisplay, 1);
    EXPECT_EQ (probe.count(), 2);
    // No counted repaint may have run outside the message thread.
    EXPECT_EQ (probe.offMessageThread(), 0);
}
