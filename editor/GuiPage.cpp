/*
 * Base page for the editor's panels: it holds per-entry tables of knobs, labels, choices and
 * unowned components, keeps them in step with parameter values, and draws the shared box styles.
 * Host-thread events only set atomic flags or fill a small fixed set of refresh slots. Later, the
 * page timer or the shared GroupTicker applies that work on the message thread through
 * timerCallback. Knob moves go back to the processor through sliderValueChanged, wrapped in
 * gesture begin and end calls. The destructor sets closing under the processor lock before taking
 * controls apart, and most entry points check that flag first.
 */
#include "editor/GuiPage.h"

#include "editor/EditorServices.h"
#include "editor/PixelScale.h"
#include "editor/SchemeLabel.h"
#include "editor/VelmoraLookAndFeel.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterHandler.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>

namespace
{
// Shared by every page of the process: toggling it from one page changes the state that all pages
// report.
std::atomic<bool> presetBrowserShown { false };

// How far down an effect box's title tab must stay clear of its fold button.
constexpr int foldButtonClearance = 16;
// Perceived brightness a box title differs from its box by at least.
constexpr float minimumTitleContrast = 0.25f;

// True when the message manager exists and the calling thread is the message thread or holds its
// lock.
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}
} // namespace

// Builds a page from explicit services and shared fonts; initialise then reads the settings and
// starts the timers.
GuiPage::GuiPage (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> label, std::shared_ptr<juce::Font> title,
                  std::shared_ptr<EventAggregator> agg, EditorServices* e, const juce::String& name,
                  GuiImages* imageSet, ParameterHandler* handler, std::shared_ptr<ComponentRepaintTimer> timer)
    : Colorable (name, std::move (agg)),
      repaintTimer (std::move (timer)),
      images (imageSet),
      editor (e),
      parameterHandler (handler),
      processor (p),
      labelFont (std::move (label)),
      titleFont (std::move (title))
{
    initialise();
}

// Builds a page that shares the parent's aggregator, images, editor, handler, processor and fonts,
// so both pages read the same newest parameter values.
GuiPage::GuiPage (const juce::String& name, const GuiPage& parent)
    : Colorable (name, parent.aggregator),
      images (parent.images),
      editor (parent.editor),
      parameterHandler (parent.parameterHandler),
      processor (parent.processor),
      labelFont (parent.labelFont),
      titleFont (parent.titleFont)
{
    initialise();
}

void GuiPage::initialise()
{
    // -1 marks an empty refresh slot; queueParameterRefresh claims a slot by swapping -1 for an
    // entry.
    for (auto& slot : pendingRefresh)
        slot = -1;
    // The settings are reloaded so that the slider style, velocity and colour-scheme values read
    // below are current.
    if (processor != nullptr)
        processor->getSettings().reload();
    // When a processor exists, this also writes the style to the settings.
    setKnobSliderStyle (knobSliderStyle);
    if (aggregator != nullptr)
    {
        aggregator->subscribe (EventIds::refreshDisplay, this);
        aggregator->subscribe (EventIds::stateRestored, this);
    }
    // Rewrites the stored flag unchanged, posts a display refresh, and sets the mode on any knobs
    // that already exist.
    setKnobVelocitySensitive (processor != nullptr && processor->getSettings().getIntValue ("knobVelocitySensitive", 0) != 0);

    // Without a processor the page uses scheme 0; with one, a missing setting yields
    // ColourScheme::unsetScheme.
    const int scheme = processor != nullptr ? processor->getSettings().getIntValue ("color_set", ColourScheme::unsetScheme) : 0;
    if (auto* laf = getEditorLookAndFeel())
        laf->setColourScheme (scheme);

    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::refreshDisplay, 1);
    // The page's own timer runs alongside the shared GroupTicker registration made next.
    startTimer (pageTimerPeriodMs);
    GroupTicker::instance().add (this);
    // Only a page that has no cached image gets the pixel-scale buffer, so a cache set up earlier
    // is kept.
    if (getCachedComponentImage() == nullptr)
        bufferAtPixelScale (*this);
}

