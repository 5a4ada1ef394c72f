/*
 * Exercises the EventAggregator and its EventListeners: subscribing, delivery order, the limit on
 * re-entrant posts, changes made during a delivery walk, broadcasts across instances, status
 * messages, disabling, and holding other threads' posts for a listener still being built. It also
 * covers queueing audio-thread posts while the dispatch lock is busy, and branches that can stop
 * all their listeners at once. RecordingListener logs every delivery and can run a handler, so
 * each test can act in the middle of a dispatch.
 */
#include "services/Events.h"
#include "services/SharedObjects.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Subscribes to each id through the aggregator held by the base class; the destructor calls
// stopListening, so a destroyed listener is removed before its memory goes.
struct RecordingListener : EventListener
{
    RecordingListener (std::shared_ptr<EventAggregator> agg, std::vector<int> ids) : EventListener (agg)
    {
        for (int id : ids)
            aggregator->subscribe (id, this);
    }
    ~RecordingListener() override { stopListening(); }

    void onEvent (int eventId, int value) override
    {
        // The delivery is recorded before the handler runs, so deliveries nested inside the
        // handler appear after it.
        received.push_back ({ eventId, value });
        if (handler)
            handler (eventId, value);
    }

    std::vector<std::pair<int, int>> received;
    std::function<void (int, int)> handler;
};
} // namespace

TEST (Events, ReEntrantPostsStopAtTheNestingLimit)
{
    auto agg = std::make_shared<EventAggregator> ("test");
    RecordingListener listener (agg, { 1025 });
    // The handler reposts the same id from inside its delivery: the outside post and three nested
    // ones make four deliveries, then the chain stops.
    listener.handler = [&] (int, int) { agg->postEvent (1025, 0); };
    agg->postEvent (1025, 0);
    EXPECT_EQ (listener.received.size(), 4u);
    // The chain ended cleanly: a new outside post runs the full chain again.
    agg->postEvent (1025, 0);
    // A second outside post gives four more, eight in all, so the nesting count went back to zero
    // after the first chain.
    EXPECT_EQ (listener.received.size(), 8u);
}

TEST (Events, DuplicateSubscriptionDeliversOnce)
{
    auto agg = std::make_shared<EventAggregator> ("test");
    // The id is subscribed twice in the constructor and a third time here, yet a post is delivered
    // only once.
    RecordingListener listener (agg, { 1000, 1000 });
    agg->subscribe (1000, &listener);
    agg->postEvent (1000, 7);
    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0], std::make_pair (1000, 7));
    EXPECT_TRUE (agg->isSubscribed (&listener, 1000));
    EXPECT_FALSE (agg->isSubscribed (&listener, 1001));
}

TEST (Events, DestroyedListenerReceivesNothingAndOthersKeepTheirOrder)
{
    auto agg = std::make_shared<EventAggregator> ("test");
    std::vector<int> order;
    RecordingListener a (agg, { 1 });
    auto b = std::make_unique<RecordingListener> (agg, std::vector<int> { 1, 2 });
    RecordingListener c (agg, { 1 });
    a.handler = [&] (int, int) { order.push_back (0); };
    c.handler = [&] (int, int) { order.push_back (2); };
    // Destroying b removes it; a and c are still reached in their subscription order, and id 2,
    // which only b had, reaches nobody.
    b.reset();
    agg->postEvent (1, 0);
    agg->postEvent (2, 0);
    EXPECT_EQ (order, (std::vector<int> { 0, 2 }));
}

