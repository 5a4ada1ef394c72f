/*
 * Drives one wave-table oscillator's panel: its knobs, the menu button, the shape preview and the
 * warp choice, kept in step with the parameters, plus a menu for picking a table. Events can
 * arrive on any thread, so onEvent only raises atomic flags and marks the preview dirty. On the
 * message thread, timerCallback clears each flag with exchange and schedules follow-up repaints or
 * refreshes on the shared delayed-callback timer under fixed negative ids. createWaveTableMenu
 * keeps the entry tree in menuRoot, so that handleWaveTableMenuResult can map a chosen id back to
 * a table path and pass it to the processor.
 */
#include "panels/oscillators/WaveTableOscillatorGuiGroup.h"

#include "editor/EditorMenus.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

namespace
{
namespace osc = params::oscillator;

// timerCallback uses this to leave the flag work to ticks that run while the message manager's
// lock is held.
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}
} // namespace

WaveTableOscillatorGuiGroup::WaveTableOscillatorGuiGroup (const juce::String& name, const GuiPage& parent, int oscillator,
                                                          std::function<void (int)> onDrop, std::shared_ptr<ComponentRepaintTimer> timer,
                                                          std::function<void()> editExpression)
    : OscillatorGuiGroup (name, parent, oscillator, std::move (onDrop)),
      shapePreview (oscillator, parent.getEventAggregator(), parent.getProcessor()),
      sharedRepaintTimer (std::move (timer)),
      onEditExpression (std::move (editExpression))
{
    if (aggregator != nullptr)
    {
        aggregator->subscribe (EventIds::modulationRoutingChanged, this);
        aggregator->subscribe (EventIds::waveTableChanged, this);
        aggregator->subscribe (EventIds::choiceChanged, this);
    }
}

// Stops listening first so no new flags are raised, then drops the delayed callbacks that capture
// this, and removes the preview from the repaint timer, which is shared and can outlive the panel.
WaveTableOscillatorGuiGroup::~WaveTableOscillatorGuiGroup()
{
    stopListening();
    ExtendedTimer::cancelSharedCallbacksOf (this);
    if (sharedRepaintTimer != nullptr)
        sharedRepaintTimer->removeComponent (&shapePreview);
    removeChildComponent (&shapePreview);
}

void WaveTableOscillatorGuiGroup::buildControls()
{
    using oscillatorpanel::KnobPlace;
    const std::vector<KnobPlace> places {
        { osc::tune, "tune", 73, true, 10 },          { osc::fineTune, "fine tune", 0, true, 60 },
        { osc::tablePosition, "pos", 0, false, 110 }, { osc::volume, "volume", 0, false, 160 },
        { osc::mod, "mod", 0, false, 210 },
    };
    oscillatorpanel::addKnobs (*this, firstParameter, oscillatorIndex, places, 40, onModulationDrop);
    oscillatorpanel::attachStatusText (*this, osc::tune);
    modKnob = getKnob (osc::mod);
    positionKnob = getKnob (osc::tablePosition);
    // Without a processor or a first voice, only the knobs are placed; the menu button, preview
    // and warp choice need a voice to read from.
    if (processor == nullptr || processor->getFirstVoice() == nullptr)
        return;

    distributeKnobs ({ osc::tune, osc::fineTune, osc::tablePosition, osc::volume, osc::mod });
    oscillatorpanel::attachStatusText (*this, osc::volume);
    oscillatorpanel::attachStatusText (*this, osc::mod);
    oscillatorpanel::attachStatusText (*this, osc::fineTune);

    auto menuButton = std::make_shared<TeskTextButton> ("menu", labelFont, aggregator,
                                                        [this] (TeskTextButton*) { showWaveTableMenu(); }, false, true, false);
    // Bottom left: the warp choice takes the right, under the "mod" knob.
    menuButton->setBounds (10, getHeight() - 50, 40, 40);
    addOwnedComponent (menuButton);
    addAndMakeVisible (menuButton.get());

    // The preview takes the middle third of the width on the button's row: a 300 px wide group
    // gives x 100, width 100.
    shapePreview.setBounds (getWidth() / 3, getHeight() - 50, getWidth() / 3, 40);
    addAndMakeVisible (shapePreview);
    warpChoice = oscillatorpanel::addWarpChoice (*this, firstParameter, "modTypeMultiChoice", [this]
    {
        // The render that is running may have read the old mode: mark again twice.
        markPreview();
        // Follow-up marks 50 ms and 300 ms after the change, each under its own id.
        ExtendedTimer::callAfterDelayShared (this, [this] { markPreview(); }, 50, warpDelayId);
        ExtendedTimer::callAfterDelayShared (this, [this] { markPreview(); }, 300, warpLateDelayId);
    });
    addOscillatorTypeChoice();
}

