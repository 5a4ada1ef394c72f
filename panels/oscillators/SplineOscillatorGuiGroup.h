// The panel of an oscillator of type "spline": tune, fine tune, volume and phase-warp knobs,
// the warp choice and a preview of the converted shape, whose click asks the main component
// for the spline editor pop-up. While no audio block comes to convert the shape, the group's
// tick converts it. Message thread; events from host threads reach only the group's flags
// and refresh slots.
#pragma once

#include "panels/oscillators/OscillatorPanelParts.h"
#include "panels/oscillators/OscillatorShapePreviews.h"

class WaveTableStore;

class SplineOscillatorGuiGroup : public OscillatorGuiGroup
{
public:
    SplineOscillatorGuiGroup (const juce::String& name, const GuiPage& parent, int oscillatorIndex,
                              std::function<void (int)> onModulationDrop, std::function<void()> onEditShape);
    ~SplineOscillatorGuiGroup() override;

    // Controls and preview from the parameters and the converted shape (after the spline
    // editor changed the shape).
    void refreshFromParameters();

    SplineOscillatorShapePreview& getShapePreview() { return shapePreview; }
    MultiChoice* getWarpChoice() const { return warpChoice; }

    bool hasTickWork() override;
    void timerCallback() override;

protected:
    void buildControls() override;

private:
    // The shape changed since its table was made, and no audio block comes to convert it.
    bool previewWaitsWithoutBlocks() const;

    TeskJuceKnob* modKnob = nullptr;
    SplineOscillatorShapePreview shapePreview;
    MultiChoice* warpChoice = nullptr; // in the page's choice table
};
