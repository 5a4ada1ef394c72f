// What pages and section panels need of the editor window they sit in: the modulation
// source being dragged, the routing a drop of it makes, the window's look-and-feel and the
// space its screen leaves it. The
// window implements it, so that nothing below the window includes the window's headers.
// Message thread only.
#pragma once

#include <juce_graphics/juce_graphics.h>

class VelmoraLookAndFeel;

class EditorServices
{
public:
    virtual ~EditorServices() = default;

    // The modulation source being dragged (modulation::ModulationSource id), -1 for none.
    virtual int getSelectedModulationSource() const = 0;
    virtual void setSelectedModulationSource (int source) = 0;
    // The drop action of every knob that takes modulation sources.
    virtual void addModulationFromSelectedSource (int parameterIndex) = 0;
    virtual VelmoraLookAndFeel& getVelmoraLookAndFeel() = 0;
    // How large the window may grow on the screen it is on (guisize::fits); empty when no
    // screen is known.
    virtual juce::Rectangle<int> getSpaceOnScreen() const = 0;
};
