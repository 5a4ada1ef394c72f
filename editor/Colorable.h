// Base of the editor's own widgets and pages: a component that listens to events, finds
// the colour scheme of the look-and-feel it is drawn with, and can be asked from any thread
// to repaint. Off the message thread a repaint request only raises a flag, which the
// owner's timer (the editor's, or a page's) turns into a repaint on the message thread.
#pragma once

#include "editor/ColourScheme.h"
#include "services/Events.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

class VelmoraLookAndFeel;

// The editor's listeners hear posts of host and audio threads only once the message loop has
// turned after they were built: a whole panel tree is built within one message, so no post
// reaches a half-built component; what came meanwhile is delivered then. Called in the
// constructor of each component that is a listener. Message thread.
void holdOtherThreadsUntilBuilt (juce::Component& component, EventListener& listener);
// Every listener in the tree below root (root included) stops listening. Owners call it
// before they delete a tree, so that no post reaches a component whose destructors are
// already running. A member outside the tree (shown only at times) is not reached: its owner
// stops it, or the branch of the events it listens through does (EventAggregator::makeBranch).
// Message thread.
void stopListeningBelow (juce::Component& root);

// Stops the tree's listeners, takes the tree from its parent and lets go of it (a unique or
// shared pointer). Message thread.
template <typename Owner>
void releaseComponentTree (Owner& owned)
{
    if (owned == nullptr)
        return;
    stopListeningBelow (*owned);
    if (auto* parent = owned->getParentComponent())
        parent->removeChildComponent (owned.get());
    owned.reset();
}

class Colorable : public juce::Component,
                  public EventListener
{
public:
    Colorable (const juce::String& name, std::shared_ptr<EventAggregator> aggregator);
    ~Colorable() override;

    // The component's look-and-feel when it is the editor's, else null.
    static VelmoraLookAndFeel* getVelmoraLookAndFeel (juce::Component* c);

    // The scheme of the look-and-feel the component is drawn with; scheme 0 while it is in
    // no editor. Looked up anew each time, so it follows the component into its editor and
    // never outlives that editor's look-and-feel.
    virtual const ColourScheme& getColourScheme();
    // Any thread.
    virtual void repaintFromAnyThread();
    // Message thread: carries out a repaint asked for off it.
    virtual void repaintIfPending();
    bool isRepaintPending() const { return repaintPending.load(); }
    // How many repaints were asked for off the message thread, in the whole process: a timer
    // that carries them out looks for pending ones only when this has moved.
    static juce::uint32 getOffThreadRepaintRequests() { return offThreadRepaintRequests.load(); }

    // Runs repaintIfPending on every Colorable below root (root included). Message thread.
    static void repaintPendingIn (juce::Component& root);

    // refreshDisplay with a value above 0 repaints.
    void onEvent (int eventId, int value) override;

    const int instanceId;

    static const ColourScheme& getDefaultScheme();

private:
    std::atomic<bool> repaintPending { false };
    static std::atomic<juce::uint32> offThreadRepaintRequests;
};
