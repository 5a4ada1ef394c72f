/*
 * Builds the aux section. AuxGuiGroup creates one AuxControllerComponent per aux source the first
 * time it is shown, and treats the one whose index equals params::aux::count as the mod wheel. It
 * lays them out with the wheel strip on top and the aux rows beneath. Each controller paints a
 * gradient, shows its name, adds a knob unless it is the wheel, and hands mouse drags to
 * ModulationSourceDrag so its source can be dragged. AuxSlotGuiComponent turns one parameter's aux
 * routings from the ParameterHandler into entries, and writes amount changes and removals back to
 * the handler.
 */
#include "panels/modulation/AuxPanels.h"

#include "panels/modulation/ModulationSourceDrag.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"
#include "services/ParameterNames.h"

//==============================================================================
AuxControllerComponent::AuxControllerComponent (const juce::String& name, const GuiPage& parent,
                                                std::function<void (modulation::ModulationSource)> onDragStart, int parameterIndex,
                                                int index)
    : GuiGroup (name, parent, parent.getParameterHandler(), parameterIndex, 1),
      onSourceDragStart (std::move (onDragStart)),
      auxIndex (index),
      isModWheel (index == params::aux::count)
{
}

// Event delivery and the timer are stopped first so neither calls into the controller while it is
// being torn down.
AuxControllerComponent::~AuxControllerComponent()
{
    stopListening();
    stopTimer();
}

// Runs on each visibility change and is also called by AuxGuiGroup::layOut to fit a new size. The
// first call creates the label, and later calls only move it.
void AuxControllerComponent::visibilityChanged()
{
    const int w = getWidth();
    if (label == nullptr)
    {
        addLabel (label, 0, 0, w, getName().toStdString());
        // Presses on the name start source drags: the label takes no clicks.
        label->setInterceptsMouseClicks (false, false);
    }
    else
    {
        label->setBounds (0, 0, w, labelHeight);
    }
    // The mod wheel gets a label but no knob.
    if (isModWheel)
        return;
    // Centres the knob under the label: with w = 100 and knobSize 30, x = 50 - 15 = 35.
    auto* knob = addKnob (w / 2 - knobSize / 2, 18, 0, "", knobSize, 0, 0, firstParameter);
    // The value callback is installed only while the knob has none, so repeated calls keep the
    // first one.
    if (knob != nullptr && knob->onValueChange == nullptr)
        knob->setOnValueChange ([this] (TeskJuceKnob* k) { postValueMessage (aggregator, (float) k->getValue()); }, false);
}

void AuxControllerComponent::paint (juce::Graphics& g)
{
    // A vertical gradient from white at 10% alpha at the top to black at 10% alpha at the bottom.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.1f), 0.0f, 0.0f, juce::Colours::black.withAlpha (0.1f),
                                             0.0f, (float) getHeight(), false));
    g.fillAll();
}

void AuxControllerComponent::mouseDown (const juce::MouseEvent&)
{
    // Clears the flag so that the drag following this press can start one source drag.
    dragStarted = false;
}

void AuxControllerComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The source id is aux1 offset by auxIndex, so each controller drags its own source.
    ModulationSourceDrag::startFromPage (*this, e, dragStarted, modulation::aux1 + auxIndex, onSourceDragStart);
}

//==============================================================================
AuxGuiGroup::AuxGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse, std::shared_ptr<juce::Font> titleFontToUse,
                          std::shared_ptr<EventAggregator> agg, EditorServices* e, const juce::String& name,
                          GuiImages* imageSet, ParameterHandler* handler, std::function<void (modulation::ModulationSource)> onDragStart)
    : GuiGroup (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler,
                params::aux::base, 0),
      onSourceDragStart (std::move (onDragStart))
{
}

// Each controller is detached from this component before the vector frees it.
AuxGuiGroup::~AuxGuiGroup()
{
    stopListening();
    stopTimer();
    for (auto& c : controllers)
        removeChildComponent (c.get());
    controllers.clear();
}

