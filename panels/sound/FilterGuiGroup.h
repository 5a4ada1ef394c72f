// The voice filter's panel: cutoff, resonance, drive and key-tracking knobs over the filter
// block and the filter-type choice. The type the voices play is the processor's, so the
// choice always shows that one, and the knobs a type does not use are disabled. Message
// thread; events reach it only through the group base (flags and refresh slots).
#pragma once

#include "editor/GuiGroup.h"

#include <functional>

class FilterGuiGroup : public GuiGroup
{
public:
    static constexpr int knobSize = 40;
    static constexpr int knobY = 45;

    FilterGuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                    std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                    GuiImages* images, ParameterHandler* handler, std::function<void (int parameterIndex)> onModulationDrop);
    ~FilterGuiGroup() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void visibilityChanged() override;
    void refreshAllControls() override;

    // Which knobs a filter type uses: cutoff, resonance and key tracking every type but
    // "off", drive only the three ladder-like types.
    static bool usesCutoff (int type) { return type != 0; }
    static bool usesDrive (int type) { return type >= 1 && type <= 3; }
    // The cutoff knob's text: its square law over half of 44.1 kHz, in whole hertz.
    static std::string cutoffText (float value);

    std::function<void (int parameterIndex)> onModulationDrop;

private:
    void build();
    void enableKnobsFor (int type);
    int currentType() const;
};
