/*
 * Builds the synthesizer's main page: three oscillator panels, each of the kind its type parameter
 * picks, plus envelope and LFO tabs, the modulation list in a viewport, and the filter, aux, misc
 * and effects panels, each placed in its named GuiLayout area. onEvent may run off the message
 * thread (it repaints through repaintFromAnyThread), so it mostly sets atomic request flags, and
 * timerCallback drains them on the message thread under mainGuiLock in a fixed order. The page
 * also caches its background, draws the modulation drag line and drop highlights, hosts pop-ups
 * over a click-to-close overlay, and saves presets through the replaceable chooseSaveFile and
 * confirmReplace callbacks.
 */
#include "window/MainGui.h"

#include "editor/GuiLayout.h"
#include "window/MorvelAudioProcessorEditor.h"
#include "panels/oscillators/EditWaveTablePathsGui.h"
#include "panels/presets/PresetFiles.h"
#include "panels/presets/PresetsBrowser.h"
#include "panels/oscillators/WaveTableEditor.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"

namespace
{
// The values match the integer setOscillatorPanel decodes from an oscillator's type parameter.
enum OscillatorType
{
    classicType = 0,
    splineType = 1,
    waveTableType = 2
};

// Drag highlights are set again as the knobs under a drag change their minds.
constexpr int highlightIds[] = { 1, 2, 3 };
// After a drag starts, the highlights are set three times, at 25, 100 and 500 ms, each under its
// own id from highlightIds so that dragOperationEnded can cancel every one still pending.
constexpr int highlightDelaysMs[] = { 25, 100, 500 };

// Areas that carry their own tabs or headings get no box title. A four-character name starting
// with "osc" is numbered from one: "osc2" gives '2' - '0' + 1 = 3, so "osc 3". Any other area
// keeps its name as the title.
juce::String boxTitle (const std::string& area)
{
    // This is the box fill: dark grey for the modulation matrix and effects, pink for every other
    // area.
    if (area == "aux" || area == "envelopes" || area == "lfos" || area == "modmatrix" || area == "misc")
        return {};
    if (area.rfind ("osc", 0) == 0 && area.size() == 4)
        return "osc " + juce::String (area[3] - '0' + 1);
    return juce::String (area);
}

juce::Colour boxFill (const std::string& area)
{
    return area == "modmatrix" || area == "effects" ? juce::Colour (0xff202020) : juce::Colours::pink;
}
} // namespace

