// The preset browser as the main component shows it: the table, loading, the comment box
// and the remembered selection.
#include "EditorTestSupport.h"
#include "PageTestSupport.h"

#include "window/MainGui.h"
#include "panels/presets/FactoryPresets.h"
#include "panels/presets/PresetsBrowser.h"
#include "plugin/StateFormat.h"
#include "resources/factorypresets/PresetRender.h"
#include "services/ParameterLayout.h"
#include "services/Resources.h"
#include "services/SafeXml.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <utility>

using namespace morvel::test;

namespace
{
// Index of the filter cutoff in the flat parameter list: the filter's base index plus the cutoff's
// offset within it.
constexpr int cutoff = params::filter::base + params::filter::cutoff;

struct PresetsBrowserTest : ::testing::Test
{
    void SetUp() override
    {
        // The folder comes from the processor, so files written here are the ones the browser
        // lists.
        presetsFolder = juce::File (f.processor->getLocalPresetsFolder());
        // The factory-preset fixture keeps the installed files and the stored selection.
        if (keepFactoryPresets)
            return;
        // The first browser of the process installs the factory presets; the tests start
        // from a folder of their own.
        PresetsBrowser installing (*main(), {});
        // Deleting and recreating the folder leaves it empty, so each test lists only the presets
        // it writes itself.
        presetsFolder.deleteRecursively();
        presetsFolder.createDirectory();
        // Clearing the stored path stops an earlier test's selection from being restored.
        f.processor->getSettings().setValue (PresetsBrowser::lastSelectedKey, std::string());
    }
    // Destroying the browser writes any pending comment and stores the selection; doing it here
    // makes that happen before the fixture's other members are destroyed.
    void TearDown() override { browser.reset(); }

    MainGui* main() { return f.editor->getMainGui(); }

    PresetsBrowser& open()
    {
        // Each close request from the browser increments closes, which the escape test counts.
        browser = std::make_unique<PresetsBrowser> (*main(), [this] { ++closes; });
        // The browser covers the whole main component, so clicks beside the table still land on
        // it.
        browser->setBounds (0, 0, MainGui::width, MainGui::height);
        return *browser;
    }
    // What a display does first: paint the table; then the delayed selection runs.
    void paintAndSettle()
    {
        // Painting the table starts the delayed selection; the loop then runs 150 ms past
        // restoreDelayMs.
        browser->createComponentSnapshot (browser->getLocalBounds());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (PresetsBrowser::restoreDelayMs + 150);
    }

    // A preset with a cutoff value and a comment of its own.
    juce::File writePreset (const juce::String& relativePath, double cutoffValue, const juce::String& comment)
    {
        // A separate processor produces a full default state that differs only in cutoff and
        // comment, written straight to disk under the presets folder.
        MorvelAudioProcessor source;
        source.getParameterHandler().setParameter (cutoff, cutoffValue);
        source.setComments (comment);
        juce::MemoryBlock state;
        source.getStateInformation (state);
        auto file = presetsFolder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (state.getData(), state.getSize());
        return file;
    }

    // Finds a file's row in the browser's list by full path, or returns -1 when the list has no
    // such path.
    int rowOf (const juce::File& file) const
    {
        const auto& list = browser->getPresets();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].path == file.getFullPathName())
                return (int) i;
        return -1;
    }

    void type (const juce::String& text)
    {
        auto& editor = browser->getCommentsEditor();
        // Text appended at the end counts as a keystroke. The wait returns once the countdown is
        // back at its full value, which shows the browser saw the edit, and gives up after one
        // second.
        editor.moveCaretToEnd();
        editor.insertTextAtCaret (text);
        // The editor tells its listeners through the message loop.
        runMessageLoopUntil ([this] { return browser->getCommentSaveCountdown() == PresetsBrowser::commentSaveTicks; }, 1000);
    }
    void ticks (int n)
    {
        // Calls the timer callback directly, one tick per call, so tests step the save countdown
        // without waiting in real time.
        for (int i = 0; i < n; ++i)
            browser->timerCallback();
    }

    EditorFixture f;
    juce::File presetsFolder;
    std::unique_ptr<PresetsBrowser> browser;
    int closes = 0;
    // Read in SetUp; the derived fixture sets it in its constructor, which runs before SetUp.
    bool keepFactoryPresets = false;
};

