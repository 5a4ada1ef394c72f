// The pop-up that edits the spline shape of one oscillator: the spline shape editor over a
// grid, half-transparent copies of its edges on both sides (so that the cycle seems to go
// on), the strip of library shapes under it, and the oscillator's tune, fine-tune, volume
// and phase-warp knobs with the warp choice. Rebuilt each time it is shown. Message thread.
#pragma once

#include "editor/GuiGroup.h"
#include "editor/SmallDisplays.h"
#include "panels/presets/PresetPreviews.h"
#include "panels/spline/SplineOscillatorEditor.h"

#include <memory>
#include <string>

class SplineOscillatorGui : public GuiGroup
{
public:
    // The repaint timer comes from parent (the main component's).
    SplineOscillatorGui (const juce::String& name, const GuiPage& parent, ParameterHandler* handler, int oscillatorIndex);
    ~SplineOscillatorGui() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;

    void buildReflectors();
    // The strip's callbacks: a double click or "load" on a thumbnail, and "delete".
    void loadShapeFromStrip (const std::string& shapeId);
    // Deletes the shape file of the id when it is one of the library's files.
    void deleteShapeFile (const std::string& shapeId);

    SplineOscillatorEditor* getShapeEditor() const { return shapeEditor.get(); }
    PresetPreviewsComponent& getPreviewStrip() { return previewStrip; }
    ComponentReflector* getLeftReflector() const { return leftReflector.get(); }
    ComponentReflector* getRightReflector() const { return rightReflector.get(); }
    GridOverlay* getGridOverlay() const { return gridOverlay.get(); }
    MultiChoice* getWarpChoice() const { return warpChoice; }
    int getOscillatorIndex() const { return oscillatorIndex; }

    static constexpr int reflectorDelayId = 1;

private:
    void buildEditor();
    void placePreviewStrip();
    void refreshStrip();
    void buildControls();
    void loadShape (const std::string& shapeId);

    std::shared_ptr<SplineOscillatorEditor> shapeEditor;
    const int oscillatorIndex;
    PresetPreviewsComponent previewStrip;
    std::unique_ptr<ComponentReflector> leftReflector;
    std::unique_ptr<ComponentReflector> rightReflector;
    TeskJuceKnob* modKnob = nullptr;
    MultiChoice* warpChoice = nullptr; // in the page's choice table
    std::shared_ptr<GridOverlay> gridOverlay;
};
