/*
 * Base of the editor's widgets: each instance takes an id, holds posts from other threads until
 * the message loop turns, and subscribes to refreshDisplay. A repaint asked for off the message
 * thread sets the instance's flag and bumps a process-wide counter. An owner's timer that sees the
 * counter move calls repaintPendingIn on its tree, which clears the flags and repaints on the
 * message thread. The colour scheme is looked up through the look-and-feel on every call.
 */
#include "editor/Colorable.h"

#include "editor/VelmoraLookAndFeel.h"

namespace
{
std::atomic<int> instanceCounter { 0 };
}

std::atomic<juce::uint32> Colorable::offThreadRepaintRequests { 0 };

void holdOtherThreadsUntilBuilt (juce::Component& component, EventListener& listener)
{
    // Held before posting, so a post that arrives before the message runs waits instead of
    // reaching a component still being built.
    listener.holdOtherThreadsUntilReady();
    // The component and the listener are one object: the pointer guards both.
    const bool posted = juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<juce::Component> (&component), &listener]
        {
            if (safe != nullptr)
                listener.becomeReady();
        });
    // With no message loop to post to, the listener is made ready at once rather than held for
    // good.
    if (! posted)
        listener.becomeReady();
}

void stopListeningBelow (juce::Component& root)
{
    if (auto* listener = dynamic_cast<EventListener*> (&root))
        listener->stopListening();
    for (auto* child : root.getChildren())
        stopListeningBelow (*child);
}

Colorable::Colorable (const juce::String& name, std::shared_ptr<EventAggregator> agg)
    : juce::Component (name), EventListener (std::move (agg)), instanceId (instanceCounter++)
{
    holdOtherThreadsUntilBuilt (*this, *this);
    if (aggregator != nullptr)
        aggregator->subscribe (EventIds::refreshDisplay, this);
}

Colorable::~Colorable()
{
    stopListening();
}

VelmoraLookAndFeel* Colorable::getVelmoraLookAndFeel (juce::Component* c)
{
    return c != nullptr ? dynamic_cast<VelmoraLookAndFeel*> (&c->getLookAndFeel()) : nullptr;
}

const ColourScheme& Colorable::getDefaultScheme()
{
    static const ColourScheme scheme;
    return scheme;
}

const ColourScheme& Colorable::getColourScheme()
{
    // No refresh is broadcast when the look-up fails: a component outside an editor would
    // otherwise make every instance repaint, fail again and broadcast again.
    if (auto* laf = getVelmoraLookAndFeel (this))
        return laf->getColourScheme();
    return getDefaultScheme();
}

void Colorable::repaintFromAnyThread()
{
    // Without a message manager nothing could carry out the request, so it is dropped.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        repaintPending = false;
        repaint();
        return;
    }
    // Flag first: a timer that sees the count move finds the flag set.
    repaintPending = true;
    ++offThreadRepaintRequests;
}

void Colorable::repaintIfPending()
{
    // Tests and clears in one step: a request raised in between is not lost, and two callers
    // cannot both act on it.
    if (repaintPending.exchange (false))
        repaint();
}

void Colorable::repaintPendingIn (juce::Component& root)
{
    if (auto* colorable = dynamic_cast<Colorable*> (&root))
        colorable->repaintIfPending();
    for (auto* child : root.getChildren())
        repaintPendingIn (*child);
}

void Colorable::onEvent (int eventId, int value)
{
    // A value of 0 or below is ignored.
    if (eventId == EventIds::refreshDisplay && value > 0)
        repaintFromAnyThread();
}