// The callbacks below are set before any panel is built, since the panels are given them as they
// are made.
MainGui::MainGui (MorvelAudioProcessor* p, std::shared_ptr<juce::Font> labelFontToUse, std::shared_ptr<juce::Font> titleFontToUse,
                  std::shared_ptr<EventAggregator> agg, MorvelAudioProcessorEditor* e, const juce::String& name,
                  GuiImages* imageSet, ParameterHandler* handler, std::shared_ptr<ComponentRepaintTimer> timer)
    : GuiPage (p, std::move (labelFontToUse), std::move (titleFontToUse), std::move (agg), e, name, imageSet, handler, std::move (timer))
{
    // width and height are the page's fixed design size; the layout areas below are placed in
    // these coordinates.
    setSize (width, height);
    // The background covers it all (JUCE paints nothing behind it), and is an image of its
    // own: a buffer of the whole window on top would only be one more copy of every pixel.
    setOpaque (true);
    setCachedComponentImage (nullptr);

    // A drop on a parameter's knob asks the editor to add a modulation from the currently selected
    // source to that parameter.
    onModulationDrop = [this] (int parameterIndex)
    {
        if (editor != nullptr)
            editor->addModulationFromSelectedSource (parameterIndex);
    };
    onSourceDragStart = [this] (modulation::ModulationSource source)
    {
        if (editor != nullptr)
            editor->setSelectedModulationSource (source);
    };
    // Only records which oscillator and raises a flag; the spline editor opens or closes at the
    // next timer tick, in toggleSplineEditor.
    onEditShape = [this] (int oscillator)
    {
        splineEditorOscillator = oscillator;
        toggleSplineEditorRequested = true;
    };
    // Likewise the wavetable editor opens at the next tick, in openWaveTableEditor, for the
    // oscillator stored here.
    onEditExpression = [this] (int oscillator)
    {
        waveTableEditorOscillator = oscillator;
        openWaveTableEditorRequested = true;
    };
    // The modulation rows' viewport fits its content to the rebuilt rows.
    onRowsRebuilt = [this]
    {
        if (modulationViewport != nullptr)
            modulationViewport->scheduleContentFit();
    };

    // The chooser is kept in saveChooser so it lives while its dialog is open. A cancelled dialog
    // gives an empty File, which presetFileChosen treats as the end of the save.
    chooseSaveFile = [this] (const juce::File& folder, std::function<void (const juce::File&)> done)
    {
        // The overwrite question comes after the extension is added, so the dialog does not ask.
        saveChooser = std::make_unique<juce::FileChooser> ("Save Morvel preset", folder, "*.morvelpreset", true);
        saveChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                                  [done = std::move (done)] (const juce::FileChooser& chooser) { done (chooser.getResult()); });
    };
    // The callback's result is 1 for the first button ("Replace") and 0 for "Cancel", so done gets
    // true only for a replace.
    confirmReplace = [this] (const juce::File& existing, std::function<void (bool)> done)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Replace preset",
                                            "\"" + existing.getFileNameWithoutExtension() + "\" already exists. Replace it?",
                                            "Replace", "Cancel", this,
                                            juce::ModalCallbackFunction::create ([done = std::move (done)] (int result)
                                                                                 { done (result == 1); }));
    };
    // Starts the processor's version-check thread, if it has one, at background priority.
    startVersionCheck = [this]
    {
        if (processor != nullptr)
            if (auto thread = processor->getVersionCheckThread())
                thread->startThread (juce::Thread::Priority::background);
    };

    statusLine = std::make_unique<ParameterShower> ("parametershower", titleFont, aggregator);

    // These are exactly the ids onEvent handles; with no aggregator the page gets no events at
    // all.
    if (aggregator != nullptr)
        for (int id : { EventIds::parameterChanged, EventIds::refreshDisplay, EventIds::presetBrowserShown,
                        EventIds::savePresetRequested, EventIds::waveTablePathsEditorRequested,
                        EventIds::oscillatorTypeChanged, EventIds::stateRestored })
            aggregator->subscribe (id, this);

    // Fixed for the editor's life: the rate animations run at follows the host's block size.
    if (repaintTimer != nullptr)
        repaintTimer->startTimer (ComponentRepaintTimer::periodForBlockSize (HostTiming::hostBlockSize.load()));

    // The status line ignores the mouse, so clicks land on whatever lies under it, and it starts
    // out showing the synth's name.
    statusLine->setBounds (260, 325, 400, 50);
    statusLine->forwardTarget = this;
    addAndMakeVisible (statusLine.get());
    statusLine->setInterceptsMouseClicks (false, false);
    statusLine->showMessage ("Morvel");
    if (repaintTimer != nullptr)
        repaintTimer->addComponent (statusLine.get());

    // Each oscillator gets the panel for its current type parameter.
    for (int o = 0; o < 3; ++o)
        setOscillatorPanel (o);

    envelopeTabs = std::make_shared<TabbedEnvelopeGuiGroup> ("TabbedEnvelopeGuiGroup", labelFont, aggregator, onSourceDragStart);
    // Five envelope groups named "env 0" to "env 4", counted from zero, unlike the oscillator
    // boxes.
    for (int envelope = 0; envelope < 5; ++envelope)
        envelopeTabs->addEnvelopeGroup (std::make_shared<EnvelopeGuiGroup> (processor, labelFont, titleFont, aggregator, editor,
                                                                            "env " + juce::String (envelope), images, parameterHandler,
                                                                            envelope, onModulationDrop));
    placeInArea (*envelopeTabs, "envelopes");

    // The rows rebuild on their own tick after a routing change: no repaint-rate registration.
    modulationViewport = std::make_unique<ModListViewport>();
    // The viewport is told not to delete the list; the shared pointer modulationList keeps it
    // alive.
    modulationList = std::make_shared<ModulationListGuiComponent> (processor, labelFont, titleFont, aggregator, editor,
                                                                   "modulationListGuiComponent", images, parameterHandler);
    modulationViewport->setViewedComponent (modulationList.get(), false);
    placeInArea (*modulationViewport, "modmatrix");
    modulationList->setBounds (modulationViewport->getBounds());
    // Rebuilt rows call the page's callback, which asks the viewport to refit its content.
    modulationList->onRowsRebuilt = onRowsRebuilt;

    filterPanel = std::make_shared<FilterGuiGroup> (processor, labelFont, titleFont, aggregator, editor, "filter", images,
                                                    parameterHandler, onModulationDrop);
    placeInArea (*filterPanel, "filter");

    lfoTabs = std::make_shared<TabbedSplineEnvelopeGroup> (processor, labelFont, titleFont, aggregator, editor, "splineEnvelopeGroup",
                                                           images, parameterHandler, onSourceDragStart, repaintTimer, onModulationDrop);
    // Five LFO tabs, added before the group is placed.
    for (int l = 0; l < 5; ++l)
        lfoTabs->addTab();
    placeInArea (*lfoTabs, "lfos");

    auxPanel = std::make_shared<AuxGuiGroup> (processor, labelFont, titleFont, aggregator, editor, "auxGuiGroup", images,
                                              parameterHandler, onSourceDragStart);
    placeInArea (*auxPanel, "aux");

    miscPanel = std::make_shared<MiscGuiGroup> ("miscGuiGroup", aggregator, parameterHandler, processor, labelFont, titleFont,
                                                editor, images, repaintTimer);
    placeInArea (*miscPanel, "misc");

    effectsPanel = std::make_shared<EffectsGuiGroup> ("effectsGuiGroup", aggregator, parameterHandler, processor, labelFont,
                                                      titleFont, editor, images, repaintTimer);
    placeInArea (*effectsPanel, "effects");

    // tickPeriodMs records the period the main timer actually runs at.
    tickPeriodMs = mainTimerPeriodMs;
    startTimer (mainTimerPeriodMs);
    // The version check runs once after versionCheckDelayMs, and only if startVersionCheck is
    // still set at that time.
    callAfterDelay ([this]
    {
        if (startVersionCheck != nullptr)
            startVersionCheck();
    }, versionCheckDelayMs, versionCheckCallbackId, nullptr);
}