GuiPage::~GuiPage()
{
    // Events from host threads must not reach a page being taken apart.
    stopListening();
    // Leaving the ticker and stopping the timer before anything is freed keeps timerCallback and
    // pollForWork from running on a half-taken-apart page.
    GroupTicker::instance().remove (this);
    stopTimer();
    // The lock is held in a local until the end of this body, so closing is set and the controls
    // are removed while no other holder of the processor lock runs.
    std::unique_ptr<RankedLock::ScopedLockType> processorLock;
    if (processor != nullptr)
        processorLock = std::make_unique<RankedLock::ScopedLockType> (processor->getProcessorLock());
    // From here on, queueParameterRefresh, onEvent, sliderValueChanged and the refresh methods
    // return at once.
    closing = true;

    // Listeners are detached before the knobs are removed, so no value change can reach
    // sliderValueChanged during teardown.
    for (auto& knob : knobs)
        if (knob != nullptr)
            knob->removeListener (this);
    for (auto& knob : freeKnobs)
        if (knob != nullptr)
            knob->removeListener (this);
    // Settings changed during the page's life, such as the knob mode, are written out here if a
    // save is pending.
    if (processor != nullptr)
        processor->getSettings().saveIfNeeded();

    for (auto& c : ownedComponents)
        removeChildComponent (c.get());
    // Clears every entry's knob, label and choice, and forgets its unowned component.
    for (int i = 0; i < tableSize; ++i)
        removeParameterControls (i);
    for (auto& knob : freeKnobs)
        removeChildComponent (knob.get());
    for (auto& label : freeLabels)
        removeChildComponent (label.get());
    for (auto& choice : callbackChoices)
        removeChildComponent (choice.get());
    // Drops the page's shared references; a caller still holding one keeps the component alive,
    // but it is no longer a child here.
    freeKnobs.clear();
    freeLabels.clear();
    ownedComponents.clear();
}

VelmoraLookAndFeel* GuiPage::getEditorLookAndFeel()
{
    // While it is built the page has no parent yet: the editor's is found through the editor.
    return editor != nullptr ? &editor->getVelmoraLookAndFeel() : getVelmoraLookAndFeel (this);
}

double GuiPage::getParameterValue (int parameterIndex) const
{
    // An out-of-range index or a missing handler reads as 0.0.
    if (parameterHandler == nullptr || parameterIndex < 0 || parameterIndex >= tableSize)
        return 0.0;
    return parameterHandler->getNewestValue (parameterIndex);
}

std::shared_ptr<juce::Component> GuiPage::addOwnedComponent (std::shared_ptr<juce::Component> c)
{
    // The page keeps a shared reference until its destructor, which unparents the component first.
    ownedComponents.push_back (c);
    return c;
}

TeskJuceKnob* GuiPage::getKnob (int entry) const
{
    // An invalid entry yields null, so callers such as distributeControls can try one lookup after
    // another.
    return isValidEntry (entry) ? knobs[(size_t) entry].get() : nullptr;
}

juce::Label* GuiPage::getKnobLabel (int entry) const
{
    return isValidEntry (entry) ? knobLabels[(size_t) entry].get() : nullptr;
}

MultiChoice* GuiPage::getChoice (int entry) const
{
    return isValidEntry (entry) ? choices[(size_t) entry].get() : nullptr;
}

juce::Component* GuiPage::getOtherComponent (int entry) const
{
    return isValidEntry (entry) ? otherComponents[(size_t) entry] : nullptr;
}

void GuiPage::setOtherComponent (int entry, juce::Component* c)
{
    // An invalid entry is ignored; the page never owns this component, and removeParameterControls
    // only forgets the pointer.
    if (isValidEntry (entry))
        otherComponents[(size_t) entry] = c;
}

//==============================================================================
void GuiPage::queueParameterRefresh (int entry)
{
    // Negative entries and calls made during teardown are dropped.
    if (closing.load() || entry < 0)
        return;
    // The slots form a fixed set filled without locks from any thread. The search ends at a slot
    // that already holds the entry, or at an empty slot claimed by compare-exchange.
    for (auto& slot : pendingRefresh)
    {
        int expected = -1;
        // The value is read when the slot is applied: an entry queued once is enough.
        if (slot.load() == entry || slot.compare_exchange_strong (expected, entry))
            return;
    }
    // When every slot is taken by other entries, the change is not lost: this flag makes the next
    // apply refresh all controls instead.
    refreshOverflowed = true;
}