void AuxGuiGroup::visibilityChanged()
{
    // Controllers are created once, on the first show, and later shows only lay them out again.
    if (controllers.empty())
    {
        for (int i = 0; i < params::aux::numSources; ++i)
        {
            const bool wheel = i == params::aux::count;
            const juce::String name = wheel ? juce::String ("mod wheel") : "aux " + juce::String (i + 1);
            // Controller i is bound to parameter params::aux::base + i.
            controllers.push_back (std::make_unique<AuxControllerComponent> (name, *this, onSourceDragStart, params::aux::base + i, i));
        }
    }
    layOut();
}

void AuxGuiGroup::resized()
{
    // resized can arrive before the first show, and with no controllers there is nothing to place.
    if (! controllers.empty())
        layOut();
}

void AuxGuiGroup::layOut()
{
    const int w = getWidth();
    const int h = getHeight();
    // The wheel takes an eighth of the height, and the rest is split into four rows. For h = 400
    // the wheel is 50 high, each row is (400 - 50) / 4 = 87 high, and row i starts at 50 + 87 i.
    const int wheelHeight = h / 8;
    const int auxHeight = (h - wheelHeight) / 4;
    for (int i = 0; i < (int) controllers.size(); ++i)
    {
        auto& c = *controllers[(size_t) i];
        if (c.isModWheel)
            c.setBounds (0, 0, w, wheelHeight);
        else
            c.setBounds (0, wheelHeight + i * auxHeight, w, auxHeight);
        if (c.getParentComponent() != this)
            addAndMakeVisible (c);
        else
            c.visibilityChanged(); // moves the label and knob to the new size
    }
}

//==============================================================================
AuxSlotGuiComponent::AuxSlotGuiComponent (const GuiPage& parent, int parameterIndex)
    : ModulationSlotGuiComponent ("AuxSlotGuiComponent", parent, parameterToModulationTarget (parameterIndex)),
      parameter (parameterIndex)
{
    fillColour = juce::Colour (0xff9c9c9c);
}

std::vector<ModulationSlotGuiComponent::Entry> AuxSlotGuiComponent::readEntries()
{
    std::vector<Entry> result;
    // Without a handler the slot shows no entries.
    if (parameterHandler == nullptr)
        return result;
    for (const auto& record : parameterHandler->getAuxParameterModulations (parameter))
        result.push_back ({ modulation::aux1 + record.auxSource, record.amount });
    return result;
}

void AuxSlotGuiComponent::setEntryAmount (int index, float amount)
{
    if (parameterHandler == nullptr)
        return;
    // Converts the entry's source back to the aux number the handler keys its routings on.
    parameterHandler->setAuxParameterModulationAmount (entries[(size_t) index].source - modulation::aux1, parameter, amount);
    // The parameter's users (its callback, the controls) take the new amount now, not when
    // the aux next moves.
    if (processor != nullptr)
        processor->refreshParameter (parameter);
}

void AuxSlotGuiComponent::removeEntry (int index)
{
    if (parameterHandler == nullptr || index < 0 || index >= (int) entries.size())
        return;
    // The parameter is refreshed first, and then listeners are told. TabbedSplineEnvelopeGroup,
    // for one, marks its used LFOs dirty on both of these events.
    parameterHandler->removeAuxParameterModulation (entries[(size_t) index].source - modulation::aux1, parameter);
    if (processor != nullptr)
        processor->refreshParameter (parameter);
    if (aggregator != nullptr)
    {
        aggregator->postEvent (EventIds::modulationRoutingChanged, 0);
        aggregator->postEvent (EventIds::refreshDisplay, 1);
    }
    repaintFromAnyThread();
}

std::string AuxSlotGuiComponent::makeTitle() const
{
    // Parameters past the LFOs share their target ids with the envelopes: those are named
    // as the host names them.
    const int targetId = parameterToModulationTarget (parameter);
    // A target id that maps back to this same parameter is named as a modulation target; otherwise
    // the parameter's own name is used.
    if (modulationTargetToParameter (targetId) == parameter)
        return getModulationTargetName (targetId);
    return getParameterNameString (parameter);
}