// Teardown runs in order: events stop first so no new flags are raised, then the timer so no tick
// runs against half-destroyed children, then pending delayed callbacks are dropped.
MainGui::~MainGui()
{
    stopListening();
    stopTimer();
    clearCallbacks();
    {
        // The lock is held in a pointer so it is taken only when there is a processor, and it is
        // released at the end of this block.
        std::unique_ptr<RankedLock::ScopedLockType> processorLock;
        if (processor != nullptr)
            processorLock = std::make_unique<RankedLock::ScopedLockType> (processor->getProcessorLock());
        if (repaintTimer != nullptr)
            repaintTimer->stopAndClear();
        // Hiding hands a focused child's keyboard to the editor, which a host may already have
        // taken off the screen: let it go instead.
        if (hasKeyboardFocus (true))
            giveAwayKeyboardFocus();
        // Hidden before the browser is taken out, so removing it causes no visible repaint.
        setVisible (false);
        if (presetsBrowser != nullptr)
            removeChildComponent (presetsBrowser.get());
        // After this the audio callback calls none of the shape previews.
        if (processor != nullptr)
            for (int i = 0; i < 3; ++i)
                processor->setDisplayCallback ({}, i);
    }
    // Cancels any shared timer callbacks still registered for this page, after the locked block
    // has closed.
    ExtendedTimer::cancelSharedCallbacksOf (this);
    saveChooser.reset();
    presetsBrowser.reset();
}

// An unknown area leaves the component's bounds as they are, but it is still added and shown.
void MainGui::placeInArea (juce::Component& c, const std::string& area)
{
    if (auto* a = GuiLayout::getArea (area))
        c.setBounds (a->getBounds());
    addAndMakeVisible (c);
}