TEST (Events, UnsubscribingDuringAWalkSkipsThatListenerOnly)
{
    auto agg = std::make_shared<EventAggregator> ("test");
    RecordingListener first (agg, { 5 });
    RecordingListener second (agg, { 5 });
    RecordingListener third (agg, { 5 });
    // The first listener unsubscribes the second during the walk; the second is skipped, but the
    // third is still reached.
    first.handler = [&] (int, int) { agg->unsubscribeAll (&second); };
    agg->postEvent (5, 0);
    EXPECT_EQ (first.received.size(), 1u);
    EXPECT_TRUE (second.received.empty());
    EXPECT_EQ (third.received.size(), 1u);
    // A subscription added during a walk is reached by the same walk.
    RecordingListener* late = nullptr;
    std::unique_ptr<RecordingListener> lateOwner;
    first.handler = [&] (int, int)
    {
        if (late == nullptr)
        {
            // The listener built during the walk is reached by that same walk, so it receives
            // exactly one delivery.
            lateOwner = std::make_unique<RecordingListener> (agg, std::vector<int> { 5 });
            late = lateOwner.get();
        }
    };
    agg->postEvent (5, 0);
    ASSERT_NE (late, nullptr);
    EXPECT_EQ (late->received.size(), 1u);
}

TEST (Events, BroadcastReachesEveryInstanceAndPostsStayLocal)
{
    auto one = std::make_shared<EventAggregator> ("one");
    auto two = std::make_shared<EventAggregator> ("two");
    RecordingListener a (one, { 1010 });
    RecordingListener b (two, { 1010 });
    one->postEvent (1010, 1);
    EXPECT_EQ (a.received.size(), 1u);
    EXPECT_TRUE (b.received.empty());
    // The broadcast delivers id 1010 with value 0 to every live aggregator, unlike postEvent,
    // which stays on its own instance.
    EventAggregator::broadcastRefreshToAll();
    ASSERT_EQ (a.received.size(), 2u);
    ASSERT_EQ (b.received.size(), 1u);
    EXPECT_EQ (b.received[0], std::make_pair (1010, 0));
}

// A handler of the broadcast destroys another instance's aggregator and builds many new ones
// (the registry grows and moves) on the broadcasting thread.
TEST (Events, BroadcastSurvivesAHandlerThatChangesTheRegistry)
{
    auto one = std::make_shared<EventAggregator> ("one");
    auto two = std::make_shared<EventAggregator> ("two");
    auto three = std::make_shared<EventAggregator> ("three");
    RecordingListener a (one, { 1010 });
    auto b = std::make_unique<RecordingListener> (two, std::vector<int> { 1010 });
    RecordingListener c (three, { 1010 });
    std::vector<std::shared_ptr<EventAggregator>> built;
    a.handler = [&] (int, int)
    {
        // The handler destroys the listener before its aggregator, then builds 64 aggregators so
        // the registry grows while the broadcast is walking it.
        b.reset();
        two.reset();
        for (int i = 0; i < 64; ++i)
            built.push_back (std::make_shared<EventAggregator> ("built"));
    };

    EventAggregator::broadcastRefreshToAll();
    EXPECT_EQ (a.received, (std::vector<std::pair<int, int>> { { 1010, 0 } }));
    EXPECT_EQ (c.received, (std::vector<std::pair<int, int>> { { 1010, 0 } }));

    // Every aggregator still there is reached again by the next broadcast.
    a.handler = nullptr;
    // A listener on the last of the new aggregators must be reached by the next broadcast.
    RecordingListener d (built.back(), { 1010 });
    EventAggregator::broadcastRefreshToAll();
    EXPECT_EQ (a.received.size(), 2u);
    EXPECT_EQ (d.received.size(), 1u);
}

TEST (Events, StatusMessageIsStoredBeforeItsEventArrives)
{
    auto agg = std::make_shared<EventAggregator> ("");
    // An empty name gives the fallback debug name.
    EXPECT_EQ (agg->getDebugName(), "no debug name");
    RecordingListener listener (agg, { 1026 });
    std::string seen;
    // The handler reads the status inside its delivery, which shows the message was stored before
    // the event was posted.
    listener.handler = [&] (int, int) { seen = getStatusMessage(); };
    postStatusMessage (agg, "hello", true);
    EXPECT_EQ (seen, "hello");
    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0].second, 1);
    // The value is shown with three decimals, and this post carries 0 where the status post above
    // carried 1.
    postValueMessage (agg, 0.5f);
    EXPECT_EQ (getStatusMessage(), "0.500");
    EXPECT_EQ (listener.received.back().second, 0);
}

