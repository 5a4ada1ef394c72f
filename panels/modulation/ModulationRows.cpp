/*
 * The modulation list: rows that each show the routes into one target, with an amount knob and a
 * remove mark per entry. ModulationListGuiComponent rebuilds its rows on its tick after a
 * routing-changed event or a change of width. It makes one row per run of equal targets in the
 * first voice's route list, then rows for aux-modulated parameters and for slots with aux
 * modulation, and a fixed volume row last, stacking them by each row's own height.
 * ModulationSlotGuiComponent reads entries from the first voice and writes amounts to every master
 * voice and its sub-voices, while AuxSlotModulationSlotGuiComponent reads, sets and removes them
 * through the parameter handler. ModListViewport fits its content's width to the view after a
 * delay.
 */
#include "panels/modulation/ModulationRows.h"

#include "panels/modulation/AuxPanels.h"
#include "panels/modulation/ModulationSourceDrag.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ExtendedTimer.h"
#include "services/ModulationIds.h"
#include "services/ParameterHandler.h"

#include <cmath>

//==============================================================================
ModulationSlotGuiComponent::ModulationSlotGuiComponent (const juce::String& name, const GuiPage& parent, int targetId)
    : GuiGroup (name, parent, parent.getParameterHandler(), 0, 0),
      fillColour (targetId == fixedTarget ? juce::Colour (0xff606060) : juce::Colour (0xff808080)),
      target (targetId),
      isEditable (targetId != fixedTarget)
{
}

// Stops events and the timer first, so neither reaches the row while its members are destroyed.
ModulationSlotGuiComponent::~ModulationSlotGuiComponent()
{
    stopListening();
    stopTimer();
}

// The right end is centred on the whole row's middle (h / 2), not on the entry, so in a row of
// several entries each box curves towards the row's centre; e.g. with w = 200 the straight part
// ends at x 40 and the curve's control points sit at x 133.3.
juce::Path ModulationSlotGuiComponent::makeEntryBox (float w, float h, float y0)
{
    const float mid = h / 2.0f;
    juce::Path p;
    p.startNewSubPath (4.0f, y0 + 3.0f);
    p.lineTo (0.2f * w, y0 + 3.0f);
    p.cubicTo (2.0f * w / 3.0f, y0 + 3.0f, 2.0f * w / 3.0f, mid - 14.5f, w - 4.0f, mid - 14.5f);
    p.cubicTo (w, mid - 14.5f, w, mid + 14.5f, w - 4.0f, mid + 14.5f);
    p.cubicTo (2.0f * w / 3.0f, mid + 14.5f, 2.0f * w / 3.0f, y0 + 32.0f, 0.2f * w, y0 + 32.0f);
    p.lineTo (4.0f, y0 + 32.0f);
    p.cubicTo (0.0f, y0 + 32.0f, 0.0f, y0 + 3.0f, 4.0f, y0 + 3.0f);
    p.closeSubPath();
    return p;
}

// An 8.75-unit square at x 7, from y0 + 13.125 down to y0 + 21.875, inside the entry's box.
juce::Rectangle<float> ModulationSlotGuiComponent::removeMarkArea (float y0)
{
    return { 7.0f, y0 + 13.125f, 8.75f, 8.75f };
}

// Widens the mark by about a pixel each side; e.g. the first entry's mark (7, 13.125, 8.75) takes
// x from 6 to 18 and y from 12 to 25.
bool ModulationSlotGuiComponent::hitsMark (const juce::Rectangle<float>& mark, int x, int y)
{
    const auto inRange = [] (int v, float start, float size)
    {
        const int low = (int) std::floor (start) - 1;
        const int high = (int) std::ceil (start) + (int) std::ceil (size + 0.5f) + 1;
        return v >= low && v <= high;
    };
    return inRange (x, mark.getX(), mark.getWidth()) && inRange (y, mark.getY(), mark.getHeight());
}

// Out of range, including before any entry is built, it returns nullptr.
TeskJuceKnob* ModulationSlotGuiComponent::getAmountKnob (int index) const
{
    return index >= 0 && index < (int) amountKnobs.size() ? amountKnobs[(size_t) index].get() : nullptr;
}

// The first voice's routes into this target, in list order; empty when there is no processor or no
// voice.
std::vector<ModulationSlotGuiComponent::Entry> ModulationSlotGuiComponent::readEntries()
{
    std::vector<Entry> result;
    auto* voice = processor != nullptr ? processor->getFirstVoice() : nullptr;
    if (voice == nullptr)
        return result;
    for (const auto& route : voice->getModulationList().getRoutes())
        if (route.target == target)
            result.push_back ({ route.source, route.amount });
    return result;
}

