/*
 * Builds the filter panel: four knobs over its parameter range that also take modulation drops,
 * and a filter-type choice. The type lives in the processor and is mirrored into the type
 * parameter. After every type change or refresh, enableKnobsFor disables the knobs the chosen type
 * doesn't use. The panel is built again whenever its visibility changes.
 */
#include "panels/sound/FilterGuiGroup.h"

#include "editor/EditorServices.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterNames.h"
#include "services/SharedObjects.h"

namespace
{
namespace pf = params::filter;

// The parameter offset within the filter's range, and the knob's label.
struct FilterKnob
{
    int index;
    const char* label;
};
constexpr FilterKnob filterKnobs[] {
    { pf::cutoff, "cutoff" }, { pf::resonance, "resonance" }, { pf::overdrive, "drive" }, { pf::keyTrack, "k.track" }
};

std::vector<int> knobIndices()
{
    std::vector<int> indices;
    for (const auto& k : filterKnobs)
        indices.push_back (k.index);
    return indices;
}

// Null components are ignored, and setEnabled runs only when the state would change.
void setEnabledIfDiffers (juce::Component* c, bool enabled)
{
    if (c != nullptr && c->isEnabled() != enabled)
        c->setEnabled (enabled);
}
} // namespace

FilterGuiGroup::FilterGuiGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                EditorServices* e, const juce::String& name, GuiImages* imageSet,
                                ParameterHandler* handler, std::function<void (int)> onDrop)
    : GuiGroup (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler, pf::base, pf::size),
      onModulationDrop (std::move (onDrop))
{
}

FilterGuiGroup::~FilterGuiGroup()
{
    stopListening();
    stopTimer();
}

std::string FilterGuiGroup::cutoffText (float value)
{
    return getParameterValueText (pf::cutoff, (double) value);
}

// Falls back to type 1 without a processor, so the choice and the knob states still get a value.
int FilterGuiGroup::currentType() const
{
    return processor != nullptr ? processor->getFilterType() : 1;
}

void FilterGuiGroup::visibilityChanged()
{
    build();
}

void FilterGuiGroup::build()
{
    // Knobs are added at x 0 and then spread across the group by distributeKnobs.
    for (const auto& k : filterKnobs)
        addKnob (0, knobY, k.index, k.label, knobSize, 0, 0, firstParameter);
    distributeKnobs (knobIndices());

    for (const auto& k : filterKnobs)
    {
        auto* knob = getKnob (k.index);
        if (knob == nullptr)
            continue;
        knob->acceptsDrops = true;
        // A knob takes a drop only while a modulation source is selected (-1 meaning none). The
        // drop hands the callback the absolute parameter index: firstParameter plus the knob's
        // offset.
        knob->dropInterest = [this] { return editor != nullptr && editor->getSelectedModulationSource() != -1; };
        knob->onDrop = [this, index = k.index] (const juce::DragAndDropTarget::SourceDetails&)
        {
            if (onModulationDrop != nullptr)
                onModulationDrop (firstParameter + index);
        };
    }
    enableKnobsFor (currentType());

    // Only informs: the page's binding writes the parameter. A knob keeps its first callback.
    if (auto* knob = getKnob (pf::cutoff))
        knob->setOnValueChange ([this] (TeskJuceKnob* k) { postStatusMessage (aggregator, cutoffText ((float) k->getValue()), false); },
                                false);
    // These three post their raw value, while cutoff above posts its formatted text.
    for (int index : { pf::resonance, pf::overdrive, pf::keyTrack })
        if (auto* knob = getKnob (index))
            knob->setOnValueChange ([this] (TeskJuceKnob* k) { postValueMessage (aggregator, (float) k->getValue()); }, false);

    auto* choice = addMultiChoice (90, 120, 150, pf::type, morvel::filterTypeNames, morvel::filterTypeNames, firstParameter);
    if (choice == nullptr)
        return;
    centreHorizontally (choice);
    choice->setSelectedIndex (currentType());
    choice->showChoiceInStatus = true;
    choice->setOnChange ([this] (MultiChoice* c)
    {
        // Writes the processor first and then the parameter. The knobs are enabled from the type
        // read back from the processor, so with no processor they follow type 1.
        const int chosen = MultiChoice::indexFromValue (c->getValue());
        if (processor != nullptr)
            processor->setFilterType (chosen);
        // The parameter follows, so a refresh from it shows the type that plays.
        if (parameterHandler != nullptr)
            parameterHandler->setParameter (firstParameter + pf::type, MultiChoice::valueFromIndex (chosen));
        enableKnobsFor (currentType());
    });
}

// Cutoff, resonance and key tracking follow usesCutoff; drive follows usesDrive.
void FilterGuiGroup::enableKnobsFor (int filterType)
{
    setEnabledIfDiffers (getKnob (pf::cutoff), usesCutoff (filterType));
    setEnabledIfDiffers (getKnob (pf::resonance), usesCutoff (filterType));
    setEnabledIfDiffers (getKnob (pf::keyTrack), usesCutoff (filterType));
    setEnabledIfDiffers (getKnob (pf::overdrive), usesDrive (filterType));
}

void FilterGuiGroup::refreshAllControls()
{
    GuiGroup::refreshAllControls();
    const int filterType = currentType();
    // After the base refresh, the choice is set from the processor's type rather than from its
    // parameter.
    if (auto* choice = getChoice (pf::type))
    {
        choice->setSelectedIndex (filterType);
        choice->repaint();
    }
    // A loaded state may switch the filter off or on: the knobs follow at once.
    enableKnobsFor (filterType);
}
