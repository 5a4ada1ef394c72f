#include "panels/presets/PresetsBrowser.h"

#include "panels/presets/FactoryPresets.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/SharedObjects.h"

#include <utility>

namespace
{
constexpr int columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                            | juce::TableHeaderComponent::draggable;
constexpr int minimumColumnWidth = 100;
} // namespace

PresetsBrowser::PresetsBrowser (GuiPage& parent, std::function<void()> closeCallback)
    : GuiPage ("PresetsBrowser", parent),
      onClose (std::move (closeCallback))
{
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0x00000000));
    table.setOutlineThickness (1);
    table.setModel (this);
    table.setMultipleSelectionEnabled (false);
    auto& header = table.getHeader();
    header.addColumn ("Name", nameColumn, 269, minimumColumnWidth, 270, columnFlags);
    header.addColumn ("folder", folderColumn, 249, minimumColumnWidth, 250, columnFlags);
    // The columns share the table's width, beside a vertical scroll bar too: no sideways scrolling.
    header.setStretchToFitActive (true);
    table.setBounds (100, 100, 520, 500);
    addAndMakeVisible (table);

    if (processor != nullptr)
        installFactoryPresets (*processor);
    presets = scanPresets();
    table.updateContent();
    // The rows may have brought the vertical scroll bar.
    header.resizeAllColumnsToFit (table.getVisibleContentWidth());
    restoreLastSelected();

    commentsEditor.setBounds (table.getRight() + 10, table.getY(), 190, 190);
    addAndMakeVisible (commentsEditor);
    if (labelFont != nullptr)
        commentsEditor.setFont (*labelFont);
    commentsEditor.setMultiLine (true, true);
    // Shown texts are set without notification, so the listener stays attached and every
    // keystroke counts, the first one after opening or a selection change too.
    commentsEditor.addListener (this);
    startTimer (pageTimerPeriodMs);
}

PresetsBrowser::~PresetsBrowser()
{
    commentsEditor.removeListener (this);
    saveComments();
    removeChildComponent (&commentsEditor);
    if (selectedPath.isNotEmpty() && processor != nullptr)
        processor->getSettings().setValue (lastSelectedKey, selectedPath.toStdString());
    ExtendedTimer::cancelSharedCallbacksOf (this);
    table.setModel (nullptr);
}

//==============================================================================
void PresetsBrowser::mouseDown (const juce::MouseEvent&)
{
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState (0);
    if (onClose)
        onClose();
}

void PresetsBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (shadeColour));
    // Pink keeps the scheme's own section colours.
    drawSectionBox (g, 90.0f, 90.0f, 740.0f, 520.0f, 3.0f, {}, 0.0f, juce::Colour (0xffffc0cb));
}

bool PresetsBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey && onClose)
        onClose();
    // Not used up: the key goes on to the parents.
    return false;
}

//==============================================================================
int PresetsBrowser::getNumRows()
{
    return (int) presets.size();
}

void PresetsBrowser::paintRowBackground (juce::Graphics& g, int, int, int, bool)
{
    g.fillAll (juce::Colour (0x40808080));
}

void PresetsBrowser::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) presets.size())
        return;
    const auto& scheme = getColourScheme();
    const auto w = (float) width, h = (float) height;
    const auto drawEdges = [&] (juce::Colour colour)
    {
        g.setColour (colour);
        g.drawLine (0.0f, 0.5f, w, 0.5f);
        g.drawLine (0.0f, h - 0.5f, w, h - 0.5f);
        g.drawLine (w - 0.5f, 0.0f, w - 0.5f, h);
        if (column == nameColumn)
            g.drawLine (0.5f, 0.0f, 0.5f, h);
    };

    g.fillAll ((row % 2 == 1 ? juce::Colours::white : juce::Colours::black).withAlpha ((juce::uint8) 12));
    drawEdges (scheme[11].withAlpha ((juce::uint8) 24));
    if (selected)
    {
        drawEdges (scheme[2]);
        g.fillAll (scheme[2].withAlpha ((juce::uint8) 128));
    }
    const auto& preset = presets[(size_t) row];
    g.setColour (scheme[11]);
    g.drawText (column == nameColumn ? preset.name : getPresetFolderName (preset.path), 0, 0, width, height,
                juce::Justification::centred, true);
    tableWasPainted = true;
}

void PresetsBrowser::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    loadPreset (row);
}

void PresetsBrowser::returnKeyPressed (int lastRowSelected)
{
    loadPreset (lastRowSelected);
}

