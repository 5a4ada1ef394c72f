/*
 * Keeps a pop-up as a child above a grey fill. setPopUp replaces any earlier pop-up; a press on
 * the layer itself drops the pop-up and then calls the owner's callback, which the destructor
 * clears before the last release.
 */
#include "editor/OverLayComponent.h"

#include "editor/Colorable.h"

OverLayComponent::OverLayComponent (std::function<void()> click) : onClick (std::move (click))
{
}

OverLayComponent::~OverLayComponent()
{
    onClick = nullptr;
    releasePopUp();
}

void OverLayComponent::setPopUp (std::shared_ptr<juce::Component> c)
{
    // The old pop-up is released before the new one is stored, so two are never children together.
    releasePopUp();
    popUp = std::move (c);
    if (popUp != nullptr)
        addAndMakeVisible (popUp.get());
}

void OverLayComponent::releasePopUp()
{
    releaseComponentTree (popUp);
}

void OverLayComponent::mouseDown (const juce::MouseEvent&)
{
    releasePopUp();
    // The pop-up is gone at once; the layer stays until its owner removes it.
    if (onClick != nullptr)
        onClick();
}

void OverLayComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (fillColour));
}