struct FactoryPresetsInTheBrowser : PresetsBrowserTest
{
    FactoryPresetsInTheBrowser() { keepFactoryPresets = true; }
};
} // namespace

TEST_F (PresetsBrowserTest, TableAndCommentBoxGeometryAndColumns)
{
    writePreset ("user/Mine.morvelpreset", 0.3, "");
    auto& b = open();
    EXPECT_EQ (b.getName(), "PresetsBrowser");
    auto& table = b.getTable();
    // The layout uses fixed pixels, so any layout change must update these rectangles.
    EXPECT_EQ (table.getBounds(), juce::Rectangle<int> (100, 100, 520, 500));
    EXPECT_EQ (b.getCommentsEditor().getBounds(), juce::Rectangle<int> (630, 100, 190, 190));
    EXPECT_EQ (b.getCommentsEditor().getName(), "commentsEditor");
    EXPECT_TRUE (b.getCommentsEditor().isMultiLine());
    EXPECT_EQ (table.getOutlineThickness(), 1);
    EXPECT_EQ (table.findColour (juce::ListBox::backgroundColourId), juce::Colour (0x00000000));

    auto& header = table.getHeader();
    ASSERT_EQ (header.getNumColumns (true), 2);
    // Widths 269 and 249 add up to 518, two pixels under the table's 520, which is the width of a
    // one-pixel outline on each side.
    const struct { int id; const char* name; int width; } columns[] { { 1, "Name", 269 }, { 2, "folder", 249 } };
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), columns[i].id);
        EXPECT_EQ (header.getColumnName (columns[i].id), columns[i].name);
        EXPECT_EQ (header.getColumnWidth (columns[i].id), columns[i].width);
    }
    // The shade over the main component.
    const auto snapshot = b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
    // A point outside both the table and the comment box shows the shade drawn over the main
    // component, at alpha 0xa0.
    EXPECT_EQ (snapshot.getPixelAt (40, 40).getAlpha(), 0xa0);
}

