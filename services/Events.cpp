#include "services/Events.h"

#include "services/ParameterNames.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <utility>

namespace
{
// Number of walks nested on the thread that holds the event-dispatch lock.
int dispatchDepth = 0;

thread_local bool onRealtimeThread = false;

// A queued post: the low 16 bits of its index plus one (so that an unwritten slot never
// matches), the id and the value.
std::uint64_t packPost (std::uint64_t index, int eventId, int value)
{
    return ((index + 1) & 0xffffu) | ((std::uint64_t) (std::uint16_t) eventId << 16) | ((std::uint64_t) (std::uint32_t) value << 32);
}

// 0: the entry of index; below 0: not written yet; above 0: overwritten by a newer lap.
int compareTag (std::uint64_t word, std::uint64_t index)
{
    return (int) (std::int16_t) (std::uint16_t) ((word & 0xffffu) - ((index + 1) & 0xffffu));
}
} // namespace

realtime::Scope::Scope() : wasRealtime (std::exchange (onRealtimeThread, true)) {}
realtime::Scope::~Scope() { onRealtimeThread = wasRealtime; }
bool realtime::isCurrentThread() { return onRealtimeThread; }

EventListener::EventListener (std::shared_ptr<EventAggregator> agg)
    : aggregator (std::move (agg))
{
}

EventListener::~EventListener()
{
    stopListening();
    aggregator.reset();
}

void EventListener::stopListening()
{
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    active = false;
    if (aggregator != nullptr)
        aggregator->unsubscribeAll (this);
}

void EventListener::holdOtherThreadsUntilReady()
{
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    buildingThread = std::this_thread::get_id();
    readyForOtherThreads = false;
}

void EventListener::hold (int eventId, int value)
{
    for (int i = 0; i < heldCount; ++i)
        if (heldPosts[(size_t) i].eventId == eventId && heldPosts[(size_t) i].value == value)
            return;
    if (heldCount == maxHeldPosts)
    {
        std::move (heldPosts.begin() + 1, heldPosts.end(), heldPosts.begin());
        --heldCount;
        heldOverflowed = true;
    }
    heldPosts[(size_t) heldCount++] = { eventId, value };
}

void EventListener::becomeReady()
{
    // Delivered under the dispatch lock like any post: handlers never run two at a time.
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    if (readyForOtherThreads)
        return;
    readyForOtherThreads = true;
    const auto posts = heldPosts;
    const int count = std::exchange (heldCount, 0);
    const bool overflowed = std::exchange (heldOverflowed, false);
    for (int i = 0; i < count && active; ++i)
        if (aggregator != nullptr && aggregator->isSubscribed (this, posts[(size_t) i].eventId))
            onEvent (posts[(size_t) i].eventId, posts[(size_t) i].value);
    if (overflowed && active && aggregator != nullptr && aggregator->isSubscribed (this, EventIds::stateRestored))
        onEvent (EventIds::stateRestored, 0);
}

EventAggregator::EventAggregator (std::string name)
    : debugName (name.empty() ? std::string ("no debug name") : std::move (name))
{
    const RankedLock::ScopedLockType sl (morvel::aggregatorRegistryLock());
    morvel::aggregatorRegistry().push_back (this);
}

EventAggregator::EventAggregator (std::shared_ptr<EventAggregator> trunkAggregator, std::string name)
    : debugName (std::move (name)), trunk (std::move (trunkAggregator))
{
}

std::shared_ptr<EventAggregator> EventAggregator::makeBranch (std::shared_ptr<EventAggregator> trunk, std::string name)
{
    // A branch is not in the registry: a refresh of every aggregator reaches its listeners
    // through the trunk, once.
    return trunk != nullptr ? std::shared_ptr<EventAggregator> (new EventAggregator (std::move (trunk), std::move (name))) : nullptr;
}

void EventAggregator::stopAll()
{
    if (trunk == nullptr)
        return;
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    branchStopped = true;
    for (auto* listener : std::exchange (branchListeners, {}))
    {
        listener->active = false;
        trunk->unsubscribeAll (listener);
    }
}

