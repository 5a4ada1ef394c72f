// What the oscillator panels and the spline oscillator pop-up share: the status texts of
// the tune, fine-tune and pulse-width knobs, their knob rows with value callbacks and
// modulation drop targets, the warp choice, and the base of the three panels (type choice,
// one build on the first visibility change, the oscillator as a modulation-source drag).
// Message thread.
#pragma once

#include "editor/GuiGroup.h"
#include "editor/MultiChoice.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oscillatorpanel
{
// Status texts of a knob value v (0..1).
std::string tuneText (double v);      // semitones -36..36, whole octaves as "n oct"
std::string fineTuneText (double v);  // "0%", "- 0.500", "+ 1.000"
std::string pulseWidthText (double v); // "center", "40% L", "50% R"

const std::vector<std::string>& typeNames();
const std::vector<std::string>& warpNames();
const std::vector<std::string>& warpMenuNames();

// The type index a stored type value selects (index / 100, rounded).
int typeIndexFromValue (double value);
// Whether a knob of oscillator `oscillator` takes a drop of modulation source `source`:
// anything but no source, and of the oscillators only lower-numbered ones.
bool takesModulationFrom (int source, int oscillator);

struct KnobPlace
{
    int index;          // in the oscillator's block
    const char* label;
    int steps;          // 0: continuous
    bool bipolar;
    int x;
};

// The knobs of a spline oscillator, as its panel and its editor pop-up show them.
const std::vector<KnobPlace>& splineKnobPlaces();

// Knob rows at y, in this order, each a drop target for modulation sources; onDrop, when
// set, is called with the parameter's absolute index.
std::vector<ControlBinding> addKnobs (GuiPage& page, int firstParameter, int oscillator, const std::vector<KnobPlace>& places,
                                      int y, const std::function<void (int)>& onDrop);
// The status-line callback of the knob of relative index `index`: the tune text (0), fine
// tune (2), pulse width (3), else the plain value; then `after`, when given. A knob that has
// a callback keeps it.
void attachStatusText (GuiPage& page, int index, std::function<void()> after = {});
// The warp choice of the block, below the label of the knob of relative index 12; onChanged
// runs after the choice was written to its parameter.
MultiChoice* addWarpChoice (GuiPage& page, int firstParameter, const juce::String& name, std::function<void()> onChanged);
} // namespace oscillatorpanel

// The base of the three oscillator panels: a group over one oscillator's block of
// parameters that shows the type choice, builds its controls once, on the first visibility
// change, and starts a modulation-source drag of its oscillator when the user drags on it.
class OscillatorGuiGroup : public GuiGroup
{
public:
    OscillatorGuiGroup (const juce::String& name, const GuiPage& parent, int oscillatorIndex, std::function<void (int)> onModulationDrop);
    ~OscillatorGuiGroup() override;

    int getOscillatorIndex() const { return oscillatorIndex; }
    bool areControlsBuilt() const { return controlsBuilt; }
    MultiChoice& getTypeChoice() { return typeChoice; }

    void visibilityChanged() override;
    // A press never opens the settings menu here.
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    // The type choice at the panel's top right; a choice writes the type (without telling
    // the host: it is no automatable change) and posts oscillatorTypeChanged, on which the main
    // component exchanges the panel.
    void addOscillatorTypeChoice();

protected:
    virtual void buildControls() = 0;

    const int oscillatorIndex;
    bool controlsBuilt = false;
    std::function<void (int)> onModulationDrop;
    bool isDraggingSource = false;
    MultiChoice typeChoice;
};