TEST (Events, DisabledAggregatorDropsPosts)
{
    auto agg = std::make_shared<EventAggregator> ("test");
    RecordingListener listener (agg, { 1 });
    agg->setEnabled (false);
    agg->postEvent (1, 0);
    EXPECT_TRUE (listener.received.empty());
}

TEST (Events, AListenerStillBeingBuiltHearsOtherThreadsOnlyWhenReady)
{
    using Posts = std::vector<std::pair<int, int>>;
    struct Case
    {
        const char* name;
        Posts fromHost;
        std::vector<int> subscribed;
        Posts deliveredWhenReady;
    };
    Posts many;
    for (int i = 0; i < 20; ++i)
        many.push_back ({ 1000, i });
    // These are the last sixteen of the twenty posts, values 4 to 19.
    Posts newest (many.end() - 16, many.end());
    auto newestThenRestore = newest;
    newestThenRestore.push_back ({ 1008, 0 });
    const std::vector<Case> cases {
        { "in order, repeats once", { { 1000, 3 }, { 1010, 1 }, { 1000, 3 }, { 1000, 4 } }, { 1000, 1010 },
          { { 1000, 3 }, { 1010, 1 }, { 1000, 4 } } },
        { "more than are kept, with a restore", many, { 1000, 1008 }, newestThenRestore },
        { "more than are kept, no restore", many, { 1000 }, newest },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto agg = std::make_shared<EventAggregator> ("test");
        RecordingListener listener (agg, c.subscribed);
        // From here, posts from other threads are held until becomeReady. Of the held posts, an
        // exact repeat of an earlier id and value is dropped, at most the sixteen newest are kept,
        // and a subscribed 1008 comes after them.
        listener.holdOtherThreadsUntilReady();
        // The building thread's own posts arrive as ever.
        agg->postEvent (c.subscribed.front(), 99);
        ASSERT_EQ (listener.received, (Posts { { c.subscribed.front(), 99 } }));
        listener.received.clear();
        // The posting thread is joined before the check, so all of its posts have been made.
        std::thread ([&] { for (auto [id, value] : c.fromHost) agg->postEvent (id, value); }).join();
        EXPECT_TRUE (listener.received.empty());
        listener.becomeReady();
        EXPECT_EQ (listener.received, c.deliveredWhenReady);
        listener.received.clear();
        // Once ready, a post from another thread is delivered at once.
        std::thread ([&] { agg->postEvent (c.subscribed.front(), 7); }).join();
        EXPECT_EQ (listener.received, (Posts { { c.subscribed.front(), 7 } }));
    }
}