void GuiPage::setEntryFromParameter (int entry, int base)
{
    // The entry plus base gives the parameter: with base 20, entry 3 reads parameter 23.
    const int parameter = base + entry;
    if (parameter < 0 || parameter >= tableSize || ! isValidEntry (entry))
        return;
    const double value = getParameterValue (parameter);
    // A knob takes precedence over a choice, and a choice over an unowned component, which only
    // gets a repaint.
    if (auto* knob = knobs[(size_t) entry].get())
    {
        // dontSendNotification keeps this update from reaching sliderValueChanged, so it is not
        // written back to the host.
        knob->setValue (value, juce::dontSendNotification);
        knob->repaint();
    }
    else if (auto* choice = choices[(size_t) entry].get())
    {
        choice->setValue (value);
        choice->repaint();
    }
    else if (auto* other = otherComponents[(size_t) entry])
    {
        other->repaint();
    }
}

bool GuiPage::applyPendingRefreshes (int base)
{
    // Returns whether anything was refreshed; without a handler no value can be read, so nothing
    // is.
    if (closing.load() || parameterHandler == nullptr)
        return false;
    // exchange reads and clears the flag in one step, so an overflow raised during the refresh
    // below is kept for the next tick.
    if (refreshOverflowed.exchange (false))
    {
        // The slots are emptied first because the full refresh covers their entries.
        for (auto& slot : pendingRefresh)
            slot = -1;
        refreshControlsFrom (base);
        return true;
    }
    bool applied = false;
    for (auto& slot : pendingRefresh)
    {
        // Each slot is emptied before its entry is applied, so a new change to that entry during
        // the apply queues it again.
        const int entry = slot.exchange (-1);
        if (entry < 0)
            continue;
        setEntryFromParameter (entry, base);
        applied = true;
    }
    return applied;
}

void GuiPage::refreshControlsFrom (int base)
{
    if (closing.load())
        return;
    // The loop stops where base + i reaches tableSize, so with base 10 the last entry refreshed is
    // tableSize - 11.
    for (int i = 0; i < tableSize && base + i < tableSize; ++i)
        setEntryFromParameter (i, base);
    repaintFromAnyThread();
}

void GuiPage::applyKnobModes()
{
    if (closing.load())
        return;
    // The setting is read once, and every existing knob gets the same mode.
    const bool velocity = isKnobVelocitySensitive();
    for (auto& knob : knobs)
    {
        if (knob == nullptr)
            continue;
        knob->setVelocityBasedMode (velocity);
        if (knob->getSliderStyle() != knobSliderStyle)
            knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    }
}

int GuiPage::restoreStateNotifyingHost (std::unique_ptr<StateFormat::Restored> document)
{
    if (processor == nullptr)
        return 0;
    // A snapshot of every parameter taken before the restore, used to tell which ones the document
    // changed.
    std::array<float, tableSize> before {};
    for (int i = 0; i < tableSize; ++i)
        before[(size_t) i] = processor->getParameter (i);
    processor->restoreState (std::move (document));
    int told = 0;
    const auto& hostParameters = processor->getParameters();
    for (int i = 0; i < tableSize; ++i)
    {
        const float after = processor->getParameter (i);
        // Exact float comparison: only parameters whose stored value actually changed are
        // announced to the host.
        if (after == before[(size_t) i])
            continue;
        // A parameter with no host object is skipped and not counted.
        if (auto* parameter = hostParameters[i])
        {
            parameter->sendValueChangedMessageToListeners (after);
            ++told;
        }
    }
    // The number of host notifications sent; 0 when there is no processor.
    return told;
}

//==============================================================================
void GuiPage::togglePresetBrowser()
{
    const bool shown = ! presetBrowserShown.load();
    presetBrowserShown = shown;
    // Posts the new state, so listeners on this page's aggregator can show or hide the browser.
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::presetBrowserShown, shown ? 1 : 0);
}

bool GuiPage::isPresetBrowserShown()
{
    return presetBrowserShown.load();
}

void GuiPage::requestSavePreset()
{
    // This only posts the request; whoever subscribes to savePresetRequested does the saving.
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::savePresetRequested, 0);
}

void GuiPage::showWaveTablePathsEditor()
{
    // The main component opens the folder editor, whichever page asked.
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::waveTablePathsEditorRequested, 0);
}

// The base page has nothing to refresh; GuiGroup overrides this, and timerCallback calls it once
// refreshAll has been set.
void GuiPage::refreshAllControls() {}

void GuiPage::mouseDown (const juce::MouseEvent& e)
{
    // The right button or any modifier key opens the settings menu; a plain left click does
    // nothing here.
    const auto& mods = e.mods;
    if (mods.isRightButtonDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isShiftDown())
        showSettingsMenu();
}