// Knobs and marks are dropped and made anew, so an entry's index k, captured by its knob, matches
// entries only until the next rebuild.
void ModulationSlotGuiComponent::buildEntryControls()
{
    for (auto& knob : amountKnobs)
        removeChildComponent (knob.get());
    amountKnobs.clear();
    removeMarks.clear();

    if (isFixedRow())
    {
        // Envelope 1 always drives the volume; nothing here can be changed.
        entries = { { modulation::envelope1, 1.0f } };
        setSize (getWidth(), entryHeight);
        return;
    }

    entries = readEntries();
    // The row is at least one entry high: with no entries it still shows its title.
    setSize (getWidth(), entryHeight * juce::jmax (1, (int) entries.size()));
    for (int k = 0; k < (int) entries.size(); ++k)
    {
        const int y0 = entryHeight * k;
        removeMarks.push_back (removeMarkArea ((float) y0));
        std::shared_ptr<TeskJuceKnob> knob;
        addFreeKnob (knob, knobX, y0 + knobOffsetY, "", [this, k] (TeskJuceKnob* changed)
        {
            // While the knob only shows its value, the status line shows it and no amount changes.
            if (changed->isShowingValueOnly())
                postStatusMessage (aggregator, ModulationAmount::toText (ModulationAmount::fromKnob (changed->getValue())), false);
            else
                amountChanged (k, changed->getValue());
        },
                     (float) ModulationAmount::toKnob (entries[(size_t) k].amount), knobSize, 1);
        // Image knobs draw from the "modList" set, loaded again on their next paint.
        if (auto* imageKnob = dynamic_cast<TeskJuceImageKnob*> (knob.get()))
        {
            imageKnob->imageSetName = "modList";
            imageKnob->needsImageReload = true;
        }
        // Such knobs take only aux sources; a drop adds that aux (its id minus aux1) to the slot
        // of this target and the entry's source, then announces the change, which rebuilds the
        // list.
        if (entriesTakeAuxDrops())
        {
            knob->acceptsDrops = true;
            knob->dropInterest = [this] { return ModulationSourceDrag::isAux (ModulationSourceDrag::selectedSource (*this)); };
            const int source = entries[(size_t) k].source;
            knob->onDrop = [this, source] (const juce::DragAndDropTarget::SourceDetails&)
            {
                const int aux = ModulationSourceDrag::selectedSource (*this) - modulation::aux1;
                if (parameterHandler != nullptr)
                    parameterHandler->addSlotAuxModulation (target, source, aux);
                if (aggregator != nullptr)
                {
                    aggregator->postEvent (EventIds::modulationRoutingChanged, 0);
                    aggregator->postEvent (EventIds::refreshDisplay, 0);
                }
            };
        }
        amountKnobs.push_back (knob);
    }
}

// The local entry is updated as well, so the row's knob and text agree before any rebuild; an
// index out of range changes nothing.
void ModulationSlotGuiComponent::amountChanged (int index, double knobValue)
{
    if (index < 0 || index >= (int) entries.size())
        return;
    const float amount = ModulationAmount::fromKnob (knobValue);
    entries[(size_t) index].amount = amount;
    setEntryAmount (index, amount);
    repaintFromAnyThread();
    postStatusMessage (aggregator, ModulationAmount::toText (amount), false);
}

void ModulationSlotGuiComponent::setEntryAmount (int index, float amount)
{
    if (processor == nullptr)
        return;
    // Routes are addressed by target and source, so each voice's matching route gets the amount.
    const int source = entries[(size_t) index].source;
    for (auto* master : processor->getMasterVoices())
    {
        // A master before its sub-voices: the audio thread renders them as one, so it sees
        // either the old amount in all of them or the new one. Each list checks and sets under
        // its own lock: a route a restore removed meanwhile stays removed, and nothing is
        // announced under the master's lock.
        const RankedLock::ScopedLockType sl (master->getLock());
        for (auto& sub : master->getSubVoices())
            sub->getModulationList().setRouteAmount (target, source, amount);
        master->getModulationList().setRouteAmount (target, source, amount);
    }
}

// The voice-set lock keeps the set of voices fixed while it is walked; only voices that hold the
// route are asked to remove it.
void ModulationSlotGuiComponent::removeEntry (int index)
{
    if (processor == nullptr || index < 0 || index >= (int) entries.size())
        return;
    const int source = entries[(size_t) index].source;
    // No list lock is held across the calls: each removal schedules its announcement on the
    // shared timer, whose handlers take list locks.
    const RankedLock::ScopedLockType voices (processor->getVoiceSetLock());
    for (auto* voice : processor->getAllVoices())
        if (voice->getModulationList().hasRoute (target, source))
            voice->getModulationList().removeModulation (target, source);
}