//==============================================================================
std::shared_ptr<GuiGroup> MainGui::makeOscillatorPanel (int oscillator, int type)
{
    // Makes a panel of the given type, stores it in that type's slot for the oscillator and
    // returns it. For any other type, including -1, it stores nothing and returns nullptr.
    const auto name = "osc " + juce::String (oscillator + 1);
    const auto o = (size_t) oscillator;
    // The callbacks go through members of this page, which outlives its panels.
    const auto drop = [this] (int parameter) { if (onModulationDrop) onModulationDrop (parameter); };
    if (type == classicType)
        return classicPanels[o] = std::make_shared<ClassicOscillatorGuiGroup> (name, *this, oscillator, drop);
    if (type == splineType)
        return splinePanels[o] = std::make_shared<SplineOscillatorGuiGroup> (name, *this, oscillator, drop, [this, oscillator]
        {
            if (onEditShape)
                onEditShape (oscillator);
        });
    if (type == waveTableType)
        return waveTablePanels[o] = std::make_shared<WaveTableOscillatorGuiGroup> (name, *this, oscillator, drop, repaintTimer,
                                                                                  [this, oscillator]
                                                                                  {
                                                                                      if (onEditExpression)
                                                                                          onEditExpression (oscillator);
                                                                                  });
    return nullptr;
}

// Out-of-range oscillators are ignored. If a panel of the current type already exists, nothing
// changes; otherwise all three slots are released before a new panel is built.
void MainGui::setOscillatorPanel (int oscillator)
{
    if (oscillator < 0 || oscillator >= 3)
        return;
    const auto o = (size_t) oscillator;
    auto typeNow = [&]
    {
        if (parameterHandler == nullptr)
            return -1;
        // The type is read as a modulated value times 100, rounded: 0.02 gives 2.5, truncated to
        // 2, a wavetable panel; 0.01 gives 1.5, so 1, a spline panel. Without a parameter handler
        // the type is -1.
        const float value = (float) parameterHandler->getModulatedValue (params::oscillator::index (oscillator, params::oscillator::type));
        return (int) (value * 100.0f + 0.5f);
    };
    int type = typeNow();
    if ((type == classicType && classicPanels[o] != nullptr) || (type == splineType && splinePanels[o] != nullptr)
        || (type == waveTableType && waveTablePanels[o] != nullptr))
        return;

    releaseComponentTree (classicPanels[o]);
    releaseComponentTree (waveTablePanels[o]);
    releaseComponentTree (splinePanels[o]);
    // The type is read again after the old panels are released, so the new panel matches the value
    // at the time it is built.
    type = typeNow();
    const auto panel = makeOscillatorPanel (oscillator, type);
    // With type -1 or an unknown type, the oscillator is left with no panel until a later rebuild.
    if (panel == nullptr)
        return;

    placeInArea (*panel, "osc" + std::to_string (oscillator));
    // A new wavetable panel asks for a refresh of the spline panels at the next tick and announces
    // waveTableChanged with the oscillator's index.
    if (type == waveTableType)
    {
        refreshSplinePanelsRequested = true;
        if (aggregator != nullptr)
            aggregator->postEvent (EventIds::waveTableChanged, oscillator);
    }
}

// The slots are checked classic, then spline, then wavetable, so the first filled one is returned;
// the result is null when none is filled or the index is out of range.
GuiGroup* MainGui::getOscillatorPanel (int oscillator) const
{
    if (oscillator < 0 || oscillator >= 3)
        return nullptr;
    const auto o = (size_t) oscillator;
    if (classicPanels[o] != nullptr)
        return classicPanels[o].get();
    if (splinePanels[o] != nullptr)
        return splinePanels[o].get();
    return waveTablePanels[o].get();
}

// Gives -1 for an index outside 0 to 2 or an oscillator with no panel.
int MainGui::getOscillatorPanelType (int oscillator) const
{
    if (oscillator < 0 || oscillator >= 3)
        return -1;
    const auto o = (size_t) oscillator;
    if (classicPanels[o] != nullptr)
        return classicType;
    if (splinePanels[o] != nullptr)
        return splineType;
    return waveTablePanels[o] != nullptr ? waveTableType : -1;
}

