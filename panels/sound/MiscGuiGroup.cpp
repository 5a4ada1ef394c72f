/*
 * Builds the bottom voice strip once, on its first showing, and wires each control straight to the
 * processor or the parameter handler. Host-thread events only set two atomic flags in onEvent. The
 * group's timer tick clears those flags and brings the unison choice, the note-mode choice and the
 * glide and spread enablement up to date on the message thread. The level meter joins the shared
 * repaint timer when it is built and leaves it in the destructor, before listening and the timer
 * stop.
 */
#include "panels/sound/MiscGuiGroup.h"

#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"
#include "services/ParameterNames.h"

namespace
{
// Labels "1" to count, in order: for example, 5 gives "1" to "5", and a count of 0 or less gives
// an empty list.
std::vector<std::string> numberItems (int count)
{
    std::vector<std::string> items;
    for (int i = 1; i <= count; ++i)
        items.push_back (std::to_string (i));
    return items;
}

// A missing component is skipped, and setEnabled is called only when the state really changes, so
// calling this on every tick costs nothing.
void setEnabledIfDiffers (juce::Component* c, bool enabled)
{
    if (c != nullptr && c->isEnabled() != enabled)
        c->setEnabled (enabled);
}
} // namespace

// The group covers the voice parameter block from params::voice::base. Only stateRestored is
// subscribed here, and only when there is an aggregator.
MiscGuiGroup::MiscGuiGroup (const juce::String& name, std::shared_ptr<EventAggregator> agg, ParameterHandler* handler,
                            MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                            std::shared_ptr<juce::Font> titleFontToUse, EditorServices* e, GuiImages* imageSet,
                            std::shared_ptr<ComponentRepaintTimer> timer)
    : GuiGroup (p, labelFontToUse, titleFontToUse, agg, e, name, imageSet, handler, params::voice::base, params::voice::size),
      meterRepaintTimer (timer),
      logo ("logo", titleFontToUse, labelFontToUse, agg, timer),
      noteModeChoice ("notesModeChoice", labelFontToUse, -1, agg, nullptr),
      unisonChoice ("unisonChoice", labelFontToUse, -1, agg, nullptr),
      pitchWheel ("pitchWheel", true, agg, p),
      modWheel ("modWHeel", false, agg, p),
      levelMeter (p, agg)
{
    if (aggregator != nullptr)
        aggregator->subscribe (EventIds::stateRestored, this);
}

// The meter leaves the shared timer first, because that timer is held by shared pointer and may
// outlive this group and its levelMeter member.
MiscGuiGroup::~MiscGuiGroup()
{
    if (meterRepaintTimer != nullptr)
        meterRepaintTimer->removeComponent (&levelMeter);
    stopListening();
    stopTimer();
}

std::string MiscGuiGroup::glideText (double v)
{
    // Only a value of exactly 1.0 gets the long text; every other value is shown as a number.
    return v == 1.0 ? std::string (slipperyGlideText) : floatToString ((float) v);
}

double MiscGuiGroup::bendInSemitones (double wheelValue, double rangeValue)
{
    // Maps the wheel's 0 to 1 onto -1 to 1 and scales it by 100 × range + 1. For example, wheel
    // 1.0 with range 0.23 gives 24; wheel 0.5 gives 0 for any range; wheel 0 with range 0 gives
    // -1.
    return (2.0 * wheelValue - 1.0) * (100.0 * rangeValue + 1.0);
}

int MiscGuiGroup::currentNoteMode() const
{
    // A restore or the choice only asks for a mode, which the synthesizer takes up at its next
    // block: the asked-for mode is the one to show.
    return processor != nullptr ? processor->getSynthesizer().requestedNoteMode.load() : 0;
}

// Building waits for the first showing because buildControls places everything from the size the
// group has at that moment.
void MiscGuiGroup::visibilityChanged()
{
    // Built once: the free knobs and labels would otherwise be made again.
    if (controlsBuilt || ! isVisible())
        return;
    controlsBuilt = true;
    buildControls();
    if (meterRepaintTimer != nullptr)
        meterRepaintTimer->addComponent (&levelMeter);
}