void PresetsBrowser::selectedRowsChanged (int lastRowSelected)
{
    // A pending edit belongs to the preset selected until now.
    saveComments();
    commentSaveCountdown = -1;
    if (lastRowSelected >= 0 && lastRowSelected < (int) presets.size())
    {
        selectedPath = presets[(size_t) lastRowSelected].path;
        selectedRow = lastRowSelected;
        showComments();
    }
}

//==============================================================================
void PresetsBrowser::textEditorTextChanged (juce::TextEditor&)
{
    commentSaveCountdown = commentSaveTicks;
    // The countdown is in whole ticks from the keystroke: a sleeping timer starts here, not
    // at the GroupTicker's next look, which would tick at once.
    if (! isTimerRunning())
        startTimer (pageTimerPeriodMs);
}

void PresetsBrowser::timerCallback()
{
    GuiPage::timerCallback();
    if (commentSaveCountdown >= 0 && --commentSaveCountdown == 0)
    {
        saveComments();
        commentSaveCountdown = -1;
    }
}

bool PresetsBrowser::hasTickWork()
{
    return GuiPage::hasTickWork() || commentSaveCountdown >= 0;
}

//==============================================================================
void PresetsBrowser::loadPreset (int row)
{
    if (row < 0 || row >= (int) presets.size())
        return;
    const auto& preset = presets[(size_t) row];
    // Parsed when the row was selected: the load reads the file again, but parses it only
    // when it changed since.
    auto kept = shownDocument.path == preset.path ? std::exchange (shownDocument, PresetDocument()) : PresetDocument();
    // The presets lock is held while the file is read, not while the state is restored.
    loadPresetFile (preset, aggregator, [this] (std::unique_ptr<StateFormat::Restored> document)
    {
        restoreStateNotifyingHost (std::move (document));
    }, std::move (kept));
}

void PresetsBrowser::showComments()
{
    if (selectedRow < 0 || selectedRow >= (int) presets.size())
        return;
    const RankedLock::ScopedLockType lock (morvel::presetBrowserLock());
    const auto& path = presets[(size_t) selectedRow].path;
    const bool user = isUserPreset (path);
    shownDocument = readPresetDocument (path, std::move (shownDocument));
    commentsEditor.setReadOnly (! user);
    commentsEditor.setText (getPresetComments (shownDocument), false);
    commentsEditor.setColour (juce::TextEditor::backgroundColourId,
                              juce::Colour (user ? userCommentColour : readOnlyCommentColour));
    if (! user)
        commentSaveCountdown = -1;
}

void PresetsBrowser::saveComments()
{
    if (selectedRow < 0 || selectedRow >= (int) presets.size() || commentSaveCountdown < 0)
        return;
    const auto preset = presets[(size_t) selectedRow];
    if (! isUserPreset (preset.path))
        return;
    auto events = aggregator;
    const auto failed = [events, name = preset.name] (CommentSave result)
    {
        const auto message = describeCommentSave (result, name);
        if (message.isNotEmpty())
            postStatusMessage (events, message.toStdString(), false);
    };
    const auto result = writePresetComments (preset.path, commentsEditor.getText(), [failed] (bool stored)
    {
        if (! stored)
            failed (CommentSave::writeFailed);
    });
    failed (result);
}

void PresetsBrowser::restoreLastSelected()
{
    if (presets.empty())
        return;
    // The table selects reliably only once it has painted; until then ask again each tick
    // of the shared timer. The selection itself follows a little later, without waiting here.
    if (! tableWasPainted)
        ExtendedTimer::callAfterDelayShared (this, [this] { restoreLastSelected(); }, 0, 0);
    else
        ExtendedTimer::callAfterDelayShared (this, [this] { selectLastSelected(); }, restoreDelayMs, 0);
}

void PresetsBrowser::selectLastSelected()
{
    const auto last = processor != nullptr ? juce::String (processor->getSettings().getValue (lastSelectedKey, "")) : juce::String();
    int row = last.isEmpty() && ! presets.empty() ? 0 : -1;
    for (size_t i = 0; row < 0 && i < presets.size(); ++i)
        if (presets[i].path == last)
            row = (int) i;
    if (row >= 0)
        table.selectRow (row, false, true);
    table.setWantsKeyboardFocus (true);
    if (table.isShowing())
        table.grabKeyboardFocus();
}

std::vector<PresetFile> PresetsBrowser::scanPresets()
{
    if (processor == nullptr)
        return {};
    return listPresetFiles (processor->getLocalPresetsFolder());
}
