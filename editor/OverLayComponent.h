// The grey layer that covers the main component under a pop-up editor: it keeps the pop-up
// alive as its child, blocks the panels below, and on a press beside the pop-up lets the
// pop-up go at once and tells its owner, which removes the layer at its next tick.
// Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

class OverLayComponent : public juce::Component
{
public:
    static constexpr juce::uint32 fillColour = 0xa0606060;

    explicit OverLayComponent (std::function<void()> onClick);
    ~OverLayComponent() override;

    // Shows c above the layer, kept alive by it; a previous pop-up goes.
    void setPopUp (std::shared_ptr<juce::Component> c);
    juce::Component* getPopUp() const { return popUp.get(); }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

private:
    void releasePopUp();

    std::shared_ptr<juce::Component> popUp;
    std::function<void()> onClick;
};