void MiscGuiGroup::buildControls()
{
    // Every position below is computed once from this size: the meter at w - 100, volume at w -
    // 150, velocity at w - 205, and both buttons at w - 80.
    const int w = getWidth();
    const int h = getHeight();

    levelMeter.setBounds (w - 100, 10, 10, h - 20);
    addAndMakeVisible (levelMeter);

    // Without a processor the knob starts at 0.5 and changes nothing.
    const float gain = processor != nullptr ? processor->getOutputStage().getOutputGain() : 0.5f;
    addFreeKnob (volumeKnob, w - 150, 10, "volume", [this] (TeskJuceKnob* k)
    {
        // While a knob is only showing its value, it writes nothing to the processor, but it still
        // posts its value message.
        if (processor != nullptr && ! k->isShowingValueOnly())
            processor->getOutputStage().setOutputGain ((float) k->getValue());
        postValueMessage (aggregator, (float) k->getValue());
    }, gain, 40, 0);

    const float velocity = processor != nullptr ? processor->getVelocitySensitivity() : 0.0f;
    addFreeKnob (velocityKnob, w - 205, 10, "velocity", [this] (TeskJuceKnob* k)
    {
        if (processor != nullptr && ! k->isShowingValueOnly())
            processor->setVelocitySensitivity ((float) k->getValue());
        postValueMessage (aggregator, (float) k->getValue());
    }, velocity, 40, 0);

    menuButton = std::make_shared<TeskTextButton> ("menu", labelFont, aggregator, [this] (TeskTextButton*) { showSettingsMenu(); },
                                                   false, true, false);
    menuButton->setBounds (w - 80, 10, 70, 20);
    addAndMakeVisible (menuButton.get());

    presetsButton = std::make_shared<TeskTextButton> ("presets", labelFont, aggregator,
                                                      [this] (TeskTextButton*) { togglePresetBrowser(); }, false, true, false);
    presetsButton->setBounds (w - 80, 40, 70, 20);
    addAndMakeVisible (presetsButton.get());

    logo.setBounds ((int) (w * 0.5 - 100), 0, 200, h);
    addAndMakeVisible (logo);

    // addKnob may already have set a change handler; the glide status text is attached only when
    // it has not.
    if (auto* glide = addKnob (115, 27, glideEntry, "glide", 25, 0, 0, firstParameter))
    {
        if (glide->onValueChange == nullptr)
            glide->setOnValueChange ([this] (TeskJuceKnob* k) { postStatusMessage (aggregator, glideText (k->getValue()), false); },
                                     false);
        // The knob sits low in the strip: its label ends at the strip's edge, where its one
        // line of text still fits.
        if (auto* label = getKnobLabel (glideEntry))
            label->setSize (label->getWidth(), std::min (label->getHeight(), h - label->getY()));
    }
    enableGlideFor (currentNoteMode());

    const auto& modes = MorvelSynthesizer::getNoteModeNames();
    noteModeChoice.setItems (modes);
    noteModeChoice.setMenuItems (modes);
    noteModeChoice.setSelectedIndex (currentNoteMode());
    // The mode goes straight into the synthesizer's requested mode, not into a host parameter.
    // Glide is enabled or disabled at once.
    noteModeChoice.setOnChange ([this] (MultiChoice* c)
    {
        const int mode = c->getSelectedIndex();
        if (processor != nullptr)
            processor->getSynthesizer().requestedNoteMode = mode;
        enableGlideFor (mode);
    });
    noteModeChoice.showChoiceInStatus = true;
    noteModeChoice.setBounds (115, 10, 100, 14);
    addAndMakeVisible (noteModeChoice);

    const auto ranges = numberItems (numBendRanges);
    // There are 24 items. The host parameter is written from the choice's value, while the status
    // line shows the index plus 1, so index 11 reads "pitch bend 12".
    if (auto* range = addMultiChoice (10, 30, 40, bendRangeEntry, ranges, ranges, firstParameter))
    {
        range->setOnChange ([this] (MultiChoice* c)
        {
            if (processor != nullptr)
                processor->setParameterNotifyingHost (params::voice::bendRange, (float) c->getValue());
            postStatusMessage (aggregator, "pitch bend " + std::to_string (c->getSelectedIndex() + 1), false);
        });
        range->setValue (getParameterValue (params::voice::bendRange));
        addLabel (bendRangeLabel, range->getX(), range->getY() - labelAboveChoice, range->getWidth(), "pitch");
        bendRangeLabel->toBehind (range);
    }

    // Each wheel is 30% of the strip's height wide, with the mod wheel 5 pixels right of the pitch
    // wheel. For example, h = 80 gives width 24, with the mod wheel at x = 84.
    const int wheelWidth = (int) (h * 0.3);
    pitchWheel.setBounds (55, 0, wheelWidth, h);
    modWheel.setBounds (wheelWidth + 60, 0, wheelWidth, h);
    addAndMakeVisible (pitchWheel);
    addAndMakeVisible (modWheel);
    pitchWheel.setOnValueChange ([this] (TeskJuceKnob* k)
    {
        // The modulated range is used, so the semitones shown follow any modulation of the bend
        // range; without a handler the range counts as 0.
        const double range = parameterHandler != nullptr ? parameterHandler->getModulatedValue (params::voice::bendRange) : 0.0;
        postValueMessage (aggregator, (float) bendInSemitones (k->getValue(), range));
    }, true);
    modWheel.setOnValueChange ([this] (TeskJuceKnob* k) { postValueMessage (aggregator, (float) k->getValue()); }, true);

    addKnob (275, 20, spreadEntry, "spread", 25, 0, 0, firstParameter);

    const auto counts = numberItems (numUnisonCounts);
    unisonChoice.setItems (counts);
    unisonChoice.setMenuItems (counts);
    selectUnisonFromParameter();
    unisonChoice.showChoiceInStatus = true;
    unisonChoice.setBounds (230, 30, 40, 14);
    unisonChoice.setOnChange ([this] (MultiChoice* c)
    {
        const int index = c->getSelectedIndex();
        // The count is the synthesizer's own setting: stored, not announced to the host.
        if (parameterHandler != nullptr)
            parameterHandler->setParameter (params::voice::unison, MultiChoice::valueFromIndex (index));
        enableSpreadFor (index);
    });
    addAndMakeVisible (unisonChoice);
    addLabel (unisonLabel, unisonChoice.getX() - 10, unisonChoice.getY() - labelAboveChoice, unisonChoice.getWidth() + 20, "unison");
    unisonLabel->toBehind (&unisonChoice);
    // Index 0 is the count "1", where spread is disabled.
    enableSpreadFor (unisonChoice.getSelectedIndex());
}

