/*
 * Builds the classic oscillator panel and keeps it in step with the engine and the parameters. The
 * panel has five knobs and a shape choice that is written directly into every voice's oscillator
 * slot. It also has one sync-to toggle per lower-numbered oscillator, which is disabled and shown
 * off while sync itself is in use. Events may arrive on any thread, so onEvent only raises the
 * shapeStale and syncButtonsStale flags. The flags are applied immediately on the message thread;
 * otherwise hasTickWork reports them and timerCallback applies them. applyStaleState does nothing
 * until controlsBuilt is set.
 */
#include "panels/oscillators/ClassicOscillatorGuiGroup.h"

#include "editor/PixelScale.h"
#include "engine/oscillators/ClassicOscillator.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ModulationIds.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

namespace
{
namespace osc = params::oscillator;

// True on the message thread, or on a thread that currently holds the message manager lock.
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}
} // namespace

ClassicOscillatorGuiGroup::ClassicOscillatorGuiGroup (const juce::String& name, const GuiPage& parent, int oscillator,
                                                      std::function<void (int)> onDrop)
    : OscillatorGuiGroup (name, parent, oscillator, std::move (onDrop)),
      shapeButton ("shapeChoiceButton", parent.getLabelFont(), parent.getEventAggregator(), nullptr, nullptr)
{
    shapeButton.onSelect = [this] { applyClassicShape(); };
    shapeButton.onToggle = [] (int, bool, int) {};
    // A new or removed routing onto the sync parameter changes whether the sync-to buttons are
    // usable, so such events mark them stale.
    if (aggregator != nullptr)
        aggregator->subscribe (EventIds::modulationRoutingChanged, this);
}

ClassicOscillatorGuiGroup::~ClassicOscillatorGuiGroup()
{
    // Events and the delayed sync refresh are cut off first, because both reach this object
    // through captured pointers.
    stopListening();
    ExtendedTimer::cancelSharedCallbacksOf (this);
    for (auto& button : syncToButtons)
        removeChildComponent (button.get());
    removeChildComponent (&shapeButton);
}

void ClassicOscillatorGuiGroup::buildControls()
{
    using oscillatorpanel::KnobPlace;
    const std::vector<KnobPlace> places {
        { osc::tune, "tune", 73, true, 10 },      { osc::fineTune, "fine tune", 0, true, 60 },
        { osc::pulseWidth, "pwm", 0, true, 110 }, { osc::volume, "volume", 0, false, 160 },
        { osc::sync, "sync", 0, false, 210 },
    };
    oscillatorpanel::addKnobs (*this, firstParameter, oscillatorIndex, places, 40, onModulationDrop);
    oscillatorpanel::attachStatusText (*this, osc::tune);
    pwmKnob = getKnob (osc::pulseWidth);

    // Without a first voice there is no shape to read. In that case the sync-to buttons, the shape
    // choice and the oscillator type choice are not built.
    auto* voice = processor != nullptr ? processor->getFirstVoice() : nullptr;
    if (voice == nullptr)
        return;

    // Oscillator 2 gets "sync to 0" and "sync to 1", written to firstParameter + syncToFirst + 0
    // and + 1. onEvent watches only the first three of these parameters.
    for (int i = 0; i < oscillatorIndex; ++i)
    {
        const int parameter = firstParameter + osc::syncToFirst + i;
        auto button = std::make_shared<TeskTextButton> ("sync to " + juce::String (i), labelFont, aggregator,
                                                        [this, parameter] (TeskTextButton* b)
                                                        {
                                                            // The toggle is written as 1 or 0 through the
                                                            // processor so that the host is told about it.
                                                            if (processor != nullptr)
                                                                processor->setParameterNotifyingHost (parameter, b->toggleState ? 1.0f : 0.0f);
                                                        },
                                                        true, true, false);
        button->setBounds (75 * i + 10, 90, 65, 20);
        addAndMakeVisible (button.get());
        // This is the raw parameter; updateSyncButtons below clears the shown state if sync is in
        // use.
        button->toggleState = getParameterValue (parameter) != 0.0;
        syncToButtons.push_back (button);
    }

    shapeButton.setTexts ({ "sine", "triangle", "saw", "square" });
    // The shape is read from the first voice only; applyClassicShape writes the same shape into
    // all voices.
    shapeButton.setSelectedIndex (voice->getSlot (oscillatorIndex).getClassicOscillator().shape.load());
    shapeButton.repaint();
    drawShapeIcons();

    shapeButton.setBounds (10, 10, 150, 20);
    std::vector<std::pair<juce::Component*, int>> row { { &shapeButton, 150 } };
    for (auto& button : syncToButtons)
        row.emplace_back (button.get(), 65);
    distributeHorizontally (row, this, 110, 0, 0);
    distributeKnobs ({ osc::tune, osc::fineTune, osc::pulseWidth, osc::volume, osc::sync });
    addAndMakeVisible (shapeButton);

    // Pulse width is enabled only while the shape is square. applyClassicShape and
    // updateShapeFromVoices apply the same rule.
    if (pwmKnob != nullptr)
        pwmKnob->setEnabled (shapeButton.getSelectedIndex() == ClassicOscillator::square);
    updateSyncButtons();

    oscillatorpanel::attachStatusText (*this, osc::volume);
    // The page writes the parameter in its own listener, which may run after this one: the
    // buttons look again a moment later.
    oscillatorpanel::attachStatusText (*this, osc::sync, [this]
    {
        updateSyncButtons();
        ExtendedTimer::callAfterDelayShared (this, [this] { updateSyncButtons(); }, 100, syncButtonsDelayId);
    });
    oscillatorpanel::attachStatusText (*this, osc::pulseWidth);
    oscillatorpanel::attachStatusText (*this, osc::fineTune);
    addOscillatorTypeChoice();
}