//==============================================================================
void MainGui::onEvent (int eventId, int value)
{
    // Events that arrive while the page is closing are dropped, and the page's base class does not
    // see them either.
    if (isClosing())
        return;
    switch (eventId)
    {
        case EventIds::parameterChanged:
            // For this event, value is the parameter's index; negative values are not queued.
            if (value >= 0)
                queueParameterRefresh (value);
            break;
        // A restored state can carry new oscillator types, so it is handled like a type change:
        // the panels are rebuilt and the browser repainted at the next tick.
        case EventIds::stateRestored:
        case EventIds::oscillatorTypeChanged:
            rebuildOscillatorPanelsRequested = true;
            repaintBrowserRequested = true;
            break;
        case EventIds::refreshDisplay:
            repaintFromAnyThread();
            // A positive value also repaints the presets browser at the next tick.
            if (value > 0)
                repaintBrowserRequested = true;
            break;
        case EventIds::presetBrowserShown:
            toggleBrowserRequested = true;
            break;
        case EventIds::savePresetRequested:
            savePresetRequested = true;
            break;
        case EventIds::waveTablePathsEditorRequested:
            openFolderEditorRequested = true;
            break;
        default:
            break;
    }
    GuiPage::onEvent (eventId, value);
}

void MainGui::timerCallback()
{
    // The whole tick runs under mainGuiLock, which is the same lock a pop-up overlay takes when it
    // asks to close.
    const RankedLock::ScopedLockType sl (mainGuiLock);
    runDueCallbacks();
    applyPendingRefreshes (0);
    repaintIfPending();
    if (toggleBrowserRequested.exchange (false))
        showOrHidePresetsBrowser();
    if (savePresetRequested.exchange (false))
        savePreset();
    if (rebuildOscillatorPanelsRequested.exchange (false))
        for (int o = 0; o < 3; ++o)
            setOscillatorPanel (o);
    // The flag is only read here; toggleSplineEditor clears it itself.
    if (toggleSplineEditorRequested.load())
        toggleSplineEditor();
    if (repaintBrowserRequested.exchange (false) && presetsBrowser != nullptr)
        presetsBrowser->repaint();
    for (int o = 0; o < 3; ++o)
    {
        // Without a processor there is no converter, and the loop skips that oscillator.
        auto* converter = processor != nullptr ? processor->getSplines().getSplineToWaveConverter (o) : nullptr;
        // Without a spline panel the flag stays set for the panel that comes.
        if (converter != nullptr && splinePanels[(size_t) o] != nullptr && converter->updated.exchange (false))
            refreshSplinePanel (o);
    }
    if (refreshSplinePanelsRequested.exchange (false))
        for (int o = 0; o < 3; ++o)
            if (splinePanels[(size_t) o] != nullptr)
                refreshSplinePanel (o);
    // This flag is cleared only after the editor has opened, so hasTickWork still reports it while
    // the editor is opening.
    if (openFolderEditorRequested.load())
    {
        openFolderEditor();
        openFolderEditorRequested = false;
    }
    if (closePopUpRequested.exchange (false))
        closePopUp();
    if (openWaveTableEditorRequested.exchange (false))
        openWaveTableEditor();
    // The page's part: knob modes asked for off the message thread, a full refresh.
    GuiPage::timerCallback();
}

bool MainGui::hasTickWork()
{
    // Reads, with load only and never clearing, the same flags timerCallback acts on, so asking
    // does not change what the next tick does.
    if (GuiPage::hasTickWork() || toggleBrowserRequested.load() || savePresetRequested.load()
        || rebuildOscillatorPanelsRequested.load() || toggleSplineEditorRequested.load() || repaintBrowserRequested.load()
        || refreshSplinePanelsRequested.load() || openFolderEditorRequested.load() || closePopUpRequested.load()
        || openWaveTableEditorRequested.load())
        return true;
    // A converter's update counts only where a spline panel exists, matching the check in
    // timerCallback.
    for (int o = 0; o < 3; ++o)
        if (auto* converter = processor != nullptr ? processor->getSplines().getSplineToWaveConverter (o) : nullptr)
            if (splinePanels[(size_t) o] != nullptr && converter->updated.load())
                return true;
    return false;
}