TEST_F (PresetsBrowserTest, TheColumnsFitBesideTheVerticalScrollBar)
{
    // More presets than rows fit in the table.
    const auto first = writePreset ("factory/Preset 00.morvelpreset", 0.5, "");
    // Copies of one file give 40 presets, Preset 00 to Preset 39, which is enough to need a
    // vertical scroll bar.
    for (int i = 1; i < 40; ++i)
        ASSERT_TRUE (first.copyFileTo (presetsFolder.getChildFile ("factory/Preset " + juce::String (i).paddedLeft ('0', 2) + ".morvelpreset")));
    auto& b = open();
    paintAndSettle();
    auto& table = b.getTable();
    auto& header = table.getHeader();
    ASSERT_TRUE (table.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (table.getHorizontalScrollBar().isVisible());
    // The columns fit in the width left beside the scroll bar, so no horizontal bar appears, and
    // the name column stays the wider of the two.
    EXPECT_LE (header.getTotalWidth(), table.getVisibleContentWidth());
    EXPECT_GT (header.getColumnWidth (PresetsBrowser::nameColumn), header.getColumnWidth (PresetsBrowser::folderColumn));
}

TEST_F (PresetsBrowserTest, RowsShowNameAndFolderAndHeaderClicksChangeNothing)
{
    const auto caps = writePreset ("factory/Bright Lead.MORVELPRESET", 0.4, "");
    const auto nested = writePreset ("factory/user/Shared.morvelpreset", 0.5, "");
    const auto top = writePreset ("Loose.morvelpreset", 0.6, "");
    auto& b = open();
    // A preset with an upper-case extension, one two folders down and one at the top level are all
    // listed.
    ASSERT_EQ (b.getNumRows(), 3);
    const auto& list = b.getPresets();
    std::map<juce::String, juce::String> folderOfName;
    for (const auto& p : list)
        folderOfName[p.name] = getPresetFolderName (p.path);
    // Each preset shows its immediate folder; the top-level one shows the name of the presets
    // folder itself.
    EXPECT_EQ (folderOfName, (std::map<juce::String, juce::String> { { "Bright Lead", "factory" }, { "Shared", "user" }, { "Loose", "localpresets" } }));

    b.getTable().selectRow (1);
    const auto before = b.getPresets();
    // A header click asks for a descending sort by name; the list order and the selected row must
    // stay as they were.
    b.getTable().getHeader().setSortColumnId (PresetsBrowser::nameColumn, false);
    ASSERT_EQ (b.getPresets().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (b.getPresets()[i].path, before[i].path);
    EXPECT_EQ (b.getTable().getSelectedRow(), 1);
}

TEST_F (PresetsBrowserTest, DoubleClickAndReturnLoadThePresetAndShowItsName)
{
    const auto a = writePreset ("user/Alpha.morvelpreset", 0.25, "alpha");
    const auto z = writePreset ("user/Zeta.morvelpreset", 0.75, "zeta");
    // Beyond what any document may hold: more distinct names than the bound.
    const auto crowded = writePreset ("user/Crowded.morvelpreset", 0.5, "crowded");
    juce::String names;
    for (int i = 0; i < SafeXml::maxDistinctNames; ++i)
        names << "<n" << i << "/>";
    ASSERT_TRUE (crowded.replaceWithText (crowded.loadFileAsString().replace ("</Morvel>", names + "</Morvel>")));
    auto& b = open();
    // Records what the processor reports to the host from this point on.
    HostLog host (*f.processor);

    b.cellDoubleClicked (rowOf (a), PresetsBrowser::nameColumn, mouseEvent (b, { 0, 0 }, 2));
    EXPECT_NEAR (f.processor->getParameter (cutoff), 0.25f, 1e-6f);
    EXPECT_EQ (f.processor->getComments(), "alpha");
    EXPECT_EQ (getStatusMessage(), "Alpha");
    EXPECT_FALSE (host.getChanges().empty()) << "the host hears of the loaded values";

    // Return on the table loads the selected row.
    b.getTable().selectRow (rowOf (z));
    // keyPressed returns true, so the table consumes Return instead of passing it on.
    EXPECT_TRUE (b.getTable().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_NEAR (f.processor->getParameter (cutoff), 0.75f, 1e-6f);
    EXPECT_EQ (getStatusMessage(), "Zeta");

    // No row: nothing.
    postStatusMessage (f.events(), "unchanged", false);
    // Row -1 and the row one past the end are out of range and are ignored.
    b.returnKeyPressed (-1);
    b.returnKeyPressed (b.getNumRows());
    EXPECT_EQ (getStatusMessage(), "unchanged");
    EXPECT_NEAR (f.processor->getParameter (cutoff), 0.75f, 1e-6f);

    // A file gone since the listing or damaged restores nothing, stays as it is and says so.
    const auto zetaBytes = z.loadFileAsString();
    // Zeta is cut to half its length, Alpha is deleted, and the crowded file exceeds a bound.
    // rowOf still finds Alpha because the list was made before the delete.
    ASSERT_TRUE (z.replaceWithText (zetaBytes.substring (0, zetaBytes.length() / 2)));
    const auto damaged = z.loadFileAsString();
    ASSERT_TRUE (a.deleteFile());
    for (const auto& [file, name] : { std::pair (a, "Alpha"), std::pair (z, "Zeta"), std::pair (crowded, "Crowded") })
    {
        b.loadPreset (rowOf (file));
        // Each failure leaves the parameters and comment from the last good load, which was
        // Zeta's.
        EXPECT_NEAR (f.processor->getParameter (cutoff), 0.75f, 1e-6f);
        EXPECT_EQ (f.processor->getComments(), "zeta");
        EXPECT_EQ (getStatusMessage(), std::string (name) + " could not be loaded");
    }
    // A failed load never rewrites the damaged file.
    EXPECT_EQ (z.loadFileAsString(), damaged);
}

// A musician's load: a click shows the comment, then a double click or return loads. The
// document is read once for both, and again only when the file changed in between.
TEST_F (PresetsBrowserTest, AClickAndALoadReadTheDocumentOnceAndAChangedFileAgain)
{
    const auto alpha = writePreset ("user/Alpha.morvelpreset", 0.25, "alpha");
    const auto beta = writePreset ("user/Beta.morvelpreset", 0.75, "beta");
    auto& b = open();
    auto& editor = b.getCommentsEditor();
    // documentsRead returns how many documents this thread has parsed since its previous call;
    // std::exchange moves the baseline forward in the same step.
    auto readBefore = SafeXml::documentsReadOnThisThread();
    const auto documentsRead = [&readBefore]
    {
        return SafeXml::documentsReadOnThisThread() - std::exchange (readBefore, SafeXml::documentsReadOnThisThread());
    };
    const auto loaded = [this] (double value, const juce::String& comment, const std::string& status)
    {
        EXPECT_NEAR (f.processor->getParameter (cutoff), value, 1e-6);
        EXPECT_EQ (f.processor->getComments(), comment);
        EXPECT_EQ (getStatusMessage(), status);
    };

    // Selecting the row shows its comment, which parses the document; the double click then loads
    // without parsing again, so one read covers both.
    b.getTable().selectRow (rowOf (alpha));
    EXPECT_EQ (editor.getText(), "alpha");
    b.cellDoubleClicked (rowOf (alpha), PresetsBrowser::nameColumn, mouseEvent (b, { 0, 0 }, 2));
    EXPECT_EQ (documentsRead(), 1u);
    loaded (0.25, "alpha", "Alpha");
    // Loaded again: the first load took the document over.
    b.returnKeyPressed (rowOf (alpha));
    EXPECT_EQ (documentsRead(), 1u);
    loaded (0.25, "alpha", "Alpha");

    // The comment written since the click is loaded with the preset.
    b.getTable().selectRow (rowOf (beta));
    // The edit is typed and then saved by five ticks before the load, and the loaded comment
    // includes it.
    type (" edited");
    ticks (PresetsBrowser::commentSaveTicks);
    b.returnKeyPressed (rowOf (beta));
    loaded (0.75, "beta edited", "Beta");

    // Another program's change between the click and the load.
    b.getTable().selectRow (rowOf (alpha));
    // Alpha is rewritten after it was selected; the reset count then shows that the load parsed
    // the file again and took the new values.
    writePreset ("user/Alpha.morvelpreset", 0.5, "rewritten");
    documentsRead();
    b.returnKeyPressed (rowOf (alpha));
    EXPECT_EQ (documentsRead(), 1u);
    loaded (0.5, "rewritten", "Alpha");

    // Damaged since the click, or when clicked: nothing changes, and the load says so.
    b.getTable().selectRow (rowOf (beta));
    const auto text = beta.loadFileAsString();
    // Beta is cut in half after it was selected, so the load finds a damaged file.
    ASSERT_TRUE (beta.replaceWithText (text.substring (0, text.length() / 2)));
    b.returnKeyPressed (rowOf (beta));
    loaded (0.5, "rewritten", "Beta could not be loaded");
    // Selecting Alpha and then Beta makes the selection itself meet the damaged file: the comment
    // box stays empty, the selection and load together make one read, and the load fails.
    b.getTable().selectRow (rowOf (alpha));
    documentsRead();
    b.getTable().selectRow (rowOf (beta));
    EXPECT_EQ (editor.getText(), "");
    b.returnKeyPressed (rowOf (beta));
    EXPECT_EQ (documentsRead(), 1u);
    loaded (0.5, "rewritten", "Beta could not be loaded");
}

TEST_F (PresetsBrowserTest, UserCommentsAreEditableAndWrittenFiveTicksAfterTheLastKeystroke)
{
    const auto mine = writePreset ("user/Mine.morvelpreset", 0.3, "old");
    const auto theirs = writePreset ("factory/Theirs.morvelpreset", 0.3, "factory words");
    auto& b = open();
    auto& editor = b.getCommentsEditor();

    // A factory preset's comment is read-only on a grey background. The short loop lets any queued
    // change notice run, and that notice must not start a save count.
    b.getTable().selectRow (rowOf (theirs));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (editor.getText(), "factory words");
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xffb4b4b4));
    EXPECT_EQ (b.getCommentSaveCountdown(), -1) << "showing a comment is no edit";

    // A user preset's comment is editable on a lighter background.
    b.getTable().selectRow (rowOf (mine));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (editor.getText(), "old");
    EXPECT_FALSE (editor.isReadOnly());
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xffe6e6e6));
    EXPECT_EQ (b.getCommentSaveCountdown(), -1);

    // The very first keystroke after the selection counts.
    type (" and new");
    // Four ticks after the first edit leave the file unchanged.
    ticks (4);
    EXPECT_EQ (readPresetComments (mine.getFullPathName()), "old");
    // A second edit resets the countdown, so four more ticks still save nothing; the fifth tick
    // after the last keystroke writes both edits.
    type ("!");
    ticks (4);
    EXPECT_EQ (readPresetComments (mine.getFullPathName()), "old") << "a keystroke starts the count again";
    ticks (1);
    EXPECT_EQ (readPresetComments (mine.getFullPathName()), "old and new!");
    EXPECT_EQ (b.getCommentSaveCountdown(), -1);
    // The factory file keeps its comment throughout.
    EXPECT_EQ (readPresetComments (theirs.getFullPathName()), "factory words");
}

