/*
 * Lays out a spline oscillator's panel and keeps its shape preview current. buildControls puts the
 * knobs at y 40 and, only when the processor has a first voice, spreads them, attaches their
 * status text, places the preview and adds the warp and type choices. While the processor reports
 * stalled blocks and the oscillator's converter is not current, hasTickWork keeps the tick running
 * and timerCallback renders the preview itself.
 */
#include "panels/oscillators/SplineOscillatorGuiGroup.h"

#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

namespace
{
namespace osc = params::oscillator;
}

SplineOscillatorGuiGroup::SplineOscillatorGuiGroup (const juce::String& name, const GuiPage& parent, int oscillator,
                                                    std::function<void (int)> onDrop, std::function<void()> onEditShape)
    : OscillatorGuiGroup (name, parent, oscillator, std::move (onDrop)),
      shapePreview (oscillator, parent.getEventAggregator(), std::move (onEditShape),
                    parent.getProcessor() != nullptr ? &parent.getProcessor()->getWaveTables().getStore() : nullptr)
{
}

SplineOscillatorGuiGroup::~SplineOscillatorGuiGroup()
{
    stopListening();
    removeChildComponent (&shapePreview);
}

void SplineOscillatorGuiGroup::buildControls()
{
    oscillatorpanel::addKnobs (*this, firstParameter, oscillatorIndex, oscillatorpanel::splineKnobPlaces(), 40, onModulationDrop);
    // Tune's status text is attached before the voice check; the other knobs get theirs only after
    // it.
    oscillatorpanel::attachStatusText (*this, osc::tune);
    modKnob = getKnob (osc::mod);
    if (processor == nullptr || processor->getFirstVoice() == nullptr)
        return;

    distributeKnobs ({ osc::tune, osc::fineTune, osc::volume, osc::mod });
    oscillatorpanel::attachStatusText (*this, osc::volume);
    oscillatorpanel::attachStatusText (*this, osc::mod);
    oscillatorpanel::attachStatusText (*this, osc::fineTune);
    // Middle third of the width, 10 above the bottom: a 300 by 200 panel puts it at x 100, y 150,
    // 100 wide and 40 high.
    shapePreview.setBounds (getWidth() / 3, getHeight() - 50, getWidth() / 3, 40);
    addAndMakeVisible (shapePreview);
    warpChoice = oscillatorpanel::addWarpChoice (*this, firstParameter, "modTypeMultiChoice", {});
    addOscillatorTypeChoice();
}

bool SplineOscillatorGuiGroup::hasTickWork()
{
    return GuiGroup::hasTickWork() || previewWaitsWithoutBlocks();
}

void SplineOscillatorGuiGroup::timerCallback()
{
    GuiGroup::timerCallback();
    // The preview repaints only when the processor reports that it rendered the shape.
    if (previewWaitsWithoutBlocks() && processor->renderPreviewWithoutBlocks (oscillatorIndex))
        shapePreview.repaint();
}

bool SplineOscillatorGuiGroup::previewWaitsWithoutBlocks() const
{
    if (processor == nullptr || ! processor->areBlocksStalled())
        return false;
    const auto* converter = processor->getSplines().getSplineToWaveConverter (oscillatorIndex);
    // A missing converter counts as nothing to wait for.
    return converter != nullptr && ! converter->isCurrent();
}

void SplineOscillatorGuiGroup::refreshFromParameters()
{
    refreshControlsFrom (firstParameter);
    // The mod knob is set without notification, so its listeners are not called.
    if (modKnob != nullptr)
        modKnob->setValue (getParameterValue (firstParameter + osc::mod), juce::dontSendNotification);
    if (warpChoice != nullptr && parameterHandler != nullptr)
    {
        warpChoice->setValue (parameterHandler->getModulatedValue (firstParameter + osc::warpMode));
        warpChoice->repaint();
    }
    shapePreview.repaint();
}
