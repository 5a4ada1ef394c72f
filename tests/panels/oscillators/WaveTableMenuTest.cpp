// The wave-table menu built without a display: its items, ids and ticks, the folder scan
// (capitals, other files, empty and hidden entries, link loops, depth) and its results.
#include "OscillatorTestSupport.h"
#include "../../engine/wavetables/WaveTableTestSupport.h"

#include "panels/oscillators/WaveTableOscillatorGuiGroup.h"
#include "services/SharedObjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace morvel::test;
using wavetabletest::TempFolder;

namespace
{
// One popup-menu item copied into plain values, so the tests compare text, id and flags without
// holding on to the menu.
struct Item
{
    juce::String text;
    int id;
    bool ticked;
    bool isSubMenu;
    bool isSeparator;
};

// Walks only the top level of the menu, since the iterator is not asked to search recursively;
// separators come back as items too, so they count towards the sizes the tests expect.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back ({ i.text, i.itemID, i.isTicked, i.subMenu != nullptr, i.isSeparator });
    }
    return items;
}

// Gives the submenu of the first top-level item with this exact text, or nullptr when no item
// matches; callers dereference the result directly, so they depend on the item being there.
const juce::PopupMenu* subMenu (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

// Builds and shows a wave-table panel for oscillator 0, and counts how often the panel asks for an
// expression to be entered.
class WaveTableMenu : public ::testing::Test, public PanelFixture
{
protected:
    WaveTableMenu()
    {
        // The last argument is the callback for the "enter expression" entry; the tests expect the
        // counter to stay 0 until that entry is chosen.
        panel = std::make_unique<WaveTableOscillatorGuiGroup> ("osc 1", *page, 0, std::function<void (int)>(), repaintTimer,
                                                               [this] { ++expressionRequests; });
        show (*panel);
    }
    // Clears any wave-table paths a test set on the shared processor, then releases the panel.
    ~WaveTableMenu() override
    {
        processor->getWaveTables().setWaveTablePaths ({});
        panel.reset();
    }
    // Name of the table oscillator 0 of the first voice plays; the tests read it to tell whether a
    // menu result was applied.
    std::string playing() const { return processor->getFirstVoice()->getOscillatorWaveTableName (0); }

    std::unique_ptr<WaveTableOscillatorGuiGroup> panel;
    int expressionRequests = 0;
};
} // namespace

TEST_F (WaveTableMenu, OffersFormulaEntryAndTheFactoryFormulasInOrderWithTheCurrentTicked)
{
    // Read before building, so the expected ids are worked out relative to it rather than as fixed
    // numbers.
    const int first = wavetablemenu::peekNextEntryId();
    const auto menu = panel->createWaveTableMenu();
    const auto items = itemsOf (menu);
    // Three items: the entry, a separator and the factory submenu, with no folder listing between
    // them.
    ASSERT_EQ (items.size(), 3u); // no folder of this fresh home exists
    EXPECT_EQ (items[0].text, "enter expression");
    EXPECT_EQ (items[0].id, 1);
    EXPECT_FALSE (items[0].ticked);
    EXPECT_TRUE (items[1].isSeparator);
    EXPECT_EQ (items[2].text, "factory expression tables");

    const auto root = panel->getMenuRoot();
    EXPECT_EQ (root->id, first);
    EXPECT_EQ (root->name, "wave tables");
    const auto formulas = itemsOf (*subMenu (menu, "factory expression tables"));
    const auto& list = factoryExpressionTables();
    ASSERT_EQ (formulas.size(), 12u);
    for (size_t i = 0; i < formulas.size(); ++i)
    {
        EXPECT_EQ (formulas[i].text, juce::String (list[i].name));
        // The folder takes the id after the root's, its entries the following ones.
        EXPECT_EQ (formulas[i].id, first + 2 + (int) i);
        EXPECT_EQ (formulas[i].ticked, i == 0) << list[i].name; // a fresh oscillator plays "init"
    }
    // Every opening takes fresh ids.
    panel->createWaveTableMenu();
    // The first menu used 14 ids: the root took first, the factory folder first + 1 and the 12
    // formulas first + 2 to first + 13, so the new root gets first + 14.
    EXPECT_EQ (panel->getMenuRoot()->id, first + 14);
}

TEST_F (WaveTableMenu, AChosenFormulaLoadsItsTableAndIsTickedNextTime)
{
    panel->createWaveTableMenu();
    // Offset 2 + 10 is the formula at index 10, the eleventh in the factory list.
    const auto square = findWaveTableEntry (panel->getMenuRoot(), panel->getMenuRoot()->id + 2 + 10);
    ASSERT_NE (square, nullptr);
    EXPECT_EQ (square->name, "square with pwm");
    EXPECT_TRUE (square->isExpression);

    const auto before = playing();
    // None of these three results may change the sound or ask for an expression: 0 means
    // dismissed, a null panel is ignored, and an id 1000 past the entry matches nothing in this
    // menu.
    WaveTableOscillatorGuiGroup::handleWaveTableMenuResult (0, panel.get());              // dismissed
    WaveTableOscillatorGuiGroup::handleWaveTableMenuResult (square->id, nullptr);         // panel closed meanwhile
    WaveTableOscillatorGuiGroup::handleWaveTableMenuResult (square->id + 1000, panel.get()); // from no menu of it
    EXPECT_EQ (playing(), before);
    EXPECT_EQ (expressionRequests, 0);

    WaveTableOscillatorGuiGroup::handleWaveTableMenuResult (square->id, panel.get());
    EXPECT_EQ (playing(), "expression_square(w*(0.51+((1-z)*0.49)))");
    EXPECT_TRUE (panel->getShapePreview().isDirty());
    // The ticks are rebuilt from what the oscillator now plays, so index 10 is ticked and "init"
    // at index 0 no longer is.
    const auto formulas = itemsOf (*subMenu (panel->createWaveTableMenu(), "factory expression tables"));
    EXPECT_FALSE (formulas[0].ticked);
    EXPECT_TRUE (formulas[10].ticked);

    // Id 1 loads no table; it only runs the callback given to the panel.
    WaveTableOscillatorGuiGroup::handleWaveTableMenuResult (wavetablemenu::enterExpressionId, panel.get());
    EXPECT_EQ (expressionRequests, 1);
}