int GuiPage::parameterOfEntry (int entry) const
{
    // In the base page an entry is its own parameter; GuiGroup maps entry i to first + i instead.
    return isValidEntry (entry) ? entry : -1;
}

void GuiPage::sliderValueChanged (juce::Slider* s)
{
    if (closing.load() || s == nullptr)
        return;
    // A linear search matches the slider to its entry; free knobs are not in the table, so they
    // never reach the host through here.
    for (int i = 0; i < tableSize; ++i)
    {
        if (knobs[(size_t) i].get() != s)
            continue;
        const int parameter = parameterOfEntry (i);
        // Only entries that map to a parameter inside the table are sent to the processor; other
        // knobs fall through to the return.
        if (parameter >= 0 && parameter < tableSize && processor != nullptr)
            processor->setParameterNotifyingHost (parameter, (float) s->getValue());
        return;
    }
}

void GuiPage::onEvent (int eventId, int value)
{
    // Also called from host threads, so it only repaints through the thread-aware path and sets
    // flags.
    if (closing.load())
        return;
    // refreshDisplay with value 0 is ignored; a value of 1 or more, or a restored state, starts a
    // refresh.
    if (eventId == EventIds::stateRestored || (eventId == EventIds::refreshDisplay && value >= 1))
    {
        repaintFromAnyThread();
        // Knobs are components: off the message thread the timer applies the modes.
        if (onMessageThread())
            applyKnobModes();
        else
            knobModesPending = true;
        // A restored state changes many parameters at once, so the timer reloads every control
        // rather than single slots.
        if (eventId == EventIds::stateRestored)
            refreshAll = true;
    }
}

void GuiPage::timerCallback()
{
    // Each tick runs in this order: the pending repaint, then the knob modes, then the full
    // refresh that a state restore asked for.
    repaintIfPending();
    if (knobModesPending.exchange (false))
        applyKnobModes();
    if (refreshAll.exchange (false))
        refreshAllControls();
}

bool GuiPage::hasTickWork()
{
    // Reports whether a tick would do anything, so the shared ticker can sleep while the page is
    // idle.
    if (isRepaintPending() || knobModesPending.load() || refreshAll.load() || hasDueCallbacks())
        return true;
    // Without a handler the slots are never applied, so they are no work either.
    if (parameterHandler == nullptr)
        return false;
    // A slot holding 0 or more is a queued entry.
    return refreshOverflowed.load()
           || std::any_of (pendingRefresh.begin(), pendingRefresh.end(), [] (const auto& slot) { return slot.load() >= 0; });
}

void GuiPage::pollForWork()
{
    if (closing.load())
        return;
    // A positive tickPeriodMs hands the decision to the shared ticker; otherwise the poll runs the
    // tick itself, at once, when there is work.
    if (tickPeriodMs > 0)
        GroupTicker::wakeOrSleep (*this, tickPeriodMs, hasTickWork());
    else if (hasTickWork())
        timerCallback();
}

//==============================================================================
std::unique_ptr<juce::Label> GuiPage::makeKnobLabel (const juce::String& text, int x, int y, int size)
{
    // The label's text also serves as its component name.
    auto label = std::make_unique<SchemeLabel> (text, text);
    if (labelFont != nullptr)
        label->setFont (*labelFont);
    label->setJustificationType (juce::Justification::centredTop);
    // The label sits under the knob, 20 px wider and centred on it: for a 40 px knob at x 100 it
    // spans x 90 to 150.
    label->setBounds (x - 10, y + size, size + 20, labelHeight);
    return label;
}

