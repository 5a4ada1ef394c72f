// The LFO section: tabs for the five LFOs, the spline shape editor of the selected one between
// two faded mirror strips, the playing position over it, shape thumbnails under it, and its
// cycle mode, output range, "bpm" toggle and rate knob. The tabs are where an LFO is dragged
// as a modulation source. Message thread; stateRestored, refreshDisplay, modulationRoutingChanged
// and rateFactorChanged may arrive on other threads and only raise flags that the panel's tick
// carries out. The position display reads the voices' atomics and never takes a voice's lock.
#pragma once

#include "editor/GuiGroup.h"
#include "editor/SmallDisplays.h"
#include "editor/TeskTextButton.h"
#include "editor/TeskTextMultiButton.h"
#include "panels/presets/PresetPreviews.h"
#include "panels/spline/SplineOscillatorEditor.h"
#include "services/ModulationIds.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TabbedSplineEnvelopeGroup : public GuiGroup
{
public:
    static constexpr int numLfos = 5;
    static constexpr int tabHeight = 30;
    static constexpr int reflectorWidth = 30;
    static constexpr int controlsWidth = 150; // right of the editor: its mirror and the controls
    static constexpr int stripHeight = 48;
    static constexpr int tempoKnobSize = 35;
    static constexpr int reflectorRepaintDelayMs = 100;

    TabbedSplineEnvelopeGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont,
                               std::shared_ptr<juce::Font> titleFont, std::shared_ptr<EventAggregator> aggregator,
                               EditorServices* editor, const juce::String& name, GuiImages* images,
                               ParameterHandler* handler, std::function<void (modulation::ModulationSource)> onSourceDragStart,
                               std::shared_ptr<ComponentRepaintTimer> repaintTimer, std::function<void (int parameterIndex)> onModulationDrop);
    ~TabbedSplineEnvelopeGroup() override;

    // One more LFO tab with its editor (up to five).
    void addTab();
    // Shows LFO l: its editor, mirrors, position display and controls, and selects its tab.
    void showLfo (int l);
    // The LFO the tab, the editor and the controls address.
    int getCurrentLfo() const { return tabButton.getSelectedIndex(); }

    void visibilityChanged() override;
    void onEvent (int eventId, int value) override;
    void timerCallback() override;
    bool hasTickWork() override;

    // Loads a library shape into the current LFO's table; its editor is made anew.
    void loadLfoShape (std::string shapeId);
    // Deletes a shape file of the shapes folder (nothing else) and refreshes the strip.
    void deleteShapeFile (const std::string& path);
    void refreshShapeStrip();
    void updateUsedLfos();
    // Where the current LFO of the most recently started playing voice stands (0..1); 0 when
    // the LFO modulates nothing or no voice plays.
    float lfoPhaseForDisplay() const;

    int getTabCount() const { return tabCount; }
    SplineOscillatorEditor* getLfoEditor (int l) const;
    TeskTextMultiButton& getTabButton() { return tabButton; }
    TeskTextMultiButton& getRangeButton() { return rangeButton; }
    TeskTextButton* getSyncButton() const { return syncButton.get(); }
    TeskJuceKnob* getTempoKnob() const { return tempoKnob; }
    MultiChoice* getCycleModeChoice() const { return cycleModeChoice.get(); }
    ComponentReflector* getLeftReflector() const { return leftReflector.get(); }
    ComponentReflector* getRightReflector() const { return rightReflector.get(); }
    EnvelopePositionShower& getPositionDisplay() { return positionDisplay; }
    bool isPositionFollowed() { return repaintTimer != nullptr && repaintTimer->contains (&positionDisplay); }
    PresetPreviewsComponent& getPreviewStrip() { return previewStrip; }
    bool isLfoUsed (int l) const { return l >= 0 && l < numLfos && usedLfos[(size_t) l].load(); }

    std::function<void (int parameterIndex)> onModulationDrop;

private:
    std::shared_ptr<SplineOscillatorEditor> createLfoEditor (int l);
    void loadShapeInto (int l, const std::string& shapeId);
    juce::Rectangle<int> editorBounds() const;
    void repaintReflectors();
    // The position display follows the repaint timer only while the shown LFO is in use.
    void followPositionWhileUsed();
    void placeCycleModeChoice (int l);
    void placeRateControls (int l);
    void placeRangeButton (int l);
    void placePreviewStrip();
    void selectSource (int source);

    int tabCount = 0;
    std::array<std::atomic<bool>, numLfos> needsReload {};
    std::vector<std::shared_ptr<SplineOscillatorEditor>> editors;
    TeskTextMultiButton tabButton;
    std::function<void (modulation::ModulationSource)> onSourceDragStart;
    std::unique_ptr<ComponentReflector> leftReflector;
    std::unique_ptr<ComponentReflector> rightReflector;
    EnvelopePositionShower positionDisplay;
    std::unique_ptr<TeskTextButton> syncButton;
    TeskJuceKnob* tempoKnob = nullptr;
    std::shared_ptr<MultiChoice> cycleModeChoice;
    TeskTextMultiButton rangeButton;
    int rangeLfo = 0;
    PresetPreviewsComponent previewStrip;
    std::array<std::atomic<bool>, numLfos> usedLfos {};

    // Raised by events from any thread, carried out by the tick.
    std::atomic<bool> usedLfosDirty { false };
    std::atomic<bool> showRequested { false };
};
