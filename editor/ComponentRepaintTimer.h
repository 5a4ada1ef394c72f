// Repaints the components that change continuously (status line, meters, rows, animations)
// at one rate for the whole editor, instead of a timer each. One per editor window, shared
// by its pages. Message thread; adding and removing are guarded and safe from any thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

class ComponentRepaintTimer : public juce::Timer
{
public:
    ComponentRepaintTimer() = default;
    ~ComponentRepaintTimer() override;

    // Null and components already registered are ignored.
    void addComponent (juce::Component* c);
    // Removes every entry of c.
    void removeComponent (juce::Component* c);
    void stopAndClear();
    bool contains (juce::Component* c) const;
    int getNumComponents() const;

    void timerCallback() override;

    // The rate the editor's animations run at for a host block size (ms).
    static int periodForBlockSize (int hostBlockSize);

private:
    // Safe pointers: a component that forgets to remove itself is skipped, not touched.
    std::vector<juce::Component::SafePointer<juce::Component>> components;
    juce::CriticalSection lock;
};