// Posts of an audio thread that find the dispatch lock busy wait in a queue and arrive in
// order with the next delivery; past the queue's size the oldest go and stateRestored follows them.
TEST (Events, AudioThreadPostsNeverWaitForTheDispatchLock)
{
    auto agg = std::make_shared<EventAggregator> ("test");
    RecordingListener listener (agg, { 1029, EventIds::stateRestored });
    struct Case
    {
        int posts;
        bool reload;
    };
    // Three posts fit in the queue, exactly maxQueuedPosts also fit, and five more than that push
    // out the five oldest and add stateRestored.
    for (const auto& c : { Case { 3, false }, Case { EventAggregator::maxQueuedPosts, false }, Case { EventAggregator::maxQueuedPosts + 5, true } })
    {
        listener.received.clear();
        std::atomic<bool> held { false }, done { false };
        // This thread holds the dispatch lock until done is set, so the audio thread always finds
        // it busy.
        std::thread holder ([&]
        {
            const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
            held = true;
            while (! done)
                std::this_thread::yield();
        });
        while (! held)
            std::this_thread::yield();
        std::thread audio ([&]
        {
            // Marks this thread as an audio thread, so its posts go to the queue instead of
            // waiting for the lock.
            const realtime::Scope audioThread;
            for (int i = 0; i < c.posts; ++i)
                agg->postEvent (1029, i);
            agg->deliverQueuedPosts(); // the lock is busy: nothing yet, and no wait
        });
        audio.join();
        EXPECT_TRUE (listener.received.empty()) << c.posts;
        // The queue still holds the posts after the audio thread has finished.
        EXPECT_TRUE (agg->hasQueuedPosts());
        done = true;
        holder.join();

        // Any later post delivers the queue first.
        agg->postEvent (1029, -1);
        std::vector<std::pair<int, int>> expected;
        // With maxQueuedPosts plus five posts, the first value expected is 5; with fewer posts it
        // starts at 0.
        for (int i = std::max (0, c.posts - EventAggregator::maxQueuedPosts); i < c.posts; ++i)
            expected.push_back ({ 1029, i });
        if (c.reload)
            expected.push_back ({ EventIds::stateRestored, 0 });
        expected.push_back ({ 1029, -1 });
        EXPECT_EQ (listener.received, expected) << c.posts;
        EXPECT_FALSE (agg->hasQueuedPosts());
    }

    // With the lock free, an audio thread's post is delivered at once, as any other.
    listener.received.clear();
    // With the lock free, an audio thread's post is delivered at once, with nothing left in the
    // queue.
    std::thread ([&] { const realtime::Scope audioThread; agg->postEvent (1029, 5); }).join();
    EXPECT_EQ (listener.received, (std::vector<std::pair<int, int>> { { 1029, 5 } }));
}

// A branch's listeners hear the trunk's posts (and the branch's own posts reach the trunk's
// listeners); stopAll stops them all at once, during a walk too, and refuses later ones. A
// listener gone before the stop leaves nothing behind.
TEST (Events, ABranchStopsEveryListenerThatSubscribedThroughIt)
{
    auto trunk = std::make_shared<EventAggregator> ("trunk");
    auto branch = EventAggregator::makeBranch (trunk, "branch");
    // Branching a null trunk gives null.
    EXPECT_EQ (EventAggregator::makeBranch (nullptr, "none"), nullptr);
    RecordingListener outside (trunk, { 1000 });
    RecordingListener first (branch, { 1000, 1010 });
    auto gone = std::make_unique<RecordingListener> (branch, std::vector<int> { 1000 });
    branch->postEvent (1000, 1);
    trunk->postEvent (1010, 2);
    EXPECT_EQ (outside.received.size(), 1u);
    EXPECT_EQ (first.received, (std::vector<std::pair<int, int>> { { 1000, 1 }, { 1010, 2 } }));
    EXPECT_EQ (gone->received.size(), 1u);
    EXPECT_TRUE (branch->isSubscribed (&first, 1010));
    // The destroyed listener removed itself from the branch, leaving only first.
    gone.reset();
    EXPECT_EQ (branch->getSubscribedListeners(), std::vector<EventListener*> { &first });

    // Stopped from a handler of the walk: the branch's later listener is not reached.
    RecordingListener stopper (trunk, { 1000 });
    RecordingListener second (branch, { 1000 });
    // The stopper comes after first on the trunk, so its handler stops the branch mid-walk, before
    // second can be reached.
    stopper.handler = [&] (int, int) { branch->stopAll(); };
    trunk->postEvent (1000, 3);
    EXPECT_TRUE (second.received.empty());
    EXPECT_FALSE (first.active);
    // Stopping also removes first's subscription from the trunk itself.
    EXPECT_FALSE (trunk->isSubscribed (&first, 1000));
    EXPECT_EQ (trunk->getSubscribedListeners(), (std::vector<EventListener*> { &outside, &stopper }));

    RecordingListener late (branch, { 1000 });
    // A listener added after stopAll gets nothing, while outside has now received posts 1, 3 and
    // 4.
    trunk->postEvent (1000, 4);
    EXPECT_TRUE (late.received.empty());
    EXPECT_EQ (outside.received.size(), 3u);
}