std::vector<juce::Image> ClassicOscillatorGuiGroup::makeShapeIcons (float scale)
{
    std::vector<juce::Path> paths (4);
    paths[0].startNewSubPath (1.0f, 6.5f);
    // 26 points at x 0..25 cover two sine periods (4π over 25 steps), swinging 6 pixels around y
    // 6.5 inside the 26x14 icon.
    for (int i = 0; i <= 25; ++i)
        paths[0].lineTo ((float) i, 6.5f - 6.0f * std::sin (4.0f * juce::MathConstants<float>::pi * (float) i / 25.0f));
    const auto polyline = [] (juce::Path& p, std::initializer_list<juce::Point<float>> points)
    {
        bool first = true;
        for (const auto& point : points)
        {
            if (first)
                p.startNewSubPath (point);
            else
                p.lineTo (point);
            first = false;
        }
    };
    // The triangle, saw and square outlines are drawn in the same 26x14 grid, between y 1 and y
    // 13.
    polyline (paths[1], { { 1.0f, 6.5f }, { 3.125f, 1.0f }, { 9.375f, 13.0f }, { 15.625f, 1.0f }, { 21.875f, 13.0f }, { 25.0f, 6.5f } });
    polyline (paths[2], { { 1.0f, 13.0f }, { 12.5f, 1.0f }, { 12.5f, 13.0f }, { 25.0f, 1.0f }, { 25.0f, 13.0f } });
    polyline (paths[3], { { 1.0f, 1.0f }, { 6.25f, 1.0f }, { 6.25f, 13.0f }, { 12.5f, 13.0f }, { 12.5f, 1.0f }, { 18.75f, 1.0f },
                          { 18.75f, 13.0f }, { 25.0f, 13.0f }, { 25.0f, 1.0f } });

    std::vector<juce::Image> icons;
    for (const auto& path : paths)
    {
        PixelScaledImage image;
        // Each icon is 26x14 logical pixels rendered at the given scale.
        image.setScale (scale, 26, 14);
        image.render ([&] (juce::Graphics& g)
        {
            g.setColour (juce::Colours::white);
            g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        });
        icons.push_back (image.getImage());
    }
    return icons;
}

void ClassicOscillatorGuiGroup::drawShapeIcons()
{
    // The button gets a maker that takes the scale, not fixed images.
    shapeButton.setImages ([] (float scale) { return makeShapeIcons (scale); });
}