std::string ModulationSlotGuiComponent::makeTitle() const
{
    return getModulationTargetName (target);
}

std::string ModulationSlotGuiComponent::getTitle() const
{
    // A set label replaces the target's name; the fixed row is labelled "volume".
    return label.empty() ? makeTitle() : label;
}

void ModulationSlotGuiComponent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    if (labelFont != nullptr)
        g.setFont (*labelFont);
    // Only rows that can change draw remove marks, as only they have marks in removeMarks.
    const bool marks = ! isFixedRow();
    // Each entry gets its box, its source's name and, unless fixed, a red cross over its remove
    // mark; the title is drawn once, right-aligned over the whole row.
    for (int k = 0; k < (int) entries.size(); ++k)
    {
        const float y0 = (float) (entryHeight * k);
        g.setColour (fillColour);
        g.fillPath (makeEntryBox (w, h, y0));
        g.setColour (juce::Colours::black);
        // Beside an amount knob the name is squeezed to end before it, never drawn under it.
        const int nameWidth = marks ? knobX - 24 : (int) w - 22;
        g.drawFittedText (getModulationSourceName (entries[(size_t) k].source), 22, (int) y0, nameWidth, entryHeight,
                          juce::Justification::centredLeft, 1, 0.6f);
        if (! marks)
            continue;
        const auto mark = removeMarkArea (y0);
        g.setColour (juce::Colour (0xff804040));
        g.drawLine (mark.getX(), mark.getY(), mark.getRight(), mark.getBottom(), 2.5f);
        g.drawLine (mark.getX(), mark.getBottom(), mark.getRight(), mark.getY(), 2.5f);
    }
    g.setColour (juce::Colours::black);
    g.drawText (getTitle(), juce::Rectangle<float> (0.0f, 0.0f, w - 4.0f, h), juce::Justification::centredRight, true);
}

void ModulationSlotGuiComponent::mouseDown (const juce::MouseEvent& e)
{
    // The first mark hit ends the search; on a row that can't be edited the click does nothing.
    for (int i = 0; i < (int) removeMarks.size(); ++i)
    {
        if (! hitsMark (removeMarks[(size_t) i], e.x, e.y))
            continue;
        if (isEditable)
            removeEntry (i);
        return;
    }
}

//==============================================================================
AuxSlotModulationSlotGuiComponent::AuxSlotModulationSlotGuiComponent (const GuiPage& parent, std::pair<int, int> routing)
    : ModulationSlotGuiComponent ("AuxSlotGuiComponent", parent, routing.first),
      slot (routing)
{
    // Aux slot rows are drawn lighter than the target rows.
    fillColour = juce::Colour (0xff9c9c9c);
}

std::vector<ModulationSlotGuiComponent::Entry> AuxSlotModulationSlotGuiComponent::readEntries()
{
    std::vector<Entry> result;
    if (parameterHandler == nullptr)
        return result;
    // Source ids are aux1 plus the aux index; e.g. aux 2 shows as source aux1 + 2.
    for (int aux : parameterHandler->getSlotAuxSources (slot))
        result.push_back ({ modulation::aux1 + aux, parameterHandler->getSlotAuxAmount (slot, aux) });
    return result;
}

void AuxSlotModulationSlotGuiComponent::setEntryAmount (int index, float amount)
{
    // The reverse of readEntries: the source id minus aux1 gives the aux index.
    if (parameterHandler != nullptr)
        parameterHandler->setSlotAuxAmount (slot, entries[(size_t) index].source - modulation::aux1, amount);
}

void AuxSlotModulationSlotGuiComponent::removeEntry (int index)
{
    if (parameterHandler == nullptr || index < 0 || index >= (int) entries.size())
        return;
    parameterHandler->removeSlotAuxModulation (slot, entries[(size_t) index].source - modulation::aux1);
    if (aggregator != nullptr)
    {
        // Both the list rebuild and a display refresh are announced, the refresh carrying 1.
        aggregator->postEvent (EventIds::modulationRoutingChanged, 0);
        aggregator->postEvent (EventIds::refreshDisplay, 1);
    }
    repaintFromAnyThread();
}

std::string AuxSlotModulationSlotGuiComponent::makeTitle() const
{
    // Titled as source "->" target of the slot.
    return getModulationSourceName (slot.second) + "->" + getModulationTargetName (slot.first);
}

//==============================================================================
ModulationListGuiComponent::ModulationListGuiComponent (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                                        std::shared_ptr<juce::Font> titleFontToUse,
                                                        std::shared_ptr<EventAggregator> agg, EditorServices* e,
                                                        const juce::String& name, GuiImages* imageSet, ParameterHandler* handler)
    : GuiGroup (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler, 0, 0)
{
    // Only routing changes are subscribed here; other events reach the group through GuiGroup.
    if (aggregator != nullptr)
        aggregator->subscribe (EventIds::modulationRoutingChanged, this);
}

