// Repaints the components that change continuously (status line, meters, rows, animations)
// at one rate for the whole editor, instead of a timer each. One per editor window, shared
// by its pages. Message thread; adding and removing are guarded and safe from any thread.
// It runs only while a registered component needs repainting: the GroupTicker wakes it.
#pragma once

#include "editor/GroupTicker.h"
#include "services/RankedLock.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// A component on the repaint timer that can tell whether a repaint would show anything new;
// the timer repaints it only then. One without it is repainted at every tick while it is
// registered, and keeps the timer awake.
class RepaintWhenChanged
{
public:
    virtual ~RepaintWhenChanged() = default;
    // Message thread; cheap.
    virtual bool needsRepaint() = 0;
};

class ComponentRepaintTimer : public juce::Timer,
                              public GroupTicker::Sleeper
{
public:
    ComponentRepaintTimer();
    ~ComponentRepaintTimer() override;

    // Null and components already registered are ignored. On the message thread a sleeping
    // timer that was started once starts again.
    void addComponent (juce::Component* c);
    // Removes every entry of c.
    void removeComponent (juce::Component* c);
    // Stops for good: the components go, and the timer stays stopped until started again.
    void stopAndClear();
    bool contains (juce::Component* c) const;
    int getNumComponents() const;
    // Whether a tick would repaint something.
    bool hasWork() const;

    void timerCallback() override;
    void pollForWork() override;

    // The rate the editor's animations run at for a host block size (ms).
    static int periodForBlockSize (int hostBlockSize);

private:
    static bool needsRepaint (juce::Component* c);

    // Safe pointers: a component that forgets to remove itself is skipped, not touched.
    std::vector<juce::Component::SafePointer<juce::Component>> components;
    RankedLock lock { LockRank::repaintTimer };
    // The period it was started with, kept while it sleeps; 0 before the first start.
    int periodMs = 0;
};