void MiscGuiGroup::enableGlideFor (int noteMode)
{
    setEnabledIfDiffers (getKnob (glideEntry), noteMode == MorvelSynthesizer::monophonic);
}

void MiscGuiGroup::enableSpreadFor (int unisonIndex)
{
    setEnabledIfDiffers (getKnob (spreadEntry), unisonIndex != 0);
}

void MiscGuiGroup::selectUnisonFromParameter()
{
    if (parameterHandler != nullptr)
        unisonChoice.setSelectedIndex (parameterHandler->getValuePercent (params::voice::unison));
}

void MiscGuiGroup::refreshAllControls()
{
    // The note mode is not a table parameter, so it is set from the synthesizer's requested mode
    // by hand. The bend-range choice is set again from its parameter value.
    refreshControlsFrom (firstParameter);
    noteModeChoice.setSelectedIndex (currentNoteMode());
    noteModeChoice.repaint();
    if (auto* range = getChoice (bendRangeEntry))
    {
        range->setValue (getParameterValue (params::voice::bendRange));
        range->repaint();
    }
}

void MiscGuiGroup::applyRestoredState()
{
    // The unison selection is updated before enableSpreadFor, which reads the selected index.
    selectUnisonFromParameter();
    enableGlideFor (currentNoteMode());
    enableSpreadFor (unisonChoice.getSelectedIndex());
    noteModeChoice.setSelectedIndex (currentNoteMode());
    repaint();
}

void MiscGuiGroup::onEvent (int eventId, int value)
{
    // The base handling always runs first. While closing, no flags are set, so no later tick
    // touches the components.
    GuiGroup::onEvent (eventId, value);
    if (isClosing())
        return;
    // Host threads: the tick touches the components.
    if (eventId == EventIds::stateRestored)
        stateRestoredPending = true;
    else if (eventId == EventIds::parameterChanged && value == params::voice::unison)
        unisonRefreshPending = true;
}

bool MiscGuiGroup::hasTickWork()
{
    // Either pending flag keeps the group's tick running, even when the base class has no work.
    return GuiGroup::hasTickWork() || stateRestoredPending.load() || unisonRefreshPending.load();
}

void MiscGuiGroup::timerCallback()
{
    GuiGroup::timerCallback();
    // exchange reads and clears the flag in one step, so a flag that a host thread sets during the
    // apply stays set for the next tick.
    if (stateRestoredPending.exchange (false))
        applyRestoredState();
    if (unisonRefreshPending.exchange (false))
    {
        selectUnisonFromParameter();
        enableSpreadFor (unisonChoice.getSelectedIndex());
        unisonChoice.repaint();
    }
}