TEST_F (WaveTableMenu, FoldersListTheirWavFilesToAnyDepthButNeverLoop)
{
    TempFolder tables;
    // A rising ramp, (i / N) * 2 - 1: it starts at -1 when i is 0, reaches 0 at i = N / 2 and
    // stays just below 1.
    std::vector<float> saw (WaveTable::frameLength);
    for (size_t i = 0; i < saw.size(); ++i)
        saw[i] = (float) i / (float) saw.size() * 2.0f - 1.0f;
    // Files that should be listed (a capitalised extension, and a file two folders down) next to
    // ones that should not: an .aif file, a folder holding only an .aif, an empty folder and a
    // hidden .wav.
    wavetabletest::writeWav (tables.file ("A.WAV"), saw);
    wavetabletest::writeWav (tables.file ("deep/er/c.wav"), saw);
    tables.file ("other.aif").replaceWithText ("x");
    tables.file ("only-aif/d.aif").replaceWithText ("x");
    // The parent of "empty/x" is "empty", so this makes the empty folder without creating any file
    // in it.
    tables.file ("empty/x").getParentDirectory().createDirectory();
    wavetabletest::writeWav (tables.file (".hidden.wav"), saw);
    // A link back to the folder itself, and one that loops on its own.
    ASSERT_EQ (::symlink (tables.folder.getFullPathName().toRawUTF8(), tables.folder.getChildFile ("back").getFullPathName().toRawUTF8()), 0);
    // The relative target "self" names the link itself, so following it can never reach a folder.
    ASSERT_EQ (::symlink ("self", tables.folder.getChildFile ("self").getFullPathName().toRawUTF8()), 0);
    auto deep = tables.folder.getChildFile ("x");
    // With the first "x" and the loop adding maxFolderDepth + 1 more, the file lies maxFolderDepth
    // + 2 folders down; it is not listed, so "x" does not show up either.
    for (int i = 0; i <= wavetablemenu::maxFolderDepth; ++i)
        deep = deep.getChildFile ("x");
    deep.createDirectory();
    wavetabletest::writeWav (deep.getChildFile ("too-deep.wav"), saw);

    const auto path = tables.folder.getFullPathName().toStdString();
    // The same folder given twice makes two listings with the same name.
    processor->getWaveTables().setWaveTablePaths ({ path, path });
    const auto menu = panel->createWaveTableMenu();
    const auto items = itemsOf (menu);
    // Five items: the entry, a separator, the two listings and the factory submenu.
    ASSERT_EQ (items.size(), 5u);
    const auto name = tables.folder.getFileName();
    EXPECT_EQ (items[2].text, name);
    EXPECT_EQ (items[3].text, name);

    const auto* folder = subMenu (menu, name);
    std::vector<juce::String> texts;
    for (const auto& item : itemsOf (*folder))
        texts.push_back (item.text);
    std::sort (texts.begin(), texts.end());
    // Only these two survive; the .aif files, the empty and hidden entries, the two links and the
    // too-deep chain are all left out.
    EXPECT_EQ (texts, (std::vector<juce::String> { "A.WAV", "deep" }));
    const auto er = itemsOf (*subMenu (*subMenu (*folder, "deep"), "er"));
    ASSERT_EQ (er.size(), 1u);
    EXPECT_EQ (er[0].text, "c.wav");

    // The same file under both listings: different ids, one file.
    const auto& root = *panel->getMenuRoot();
    // Two folder listings plus the factory folder.
    ASSERT_EQ (root.children.size(), 3u);
    // Returns the first child that is not a folder, or an empty pointer when there is none.
    const auto fileOf = [] (const WaveTableTreeEntry& listing)
    {
        for (const auto& child : listing.children)
            if (! child->isFolder)
                return child;
        return std::shared_ptr<WaveTableTreeEntry>();
    };
    const auto one = fileOf (*root.children[0]);
    const auto two = fileOf (*root.children[1]);
    // Each listing hands out its own ids, but both lead to one path; choosing the entry in the
    // second listing ticks the one in the first on the next build, so the tick follows the path.
    EXPECT_NE (one->id, two->id);
    EXPECT_EQ (one->path, two->path);
    WaveTableOscillatorGuiGroup::handleWaveTableMenuResult (two->id, panel.get());
    EXPECT_EQ (playing(), one->path.toStdString());
    panel->createWaveTableMenu();
    EXPECT_TRUE (fileOf (*panel->getMenuRoot()->children[0])->isCurrent);

    // A path that is not a full path, or names nothing, gives no entry.
    EXPECT_EQ (buildWaveTableTree ("relative/folder", "", ""), nullptr);
    EXPECT_EQ (buildWaveTableTree (tables.folder.getChildFile ("none").getFullPathName(), "", ""), nullptr);
    EXPECT_EQ (buildWaveTableTree (tables.folder.getChildFile ("only-aif").getFullPathName(), "", ""), nullptr);
}