TeskJuceKnob* GuiPage::createKnob (int x, int y, int index, const juce::String& label, int size, int numSteps, int bipolar,
                                   int valueOffset)
{
    // An invalid entry yields null. Any existing knob, label or choice for the entry is removed
    // first, so each entry holds one control.
    if (! isValidEntry (index))
        return nullptr;
    removeParameterControls (index);

    auto& knob = knobs[(size_t) index];
    // The name joins the page name, the entry and the label text.
    knob = std::make_unique<TeskJuceImageKnob> (getName() + "_" + juce::String (index) + label, bipolar);
    knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob->setBounds (x, y, size, size);
    knob->addListener (this);
    knob->setRange (0.0, 1.0, fineKnobInterval);
    knob->setPopupMenuEnabled (false);
    knob->setVelocityBasedMode (isKnobVelocitySensitive());
    // valueOffset + index chooses the parameter read here, and it need not match parameterOfEntry;
    // without a handler the knob keeps its default value.
    if (parameterHandler != nullptr)
        knob->setValue (getParameterValue (valueOffset + index), juce::dontSendNotification);
    // In the stepped range set below, numSteps 5 gives an interval of 0.25 (values 0, 0.25, 0.5,
    // 0.75, 1), and numSteps 2 gives an on/off knob.
    addAndMakeVisible (knob.get());
    // One step or fewer has no step to take: such a knob moves continuously.
    knob->setRange (0.0, 1.0, numSteps >= 2 ? (double) (1.0f / (float) (numSteps - 1)) : fineKnobInterval);

    // The host hears of a user's change as one gesture.
    knob->onGestureBegin = [this, index] (TeskJuceKnob*)
    {
        // The parameter is looked up at gesture time, so a subclass's mapping applies; unmapped
        // entries send no gesture.
        const int parameter = parameterOfEntry (index);
        if (processor != nullptr && parameter >= 0)
            processor->beginParameterGesture (parameter);
    };
    knob->onGestureEnd = [this, index] (TeskJuceKnob*)
    {
        const int parameter = parameterOfEntry (index);
        if (processor != nullptr && parameter >= 0)
            processor->endParameterGesture (parameter);
    };

    if (label.isNotEmpty())
    {
        // Empty label text creates no label, and knobLabels stays null for this entry.
        knobLabels[(size_t) index] = makeKnobLabel (label, x, y, size);
        addAndMakeVisible (knobLabels[(size_t) index].get());
    }
    return knob.get();
}

TeskJuceKnob* GuiPage::addKnob (int x, int y, int index, const juce::String& label, int size, int numSteps, int bipolar,
                                int valueOffset)
{
    if (! isValidEntry (index))
        return nullptr;
    // An existing knob is only moved, keeping its size, range and value; the size argument is used
    // just to place the label.
    if (auto* knob = knobs[(size_t) index].get())
    {
        knob->setBounds (x, y, knob->getWidth(), knob->getHeight());
        if (label.isNotEmpty())
            if (auto* knobLabel = knobLabels[(size_t) index].get())
                knobLabel->setBounds (x - 10, y + size, size + 20, labelHeight);
        return knob;
    }
    return createKnob (x, y, index, label, size, numSteps, bipolar, valueOffset);
}

std::shared_ptr<TeskJuceKnob>& GuiPage::addFreeKnob (std::shared_ptr<TeskJuceKnob>& out, int x, int y, const juce::String& label,
                                                     std::function<void (TeskJuceKnob*)> onValueChange, float value, int size,
                                                     int bipolar, std::shared_ptr<juce::Label>* labelOut)
{
    // A free knob is tied to no parameter: its value reaches the caller only through
    // onValueChange.
    out = std::make_shared<TeskJuceImageKnob> (label, bipolar, std::move (onValueChange), false);
    out->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    out->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    out->setBounds (x, y, size, size);
    out->setRange (0.0, 1.0, fineKnobInterval);
    out->setPopupMenuEnabled (false);
    out->setVelocityBasedMode (isKnobVelocitySensitive());
    out->setValue (value, juce::dontSendNotification);
    addAndMakeVisible (out.get());
    // The page keeps a shared reference until its destructor, alongside the caller's out.
    freeKnobs.push_back (out);
    if (label.isNotEmpty())
    {
        std::shared_ptr<juce::Label> knobLabel = makeKnobLabel (label, x, y, size);
        addAndMakeVisible (knobLabel.get());
        freeLabels.push_back (knobLabel);
        // The caller may also ask for the label, which is shared with the page's own list.
        if (labelOut != nullptr)
            *labelOut = knobLabel;
    }
    return out;
}

void GuiPage::removeParameterControls (int index)
{
    if (! isValidEntry (index))
        return;
    const auto i = (size_t) index;
    removeKnobAndLabel (i);
    releaseComponentTree (choices[i]);
    // The unowned component is only forgotten here; it is not removed from its parent.
    otherComponents[i] = nullptr;
}

void GuiPage::removeKnobAndLabel (size_t i)
{
    if (knobs[i] != nullptr)
    {
        // The listener is detached first, so the knob being removed cannot call
        // sliderValueChanged.
        knobs[i]->removeListener (this);
        removeChildComponent (knobs[i].get());
        knobs[i].reset();
    }
    if (knobLabels[i] != nullptr)
    {
        removeChildComponent (knobLabels[i].get());
        knobLabels[i].reset();
    }
}