TEST_F (PresetsBrowserTest, AnEditIsWrittenBeforeAnotherRowOrClosingAndABrokenFileIsNeverRewritten)
{
    const auto first = writePreset ("user/First.morvelpreset", 0.3, "");
    const auto second = writePreset ("user/Second.morvelpreset", 0.3, "second's");
    // A DOCTYPE declaring an entity, which the reader refuses, so this file is listed but can
    // never be read.
    const std::string broken = "<!DOCTYPE x [<!ENTITY e \"e\">]><Morvel comments=\"\"/>";
    const auto brokenFile = presetsFolder.getChildFile ("user/Broken.morvelpreset");
    brokenFile.replaceWithData (broken.data(), broken.size());
    auto& b = open();

    b.getTable().selectRow (rowOf (first));
    type ("typed into first");
    // Selecting another row writes the pending edit at once, before the five ticks run out, and
    // shows the new row's comment.
    b.getTable().selectRow (rowOf (second));
    EXPECT_EQ (readPresetComments (first.getFullPathName()), "typed into first");
    EXPECT_EQ (b.getCommentsEditor().getText(), "second's");

    b.getTable().selectRow (rowOf (brokenFile));
    // The refused document shows no comment, but the box still accepts typing.
    EXPECT_EQ (b.getCommentsEditor().getText(), "");
    type ("cannot go anywhere");
    // The save comes after five ticks and is refused: the file keeps its bytes, and the status
    // starts with the refusal text and the preset's name.
    ticks (5);
    juce::MemoryBlock after;
    brokenFile.loadFileAsData (after);
    EXPECT_EQ (std::string ((const char*) after.getData(), after.getSize()), broken);
    EXPECT_EQ (getStatusMessage().rfind ("comment not saved: Broken", 0), 0u) << getStatusMessage();

    b.getTable().selectRow (rowOf (second));
    type (" and more");
    // Closing the browser with an edit pending writes the edit before the browser goes.
    browser.reset();
    EXPECT_EQ (readPresetComments (second.getFullPathName()), "second's and more");
}

