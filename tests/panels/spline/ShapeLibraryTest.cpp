// Shape files and the shape library (the file format, ids and display names, the listing,
// saving with the extension added and a question before replacing, failed writes), and the
// preview strips (built-ins first, gaps for damaged files, menus, clicks and drags).
#include "SplineEditorTestSupport.h"

#include "engine/shapes/BuiltInShapes.h"

using namespace morvel::test;

namespace
{
// Each test starts with an empty shapes folder. The constructor removes the folder and everything
// in it, so no shape from an earlier test is listed or replaced. The bare call that follows is
// made only for what the helper does when the folder is missing.
struct ShapeFiles : SplineEditorFixture
{
    ShapeFiles()
    {
        shapesFolder().deleteRecursively();
        shapesFolder();
    }

    // Reduces paths to bare file names and sorts them, so listing checks ignore folders and
    // listing order. std::sort compares bytes, so "Lead.OSTROVIKSHAPE" sorts before
    // "bass.ostrovikshape".
    std::vector<std::string> namesOf (const std::vector<std::string>& paths)
    {
        std::vector<std::string> names;
        for (const auto& p : paths)
            names.push_back (juce::File (p).getFileName().toStdString());
        std::sort (names.begin(), names.end());
        return names;
    }

    // A table with a few exact values that need all their digits.
    void fillTable (double* t)
    {
        // Every entry is zeroed first, so exactly the nine entries set below are non-zero. The XML
        // check counts on that.
        std::fill (t, t + SplineTable::size, 0.0);
        // 1/3, 0.1 + 0.2 (which is not exactly 0.3) and the double just above 0.5 all differ from
        // their short decimal forms in the last bits. Any format that rounds would therefore break
        // the exact equality checks on loading.
        t[SplineTable::index (0, SplineTable::yValue)] = 1.0 / 3.0;
        t[SplineTable::index (1, SplineTable::xValue)] = 0.1 + 0.2;
        t[SplineTable::index (1, SplineTable::yValue)] = std::nextafter (0.5, 1.0);
        t[SplineTable::index (1, SplineTable::kindValue)] = 0.01;
        // A float widened to double keeps its float rounding, which is another value a short
        // decimal form cannot hold.
        t[SplineTable::index (1, 16)] = (double) 0.49751243f;
        t[SplineTable::index (2, SplineTable::xValue)] = 1.0;
        t[SplineTable::index (2, SplineTable::kindValue)] = 0.03;
        t[SplineTable::index (2, SplineTable::discontinuityValue)] = -12.75;
        // A raw index far past the first points. It must appear in the file as data_1000.
        t[1000] = 0.125;
    }
};

TEST_F (ShapeFiles, AShapeFileIsTheSplineDocumentByteForByteAndLoadsBackTheSameValues)
{
    fillTable (processor->getSplines().getOscillatorSplineTable (1));
    const auto file = shapesFolder().getChildFile ("exact.ostrovikshape");
    // The false flag selects an oscillator table. The later load with true into slot 4 is read
    // back through getEnvelopeSplineTable.
    ASSERT_TRUE (writeShapeFile (*processor, 1, false, file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto expected = processor->getSplines().getSplineAsXml (1, false);
    EXPECT_EQ (bytes.toString().toStdString(), expected);
    // The file begins with the XML declaration followed by two CRLF line breaks.
    EXPECT_TRUE (bytes.toString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"));

    const auto root = juce::parseXML (file);
    ASSERT_NE (root, nullptr);
    EXPECT_TRUE (root->hasTagName ("Spline"));
    const auto* array = root->getChildByName ("spline");
    ASSERT_NE (array, nullptr);
    // Nine elements, matching the nine assignments in fillTable. A zero entry such as index 0
    // writes no element at all.
    EXPECT_EQ (array->getNumChildElements(), 9); // one element per value that is not zero
    EXPECT_NE (array->getChildByName ("data_1000"), nullptr);
    EXPECT_EQ (array->getChildByName ("data_0"), nullptr);

    // Into another oscillator and an LFO: the same values.
    ASSERT_TRUE (loadShapeIntoTable (*processor, file.getFullPathName().toStdString(), 2, false));
    ASSERT_TRUE (loadShapeIntoTable (*processor, file.getFullPathName().toStdString(), 4, true));
    // Every entry is compared with exact double equality, not a tolerance, so a lossy round trip
    // through the file fails here.
    for (int k = 0; k < SplineTable::size; ++k)
    {
        ASSERT_EQ (processor->getSplines().getOscillatorSplineTable (2)[k], processor->getSplines().getOscillatorSplineTable (1)[k]) << k;
        ASSERT_EQ (processor->getSplines().getEnvelopeSplineTable (4)[k], processor->getSplines().getOscillatorSplineTable (1)[k]) << k;
    }
}

TEST_F (ShapeFiles, ADamagedShapeChangesNoTableAndIsReported)
{
    fillTable (processor->getSplines().getOscillatorSplineTable (0));
    // The copy is taken after the fill, so the final check proves that all three failed loads left
    // the table untouched.
    const std::vector<double> before (table(), table() + SplineTable::size);
    const auto damaged = writeShape ("damaged.ostrovikshape", {}, true);
    EXPECT_FALSE (loadShapeIntoTable (*processor, damaged.getFullPathName().toStdString(), 0, false));
    // A missing absolute path and a relative path are refused just like a damaged file.
    EXPECT_FALSE (loadShapeIntoTable (*processor, "/nowhere/missing.ostrovikshape", 0, false));
    EXPECT_FALSE (loadShapeIntoTable (*processor, "relative.ostrovikshape", 0, false));
    EXPECT_EQ (std::vector<double> (table(), table() + SplineTable::size), before);
    EXPECT_TRUE (juce::String (getStatusMessage()).contains ("could not read"));
}

TEST_F (ShapeFiles, IdsAndDisplayNames)
{
    // Index 3 requires at least four built-in shapes.
    const auto name = factorySplineShapeNames()[3];
    struct Case
    {
        std::string id, display;
    };
    // "init:" is stripped from built-in ids. The extension is removed only when it is lowercase,
    // so x.OSTROVIKSHAPE keeps it. A backslash path is not split into folders, and only its
    // extension is dropped. A name without an extension is just the file name.
    for (const auto& c : { Case { "init:" + name, name }, Case { "/home/u/shapes/bass.ostrovikshape", "bass" },
                           Case { "C:\\shapes\\pad.ostrovikshape", "C:\\shapes\\pad" }, Case { "/a/b/plain", "plain" },
                           Case { "/a/b/x.OSTROVIKSHAPE", "x.OSTROVIKSHAPE" } })
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (getShapeDisplayName (c.id), c.display);
    }
    EXPECT_TRUE (isFactorySplineShape ("init:" + name));
    // A built-in id resolves to the built-in shape's XML, not to a file.
    EXPECT_EQ (getShapeXml ("init:" + name), getFactorySplineShapeXml (name));
}

TEST_F (ShapeFiles, TheListingHoldsTheShapeFilesOfTheFolderOnly)
{
    writeShape ("bass.ostrovikshape", { { 0, 0 }, { 1, 0 } });
    writeShape ("Lead.OSTROVIKSHAPE", { { 0, 0 }, { 1, 0 } });
    // A hidden file, a file in a subfolder and a directory named with the extension are all left
    // out of the listing, as is a file of another type. The extension itself matches regardless of
    // case, as Lead.OSTROVIKSHAPE shows.
    writeShape (".hidden.ostrovikshape", { { 0, 0 }, { 1, 0 } });
    shapesFolder().getChildFile ("notes.txt").replaceWithText ("x");
    shapesFolder().getChildFile ("sub").createDirectory();
    shapesFolder().getChildFile ("sub/inner.ostrovikshape").replaceWithText ("x");
    shapesFolder().getChildFile ("dir.ostrovikshape").createDirectory();
    EXPECT_EQ (namesOf (listShapeFiles (*processor)), (std::vector<std::string> { "Lead.OSTROVIKSHAPE", "bass.ostrovikshape" }));
    for (const auto& path : listShapeFiles (*processor))
        EXPECT_TRUE (juce::File::isAbsolutePath (path));
}

// The file is written with CRLF as given, so the line breaks in it are raw CRLF. Reading must turn
// each CRLF pair into one LF. Missing and relative paths read as an empty string.
TEST_F (ShapeFiles, ReadingAFileTurnsCrLfIntoOneLineBreak)
{
    const auto file = shapesFolder().getChildFile ("crlf.ostrovikshape");
    file.replaceWithText ("<a>\r\n</a>\r\n");
    EXPECT_EQ (getShapeXml (file.getFullPathName().toStdString()), "<a>\n</a>\n");
    EXPECT_EQ (getShapeXml ("/nowhere/missing.ostrovikshape"), "");
    EXPECT_EQ (getShapeXml ("relative"), "");
}

TEST_F (ShapeFiles, SavingAddsTheExtensionAndAsksBeforeReplacing)
{
    fillTable (processor->getSplines().getOscillatorSplineTable (0));
    int questions = 0;
    bool answer = false;
    // Answers synchronously with whatever answer holds at call time and counts each question, so
    // each save can be steered and checked.
    auto confirm = [&] (const juce::File&, std::function<void (bool)> reply) {
        ++questions;
        reply (answer);
    };
    std::vector<bool> results;
    auto done = [&] (bool saved) { results.push_back (saved); };

    // "pad" is saved as pad.ostrovikshape, so that the strip lists it.
    saveShapeToChosenFile (*processor, 0, false, shapesFolder().getChildFile ("pad"), confirm, done);
    const auto pad = shapesFolder().getChildFile ("pad.ostrovikshape");
    EXPECT_TRUE (pad.existsAsFile());
    EXPECT_FALSE (shapesFolder().getChildFile ("pad").exists());
    EXPECT_EQ (questions, 0);
    EXPECT_EQ (withShapeFileExtension (pad), pad);
    // A mixed-case extension counts as present and is not added a second time.
    EXPECT_EQ (withShapeFileExtension (shapesFolder().getChildFile ("x.OstrovikShape")).getFileName(), "x.OstrovikShape");

    // An existing file is replaced only when the user agrees.
    pad.replaceWithText ("old");
    // The user declines, so the old text stays and done receives false.
    saveShapeToChosenFile (*processor, 0, false, shapesFolder().getChildFile ("pad"), confirm, done);
    EXPECT_EQ (questions, 1);
    EXPECT_EQ (pad.loadFileAsString(), "old");
    answer = true;
    // Passing the full file name still asks, because the file exists. This time the answer is yes.
    saveShapeToChosenFile (*processor, 0, false, pad, confirm, done);
    EXPECT_EQ (questions, 2);
    EXPECT_EQ (pad.loadFileAsString().toStdString(), processor->getSplines().getSplineAsXml (0, false));
    EXPECT_EQ (results, (std::vector<bool> { true, false, true }));
}

TEST_F (ShapeFiles, AFailedWriteIsReportedNotTakenForASave)
{
    std::vector<bool> results;
    const auto blocked = shapesFolder().getChildFile ("blocked.ostrovikshape");
    // A directory sits where the file should go. The user agrees to replace it, but the write
    // fails, and done receives false.
    blocked.createDirectory();
    saveShapeToChosenFile (*processor, 0, false, blocked, [] (const juce::File&, std::function<void (bool)> r) { r (true); },
                           [&] (bool saved) { results.push_back (saved); });
    // A nullptr confirm is enough here because the target does not exist. The write fails for the
    // missing folders.
    saveShapeToChosenFile (*processor, 0, false, shapesFolder().getChildFile ("missing/folder/x"), nullptr,
                           [&] (bool saved) { results.push_back (saved); });
    EXPECT_EQ (results, (std::vector<bool> { false, false }));
    EXPECT_TRUE (juce::String (getStatusMessage()).contains ("could not save"));
    // After the failures, no shape dialog may still be open.
    EXPECT_FALSE (isShapeDialogOpen());
}

//==============================================================================
struct Strip : ShapeFiles
{
    Strip()
    {
        strip.setBounds (0, 0, 400, 80);
    }
    // These members are declared before strip, so they are constructed first and the strip's
    // callbacks never touch an unbuilt vector.
    std::vector<std::string> loads, deletes;
    int dragsStarted = 0;
    PresetPreviewsComponent strip { "presetPreviewComponentForSplineEnvelope", processor->getEventAggregator(),
                                    [this] (std::string id) { loads.push_back (id); },
                                    [this] (std::string id) { deletes.push_back (id); }, [this] { ++dragsStarted; } };
};

// Records the items of each menu instead of opening a popup, so menu clicks can be checked without
// user input.
class RecordingThumbnail : public PresetWaveShower
{
public:
    using PresetWaveShower::PresetWaveShower;
    std::vector<std::vector<MenuItem>> shown;

protected:
    void presentMenu (juce::PopupMenu menu) override { shown.push_back (itemsOf (menu)); }
};

TEST_F (Strip, BuiltInShapesComeFirstEachAThumbnailAsHighAsTheStrip)
{
    auto& inner = strip.getStrip();
    // An empty list of files leaves only the built-in shapes.
    inner.setBounds (0, 0, 100, 80);
    inner.setShapes ({});
    const auto& previews = inner.getPreviews();
    const auto& names = factorySplineShapeNames();
    ASSERT_EQ (previews.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (previews[i]->shapeId, "init:" + names[i]);
        EXPECT_EQ (previews[i]->getName().toStdString(), "init:" + names[i]);
        // Each thumbnail is 80 wide on a 90-pixel pitch. For example, the third sits at x 180.
        EXPECT_EQ (previews[i]->getBounds(), juce::Rectangle<int> ((int) i * 90, 0, 80, 80));
        EXPECT_EQ (previews[i]->getTooltip().toStdString(), names[i]);
    }
    EXPECT_EQ (inner.getWidth(), 90 * (int) names.size());
    EXPECT_EQ (strip.getName(), "presetPreviewComponentForSplineEnvelopeviewport");

    // In the viewport the thumbnails give way to the scroll bar.
    strip.setShapeFiles ({});
    EXPECT_EQ (inner.getPreviews().front()->getWidth(), 80);
    EXPECT_EQ (inner.getPreviews().front()->getHeight(), strip.getViewHeight());
}

TEST_F (Strip, ADamagedShapeFileLeavesAGapAndTheStripKeepsItsWidth)
{
    const auto good = writeShape ("good.ostrovikshape", { { 0, 0.2 }, { 0.5, 0.8 }, { 1, 0.2 } });
    const auto damaged = writeShape ("damaged.ostrovikshape", {}, true);
    const auto other = writeShape ("other.ostrovikshape", { { 0, 0.5 }, { 1, 0.5 } });
    auto& inner = strip.getStrip();
    inner.setBounds (0, 0, 100, 80);
    inner.setShapes ({ good.getFullPathName().toStdString(), damaged.getFullPathName().toStdString(),
                       other.getFullPathName().toStdString() });
    const int builtIns = (int) factorySplineShapeNames().size();
    const auto& previews = inner.getPreviews();
    // The damaged file gets no thumbnail, so there are two previews after the built-ins instead of
    // three.
    ASSERT_EQ ((int) previews.size(), builtIns + 2);
    EXPECT_EQ (previews[(size_t) builtIns]->getX(), builtIns * 90);
    // The damaged file still takes up a slot. The next shape therefore sits at builtIns + 2 slots,
    // and the strip is builtIns + 3 slots wide.
    EXPECT_EQ (previews[(size_t) builtIns + 1]->getX(), (builtIns + 2) * 90);
    EXPECT_EQ (previews[(size_t) builtIns + 1]->shapeId, other.getFullPathName().toStdString());
    EXPECT_EQ (inner.getWidth(), (builtIns + 3) * 90);
    // The rendered shape, 1 - y: y 0.8 in the middle is near the bottom, the lowest output.
    const auto* samples = previews[(size_t) builtIns]->getSamples();
    // Sample 0 is y 0.2, giving 0.8. Sample 40, at the middle point, is y 0.8, giving 0.2.
    EXPECT_NEAR (samples[0], 0.8f, 0.02f);
    EXPECT_NEAR (samples[40], 0.2f, 0.02f);
}

TEST_F (Strip, DeleteIsGreyedForBuiltInShapesAndTheMenuCallsTheOwner)
{
    const auto file = writeShape ("bass.ostrovikshape", { { 0, 0.2 }, { 1, 0.2 } });
    const auto builtIn = "init:" + factorySplineShapeNames().front();
    RecordingThumbnail shipped (builtIn, processor->getEventAggregator(), nullptr, [this] (std::string id) { loads.push_back (id); },
                                [this] (std::string id) { deletes.push_back (id); }, {});
    RecordingThumbnail mine (file.getFullPathName().toStdString(), processor->getEventAggregator(), nullptr,
                             [this] (std::string id) { loads.push_back (id); }, [this] (std::string id) { deletes.push_back (id); }, {});
    // Built-in shapes cannot be deleted, so item 2 is disabled for them. Item 1, load, is enabled
    // for both.
    EXPECT_EQ (itemsOf (shipped.createMenu()), (std::vector<MenuItem> { { 1, "load", true, false }, { 2, "delete", false, false } }));
    EXPECT_EQ (itemsOf (mine.createMenu()), (std::vector<MenuItem> { { 1, "load", true, false }, { 2, "delete", true, false } }));

    // A right click (or a click with a modifier) shows the menu.
    mine.mouseDown (mouseEvent (mine, { 5, 5 }, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    mine.mouseDown (mouseEvent (mine, { 5, 5 }, 1, juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier)));
    // A plain single left click shows no menu, so only the two presses above it count.
    mine.mouseDown (mouseEvent (mine, { 5, 5 }, 1));
    EXPECT_EQ (mine.shown.size(), 2u);
    mine.handleMenuResult (2);
    mine.handleMenuResult (1);
    // Result 2 deletes, result 1 loads, and 0 (a dismissed menu) does nothing.
    mine.handleMenuResult (0);
    EXPECT_EQ (deletes, std::vector<std::string> { file.getFullPathName().toStdString() });
    EXPECT_EQ (loads, std::vector<std::string> { file.getFullPathName().toStdString() });

    // A double click loads; its first click does nothing.
    loads.clear();
    shipped.mouseDown (mouseEvent (shipped, { 5, 5 }, 1));
    EXPECT_TRUE (loads.empty());
    // Only a click count of 2 loads, and it passes the thumbnail's own id to the callback.
    shipped.mouseDown (mouseEvent (shipped, { 5, 5 }, 2));
    EXPECT_EQ (loads, std::vector<std::string> { builtIn });
}

TEST_F (Strip, ThumbnailsAreDraggedToEditorsAsShapeIds)
{
    const auto file = writeShape ("pad.ostrovikshape", { { 0, 0.3 }, { 0.5, 0.6 }, { 1, 0.3 } });
    strip.setShapeFiles ({ file.getFullPathName().toStdString() });
    auto& thumbnail = *strip.getStrip().getPreviews().back();

    // Without a drag container nothing starts.
    thumbnail.mouseDown (mouseEvent (thumbnail, { 5, 5 }));
    thumbnail.mouseDrag (mouseEvent (thumbnail, { 40, 5 }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), { 5, 5 }, true));
    EXPECT_FALSE (thumbnail.dragStarted);
    EXPECT_EQ (dragsStarted, 0);

    // What a container would carry: the description and the thumbnail, named by its id.
    auto editor = makeEditor();
    std::vector<std::string> requested;
    editor->loadShapeByName = [&] (std::string id) { requested.push_back (id); };
    // The details are built by hand, just as a container would build them.
    const juce::DragAndDropTarget::SourceDetails details (PresetWaveShower::dragDescription(), &thumbnail, { 3, 3 });
    EXPECT_EQ (details.description.toString(), "PresetPreviewComponentDragAndDrop");
    ASSERT_TRUE (editor->isInterestedInDragSource (details));
    editor->itemDropped (details);
    // The editor asks for the shape asynchronously, so the message loop runs until the request
    // arrives or 1000 ms pass.
    runMessageLoopUntil ([&] { return ! requested.empty(); }, 1000);
    EXPECT_EQ (requested, std::vector<std::string> { file.getFullPathName().toStdString() });

    auto& builtIn = *strip.getStrip().getPreviews().front();
    // A built-in thumbnail is accepted by the editor as a drag source too.
    EXPECT_TRUE (editor->isInterestedInDragSource ({ PresetWaveShower::dragDescription(), &builtIn, { 3, 3 } }));
}
} // namespace