void MainGui::toggleSplineEditor()
{
    // Cleared first, so a request raised while the editor is being built or torn down leads to
    // another toggle.
    toggleSplineEditorRequested = false;
    if (splineEditor != nullptr)
    {
        // The editor and its overlay go together; the panels are refreshed so they show the edited
        // shape.
        releaseComponentTree (splineEditor);
        releaseComponentTree (splineEditorOverlay);
        // The panels show the edited shape at this tick.
        refreshSplinePanelsRequested = true;
        return;
    }
    const int oscillator = splineEditorOscillator.load();
    // A click on the overlay asks for the same toggle, which closes the editor at the next tick
    // and refreshes the panels.
    splineEditorOverlay = std::make_unique<OverLayComponent> ([this, oscillator]
    {
        splineEditorOscillator = oscillator;
        toggleSplineEditorRequested = true;
        refreshSplinePanelsRequested = true;
    });
    splineEditorOverlay->setBounds (getLocalBounds());
    // The overlay is added before the editor, so the editor sits above it and takes its own
    // clicks.
    addAndMakeVisible (splineEditorOverlay.get());
    splineEditor = std::make_unique<SplineOscillatorGui> ("SplineOscillatorGui", *this, parameterHandler, oscillator);
    placeInArea (*splineEditor, "splineOscillatorEditor");
}

void MainGui::showPopUp (std::shared_ptr<juce::Component> popUp, const std::string& area)
{
    // Only one pop-up is shown at a time: any open one is released before the new one is made.
    releaseComponentTree (popUpOverlay);
    popUpOverlay = std::make_unique<OverLayComponent> ([this]
    {
        const RankedLock::ScopedLockType sl (mainGuiLock);
        // The click only raises a flag; closePopUp runs at the next tick.
        closePopUpRequested = true;
    });
    popUpOverlay->setBounds (getLocalBounds());
    addAndMakeVisible (popUpOverlay.get());
    // A pop-up whose area is unknown keeps its own bounds.
    if (auto* a = GuiLayout::getArea (area))
        popUp->setBounds (a->getBounds());
    // The overlay is given the pop-up, so releasing the overlay also removes the pop-up.
    popUpOverlay->setPopUp (std::move (popUp));
}

void MainGui::openFolderEditor()
{
    // The folder editor is shown in the spline editor's area.
    showPopUp (std::make_shared<EditWaveTablePathsGui> ("editWaveTablePathsGui", *this, parameterHandler), "splineOscillatorEditor");
}

void MainGui::closePopUp()
{
    const RankedLock::ScopedLockType sl (mainGuiLock);
    closePopUpRequested = false;
    // The spline editor's layer stays with the spline editor, which only its toggle closes.
    releaseComponentTree (popUpOverlay);
}

void MainGui::openWaveTableEditor()
{
    // Opens for the oscillator that onEditExpression stored last.
    showPopUp (std::make_shared<WaveTableEditor> ("waveTableEditor", *this, parameterHandler, waveTableEditorOscillator.load()),
               "waveTableEditor");
}

void MainGui::refreshSplinePanel (int oscillator)
{
    // Callers pass 0 to 2, and the index is not checked here. With no spline panel for that
    // oscillator, nothing happens.
    if (auto& panel = splinePanels[(size_t) oscillator])
        panel->refreshFromParameters();
}

//==============================================================================
void MainGui::renderBackground()
{
    // backgroundRenders lets paint tell that no render has happened yet, and the stored colours
    // let it notice a change of scheme.
    ++backgroundRenders;
    const auto& scheme = getColourScheme();
    backgroundColours = scheme.colours;
    background.render ([&] (juce::Graphics& g)
    {
        g.fillAll (scheme[3]);
        if (images != nullptr && images->perforatedMetalTexture.isValid())
        {
            // The texture is tiled from the origin at 15% opacity over the plain fill.
            g.setTiledImageFill (images->perforatedMetalTexture, 0, 0, 0.15f);
            g.fillAll();
        }
        const int w = juce::jmax (1, getWidth());
        const int h = juce::jmax (1, getHeight());
        // A radial gradient centred at a third of the width and height, with a radius of a third
        // of the width: at 900 px wide the centre x is 300 and it fades out 300 px away.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x20ffffff), (float) (w / 3), (float) (h / 3),
                                                 juce::Colour (0x10000000), (float) w * 2.0f / 3.0f, (float) h / 3.0f, true));
        g.fillAll();
        for (const auto& [name, area] : GuiLayout::getInstance().getAreas())
        {
            // These two areas are where pop-up editors go, not sections of the page, so they get
            // no box.
            if (name == "splineOscillatorEditor" || name == "waveTableEditor")
                continue;
            const auto r = area->getBounds().toFloat();
            drawSectionBox (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), 3.0f, boxTitle (name), 0.0f, boxFill (name));
        }
    });
}