void GuiPage::removeAllKnobs()
{
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        if (knobs[i] != nullptr)
            removeKnobAndLabel (i);
    }
}

std::shared_ptr<juce::Label>& GuiPage::addLabel (std::shared_ptr<juce::Label>& out, int x, int y, int width, std::string text)
{
    // The text also serves as the label's name; the label joins freeLabels and stays there until
    // the page is destroyed.
    out = std::make_shared<SchemeLabel> (juce::String (text), juce::String (text));
    if (labelFont != nullptr)
        out->setFont (*labelFont);
    out->setJustificationType (juce::Justification::centredTop);
    out->setBounds (x, y, width, labelHeight);
    addAndMakeVisible (out.get());
    freeLabels.push_back (out);
    return out;
}

MultiChoice* GuiPage::addMultiChoice (int x, int y, int width, int index, const std::vector<std::string>& items,
                                      const std::vector<std::string>& menuItems, int parameterOffset)
{
    if (! isValidEntry (index))
        return nullptr;
    auto& choice = choices[(size_t) index];
    // An existing choice for the entry is replaced, not reused; addOrMoveEffectChoice is the path
    // that reuses one.
    if (choice != nullptr)
    {
        removeChildComponent (choice.get());
        choice.reset();
    }
    // With offset 40 and index 2, the choice drives parameter 42.
    const int parameter = index + parameterOffset;
    choice = std::make_unique<MultiChoice> ("MultiChoice_" + juce::String (index), labelFont, parameter, aggregator, parameterHandler);
    if (parameterHandler != nullptr)
        choice->setValue (getParameterValue (parameter));
    choice->setBounds (x, y, width, choiceHeight);
    addAndMakeVisible (choice.get());
    choice->setItems (items);
    choice->setMenuItems (menuItems);
    return choice.get();
}

MultiChoice* GuiPage::addOrMoveEffectChoice (int x, int y, int index, const std::vector<std::string>& items,
                                             const std::vector<std::string>& menuItems)
{
    // A choice already at this entry is moved and shown again, keeping its items and value;
    // otherwise a 48 px choice is made for parameter params::saturation::base + index.
    if (auto* choice = getChoice (index))
    {
        choice->setTopLeftPosition (x, y);
        choice->repaint();
        addAndMakeVisible (choice);
        return choice;
    }
    return addMultiChoice (x, y, 48, index, items, menuItems, params::saturation::base);
}

std::shared_ptr<MultiChoice>& GuiPage::addCallbackMultiChoice (std::shared_ptr<MultiChoice>& out, int x, int /*y*/,
                                                               const std::vector<std::string>& items,
                                                               const std::vector<std::string>& menuItems,
                                                               std::function<void (MultiChoice*)> onChange)
{
    // Parameter -1 ties the choice to no parameter, so onChange alone carries its selection.
    out = std::make_shared<MultiChoice> ("MultiChoice_with_callback", labelFont, -1, aggregator, parameterHandler);
    callbackChoices.push_back (out);
    out->setOnChange (std::move (onChange));
    out->setBounds (x, 40, 100, choiceHeight);
    addAndMakeVisible (out.get());
    out->setItems (items);
    out->setMenuItems (menuItems);
    return out;
}

void GuiPage::removeCallbackMultiChoice (std::shared_ptr<MultiChoice> choice)
{
    const auto it = std::find (callbackChoices.begin(), callbackChoices.end(), choice);
    if (it == callbackChoices.end())
        return;
    // The widget leaves the page when its last owner lets it go; it hears no more posts, as
    // another thread could reach it while it is torn down.
    stopListeningBelow (**it);
    callbackChoices.erase (it);
}

//==============================================================================
void GuiPage::distributeHorizontally (std::vector<std::pair<juce::Component*, int>> items, juce::Component* container, int y,
                                      int leftMargin, int rightMargin)
{
    // Nothing is placed without a container or items.
    if (container == nullptr || items.empty())
        return;
    int total = 0;
    for (const auto& item : items)
        total += item.second;
    // The space left after widths and margins is split into one more gap than there are items,
    // giving equal gaps between items and at both ends. For a 300 px container with two 50 px
    // items and no margins: free is 200, gap is 66, and x lands at 66 and 182; integer division
    // leaves 2 px extra at the right.
    const int free = container->getWidth() - total - leftMargin - rightMargin;
    const int gap = free / ((int) items.size() + 1);
    int x = leftMargin + gap;
    for (const auto& item : items)
    {
        // A null component still takes up its width, so later items keep their places.
        if (item.first != nullptr)
            item.first->setBounds (x, y, item.first->getWidth(), item.first->getHeight());
        x += item.second + gap;
    }
}

