// The aux section: four aux controllers with a knob each and the mod wheel, each also a
// modulation source to drag onto a knob; and the modulation rows of the aux-to-parameter
// routings. Message thread.
#pragma once

#include "editor/GuiGroup.h"
#include "panels/modulation/ModulationRows.h"
#include "services/ModulationIds.h"

#include <functional>
#include <memory>
#include <vector>

class AuxControllerComponent : public GuiGroup
{
public:
    // auxIndex 0-3: aux 1 to 4 with parameters 360-363; 4: the mod wheel (364), no knob here.
    AuxControllerComponent (const juce::String& name, const GuiPage& parent,
                            std::function<void (modulation::ModulationSource)> onSourceDragStart, int parameterIndex, int auxIndex);
    ~AuxControllerComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;

    juce::Label* getLabel() const { return label.get(); }

    static constexpr int knobSize = 30;

    std::function<void (modulation::ModulationSource)> onSourceDragStart;
    bool dragStarted = false;
    const int auxIndex;
    const bool isModWheel;

private:
    std::shared_ptr<juce::Label> label;
};

class AuxGuiGroup : public GuiGroup
{
public:
    AuxGuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                 std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                 GuiImages* images, ParameterHandler* handler, std::function<void (modulation::ModulationSource)> onSourceDragStart);
    ~AuxGuiGroup() override;

    void visibilityChanged() override;
    void resized() override;

    // Aux 1 to 4, then the mod wheel; empty until the group was first shown.
    const std::vector<std::unique_ptr<AuxControllerComponent>>& getControllers() const { return controllers; }

    std::function<void (modulation::ModulationSource)> onSourceDragStart;

private:
    void layOut();

    std::vector<std::unique_ptr<AuxControllerComponent>> controllers;
};

// The aux controllers that move one parameter directly: one entry per routing record.
class AuxSlotGuiComponent : public ModulationSlotGuiComponent
{
public:
    AuxSlotGuiComponent (const GuiPage& parent, int parameter);

    void removeEntry (int index) override;

    const int parameter;

protected:
    std::vector<Entry> readEntries() override;
    void setEntryAmount (int index, float amount) override;
    std::string makeTitle() const override;
    bool entriesTakeAuxDrops() const override { return false; }
};