void MainGui::paint (juce::Graphics& g)
{
    // Rendered at the pixels it lands on (the editor's size and the display's scale): drawing
    // it is a copy, never a resample.
    if (background.needsRender (g, juce::jmax (1, getWidth()), juce::jmax (1, getHeight())) || backgroundRenders == 0
        || getColourScheme().colours != backgroundColours)
    {
        background.clear();
        renderBackground();
    }
    background.draw (g);
}

bool MainGui::isNonPreviewDrag() const
{
    // The newest drag: one released a moment ago may still be snapping back, and JUCE
    // asserts when asked for "the" description while there are two.
    const int drags = getNumCurrentDrags();
    // Preview drags, marked by previewDragDescription, do not count, and with no drag at all the
    // answer is false.
    return drags > 0 && getDragDescriptionForIndex (drags - 1).toString() != previewDragDescription;
}

void MainGui::paintOverChildren (juce::Graphics& g)
{
    // Outside a modulation drag, the start is reset to (-1, -1), so the next drag starts its line
    // afresh.
    if (! isDragAndDropActive() || ! isNonPreviewDrag())
    {
        dragStart = { -1, -1 };
        return;
    }
    const auto mouse = getMouseXYRelative();
    // A drag seen here with no start point starts its line at the mouse.
    if (dragStart.x == -1 || dragStart.y == -1)
        dragStart = mouse;
    // A wide translucent stroke under a thin black one keeps the line visible over any background.
    const juce::Line<float> line (dragStart.toFloat(), mouse.toFloat());
    g.setColour (juce::Colour (0x60c4c4c4));
    g.drawLine (line, 5.0f);
    g.setColour (juce::Colour (0xff000000));
    g.drawLine (line, 1.0f);
    // Lines of 30 px or less carry no label.
    if (line.getLength() <= 30.0f)
        return;
    // The label is a 100 by 40 box centred on the line's midpoint, with the source name fitted on
    // one line inside 90 by 30.
    const auto c = line.getPointAlongLineProportionally (0.5f);
    g.setColour (juce::Colour (0xe0202020));
    g.fillRoundedRectangle (c.x - 50.0f, c.y - 20.0f, 100.0f, 40.0f, 3.0f);
    g.setColour (juce::Colour (0xffc4c4c4));
    if (titleFont != nullptr)
        g.setFont (*titleFont);
    const auto sourceName = editor != nullptr ? getModulationSourceName (editor->getSelectedModulationSource()) : std::string();
    g.drawFittedText (juce::String (sourceName), (int) (c.x - 45.0f), (int) (c.y - 15.0f), 90, 30, juce::Justification::centred, 1);
}

void MainGui::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&)
{
    // Registering with the repaint timer keeps the line following the mouse while the drag lasts.
    dragStart = getMouseXYRelative();
    if (repaintTimer != nullptr)
        repaintTimer->addComponent (this);
    for (size_t k = 0; k < 3; ++k)
        callAfterDelay ([this] { setDropHighlights (this, true); }, highlightDelaysMs[k], highlightIds[k], nullptr);
}

void MainGui::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    // Pending highlight passes are cancelled first, so none can turn highlights back on after they
    // are cleared below.
    for (int id : highlightIds)
        cancelCallback (id);
    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);
    setDropHighlights (this, false);
    repaint();
}

void MainGui::setDropHighlights (juce::Component* root, bool on)
{
    // Returns at once when no message manager exists, or when there are no children to walk.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr || root == nullptr || root->getNumChildComponents() == 0)
        return;
    for (auto* child : root->getChildren())
    {
        if (auto* knob = dynamic_cast<TeskJuceKnob*> (child))
        {
            // A knob lights up only while a drag is on, if it accepts drops and its dropInterest,
            // when set, agrees. Knobs are leaves here: their children are not searched.
            const bool highlight = on && knob->acceptsDrops && (knob->dropInterest == nullptr || knob->dropInterest());
            knob->dropHighlight = highlight;
            // Turning on repaints only the knobs that light up; turning off repaints every knob.
            if (highlight || ! on)
                knob->repaint();
        }
        else
        {
            setDropHighlights (child, on);
        }
    }
}