void GuiPage::centreHorizontally (juce::Component* c)
{
    // With one item both gaps are equal: a 100 px component in a 300 px page goes to x 100 and
    // keeps its y.
    if (c != nullptr)
        distributeHorizontally ({ { c, c->getWidth() } }, this, c->getY(), 0, 0);
}

void GuiPage::distributeKnobs (std::vector<int> indices)
{
    std::vector<std::pair<juce::Component*, int>> items;
    for (int index : indices)
        if (auto* knob = getKnob (index))
            items.emplace_back (knob, knob->getHeight());
    if (items.empty())
        return;
    // Every knob takes the first knob's y, and the labels are then moved to follow their knobs.
    distributeHorizontally (items, this, items.front().first->getY(), 0, 0);
    alignLabelsToKnobs (indices);
}

void GuiPage::alignLabelsToKnobs (std::vector<int> indices)
{
    for (int index : indices)
    {
        auto* knob = getKnob (index);
        auto* label = getKnobLabel (index);
        if (knob != nullptr && label != nullptr)
            label->setTopLeftPosition (knob->getX() - 10, label->getY());
    }
}

void GuiPage::distributeControls (std::vector<int> indices, int rightMargin)
{
    std::vector<std::pair<juce::Component*, int>> items;
    for (int index : indices)
    {
        // Each entry uses its knob, else its choice, else its unowned component; empty entries are
        // skipped.
        juce::Component* c = getKnob (index);
        if (c == nullptr)
            c = getChoice (index);
        if (c == nullptr)
            c = getOtherComponent (index);
        if (c != nullptr)
            items.emplace_back (c, c->getWidth());
    }
    if (items.empty())
        return;
    // The left margin is a fixed 15 px; the caller chooses the right one.
    distributeHorizontally (items, this, items.front().first->getY(), 15, rightMargin);
}

//==============================================================================
juce::Path GuiPage::makeBoxPath (float x, float y, float w, float h, float corner)
{
    // Straight edges inset by corner are joined by quadratic curves whose control point is the
    // box's corner; a corner of 0 gives a plain rectangle.
    juce::Path p;
    p.startNewSubPath (x + corner, y);
    p.lineTo (x + w - corner, y);
    p.quadraticTo (x + w, y, x + w, y + corner);
    p.lineTo (x + w, y + h - corner);
    p.quadraticTo (x + w, y + h, x + w - corner, y + h);
    p.lineTo (x + corner, y + h);
    p.quadraticTo (x, y + h, x, y + h - corner);
    p.lineTo (x, y + corner);
    p.quadraticTo (x, y, x + corner, y);
    p.closeSubPath();
    return p;
}

void GuiPage::drawShadow (juce::Graphics& g, const juce::Path& path, float offset)
{
    // Uses scheme entry 10, filling the same path shifted right and down by offset.
    g.setColour (getColourScheme()[10]);
    g.fillPath (path, juce::AffineTransform::translation (offset, offset));
}

void GuiPage::drawSectionBox (juce::Graphics& g, float x, float y, float w, float h, float corner, const juce::String& title,
                              float titleOffset, juce::Colour fill)
{
    const auto& scheme = getColourScheme();
    const auto path = makeBoxPath (x, y, w, h, corner);
    drawShadow (g, path, 4.0f);
    // Pink as the fill picks scheme entry 7; any other colour is used as given.
    const auto boxColour = fill == juce::Colours::pink ? scheme[7] : fill;
    g.setColour (boxColour);
    g.fillPath (path);
    g.setColour (scheme[6]);
    g.strokePath (path, juce::PathStrokeType (1.5f));
    if (title.isEmpty())
        return;
    // A fixed dark fill under a scheme's dark text (black in scheme 0) would hide the title.
    const bool readable = std::abs (scheme[11].getPerceivedBrightness() - boxColour.getPerceivedBrightness()) >= minimumTitleContrast;
    // If scheme entry 11 and the box differ in perceived brightness by less than 0.25, a colour
    // contrasting with the box is used instead.
    g.setColour (readable ? scheme[11] : boxColour.contrasting (1.0f));
    if (titleFont != nullptr)
        g.setFont (*titleFont);
    // Draws one line, fitted into the 30 px strip at the top of the box, to the right of
    // titleOffset.
    g.drawFittedText (title, juce::Rectangle<float> (x + titleOffset, y, w - titleOffset, 30.0f).toNearestInt(),
                      juce::Justification::centredTop, 1);
}

