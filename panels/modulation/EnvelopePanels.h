// The envelope section: one page per AHDSR envelope (five knobs and a curve widget that draws
// the envelope and edits its curvature) under a row of tabs. Pages and tabs are also where an
// envelope is dragged as a modulation source onto a knob. Message thread; the pages' event
// handling is the group's (host threads only queue refreshes).
#pragma once

#include "editor/GuiGroup.h"
#include "editor/TeskJuceKnob.h"
#include "editor/TeskTextMultiButton.h"
#include "services/ModulationIds.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Draws an envelope from its modulated parameters and edits the curvature as a knob does:
// a drag, a wheel step or a double-click changes it, a mere press or hover writes nothing.
class AhdsrCurvynessGui : public TeskJuceKnob
{
public:
    AhdsrCurvynessGui (const juce::String& name, Callback onValueChange, int firstParameter, ParameterHandler* handler,
                       GuiPage* colourSource);
    ~AhdsrCurvynessGui() override;

    void paint (juce::Graphics&) override;

    // The curve in the unit square (y down: 0 full level, 1 silence) for the stage values
    // a, h, d, s, r (0..1) and curvature k.
    static juce::Path makeCurve (float a, float h, float d, float s, float r, float k);
    // "30% exponential 70% linear" for 0.3.
    static std::string curvatureText (double value);

    const int firstParameter;
    ParameterHandler* const parameterHandler;
    GuiPage* const colourSource;
};

class EnvelopeGuiGroup : public GuiGroup
{
public:
    EnvelopeGuiGroup (MorvelAudioProcessor* processor, std::shared_ptr<juce::Font> labelFont, std::shared_ptr<juce::Font> titleFont,
                      std::shared_ptr<EventAggregator> aggregator, EditorServices* editor, const juce::String& name,
                      GuiImages* images, ParameterHandler* handler, int envelopeIndex,
                      std::function<void (int parameterIndex)> onModulationDrop);
    ~EnvelopeGuiGroup() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void timerCallback() override;
    bool hasTickWork() override;

    AhdsrCurvynessGui* getCurvatureDisplay() const { return curvatureDisplay.get(); }
    // "1.000 sec" for a stage knob at 0.5: the stage lasts 8 v^3 seconds.
    static std::string stageLengthText (double knobValue);

    static constexpr int numStageKnobs = 5;
    static constexpr int knobSize = 40;

    const int envelopeIndex;
    bool isDraggingSource = false;
    std::function<void (int parameterIndex)> onModulationDrop;
    // Records the dragged envelope as the selected source; the tab group hands on its own.
    // Empty: the page records it in the editor itself.
    std::function<void (modulation::ModulationSource)> onSourceDragStart;

private:
    void build();
    void curvatureChanged (TeskJuceKnob* display);
    // Automation and state loads reach the curve widget here: its value follows the
    // parameter whenever the user is not dragging it, and it redraws when a stage moved.
    void followParameters();

    std::unique_ptr<AhdsrCurvynessGui> curvatureDisplay;
    std::array<double, numStageKnobs> shownStages {};
};

class TabbedEnvelopeGuiGroup : public juce::Component
{
public:
    TabbedEnvelopeGuiGroup (const juce::String& name, std::shared_ptr<juce::Font> font, std::shared_ptr<EventAggregator> aggregator,
                            std::function<void (modulation::ModulationSource)> onSourceDragStart);
    ~TabbedEnvelopeGuiGroup() override;

    void addEnvelopeGroup (std::shared_ptr<EnvelopeGuiGroup> page);
    // Shows page index below the tabs and selects its tab.
    void showTab (int index);
    void visibilityChanged() override;

    static constexpr int tabHeight = 30;

    int getPageCount() const { return pageCount; }
    EnvelopeGuiGroup* getPage (int index) const;
    TeskTextMultiButton& getTabButton() { return tabButton; }

private:
    int pageCount = 0;
    std::vector<std::shared_ptr<EnvelopeGuiGroup>> pages;
    TeskTextMultiButton tabButton;
    std::function<void (modulation::ModulationSource)> onSourceDragStart;
};
