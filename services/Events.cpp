#include "services/Events.h"

#include "services/ParameterNames.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <utility>

namespace
{
// Number of walks nested on the thread that holds the event-dispatch lock.
int dispatchDepth = 0;
}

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
    const juce::ScopedLock sl (morvel::eventDispatchLock());
    active = false;
    if (aggregator != nullptr)
        aggregator->unsubscribeAll (this);
}

void EventListener::holdOtherThreadsUntilReady()
{
    const juce::ScopedLock sl (morvel::eventDispatchLock());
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
    const juce::ScopedLock sl (morvel::eventDispatchLock());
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
    const juce::ScopedLock sl (morvel::aggregatorRegistryLock());
    morvel::aggregatorRegistry().push_back (this);
}

EventAggregator::~EventAggregator()
{
    const juce::ScopedLock registryLock (morvel::aggregatorRegistryLock());
    const juce::ScopedLock dispatchLock (morvel::eventDispatchLock());
    auto& registry = morvel::aggregatorRegistry();
    registry.erase (std::remove (registry.begin(), registry.end(), this), registry.end());
}

void EventAggregator::subscribe (int eventId, EventListener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock sl (morvel::eventDispatchLock());
    if (isSubscribed (listener, eventId))
        return;
    subscriptions.push_back ({ listener, eventId });
}

void EventAggregator::unsubscribeAll (EventListener* listener)
{
    if (listener == nullptr)
        return;
    const juce::ScopedLock sl (morvel::eventDispatchLock());
    for (auto& s : subscriptions)
        if (s.listener == listener)
            s.listener = nullptr;
    compactIfIdle();
}

bool EventAggregator::isSubscribed (EventListener* listener, int eventId) const
{
    const juce::ScopedLock sl (morvel::eventDispatchLock());
    return std::any_of (subscriptions.begin(), subscriptions.end(), [&] (const Subscription& s)
                        { return s.listener == listener && s.eventId == eventId && listener != nullptr; });
}

void EventAggregator::setEnabled (bool shouldBeEnabled)
{
    const juce::ScopedLock sl (morvel::eventDispatchLock());
    enabled = shouldBeEnabled;
}

void EventAggregator::postEvent (int eventId, int value)
{
    const juce::ScopedLock sl (morvel::eventDispatchLock());
    if (enabled && dispatchDepth < maxDispatchDepth)
        walk (eventId, value);
}

void EventAggregator::walk (int eventId, int value)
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
        if (! entry.listener->readyForOtherThreads && std::this_thread::get_id() != entry.listener->buildingThread)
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
    const juce::ScopedTryLock registryLock (morvel::aggregatorRegistryLock());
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
    {
        const juce::ScopedLock sl (morvel::statusMessageLock());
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
    const juce::ScopedLock sl (morvel::statusMessageLock());
    return morvel::statusMessageText();
}