TEST_F (PresetsBrowserTest, TheLastSelectedPresetIsSelectedAgain)
{
    writePreset ("user/A.morvelpreset", 0.1, "");
    const auto b2 = writePreset ("user/B.morvelpreset", 0.2, "bee");
    writePreset ("user/C.morvelpreset", 0.3, "");

    // No stored selection: the first row, once the table has painted.
    open();
    // Right after opening nothing is selected; the choice waits for the first paint.
    EXPECT_EQ (browser->getSelectedRow(), -1);
    paintAndSettle();
    // The selection follows the first paint on the shared timer: give a loaded machine time.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return browser->getSelectedRow() == 0; }, 5000));

    browser->getTable().selectRow (rowOf (b2));
    // Destroying the browser stores the full path of the selected preset in the settings.
    browser.reset();
    EXPECT_EQ (f.processor->getSettings().getValue (PresetsBrowser::lastSelectedKey), b2.getFullPathName().toStdString());

    open();
    paintAndSettle();
    // After reopening, the stored path is selected again once the delayed selection runs, and its
    // comment is shown.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return browser->getSelectedPath() == b2.getFullPathName(); }, 5000));
    EXPECT_EQ (browser->getTable().getSelectedRow(), rowOf (b2));
    EXPECT_EQ (browser->getCommentsEditor().getText(), "bee");
    browser.reset();

    // A stored path that names no listed preset selects nothing.
    f.processor->getSettings().setValue (PresetsBrowser::lastSelectedKey, presetsFolder.getChildFile ("gone.morvelpreset").getFullPathName().toStdString());
    open();
    paintAndSettle();
    EXPECT_EQ (browser->getSelectedRow(), -1);
    EXPECT_EQ (browser->getCommentsEditor().getText(), "");
}

