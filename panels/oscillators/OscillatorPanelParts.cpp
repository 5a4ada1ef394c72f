/*
 * Status texts, knob rows, the warp choice and the base oscillator panel that the oscillator
 * panels share. The text functions turn a 0..1 knob value into a status string. addKnobs makes
 * knobs from KnobPlace entries and wires each as a modulation drop target whose interest follows
 * the editor's selected source. attachStatusText and addWarpChoice add callbacks that post status
 * text or write the warp parameter. OscillatorGuiGroup builds its controls on the first visibility
 * change, and its type choice passes a new type to the wave-table side and posts an event.
 */
#include "panels/oscillators/OscillatorPanelParts.h"

#include "editor/EditorServices.h"
#include "panels/modulation/ModulationSourceDrag.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ModulationIds.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

#include <cmath>

namespace oscillatorpanel
{
std::string tuneText (double v)
{
    // std::lround takes halves away from zero.
    const long n = std::lround ((2.0 * v - 1.0) * 36.0);
    // Example: v 0.75 gives (1.5 - 1) * 36 = 18, shown as "18". v 1.0 gives 36, shown as "3 oct",
    // and v 0.5 gives "0", since zero is excluded from the octave case.
    if (n != 0 && n % 12 == 0)
        return std::to_string (n / 12) + " oct";
    return std::to_string (n);
}

std::string fineTuneText (double v)
{
    if (v == 0.5)
        return "0%";
    // Distance from the centre scaled to 0..1 on either side. For example, v 0.25 gives 0.5, shown
    // as "- 0.500", with three decimals.
    const double amount = v < 0.5 ? 1.0 - 2.0 * v : 2.0 * (v - 0.5);
    return (v < 0.5 ? "- " : "+ ") + juce::String (amount, 3).toStdString();
}

std::string pulseWidthText (double v)
{
    if (v == 0.5)
        return "center";
    // Same scaling as fine tune, as a whole percent. For example, v 0.3 gives 40, shown as "40%
    // L", and v 1.0 gives "100% R".
    const long percent = std::lround (v < 0.5 ? 100.0 * (1.0 - 2.0 * v) : 100.0 * 2.0 * (v - 0.5));
    return std::to_string (percent) + "% " + (v < 0.5 ? "L" : "R");
}

const std::vector<std::string>& typeNames()
{
    static const std::vector<std::string> names { "classic", "spline", "wave table" };
    return names;
}

const std::vector<std::string>& warpNames()
{
    static const std::vector<std::string> names { "off", "t-fold", "s-fold", "asym-", "asym+", "asym+/-", "pwm", "bend+", "bend-" };
    return names;
}

const std::vector<std::string>& warpMenuNames()
{
    static const std::vector<std::string> names { "off",           "triangle fold",  "sine fold",
                                                  "asymetric minus", "asymetric plus", "asymetric bipolar",
                                                  "pwm",           "bend plus",      "bend minus" };
    return names;
}

int typeIndexFromValue (double value)
{
    // The type is stored as index / 100. For example, 0.02 gives 2.5 truncated to 2, which is
    // "wave table" in typeNames.
    return (int) ((float) value * 100.0f + 0.5f);
}

bool takesModulationFrom (int source, int oscillator)
{
    if (source == -1)
        return false;
    // Sources from oscillator1 to two past it are oscillators; any other source id is always
    // accepted.
    const int sourceOscillator = source - modulation::oscillator1;
    if (sourceOscillator < 0 || sourceOscillator > 2)
        return true;
    // Oscillator 1 (index 1) takes oscillator index 0 but not itself or index 2, so no oscillator
    // is modulated by itself or a later one.
    return sourceOscillator < oscillator;
}

const std::vector<KnobPlace>& splineKnobPlaces()
{
    namespace osc = params::oscillator;
    static const std::vector<KnobPlace> places {
        { osc::tune, "tune", 73, true, 10 },
        { osc::fineTune, "fine tune", 0, true, 60 },
        { osc::volume, "volume", 0, false, 160 },
        { osc::mod, "mod", 0, false, 210 },
    };
    return places;
}

std::vector<ControlBinding> addKnobs (GuiPage& page, int firstParameter, int oscillator, const std::vector<KnobPlace>& places,
                                      int y, const std::function<void (int)>& onDrop)
{
    std::vector<ControlBinding> bindings;
    // A place for which the page makes no knob is skipped, so the result can be shorter than the
    // places.
    for (const auto& place : places)
        if (auto* knob = page.addKnob (place.x, y, place.index, place.label, 40, place.steps, place.bipolar ? 1 : 0, firstParameter))
            bindings.push_back ({ knob, place.label, place.index });

    auto* pagePointer = &page;
    for (const auto& binding : bindings)
    {
        // Every binding here was made from addKnob above, so the cast holds.
        auto* knob = static_cast<TeskJuceKnob*> (binding.control);
        const int parameter = firstParameter + binding.parameterOffset;
        // Only parameters that map to a modulation target accept drops at all.
        knob->acceptsDrops = parameterToModulationTarget (parameter) >= 0;
        // The knobs belong to the page, so the page outlives these callbacks.
        knob->dropInterest = [pagePointer, oscillator]
        {
            auto* editor = pagePointer->getEditor();
            // With no editor the source counts as none, so the knob shows no interest.
            return takesModulationFrom (editor != nullptr ? editor->getSelectedModulationSource() : -1, oscillator);
        };
        // The callback is copied into each knob, so it need not outlive this call.
        knob->onDrop = [onDrop, parameter] (const juce::DragAndDropTarget::SourceDetails&)
        {
            if (onDrop != nullptr)
                onDrop (parameter);
        };
    }
    return bindings;
}

void attachStatusText (GuiPage& page, int index, std::function<void()> after)
{
    auto* knob = page.getKnob (index);
    if (knob == nullptr)
        return;
    auto aggregator = page.getEventAggregator();
    // The knob's relative index chooses the text once per change. `after` runs after the message,
    // on every change.
    knob->setOnValueChange ([aggregator, index, after = std::move (after)] (TeskJuceKnob* k)
    {
        const double v = k->getValue();
        if (index == params::oscillator::tune)
            postStatusMessage (aggregator, tuneText (v), false);
        else if (index == params::oscillator::fineTune)
            postStatusMessage (aggregator, fineTuneText (v), false);
        else if (index == params::oscillator::pulseWidth)
            postStatusMessage (aggregator, pulseWidthText (v), false);
        else
            postValueMessage (aggregator, (float) v);
        if (after != nullptr)
            after();
    }, false);
}

MultiChoice* addWarpChoice (GuiPage& page, int firstParameter, const juce::String& name, std::function<void()> onChanged)
{
    // Centred under the knob, below its label.
    constexpr int width = 54;
    auto* modKnob = page.getKnob (params::oscillator::mod);
    // Without a mod knob the choice falls back to the page's top left corner. Otherwise it is 27
    // left of the knob's centre and one label height below its bottom.
    const int x = modKnob != nullptr ? modKnob->getBounds().getCentreX() - width / 2 : 0;
    const int y = modKnob != nullptr ? modKnob->getBottom() + GuiPage::labelHeight : 0;
    auto* choice = page.addMultiChoice (x, y, width, params::oscillator::warpMode, warpNames(), warpMenuNames(), firstParameter);
    if (choice == nullptr)
        return nullptr;
    choice->setName (name);
    const int parameter = firstParameter + params::oscillator::warpMode;
    auto* handler = page.getParameterHandler();
    if (handler != nullptr)
        choice->setValue (handler->getModulatedValue (parameter));
    choice->setOnChange ([handler, parameter, onChanged = std::move (onChanged)] (MultiChoice* c)
    {
        if (handler != nullptr)
            handler->setParameter (parameter, c->getValue());
        if (onChanged != nullptr)
            onChanged();
    });
    choice->showChoiceInStatus = true;
    choice->setVisible (true);
    return choice;
}

} // namespace oscillatorpanel

