// The editor's fixed, named layout areas in the unscaled 920 x 700 picture. One
// process-wide instance, created on first use on the message thread (no component may
// exist before JUCE is initialised) and never shown.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GuiLayout : public juce::Component
{
public:
    GuiLayout();
    ~GuiLayout() override;

    void resized() override;

    std::map<std::string, juce::Component*> getAreas() const;

    // The area of the process-wide layout, or null for an unknown name.
    static juce::Component* getArea (const std::string& name);
    static GuiLayout& getInstance();

private:
    std::vector<std::unique_ptr<juce::Component>> areas;
};