void WaveTableOscillatorGuiGroup::mouseDown (const juce::MouseEvent& e)
{
    OscillatorGuiGroup::mouseDown (e);
    // A click re-reads the parameters, picking up changes made from elsewhere.
    refreshFromParameters();
}

void WaveTableOscillatorGuiGroup::refreshFromParameters()
{
    refreshControlsFrom (firstParameter);
    // Set without notification so that the refresh sends no parameter change back.
    if (modKnob != nullptr)
        modKnob->setValue (getParameterValue (firstParameter + osc::mod), juce::dontSendNotification);
    if (positionKnob != nullptr)
        positionKnob->setValue (getParameterValue (firstParameter + osc::tablePosition), juce::dontSendNotification);
    if (warpChoice != nullptr && parameterHandler != nullptr)
    {
        // Shows the modulated warp mode, not the raw parameter value.
        warpChoice->setValue (parameterHandler->getModulatedValue (firstParameter + osc::warpMode));
        warpChoice->repaint();
    }
    markPreview();
}

void WaveTableOscillatorGuiGroup::markPreview()
{
    shapePreview.markDirty();
    shapePreview.repaint();
}

void WaveTableOscillatorGuiGroup::markPreviewNowAndAfter (int delayMs, int id)
{
    markPreview();
    // The render comes with the next audio block after the mark, at most every 33 ms: the
    // second repaint shows it.
    ExtendedTimer::callAfterDelayShared (this, [this] { markPreview(); }, delayMs, id);
}

void WaveTableOscillatorGuiGroup::onEvent (int eventId, int value)
{
    GuiGroup::onEvent (eventId, value);
    // A closing panel ignores events once the base class has seen them.
    if (isClosing())
        return;
    // Any thread, the audio thread among them (waveTableChanged): a flag and an atomic mark.
    bool marked = true;
    if (eventId == EventIds::stateRestored)
        previewRepaint = true;
    else if (eventId == EventIds::waveTableChanged && (value == -1 || value == oscillatorIndex))
        tableChanged = true;
    else if ((eventId == EventIds::parameterChanged || eventId == EventIds::choiceChanged) && ownsParameter (value))
        parameterChanged = true;
    else if (eventId == EventIds::refreshDisplay && value == 1)
        fullRefresh = true;
    else
        marked = false;
    // Any event that matched marks the preview dirty at once, on the thread that sent it.
    if (marked)
        shapePreview.markDirty();
}

bool WaveTableOscillatorGuiGroup::hasTickWork()
{
    // Pending flags, or a dirty preview while blocks are stalled, keep the group's ticks coming.
    return GuiGroup::hasTickWork() || previewRepaint.load() || tableChanged.load() || parameterChanged.load()
           || fullRefresh.load() || previewWaitsWithoutBlocks();
}

bool WaveTableOscillatorGuiGroup::previewWaitsWithoutBlocks() const
{
    return processor != nullptr && shapePreview.isDirty() && processor->areBlocksStalled();
}