//==============================================================================
OscillatorGuiGroup::OscillatorGuiGroup (const juce::String& name, const GuiPage& parent, int oscillator,
                                        std::function<void (int)> onDrop)
    : GuiGroup (name, parent, parent.getParameterHandler(), params::oscillator::index (oscillator, 0), params::oscillator::size),
      oscillatorIndex (oscillator),
      onModulationDrop (std::move (onDrop)),
      typeChoice ("oscTypeMultiChoice", parent.getLabelFont(), -1, parent.getEventAggregator(), parent.getParameterHandler())
{
}

OscillatorGuiGroup::~OscillatorGuiGroup()
{
    removeChildComponent (&typeChoice);
}

void OscillatorGuiGroup::visibilityChanged()
{
    // controlsBuilt is set before buildControls, so a visibility change during the build cannot
    // start a second one.
    if (controlsBuilt)
        return;
    controlsBuilt = true;
    buildControls();
}

void OscillatorGuiGroup::mouseDown (const juce::MouseEvent&)
{
    // Each press starts with no drag, so the first mouseDrag of the gesture decides whether a
    // source drag begins.
    isDraggingSource = false;
}

void OscillatorGuiGroup::mouseDrag (const juce::MouseEvent& e)
{
    // The drag carries this oscillator's modulation source id, oscillator1 plus the index.
    ModulationSourceDrag::startFromPage (*this, e, isDraggingSource, modulation::oscillator1 + oscillatorIndex, {});
}

void OscillatorGuiGroup::addOscillatorTypeChoice()
{
    typeChoice.setItems (oscillatorpanel::typeNames());
    typeChoice.setMenuItems (oscillatorpanel::typeNames());
    // Placed from the panel's width, so the panel must already have its size.
    typeChoice.setBounds (getWidth() - 90, 10, 80, GuiPage::choiceHeight);
    const double stored = parameterHandler != nullptr ? parameterHandler->getModulatedValue (firstParameter + params::oscillator::type) : 0.0;
    // Shows the type currently stored for this block.
    typeChoice.setSelectedIndex (oscillatorpanel::typeIndexFromValue (stored));
    typeChoice.setOnChange ([this] (MultiChoice* c)
    {
        // The type goes to the wave-table side rather than through setParameter. The event then
        // lets the owner swap the panel.
        if (processor != nullptr)
            processor->getWaveTables().setOscillatorType (oscillatorIndex, oscillatorpanel::typeIndexFromValue (c->getValue()));
        if (aggregator != nullptr)
            aggregator->postEvent (EventIds::oscillatorTypeChanged, 0);
    });
    typeChoice.showChoiceInStatus = true;
    addAndMakeVisible (typeChoice);
}