void ClassicOscillatorGuiGroup::applyClassicShape()
{
    const int shape = shapeButton.getSelectedIndex();
    if (processor != nullptr)
    {
        // The voice set lock is held across the whole loop while each voice's own lock is taken in
        // turn for its write.
        const RankedLock::ScopedLockType voices (processor->getVoiceSetLock());
        for (auto* voice : processor->getAllVoices())
        {
            const RankedLock::ScopedLockType sl (voice->getLock());
            voice->getSlot (oscillatorIndex).getClassicOscillator().shape = shape;
        }
    }
    postStatusMessage (aggregator, shapeButton.getSelectedText(), false);
    if (pwmKnob != nullptr)
        pwmKnob->setEnabled (shape == ClassicOscillator::square);
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::refreshDisplay, 1);
}

bool ClassicOscillatorGuiGroup::isSyncInUse() const
{
    // Sync counts as in use if its newest value is above zero, an aux scales it, or a voice
    // routing targets it.
    const int parameter = firstParameter + osc::sync;
    // The newest value: a knob move waits for the next audio block as a ramp.
    if (parameterHandler != nullptr
        && (parameterHandler->getNewestValue (parameter) > 0.0 || parameterHandler->isAuxModulated (parameter)))
        return true;
    auto* voice = processor != nullptr ? processor->getFirstVoice() : nullptr;
    return voice != nullptr && voice->getModulationList().hasTarget (parameterToModulationTarget (parameter));
}

void ClassicOscillatorGuiGroup::updateSyncButtons()
{
    if (processor == nullptr || processor->getFirstVoice() == nullptr)
        return;
    const bool inUse = isSyncInUse();
    for (size_t i = 0; i < syncToButtons.size(); ++i)
    {
        auto& button = *syncToButtons[i];
        const bool shown = ! inUse && getParameterValue (firstParameter + osc::syncToFirst + (int) i) != 0.0;
        // Worked out before the setters: the enabled state is about to flip when isEnabled equals
        // inUse. Only a real change repaints, so idle ticks draw nothing.
        const bool changed = button.isEnabled() == inUse || button.toggleState != shown;
        button.setEnabled (! inUse);
        button.toggleState = shown;
        if (changed)
            button.repaint();
    }
}

void ClassicOscillatorGuiGroup::updateShapeFromVoices()
{
    auto* voice = processor != nullptr ? processor->getFirstVoice() : nullptr;
    if (voice == nullptr)
        return;
    const int shape = voice->getSlot (oscillatorIndex).getClassicOscillator().shape.load();
    shapeButton.setSelectedIndex (shape);
    shapeButton.repaint();
    if (pwmKnob != nullptr)
        pwmKnob->setEnabled (shape == ClassicOscillator::square);
}

void ClassicOscillatorGuiGroup::onEvent (int eventId, int value)
{
    GuiGroup::onEvent (eventId, value);
    if (isClosing())
        return;
    // The sync knob or one of the first three sync-to toggles of this oscillator.
    const bool syncParameter = eventId == EventIds::parameterChanged
                               && (value == firstParameter + osc::sync
                                   || (value >= firstParameter + osc::syncToFirst && value < firstParameter + osc::syncToFirst + 3));
    // A restored state may change the shape and the toggles. Routing and sync parameter changes
    // affect only the toggles.
    if (eventId == EventIds::stateRestored)
        shapeStale = true;
    if (eventId == EventIds::stateRestored || eventId == EventIds::modulationRoutingChanged || syncParameter)
        syncButtonsStale = true;
    // Widgets are touched on the message thread only: from a host thread the timer does it.
    if (onMessageThread())
        applyStaleState();
}

bool ClassicOscillatorGuiGroup::hasTickWork()
{
    // Pending flags count as work only once the controls exist, since applyStaleState ignores them
    // before that.
    return GuiGroup::hasTickWork() || (controlsBuilt && (shapeStale.load() || syncButtonsStale.load()));
}

void ClassicOscillatorGuiGroup::timerCallback()
{
    GuiGroup::timerCallback();
    applyStaleState();
}

void ClassicOscillatorGuiGroup::applyStaleState()
{
    if (! controlsBuilt)
        return;
    // exchange clears the flag and reads it in one step. A flag raised by another thread after
    // this point stays set for the next pass and is not lost.
    if (shapeStale.exchange (false))
    {
        updateShapeFromVoices();
        repaint();
    }
    if (syncButtonsStale.exchange (false))
        updateSyncButtons();
}
