/*
 * Implements the shared source-drag helpers and the amount mapping of the modulation rows. The
 * selected source is read and written through the page's editor. A drag starts at most once per
 * press, guarded by the caller's flag. A knob value of 0..1 maps to an amount of -1..1 by a signed
 * square.
 */
#include "panels/modulation/ModulationSourceDrag.h"

#include "editor/GuiPage.h"
#include "editor/EditorServices.h"
#include "editor/TeskTextMultiButton.h"

#include <charconv>
#include <cmath>

namespace ModulationSourceDrag
{
int selectedSource (const GuiPage& page)
{
    auto* editor = page.getEditor();
    return editor != nullptr ? editor->getSelectedModulationSource() : modulation::noSource;
}

void setSelectedSource (GuiPage& page, int source)
{
    if (auto* editor = page.getEditor())
        editor->setSelectedModulationSource (source);
}

bool startFromPage (GuiPage& page, const juce::MouseEvent& e, bool& started, int source,
                    const std::function<void (modulation::ModulationSource)>& onSourceDragStart)
{
    if (! page.isEnabled() || ! e.mouseWasDraggedSinceMouseDown() || started)
        return false;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&page);
    if (container == nullptr)
        return false;
    started = true;
    if (onSourceDragStart != nullptr)
        onSourceDragStart ((modulation::ModulationSource) source);
    else
        setSelectedSource (page, source);
    container->startDragging (juce::var(), &page, juce::ScaledImage (TeskTextMultiButton::sourceDragImage()), false, nullptr);
    return true;
}
} // namespace ModulationSourceDrag

namespace ModulationAmount
{
float fromKnob (double knobValue)
{
    // b is the distance from the knob's centre, from -1 to 1, and its sign is kept. For example,
    // knob 0.75 gives b 0.5 and amount 0.25, knob 0.25 gives -0.25, and knob 0.5 gives 0.
    const double b = 2.0 * knobValue - 1.0;
    return (float) (b < 0.0 ? -b * b : b * b);
}

double toKnob (float amount)
{
    // This is the inverse of fromKnob. Amount 0.25 gives root 0.5 and knob 0.75, and amount -0.25
    // gives knob 0.25.
    const double root = std::sqrt (std::abs ((double) amount));
    return ((amount < 0.0f ? -root : root) + 1.0) / 2.0;
}

std::string toText (float amount)
{
    // NaN and infinities show as "0.0%".
    if (! std::isfinite (amount))
        amount = 0.0f;
    // Whatever decimal sign the host's locale uses, the status line shows a point.
    char text[64];
    // Fixed notation with one decimal, so 0.25 becomes "25.0". Even the largest finite float times
    // 100 needs fewer than 64 characters.
    const auto result = std::to_chars (text, text + sizeof (text), (double) amount * 100.0, std::chars_format::fixed, 1);
    return std::string (text, result.ptr) + "%";
}
} // namespace ModulationAmount