void WaveTableOscillatorGuiGroup::timerCallback()
{
    GuiGroup::timerCallback();
    if (! onMessageThread())
        return;
    // exchange reads and clears a flag in one step, so an event arriving after it raises the flag
    // again for the next tick.
    if (previewRepaint.exchange (false))
        markPreview();
    // Table changes get a second repaint after 500 ms, parameter changes after 250 ms.
    if (tableChanged.exchange (false))
        markPreviewNowAndAfter (500, waveTableDelayId);
    if (parameterChanged.exchange (false))
        markPreviewNowAndAfter (250, parameterDelayId);
    if (fullRefresh.exchange (false))
    {
        markPreview();
        // A full refresh marks the preview now and re-reads every control 500 ms later.
        ExtendedTimer::callAfterDelayShared (this, [this] { refreshFromParameters(); }, 500, refreshDelayId);
    }
    // No audio block renders the preview: this tick does, until blocks come again.
    if (previewWaitsWithoutBlocks() && processor->renderPreviewWithoutBlocks (oscillatorIndex))
        shapePreview.repaint();
}

//==============================================================================
juce::PopupMenu WaveTableOscillatorGuiGroup::createWaveTableMenu()
{
    // A fresh root on every open replaces the last tree; the new entries take higher ids.
    menuRoot = std::make_shared<WaveTableTreeEntry>();
    menuRoot->isFolder = true;
    menuRoot->name = "wave tables";

    juce::PopupMenu menu;
    menu.addItem (wavetablemenu::enterExpressionId, "enter expression", true, false);
    menu.addSeparator();

    auto* voice = processor != nullptr ? processor->getFirstVoice() : nullptr;
    // An empty name when there is no voice, so no entry is ticked.
    const juce::String current (voice != nullptr ? voice->getOscillatorWaveTableName (oscillatorIndex) : std::string());
    if (processor != nullptr)
    {
        // Each folder tree is kept under the root as well as added as a submenu, so its ids can be
        // found after the menu closes.
        for (auto& entry : buildFolderTrees (processor->getWaveTables().getWaveTableFolders(), current))
        {
            menu.addSubMenu (entry->name, *entry->menu);
            menuRoot->children.push_back (std::move (entry));
        }
    }
    auto formulas = buildExpressionFolder (factoryExpressionTables(), "factory expression tables", current);
    // The formula folder's menu has to be built here; buildExpressionFolder leaves it unbuilt.
    buildEntryMenu (formulas);
    menuRoot->children.push_back (formulas);
    menu.addSubMenu ("factory expression tables", *formulas->menu);
    return menu;
}

void WaveTableOscillatorGuiGroup::showWaveTableMenu()
{
    const auto mouse = juce::Desktop::getMousePosition();
    // A zero-sized target area at the mouse position places the menu at the pointer.
    editormenus::show (*this, createWaveTableMenu(), juce::PopupMenu::Options().withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 }),
                       [this] (int result) { handleWaveTableMenuResult (result, this); });
}

void WaveTableOscillatorGuiGroup::handleWaveTableMenuResult (int result, WaveTableOscillatorGuiGroup* panel)
{
    if (panel == nullptr || result == 0)
        return;
    if (result == wavetablemenu::enterExpressionId)
    {
        if (panel->onEditExpression != nullptr)
            panel->onEditExpression();
        panel->markPreview();
        return;
    }
    // A folder that matches the id is ignored, and an unknown id finds nothing, so neither loads a
    // table.
    if (auto entry = findWaveTableEntry (panel->menuRoot, result))
        if (! entry->isFolder)
            panel->selectWaveTable (entry->path.toStdString(), panel->oscillatorIndex);
}

void WaveTableOscillatorGuiGroup::selectWaveTable (const std::string& path, int oscillator)
{
    if (processor != nullptr)
        processor->getWaveTables().loadWaveTable (oscillator, path);
    // The preview is marked after the load so that the next render shows the new table.
    markPreview();
}