std::vector<EventListener*> EventAggregator::getSubscribedListeners() const
{
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    if (trunk != nullptr)
        return branchListeners;
    std::vector<EventListener*> listeners;
    for (const auto& s : subscriptions)
        if (s.listener != nullptr && std::find (listeners.begin(), listeners.end(), s.listener) == listeners.end())
            listeners.push_back (s.listener);
    return listeners;
}

EventAggregator::~EventAggregator()
{
    if (trunk != nullptr)
        return;
    const RankedLock::ScopedLockType registryLock (morvel::aggregatorRegistryLock());
    const RankedLock::ScopedLockType dispatchLock (morvel::eventDispatchLock());
    auto& registry = morvel::aggregatorRegistry();
    registry.erase (std::remove (registry.begin(), registry.end(), this), registry.end());
}

void EventAggregator::subscribe (int eventId, EventListener* listener)
{
    if (listener == nullptr)
        return;
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    if (trunk != nullptr)
    {
        if (branchStopped)
            return;
        if (std::find (branchListeners.begin(), branchListeners.end(), listener) == branchListeners.end())
            branchListeners.push_back (listener);
        trunk->subscribe (eventId, listener);
        return;
    }
    if (isSubscribed (listener, eventId))
        return;
    subscriptions.push_back ({ listener, eventId });
}

void EventAggregator::unsubscribeAll (EventListener* listener)
{
    if (listener == nullptr)
        return;
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    if (trunk != nullptr)
    {
        branchListeners.erase (std::remove (branchListeners.begin(), branchListeners.end(), listener), branchListeners.end());
        trunk->unsubscribeAll (listener);
        return;
    }
    for (auto& s : subscriptions)
        if (s.listener == listener)
            s.listener = nullptr;
    compactIfIdle();
}

bool EventAggregator::isSubscribed (EventListener* listener, int eventId) const
{
    if (trunk != nullptr)
        return trunk->isSubscribed (listener, eventId);
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    return std::any_of (subscriptions.begin(), subscriptions.end(), [&] (const Subscription& s)
                        { return s.listener == listener && s.eventId == eventId && listener != nullptr; });
}

void EventAggregator::setEnabled (bool shouldBeEnabled)
{
    if (trunk != nullptr)
        return trunk->setEnabled (shouldBeEnabled);
    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    enabled = shouldBeEnabled;
}

void EventAggregator::postEvent (int eventId, int value)
{
    if (trunk != nullptr)
        return trunk->postEvent (eventId, value);
    // Another thread may be waiting for these locks inside a walk: never posted under them,
    // by the audio thread either, whose post would not wait itself.
    lockorder::notHolding (LockRank::voiceList, "posts an event");
    lockorder::notHolding (LockRank::statusText, "posts an event");
    if (realtime::isCurrentThread())
    {
        // Another thread may hold the lock for a whole walk of its own: the audio thread
        // never waits for it, its post joins the queue instead.
        const RankedLock::ScopedTryLockType sl (morvel::eventDispatchLock());
        if (! sl.isLocked())
        {
            queue (eventId, value);
            return;
        }
        deliverQueuedLocked();
        if (enabled && dispatchDepth < maxDispatchDepth)
            walk (eventId, value);
        return;
    }

    const RankedLock::ScopedLockType sl (morvel::eventDispatchLock());
    deliverQueuedLocked();
    if (enabled && dispatchDepth < maxDispatchDepth)
        walk (eventId, value);
    // What the audio thread queued while this walk held the lock.
    deliverQueuedLocked();
}

void EventAggregator::deliverQueuedPosts()
{
    if (trunk != nullptr)
        return trunk->deliverQueuedPosts();
    if (! hasQueuedPosts())
        return;
    const RankedLock::ScopedTryLockType sl (morvel::eventDispatchLock());
    if (sl.isLocked())
        deliverQueuedLocked();
}

bool EventAggregator::hasQueuedPosts() const
{
    if (trunk != nullptr)
        return trunk->hasQueuedPosts();
    return queuedWritten.load (std::memory_order_acquire) != queuedRead.load (std::memory_order_acquire);
}