//==============================================================================
juce::File MainGui::withPresetExtension (const juce::File& chosen)
{
    // An empty file is returned as it is, so a cancel stays a cancel. A name without the extension
    // gets it appended to the full name, so "bass.txt" becomes "bass.txt" followed by the
    // extension.
    if (chosen == juce::File() || chosen.hasFileExtension (presets::fileExtension))
        return chosen;
    return chosen.getSiblingFile (chosen.getFileName() + presets::fileExtension);
}

void MainGui::savePreset()
{
    // saveDialogOpen allows one save at a time; finishSave clears it at the end of every path.
    if (saveDialogOpen || processor == nullptr)
        return;
    const juce::String presets = processor->getLocalPresetsFolder();
    // Presets are saved under "user" in the processor's local presets folder, which is created if
    // needed. With no such folder the chooser gets an empty File as its starting place.
    const juce::File folder = presets.isNotEmpty() ? juce::File (presets).getChildFile ("user") : juce::File();
    if (folder != juce::File())
        folder.createDirectory();
    saveDialogOpen = true;
    juce::Component::SafePointer<MainGui> self (this);
    // The SafePointer makes a dialog that closes after the page has gone do nothing.
    chooseSaveFile (folder, [self] (const juce::File& chosen)
    {
        if (self != nullptr)
            self->presetFileChosen (chosen);
    });
}

void MainGui::presetFileChosen (const juce::File& chosen)
{
    // An empty file means the dialog was cancelled: the save ends with nothing written.
    if (chosen == juce::File())
    {
        finishSave();
        return;
    }
    const auto target = withPresetExtension (chosen);
    if (! target.existsAsFile())
    {
        writePreset (target);
        finishSave();
        return;
    }
    juce::Component::SafePointer<MainGui> self (this);
    // An existing file is replaced only after confirmation, and the save ends either way, unless
    // the page is gone by then.
    confirmReplace (target, [self, target] (bool replace)
    {
        if (self == nullptr)
            return;
        if (replace)
            self->writePreset (target);
        self->finishSave();
    });
}

bool MainGui::writePreset (const juce::File& target)
{
    bool written = false;
    // Writes nothing unless there is a processor, the target is not a directory and its parent
    // directory exists.
    if (processor != nullptr && ! target.isDirectory() && target.getParentDirectory().isDirectory())
    {
        // The state is taken under the processor's lock.
        const RankedLock::ScopedLockType sl (processor->getProcessorLock());
        juce::MemoryBlock document;
        processor->getStateInformation (document);
        // Written beside the target and moved over it: a failed write leaves the old file.
        const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
        written = temporary.getFile().appendData (document.getData(), document.getSize())
                  && temporary.overwriteTargetFileWithTemporary();
    }
    // Every failure, including the checks above, posts an error status message; the result tells
    // the caller whether the file was written.
    if (! written)
        postStatusMessage (aggregator, "could not save the preset to " + target.getFullPathName().toStdString(), true);
    return written;
}

void MainGui::finishSave()
{
    saveDialogOpen = false;
}

void MainGui::showOrHidePresetsBrowser()
{
    if (processor == nullptr)
        return;
    // If the processor's lock is busy, nothing happens this tick, and timerCallback has already
    // cleared the request flag.
    const RankedLock::ScopedTryLockType tryLock (processor->getProcessorLock());
    if (! tryLock.isLocked())
        return;
    if (presetsBrowser != nullptr)
    {
        releaseComponentTree (presetsBrowser);
        return;
    }
    // The browser's own close action raises the toggle flag, so it closes at the next tick; it
    // covers the whole page and stays on top of the other children.
    presetsBrowser = std::make_unique<PresetsBrowser> (*this, [this] { toggleBrowserRequested = true; });
    presetsBrowser->setBounds (getLocalBounds());
    addAndMakeVisible (presetsBrowser.get());
    presetsBrowser->setAlwaysOnTop (true);
    presetsBrowser->toFront (true);
}