TEST_F (PresetsBrowserTest, AnEmptyFolderGivesAnEmptyTable)
{
    auto& b = open();
    paintAndSettle();
    EXPECT_EQ (b.getNumRows(), 0);
    EXPECT_EQ (b.getSelectedRow(), -1);
    EXPECT_EQ (b.getCommentsEditor().getText(), "");
    // Return on row 0 of an empty table must do nothing.
    b.returnKeyPressed (0);
    browser.reset();
    // With nothing selected, closing stores an empty path.
    EXPECT_EQ (f.processor->getSettings().getValue (PresetsBrowser::lastSelectedKey), "");
}

TEST_F (PresetsBrowserTest, EscapeAndAClickBesideCloseItAndEscapeTravelsOn)
{
    auto& b = open();
    // Escape closes the browser and returns false, so the key travels on to other handlers; other
    // keys neither close the browser nor are consumed.
    EXPECT_FALSE (b.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    EXPECT_FALSE (b.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (closes, 1);
    // A press at 20,20, outside the table and the comment box, closes the browser as well.
    b.mouseDown (mouseEvent (b, { 20.0f, 20.0f }));
    EXPECT_EQ (closes, 2);
}

// A new user's first session: the browser installs the factory presets, and each one is
// loaded with a double click and played while the previous one may still ring.
TEST_F (FactoryPresetsInTheBrowser, EveryFactoryPresetLoadsAndPlays)
{
    if (open().getNumRows() == 0)
    {
        // Run in one process with the other tests, which cleared what the first browser installed.
        int size = 0;
        const char* archive = getNamedResource (presets::factoryArchiveResource, size);
        unpackPresetArchive (archive, (size_t) size, presetsFolder);
        // open() replaces the first browser, so b below refers to the one listing the unpacked
        // files.
        open();
    }
    auto& b = *browser;
    // The factory set holds 70 presets.
    ASSERT_EQ (b.getNumRows(), 70);
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    // At 48 kHz, a 480-sample block is 10 ms, so the 100 blocks below play one second.
    f.processor->prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    std::set<juce::String> folders;
    for (int row = 0; row < b.getNumRows(); ++row)
    {
        const auto name = b.getPresets()[(size_t) row].name;
        folders.insert (getPresetFolderName (b.getPresets()[(size_t) row].path));
        b.cellDoubleClicked (row, PresetsBrowser::nameColumn, mouseEvent (b, { 0, 0 }, 2));
        EXPECT_EQ (getStatusMessage(), name.toStdString());
        settleLoadedState (*f.processor, blockSize);

        juce::AudioBuffer<float> played (2, 100 * blockSize);
        for (int block = 0; block < 100; ++block)
        {
            juce::MidiBuffer midi;
            // The note starts in the first block and stops at block 60, 0.6 s in, leaving 0.4 s of
            // release in the recording.
            if (block == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (block == 60)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            buffer.clear();
            f.processor->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                played.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
        }
        // The whole second must be finite, audible above an RMS of 0.002, and peak below 0.9.
        const auto level = measureLevel (played);
        EXPECT_TRUE (level.finite) << name;
        EXPECT_GT (level.rms, 0.002) << name;
        EXPECT_LT (level.peak, 0.9) << name;
    }
    // Across all rows only these two folder names appear.
    EXPECT_EQ (folders, (std::set<juce::String> { "factory", "expansion" }));
}