void EventAggregator::queue (int eventId, int value)
{
    const auto index = queuedWritten.fetch_add (1, std::memory_order_acq_rel);
    queuedPosts[(size_t) (index % maxQueuedPosts)].store (packPost (index, eventId, value), std::memory_order_release);
}

void EventAggregator::deliverQueuedLocked()
{
    if (dispatchDepth > 0)
        return;
    bool dropped = false;
    auto read = queuedRead.load (std::memory_order_relaxed);
    for (;;)
    {
        const auto written = queuedWritten.load (std::memory_order_acquire);
        if (written - read > (std::uint64_t) maxQueuedPosts)
        {
            read = written - maxQueuedPosts;
            dropped = true;
        }
        if (read == written)
            break;
        const auto word = queuedPosts[(size_t) (read % maxQueuedPosts)].load (std::memory_order_acquire);
        const int age = compareTag (word, read);
        if (age < 0)
            break; // reserved but not written yet: the next delivery takes it
        queuedRead.store (++read, std::memory_order_release);
        if (age > 0)
            dropped = true;
        else if (enabled)
            walk ((int) (std::int16_t) (std::uint16_t) (word >> 16), (int) (std::int32_t) (std::uint32_t) (word >> 32), true);
    }
    queuedRead.store (read, std::memory_order_release);
    // The oldest posts were lost: every listener of stateRestored reloads what it shows.
    if (dropped && enabled)
        walk (EventIds::stateRestored, 0, true);
}

void EventAggregator::walk (int eventId, int value, bool queued)
{
    ++dispatchDepth;
    ++walksInProgress;
    // Index walk with the size re-read after every handler: entries appended by a handler
    // are reached, and unsubscribed entries stay in place as tombstones until the walk ends.
    for (size_t i = 0; i < subscriptions.size() && enabled; ++i)
    {
        const auto entry = subscriptions[i];
        if (entry.eventId != eventId || entry.listener == nullptr || ! entry.listener->active)
            continue;
        if (! entry.listener->readyForOtherThreads && (queued || std::this_thread::get_id() != entry.listener->buildingThread))
            entry.listener->hold (eventId, value);
        else
            entry.listener->onEvent (eventId, value);
    }
    --walksInProgress;
    --dispatchDepth;
    compactIfIdle();
}

void EventAggregator::compactIfIdle()
{
    if (walksInProgress > 0)
        return;
    subscriptions.erase (std::remove_if (subscriptions.begin(), subscriptions.end(),
                                         [] (const Subscription& s) { return s.listener == nullptr; }),
                         subscriptions.end());
}

void EventAggregator::broadcastRefreshToAll()
{
    const RankedLock::ScopedTryLockType registryLock (morvel::aggregatorRegistryLock());
    if (! registryLock.isLocked())
        return;
    // The lock is recursive: a handler on this thread may still build or destroy an
    // aggregator. So a copy is walked, and each entry only while it is still registered.
    const auto& registry = morvel::aggregatorRegistry();
    const std::vector<EventAggregator*> snapshot (registry.begin(), registry.end());
    for (auto* aggregator : snapshot)
        if (std::find (registry.begin(), registry.end(), aggregator) != registry.end())
            aggregator->postEvent (EventIds::refreshDisplay, 0);
}

void postStatusMessage (const std::shared_ptr<EventAggregator>& aggregator, const std::string& text, bool important)
{
    mightPost();
    {
        const RankedLock::ScopedLockType sl (morvel::statusMessageLock());
        morvel::statusMessageText() = text;
    }
    // Posted without the text's lock: handlers take it to read the text, and one that runs
    // later (a held post delivered under the dispatch lock) must not take the two in the
    // other order.
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::statusMessage, important ? 1 : 0);
}

void postValueMessage (const std::shared_ptr<EventAggregator>& aggregator, float value)
{
    postStatusMessage (aggregator, floatToString (value), false);
}

std::string getStatusMessage()
{
    const RankedLock::ScopedLockType sl (morvel::statusMessageLock());
    return morvel::statusMessageText();
}