void GuiPage::drawEffectBox (juce::Graphics& g, float x, float y, float w, float h, float corner, std::string title)
{
    const auto& scheme = getColourScheme();
    const auto path = makeBoxPath (x, y, w, h, corner);
    drawShadow (g, path, 4.0f);
    // The tab is drawn before the outline, so the stroke goes over it.
    g.setColour (scheme[8]);
    g.fillPath (path);
    if (! title.empty())
        drawEffectTitle (g, x, y, h, corner, title);
    g.setColour (scheme[6]);
    g.strokePath (path, juce::PathStrokeType (2.0f));
}

void GuiPage::drawEffectTitle (juce::Graphics& g, float x, float y, float h, float corner, std::string title)
{
    // A 20 px wide strip down the box's left side, rounded like the box on the left and nearly
    // square on the right.
    juce::Path tab;
    tab.startNewSubPath (x + corner, y);
    tab.lineTo (x + 19.0f, y);
    tab.quadraticTo (x + 20.0f, y, x + 20.0f, y + corner);
    tab.lineTo (x + 20.0f, y + h - corner);
    tab.quadraticTo (x + 20.0f, y + h, x + 19.0f, y + h);
    tab.lineTo (x + corner, y + h);
    tab.quadraticTo (x, y + h, x, y + h - corner);
    tab.lineTo (x, y + corner);
    tab.quadraticTo (x, y, x + corner, y);
    tab.closeSubPath();
    // Translucent black over the box fill darkens the tab whatever the scheme.
    g.setColour (juce::Colour (0x40000000));
    g.fillPath (tab);

    // The text reads upwards along the tab from its bottom end.
    const juce::Graphics::ScopedSaveState state (g);
    // Rotating by minus a quarter turn makes the text's x axis point up; the origin moves to 5 px
    // in from the tab's left edge and 3 px above its bottom.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (x + 5.0f, y + h - 3.0f));
    g.setColour (getColourScheme()[11]);
    if (labelFont != nullptr)
        g.setFont (*labelFont);
    // Titles shorter than 6 characters start 6 px further along the tab.
    const int start = title.size() < 6 ? 6 : 0;
    // The text ends below the fold button in the box's top corner (7 to 14 down), squeezed
    // a little when the tab is short.
    const int length = juce::jlimit (0, 50, (int) h - 3 - start - foldButtonClearance);
    // For a 70 px box, "Delay" starts at 6 with length 45, while "Reverb" starts at 0 with 51,
    // clamped to 50.
    g.drawFittedText (juce::String (title), start, 0, length, 30, juce::Justification::topLeft, 1);
}

//==============================================================================
bool GuiPage::isKnobVelocitySensitive() const
{
    // Read afresh from the settings on each call; without a processor, knobs are never velocity
    // sensitive.
    return processor != nullptr && processor->getSettings().getIntValue ("knobVelocitySensitive", 0) != 0;
}

void GuiPage::setKnobVelocitySensitive (bool on)
{
    if (processor != nullptr)
    {
        // The lock is held only for the write.
        const RankedLock::ScopedLockType sl (morvel::settingsLock());
        processor->getSettings().setValue ("knobVelocitySensitive", on ? 1 : 0);
    }
    // Other pages hear of the change through refreshDisplay and apply the mode to their own knobs
    // in applyKnobModes.
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::refreshDisplay, 1);
    // The value is read back, so without a processor this page's knobs go to non-velocity mode
    // whatever was asked.
    const bool velocity = isKnobVelocitySensitive();
    for (auto& knob : knobs)
        if (knob != nullptr)
            knob->setVelocityBasedMode (velocity);
}

void GuiPage::setKnobSliderStyle (int style)
{
    // Without a processor the style is not stored.
    if (processor != nullptr)
        processor->getSettings().setValue ("knobSliderStyle", style);
    for (auto& knob : knobs)
    {
        if (knob == nullptr || knob->getSliderStyle() == knobSliderStyle)
            continue;
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->repaint();
        knob->sendLookAndFeelChange();
    }
}
