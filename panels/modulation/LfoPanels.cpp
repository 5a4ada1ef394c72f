/*
 * Builds the LFO section. TabbedSplineEnvelopeGroup keeps one SplineOscillatorEditor per LFO tab.
 * For the selected LFO it shows that editor between two half-transparent reflectors, with a phase
 * display on top, and adds controls for cycle mode, tempo sync and rate, output range, and a strip
 * of saved shapes. showLfo is where these pieces are assembled: tab clicks, shape loads, state
 * restores and routing changes all end there. Besides the base handling, onEvent only sets atomic
 * flags (usedLfosDirty, showRequested, needsReload), and the timer acts on them at the next tick.
 */
#include "panels/modulation/LfoPanels.h"

#include "editor/PixelScale.h"
#include "engine/modulation/SplineEnvelope.h"
#include "engine/modulation/SplineEnvelopeWrapper.h"
#include "engine/modulation/TempoDivisionTable.h"
#include "panels/modulation/ModulationSourceDrag.h"
#include "panels/spline/ShapeLibrary.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

#include <cmath>

namespace
{
// The cycle mode indices 0 to 3 used for names and for the choice.
constexpr int numCycleModes = 4;
// Separate ids for the two kinds of delayed call passed to callAfterDelay.
constexpr int reflectorTimerId = 1;
constexpr int shapeStripTimerId = 2;

// Two sine periods over a baseline: at the bottom for 0..1, in the middle for -1..1.
juce::Image makeRangeIcon (bool unipolar, float scale)
{
    PixelScaledImage icon;
    // A 26 by 14 icon, rendered at the given scale.
    icon.setScale (scale, 26, 14);
    icon.render ([&] (juce::Graphics& g)
    {
        juce::Path wave;
        wave.startNewSubPath (1.0f, 6.5f);
        for (int i = 0; i <= 25; ++i)
            wave.lineTo ((float) i, 6.5f - 6.0f * std::sin ((float) i / 25.0f * 4.0f * juce::MathConstants<float>::pi));
        g.setColour (juce::Colours::white);
        g.strokePath (wave, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        // The baseline is at row 13 for the unipolar icon and at row 7 for the bipolar one.
        g.fillRect (1, unipolar ? 13 : 7, 23, 1);
    });
    return icon.getImage();
}

std::string rateText (double value, bool freeRate)
{
    return TempoDivisionTable::getInstance().getRateText (value, freeRate);
}
} // namespace

// agg is copied, not moved, into the base because previewStrip below still uses it.
TabbedSplineEnvelopeGroup::TabbedSplineEnvelopeGroup (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse,
                                                      std::shared_ptr<juce::Font> titleFontToUse, std::shared_ptr<EventAggregator> agg,
                                                      EditorServices* e, const juce::String& name, GuiImages* imageSet,
                                                      ParameterHandler* handler,
                                                      std::function<void (modulation::ModulationSource)> onDragStart,
                                                      std::shared_ptr<ComponentRepaintTimer> timer, std::function<void (int)> onDrop)
    : GuiGroup (p, std::move (labelFontToUse), std::move (titleFontToUse), agg, e, name, imageSet, handler, params::lfo::base,
                params::lfo::size * params::lfo::count),
      onModulationDrop (std::move (onDrop)),
      tabButton ("envelopeTabs", labelFont, aggregator, [this] { showLfo (tabButton.getSelectedIndex()); }, [] (int, bool, int) {}),
      onSourceDragStart (std::move (onDragStart)),
      positionDisplay ([this] { return lfoPhaseForDisplay(); }),
      rangeButton ("rangeChoiceButton", labelFont, aggregator, [this]
      {
          // Segment 0 is "0..1", which is unipolar.
          const int segment = rangeButton.getSelectedIndex();
          postStatusMessage (aggregator, rangeButton.getSelectedText(), false);
          if (processor == nullptr)
              return;
          // rangeLfo, which placeRangeButton sets, picks the LFO, so the button always writes the
          // LFO it was placed for.
          if (auto* envelope = processor->getSplines().getSplineEnvelope (rangeLfo))
              envelope->setUnipolar (segment == 0);
          // Tells the processor that LFO's spline changed.
          processor->getSplines().markLfoSplineDirtyIfUsed (rangeLfo);
      }, [] (int, bool, int) {}),
      previewStrip ("presetPreviewComponentForSplineEnvelope", agg, [this] (std::string id) { loadLfoShape (id); },
                    [this] (std::string path) { deleteShapeFile (path); },
                    // A thumbnail carries a shape, not a modulation source.
                    [this] { selectSource (modulation::noSource); })
{
    // The timer must be stored before followPositionWhileUsed can register the phase display with
    // it.
    repaintTimer = std::move (timer);
    // A tab drag passes the tab index itself as the source id.
    tabButton.setOnDragStart ([this] { selectSource (tabButton.getSelectedIndex()); });
    // Reads which LFOs are in use before the first show.
    updateUsedLfos();
    // The four events that onEvent turns into flags.
    if (aggregator != nullptr)
        for (int id : { EventIds::modulationRoutingChanged, EventIds::rateFactorChanged, EventIds::refreshDisplay,
                        EventIds::stateRestored })
            aggregator->subscribe (id, this);
}

TabbedSplineEnvelopeGroup::~TabbedSplineEnvelopeGroup()
{
    // Events and the timer are stopped and callbacks cleared first. The phase display is then
    // taken off the shared repaint timer before children are removed and the owned parts are
    // freed.
    stopListening();
    stopTimer();
    clearCallbacks();
    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (&positionDisplay);
    removeAllChildren();
    leftReflector.reset();
    rightReflector.reset();
    syncButton.reset();
    editors.clear();
}

void TabbedSplineEnvelopeGroup::selectSource (int source)
{
    // Without a callback, the source is recorded through ModulationSourceDrag.
    if (onSourceDragStart != nullptr)
        onSourceDragStart ((modulation::ModulationSource) source);
    else
        ModulationSourceDrag::setSelectedSource (*this, source);
}

SplineOscillatorEditor* TabbedSplineEnvelopeGroup::getLfoEditor (int l) const
{
    // An out-of-range LFO gives nullptr.
    return l >= 0 && l < (int) editors.size() ? editors[(size_t) l].get() : nullptr;
}

juce::Rectangle<int> TabbedSplineEnvelopeGroup::editorBounds() const
{
    // The editor sits between the left reflector and the controls column, below the tabs, and
    // leaves 50 px at the bottom for the preview strip.
    return { reflectorWidth, tabHeight + 1, getWidth() - controlsWidth - reflectorWidth, getHeight() - (tabHeight + 1) - 50 };
}

void TabbedSplineEnvelopeGroup::addTab()
{
    // At most numLfos tabs, and none without a processor.
    if (tabCount >= numLfos || processor == nullptr)
        return;
    const int l = tabCount++;
    // A newly made editor has already read its table and needs no reload.
    needsReload[(size_t) l] = false;
    editors.push_back (createLfoEditor (l));
    std::vector<std::string> texts;
    for (int i = 1; i <= tabCount; ++i)
        texts.push_back ("lfo " + std::to_string (i));
    tabButton.setTexts (texts);
}

std::shared_ptr<SplineOscillatorEditor> TabbedSplineEnvelopeGroup::createLfoEditor (int l)
{
    // Editor l edits LFO table l.
    auto shapeEditor = std::make_shared<SplineOscillatorEditor> ("spline editor " + juce::String (l), *processor, aggregator,
                                                                 SplineOscillatorEditor::lfoTable, l, repaintTimer);
    shapeEditor->endsIndependent = false; // the cycle closes: the shape's end follows its start
    shapeEditor->listShapeFiles = [this] { return listShapeFiles (*processor); };
    // The editor of LFO l loads into LFO l, whichever tab is selected when the load arrives.
    shapeEditor->loadShapeByName = [this, l] (std::string id) { loadShapeInto (l, id); };
    // After saving, the strip is refreshed so it lists the new file.
    shapeEditor->saveShape = [this, l] { showSaveShapeDialog (*this, *processor, l, true, [this] { refreshShapeStrip(); }); };
    shapeEditor->loadShape = [this, l]
    {
        showLoadShapeDialog (*this, *processor, [this, l] (std::string path) { loadShapeInto (l, path); });
    };
    shapeEditor->onPointsChanged = [this, l] (double*)
    {
        // Marks LFO l dirty and repaints the mirrors at once; the existing comment covers the
        // delayed repaint.
        processor->getSplines().markLfoSplineDirtyIfUsed (l);
        repaintReflectors();
        // The mirrors copy the editor's picture: once more when the editor has drawn the change.
        callAfterDelay ([this] { repaintReflectors(); }, reflectorRepaintDelayMs, reflectorTimerId, nullptr);
    };
    return shapeEditor;
}

void TabbedSplineEnvelopeGroup::repaintReflectors()
{
    if (leftReflector != nullptr)
        leftReflector->repaint();
    if (rightReflector != nullptr)
        rightReflector->repaint();
}

void TabbedSplineEnvelopeGroup::visibilityChanged()
{
    // Nothing is shown before the first tab has been added.
    if (editors.empty())
        return;
    tabButton.setVisible (true);
    addAndMakeVisible (tabButton);
    tabButton.toFront (false);
    tabButton.setBounds (1, 1, getWidth() - 2, tabHeight);
    // The selected tab's LFO: editor, tab and controls always address the same one.
    showLfo (getCurrentLfo());
    refreshShapeStrip();
}

void TabbedSplineEnvelopeGroup::showLfo (int l)
{
    if (l < 0 || l >= (int) editors.size() || processor == nullptr)
        return;
    if (tabButton.getSelectedIndex() != l)
        tabButton.setSelectedIndex (l);

    // exchange clears the flag and reports whether a restore happened since the last show. In that
    // case the editor is rebuilt from the loaded table.
    if (needsReload[(size_t) l].exchange (false))
    {
        // The old editor stops listening before it is detached and replaced.
        stopListeningBelow (*editors[(size_t) l]);
        removeChildComponent (editors[(size_t) l].get());
        editors[(size_t) l] = createLfoEditor (l);
    }

    // The old reflectors are detached; new ones are made below for the editor being shown.
    for (auto* reflector : { leftReflector.get(), rightReflector.get() })
        if (reflector != nullptr)
        {
            reflector->setVisible (false);
            removeChildComponent (reflector);
        }
    // Detaches whichever editor is attached.
    for (auto& e : editors)
        if (e->getParentComponent() == this)
            removeChildComponent (e.get());

    auto& shapeEditor = *editors[(size_t) l];
    const auto bounds = editorBounds();
    shapeEditor.setVisible (true);
    addAndMakeVisible (shapeEditor);
    shapeEditor.toFront (false);
    shapeEditor.setBounds (bounds);
    // Points are initialised only when the editor has an area, since a zero size is possible while
    // the group has not been laid out.
    if (shapeEditor.getWidth() > 0 && shapeEditor.getHeight() > 0)
        shapeEditor.initialisePoints();

    // Both reflectors mirror the editor now shown. The right one starts at the editor's right
    // edge, getWidth() - controlsWidth.
    leftReflector = std::make_unique<ComponentReflector> (shapeEditor);
    rightReflector = std::make_unique<ComponentReflector> (shapeEditor);
    leftReflector->showLeftEdge = false; // the editor's right end, as if the cycle went on to the left
    rightReflector->showLeftEdge = true;
    leftReflector->setBounds (0, tabHeight + 1, reflectorWidth, getHeight() - (tabHeight + 1));
    rightReflector->setBounds (getWidth() - controlsWidth, tabHeight + 1, reflectorWidth, getHeight() - (tabHeight + 1));
    for (auto* reflector : { leftReflector.get(), rightReflector.get() })
    {
        // Half alpha, and clicks pass through to the components underneath.
        reflector->setAlpha (0.5f);
        reflector->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (reflector);
        reflector->toFront (false);
    }

    // The phase display covers the editor and lets clicks through to it.
    positionDisplay.setBounds (bounds);
    positionDisplay.showGrid = true;
    positionDisplay.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (positionDisplay);
    positionDisplay.toFront (false);
    // Puts the display on the repaint timer or takes it off, depending on whether this LFO is
    // used.
    followPositionWhileUsed();

    if (auto* start = shapeEditor.getPoints())
        start->validateChain();

    // Callback choices are removed on each show and added again for the LFO now shown.
    for (auto& choice : callbackChoices)
    {
        stopListeningBelow (*choice);
        removeChildComponent (choice.get());
    }
    callbackChoices.clear();

    placeCycleModeChoice (l);
    placeRateControls (l);
    placeRangeButton (l);
    placePreviewStrip();
}

void TabbedSplineEnvelopeGroup::placeCycleModeChoice (int l)
{
    // The previous cycle mode choice is removed before the new one is added.
    removeCallbackMultiChoice (cycleModeChoice);
    std::vector<std::string> items, menuItems;
    for (int m = 0; m < numCycleModes; ++m)
    {
        items.push_back (SplineEnvelopeCycleMode::getShortName (m));
        menuItems.push_back (SplineEnvelopeCycleMode::getName (m));
    }
    addCallbackMultiChoice (cycleModeChoice, getWidth() - 110, 40, items, menuItems, [this, l] (MultiChoice* choice)
    {
        // The choice encodes the mode as mode / 100, and adding 0.5 rounds: 0.02 gives 2.0 + 0.5,
        // which truncates to mode 2.
        const int mode = (int) ((float) choice->getValue() * 100.0f + 0.5f);
        processor->getSplines().setSplineEnvelopeCycleMode (l, mode);
        postStatusMessage (aggregator, SplineEnvelopeCycleMode::getName (mode), false);
    });
    // The selection is read from the processor, so it shows LFO l's stored mode.
    cycleModeChoice->setSelectedIndex (processor->getSplines().getSplineEnvelopeCycleMode (l));
    cycleModeChoice->repaint();
}

void TabbedSplineEnvelopeGroup::placeRateControls (int l)
{
    const int rateParameter = params::lfo::index (l, params::lfo::rate);
    // A restore posts to the old button from its own thread until it stops listening.
    releaseComponentTree (syncButton);
    syncButton = std::make_unique<TeskTextButton> ("bpm", labelFont, aggregator, [this, l, rateParameter] (TeskTextButton* button)
    {
        // The button lit means synced to tempo, so the free rate is its negation.
        const bool freeRate = ! button->toggleState;
        processor->getSplines().setSplineEnvelopeFreeRate (l, freeRate);
        processor->getSplines().markLfoSplineDirtyIfUsed (l);
        // Reads the knob if there is one, otherwise the stored parameter.
        const double value = tempoKnob != nullptr ? tempoKnob->getValue() : getParameterValue (rateParameter);
        postStatusMessage (aggregator, rateText (value, freeRate), false);
    }, true, true, false);
    syncButton->toggleState = ! processor->getSplines().isSplineEnvelopeFreeRate (l);
    syncButton->setBounds (getWidth() - 110, 90, 50, 20);
    addAndMakeVisible (syncButton.get());
    syncButton->toFront (false);

    // Clears the controls keyed at each LFO's block offset (size times i) before the selected
    // LFO's tempo knob is added.
    for (int i = 0; i < numLfos; ++i)
        removeParameterControls (params::lfo::size * i);
    // The knob's entry is relative to the group's first parameter, params::lfo::base.
    const int entry = rateParameter - firstParameter;
    tempoKnob = addKnob (getWidth() - 50, 90, entry, "tempo", tempoKnobSize, 0, 0, firstParameter);
    if (tempoKnob == nullptr)
        return;
    // The knob writes its parameter here rather than through the page's binding, so that the
    // rate text below reads the value just written.
    tempoKnob->removeListener (this);
    tempoKnob->setOnValueChange ([this, rateParameter] (TeskJuceKnob* k)
    {
        // A knob that only shows its value writes nothing to the host.
        if (! k->isShowingValueOnly())
            processor->setParameterNotifyingHost (rateParameter, (float) k->getValue());
        const bool freeRate = syncButton != nullptr && ! syncButton->toggleState;
        // The status text uses the modulated rate, not the raw knob value.
        const double value = parameterHandler != nullptr ? parameterHandler->getModulatedValue (rateParameter) : 0.0;
        postStatusMessage (aggregator, rateText (value, freeRate), false);
    }, false);
    tempoKnob->acceptsDrops = true;
    // The rate knob takes envelope and aux sources.
    tempoKnob->dropInterest = [this]
    {
        const int source = ModulationSourceDrag::selectedSource (*this);
        return ModulationSourceDrag::isEnvelope (source) || ModulationSourceDrag::isAux (source);
    };
    tempoKnob->onDrop = [this, rateParameter] (const juce::DragAndDropTarget::SourceDetails&)
    {
        if (onModulationDrop != nullptr)
            onModulationDrop (rateParameter);
    };
}

void TabbedSplineEnvelopeGroup::placeRangeButton (int l)
{
    // Detaches the button if it is attached, so it is added only once.
    if (rangeButton.getParentComponent() == this)
        removeChildComponent (&rangeButton);
    // Records which LFO the button's callback writes.
    rangeLfo = l;
    rangeButton.setTexts ({ "0..1", "-1..1" });
    auto* envelope = processor->getSplines().getSplineEnvelope (l);
    // Index 0 means unipolar; a missing envelope shows as bipolar.
    rangeButton.setSelectedIndex (envelope != nullptr && envelope->isUnipolar() ? 0 : 1);
    rangeButton.repaint();
    // The icons are rendered for each scale, in the same order as the texts.
    rangeButton.setImages ([] (float scale) { return std::vector<juce::Image> { makeRangeIcon (true, scale), makeRangeIcon (false, scale) }; });
    rangeButton.setBounds (getWidth() - 110, 60, 75, 20);
    addAndMakeVisible (rangeButton);
    rangeButton.toFront (false);
}

void TabbedSplineEnvelopeGroup::placePreviewStrip()
{
    const auto bounds = editorBounds();
    // The strip sits under the editor with a 2 px gap and the same width.
    previewStrip.setBounds (bounds.getX(), bounds.getBottom() + 2, bounds.getWidth(), stripHeight);
    addAndMakeVisible (previewStrip);
    previewStrip.toFront (false);
    previewStrip.repaint();
}

void TabbedSplineEnvelopeGroup::loadLfoShape (std::string shapeId)
{
    // A thumbnail loads into the LFO of the selected tab.
    loadShapeInto (getCurrentLfo(), shapeId);
}

void TabbedSplineEnvelopeGroup::loadShapeInto (int l, const std::string& shapeId)
{
    // An LFO without an editor is ignored.
    if (processor == nullptr || l < 0 || l >= (int) editors.size())
        return;
    // A shape that cannot be read changes nothing; the library reports it.
    if (! loadShapeIntoTable (*processor, shapeId, l, true))
        return;
    // After a successful load the LFO is marked dirty and its editor rebuilt, so the editor reads
    // the new table.
    processor->getSplines().markLfoSplineDirtyIfUsed (l);
    stopListeningBelow (*editors[(size_t) l]);
    removeChildComponent (editors[(size_t) l].get());
    editors[(size_t) l] = createLfoEditor (l);
    // Shows LFO l, selecting its tab if another tab was selected.
    showLfo (l);
    postStatusMessage (aggregator, getShapeDisplayName (shapeId), true);
}

void TabbedSplineEnvelopeGroup::deleteShapeFile (const std::string& path)
{
    // The strip offers the library's own files; a path that is no shape file of the shapes
    // folder is never deleted, whatever hands it in.
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    // Deletes only when the file exists, lies directly in the shapes folder, and has the shape
    // extension.
    if (processor != nullptr && file.existsAsFile() && file.getParentDirectory() == ShapeLibrary::getShapesFolder (*processor)
        && file.hasFileExtension (ShapeLibrary::fileExtension))
        file.deleteFile();
    // The strip is refreshed whether or not a file was deleted.
    refreshShapeStrip();
    repaint();
}

void TabbedSplineEnvelopeGroup::refreshShapeStrip()
{
    // The listing is deferred through callAfterDelay under the strip's timer id, with a delay of
    // 0.
    callAfterDelay ([this]
    {
        if (processor != nullptr)
            previewStrip.setShapeFiles (listShapeFiles (*processor));
    }, 0, shapeStripTimerId, nullptr);
}

void TabbedSplineEnvelopeGroup::updateUsedLfos()
{
    // Without a voice, the previous used-LFO flags are kept.
    if (processor == nullptr || processor->getFirstVoice() == nullptr)
        return;
    // The lists' own atomic source masks: no voice lock.
    const auto used = processor->getSplines().getUsedLfos();
    for (int i = 0; i < numLfos; ++i)
        usedLfos[(size_t) i] = used[(size_t) i];
}

void TabbedSplineEnvelopeGroup::followPositionWhileUsed()
{
    if (repaintTimer == nullptr)
        return;
    // An LFO that modulates nothing stands at 0: the idle editor does not repaint it.
    if (isLfoUsed (getCurrentLfo()))
    {
        // A used LFO has its phase display repainted by the shared timer.
        repaintTimer->addComponent (&positionDisplay);
    }
    else if (repaintTimer->contains (&positionDisplay))
    {
        // An LFO that is no longer used gets one last repaint so the display shows 0.
        repaintTimer->removeComponent (&positionDisplay);
        positionDisplay.repaint();
    }
}

float TabbedSplineEnvelopeGroup::lfoPhaseForDisplay() const
{
    const int c = getCurrentLfo();
    // An unused LFO shows phase 0.
    if (processor == nullptr || ! isLfoUsed (c))
        return 0.0f;
    const auto& voices = processor->getMasterVoices();
    const int last = processor->getLastStartedVoice();
    // Prefers the last started voice if its amp envelope is active; otherwise the first voice in
    // the list with an active amp envelope is used.
    MorvelVoice* voice = last >= 0 && last < (int) voices.size() ? voices[(size_t) last] : nullptr;
    if (voice == nullptr || ! voice->isAmpEnvelopeActive())
    {
        voice = nullptr;
        for (auto* v : voices)
            if (v->isAmpEnvelopeActive())
            {
                voice = v;
                break;
            }
    }
    // With no sounding voice the phase is 0.
    if (voice == nullptr)
        return 0.0f;
    // Atomics the audio thread publishes: the display never blocks a render.
    const auto wrapper = voice->getSplineEnvelopeWrapper();
    if (wrapper == nullptr)
        return 0.0f;
    float x = wrapper->getPhase (c);
    // A free-running LFO shows the shared phase instead of the voice's own phase.
    if (wrapper->getCycleMode (c) == SplineEnvelopeCycleMode::freeRunning)
        if (const auto shared = processor->getSplines().getSharedLfoState())
            x = shared->getCurrentPhase (c);
    // A negative phase is shown as 0.
    return x < 0.0f ? 0.0f : x;
}

void TabbedSplineEnvelopeGroup::onEvent (int eventId, int value)
{
    // Events arriving while the group closes are ignored.
    if (isClosing())
        return;
    // These three events make the next tick read the used LFOs again.
    if (eventId == EventIds::refreshDisplay || eventId == EventIds::modulationRoutingChanged
        || eventId == EventIds::rateFactorChanged)
        usedLfosDirty = true;
    // A routing change shows the current LFO again at the next tick.
    if (eventId == EventIds::modulationRoutingChanged)
        showRequested = true;
    if (eventId == EventIds::stateRestored)
    {
        // Every LFO's editor reads its loaded table again when next shown.
        for (auto& flag : needsReload)
            flag = true;
        showRequested = true;
    }
    GuiGroup::onEvent (eventId, value);
}

bool TabbedSplineEnvelopeGroup::hasTickWork()
{
    // Ticks while either flag is set, in addition to the base group's work.
    return GuiGroup::hasTickWork() || usedLfosDirty.load() || showRequested.load();
}

void TabbedSplineEnvelopeGroup::timerCallback()
{
    GuiGroup::timerCallback();
    // Each flag is cleared before its work runs, so a flag set during this tick is kept for the
    // next one.
    if (usedLfosDirty.exchange (false))
    {
        updateUsedLfos();
        followPositionWhileUsed();
    }
    // The request is consumed in any case, and the LFO is shown again only when editors exist and
    // the group is visible.
    if (showRequested.exchange (false) && ! editors.empty() && isVisible())
        showLfo (getCurrentLfo());
}
