// What the panels share about modulation sources being dragged onto knobs: which source
// kinds a knob takes, the source the editor records for the drag under way, the knob amount
// mapping of the modulation rows, and the start of a source drag that shows nothing under
// the mouse (the main component draws the drag line). Message thread.
#pragma once

#include "services/ModulationIds.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <string>

class GuiPage;

namespace ModulationSourceDrag
{
inline bool isLfo (int source) { return source >= modulation::lfo1 && source <= modulation::lfo5; }
inline bool isEnvelope (int source) { return source >= modulation::envelope1 && source <= modulation::envelope5; }
// The aux controllers and the mod wheel: routed by the parameter handler, not by the voices.
inline bool isAux (int source) { return source >= modulation::aux1 && source <= modulation::modWheel; }

// The editor's record of the source being dragged; -1 for a page without an editor.
int selectedSource (const GuiPage& page);
void setSelectedSource (GuiPage& page, int source);

// A source page's mouse drag: starts dragging its modulation source once per press (started
// is the page's flag, cleared on mouse down). The source is recorded first, through
// onSourceDragStart when set, else in the editor: the container asks the knobs about it as
// the drag starts. The drag has an empty description and shows nothing under the mouse.
// False when nothing started: the page disabled, the mouse not yet dragged, a drag
// already under way, or no drag-and-drop container. Without a display the framework starts
// nothing.
bool startFromPage (GuiPage& page, const juce::MouseEvent& e, bool& started, int source,
                    const std::function<void (modulation::ModulationSource)>& onSourceDragStart);
} // namespace ModulationSourceDrag

// The amount knobs of the modulation rows: the knob's centre is amount 0 and the amount grows
// with the square of the distance from it, so small amounts get most of the knob's travel.
namespace ModulationAmount
{
float fromKnob (double knobValue);
double toKnob (float amount);
// "25.0%" for 0.25.
std::string toText (float amount);
} // namespace ModulationAmount