ModulationListGuiComponent::~ModulationListGuiComponent()
{
    stopListening();
    stopTimer();
    clearRows();
}

void ModulationListGuiComponent::onEvent (int eventId, int value)
{
    if (isClosing())
        return;
    // Only raises the flag; the rebuild runs on the tick.
    if (eventId == EventIds::modulationRoutingChanged)
        rebuildPending = true;
    GuiGroup::onEvent (eventId, value);
}

void ModulationListGuiComponent::resized()
{
    // The rows depend on the width only; the height is the rows' own.
    if (getWidth() != builtWidth)
        rebuildPending = true;
}

bool ModulationListGuiComponent::hasTickWork()
{
    return GuiGroup::hasTickWork() || rebuildPending.load();
}

void ModulationListGuiComponent::timerCallback()
{
    GuiGroup::timerCallback();
    // Reading and clearing in one step keeps a request that arrives after it for the next tick.
    if (rebuildPending.exchange (false))
        rebuildRows();
}

void ModulationListGuiComponent::clearRows()
{
    for (auto& row : rows)
        releaseComponentTree (row);
    rows.clear();
}

void ModulationListGuiComponent::rebuildRows()
{
    rebuildPending = false;
    clearRows();

    if (auto* voice = processor != nullptr ? processor->getFirstVoice() : nullptr)
    {
        // Routes of one target that follow each other share a row; e.g. targets 3, 3, 5 give rows
        // for 3 and 5.
        int previous = -1;
        for (const auto& route : voice->getModulationList().getRoutes())
        {
            if (route.target == previous)
                continue;
            previous = route.target;
            rows.push_back (std::make_shared<ModulationSlotGuiComponent> ("ModulationSlotGuiComponent", *this, route.target));
        }
    }
    if (parameterHandler != nullptr)
    {
        for (int parameter : parameterHandler->getAuxModulatedParameters())
            rows.push_back (std::make_shared<AuxSlotGuiComponent> (*this, parameter));
        for (const auto& slot : parameterHandler->getSlotsWithAuxModulation())
            rows.push_back (std::make_shared<AuxSlotModulationSlotGuiComponent> (*this, slot));
    }
    // The fixed volume row is always the last.
    auto fixed = std::make_shared<ModulationSlotGuiComponent> ("ModulationSlotGuiComponent", *this,
                                                               ModulationSlotGuiComponent::fixedTarget);
    fixed->label = "volume";
    rows.push_back (fixed);

    // Recorded so that a resize to the same width does not rebuild.
    builtWidth = getWidth();
    int y = 0;
    for (auto& row : rows)
    {
        // Each row starts one entry high, then buildEntryControls sets its real height, which
        // places the next; e.g. rows of 2 and 1 entries start at y 0 and 2 × entryHeight.
        row->setBounds (2, y, getWidth() - 4, ModulationSlotGuiComponent::entryHeight);
        row->buildEntryControls();
        addAndMakeVisible (row.get());
        y += row->getHeight();
    }
    // The list's height is the sum of its rows' heights, for the viewport to scroll.
    setBounds (getX(), getY(), getWidth(), y);

    if (onRowsRebuilt != nullptr)
        onRowsRebuilt();
    repaintFromAnyThread();
}

//==============================================================================
ModListViewport::ModListViewport() : juce::Viewport ("ModListViewport") {}

ModListViewport::~ModListViewport()
{
    // Cancels pending shared callbacks, so none runs on a deleted viewport.
    ExtendedTimer::cancelSharedCallbacksOf (this);
}

void ModListViewport::childBoundsChanged (juce::Component* child)
{
    juce::Viewport::childBoundsChanged (child);
    scheduleContentFit();
}

void ModListViewport::visibleAreaChanged (const juce::Rectangle<int>&)
{
    scheduleContentFit();
}

void ModListViewport::scheduleContentFit()
{
    // Sets only the content's width to the view width, keeping its position and height; when they
    // already match nothing happens, so the childBoundsChanged this causes finds no work.
    ExtendedTimer::callAfterDelayShared (this, [this]
    {
        auto* content = getViewedComponent();
        if (content == nullptr)
            return;
        const int width = getViewWidth();
        if (content->getWidth() != width)
        {
            content->setBounds (content->getX(), content->getY(), width, content->getHeight());
            content->repaint();
        }
    }, fitDelayMs, 1);
    // The repaint is scheduled apart from the width fit, each under its own id (1 and 2), after
    // its own delay.
    ExtendedTimer::callAfterDelayShared (this, [this] { repaint(); }, repaintDelayMs, 2);
}
