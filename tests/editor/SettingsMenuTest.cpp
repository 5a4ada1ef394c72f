/*
 * Tests the settings popup that a page builds and the handler that acts on the chosen item ID,
 * using an EditorFixture whose settings are reset before and after each test. Menus are flattened
 * into Item records with juce::PopupMenu::MenuItemIterator, so whole menus compare with EXPECT_EQ
 * and PrintTo prints any mismatch readably. A RecordingPage counts requests for the wavetable path
 * editor. The tests cover item order and ticks, stored values outside the lists, the setting and
 * events each result produces, and which web addresses reach the browser launcher.
 */
#include "PageTestSupport.h"

#include "editor/GuiGroup.h"
#include "plugin/CheckVersionOnlineThread.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace morvel::test;

namespace
{
// Holds one popup entry as the fields the tests compare. subMenu records only whether a submenu
// exists; its contents are compared separately.
struct Item
{
    int id;
    std::string text;
    bool ticked;
    bool separator;
    bool subMenu;
    bool operator== (const Item& o) const
    {
        return id == o.id && text == o.text && ticked == o.ticked && separator == o.separator && subMenu == o.subMenu;
    }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print Items in
// failure messages.
void PrintTo (const Item& i, std::ostream* os)
{
    *os << "{" << i.id << " \"" << i.text << "\" tick " << i.ticked << " sep " << i.separator << " sub " << i.subMenu << "}";
}

// Walks only the top level of the menu. Every entry must be enabled; a disabled one fails the test
// but is still recorded.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        EXPECT_TRUE (item.isEnabled);
        items.push_back ({ item.itemID, item.text.toStdString(), item.isTicked, item.isSeparator, item.subMenu != nullptr });
    }
    return items;
}

// Returns the submenu of the first entry with exactly this text, or nullptr when no entry matches
// or the match has no submenu.
const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const std::string& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text.toStdString() == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

// A page that records what the menu asks of it.
class RecordingPage : public GuiGroup
{
public:
    using GuiGroup::GuiGroup;
    // Counts requests in place of the base behaviour.
    void showWaveTablePathsEditor() override { ++pathEditorRequests; }
    int pathEditorRequests = 0;
};

class SettingsMenu : public ::testing::Test
{
protected:
    // The velocity setting is forced to 0 on top of the reset, so every test starts in normal drag
    // mode.
    void SetUp() override
    {
        resetEditorSettings (settings());
        settings().setValue ("knobVelocitySensitive", 0);
    }
    // TearDown also restores the web address and clears the browser launcher, which one test
    // replaces, so later tests start from the defaults.
    void TearDown() override
    {
        resetEditorSettings (settings());
        settings().setValue ("knobVelocitySensitive", 0);
        settings().setValue (GuiPage::webPageAddressKey, std::string (GuiPage::defaultWebPageAddress));
        CheckVersionOnlineThread::setBrowserLauncher ({});
    }
    PropertyProxy& settings() { return f.processor->getSettings(); }
    // The caller owns the page, but it is shown as a child of the editor's scaled content.
    std::unique_ptr<RecordingPage> makePage()
    {
        auto page = std::make_unique<RecordingPage> (f.processor.get(), f.editor->getLabelFont(), f.editor->getTitleFont(),
                                                     f.events(), f.editor.get(), "page", nullptr,
                                                     &f.processor->getParameterHandler(), 0, 10);
        page->setBounds (0, 0, 300, 150);
        f.editor->getScaledContent().addAndMakeVisible (page.get());
        return page;
    }

    EditorFixture f;
};
} // namespace

TEST_F (SettingsMenu, ItemsIdsTextsOrderAndTicksFollowTheSettings)
{
    // These values should tick the first item, scheme 103 and size 375.
    settings().setValue ("color_set", 3);
    settings().setValue ("gui_size", 75);
    settings().setValue ("knobVelocitySensitive", 1);
    auto page = makePage();
    const auto menu = page->createSettingsMenu();
    // Top-level entries alternate with separators. ID 0 marks the two submenu headers and the
    // separators.
    const std::vector<Item> expected {
        { 1, "Velocity-sensitive mode", true, false, false },
        { 0, "Color schema", false, false, true },
        { 0, "", false, true, false },
        { 20, "Visit the Morvel web site", false, false, false },
        { 0, "", false, true, false },
        { 22, "Show preset browser", false, false, false },
        { 0, "", false, true, false },
        { 23, "Save preset", false, false, false },
        { 0, "", false, true, false },
        { 24, "Edit wavetable paths", false, false, false },
        { 0, "", false, true, false },
        { 0, "Gui size", false, false, true },
    };
    EXPECT_EQ (itemsOf (menu), expected);

    // Scheme IDs are 100 plus the stored index, so color_set 3 ticks 103.
    const std::vector<Item> schemes {
        { 100, "Velmora blue", false, false, false }, { 101, "Lusto rose", false, false, false },
        { 102, "Night harbour", false, false, false }, { 103, "Night moss", true, false, false },
        { 104, "Night orchid", false, false, false }, { 105, "Lusto blue", false, false, false },
        { 106, "Ember tide", false, false, false },   { 107, "Bramo blue", false, false, false },
        { 108, "Tin console", false, false, false },
    };
    ASSERT_NE (subMenuOf (menu, "Color schema"), nullptr);
    EXPECT_EQ (itemsOf (*subMenuOf (menu, "Color schema")), schemes);

    // Size IDs are 300 plus the percentage, listed from 100% down to 25% and then up to 200%;
    // gui_size 75 ticks 375.
    const std::vector<Item> sizes {
        { 400, "100%", false, false, false }, { 375, "75%", true, false, false },  { 350, "50%", false, false, false },
        { 325, "25%", false, false, false },  { 425, "125%", false, false, false }, { 450, "150%", false, false, false },
        { 475, "175%", false, false, false }, { 500, "200%", false, false, false },
    };
    ASSERT_NE (subMenuOf (menu, "Gui size"), nullptr);
    EXPECT_EQ (itemsOf (*subMenuOf (menu, "Gui size")), sizes);
}

TEST_F (SettingsMenu, StoredValuesOutsideTheListsTickNothing)
{
    auto page = makePage();
    // Schemes 9, 12 and -1 would map to IDs outside 100 to 108, and 90% has no entry, so neither
    // submenu may tick anything.
    for (int scheme : { 9, 12, -1 })
    {
        settings().setValue ("color_set", scheme);
        settings().setValue ("gui_size", 90);
        settings().setValue ("knobVelocitySensitive", 0);
        const auto menu = page->createSettingsMenu();
        for (const char* sub : { "Color schema", "Gui size" })
            for (const auto& item : itemsOf (*subMenuOf (menu, sub)))
                EXPECT_FALSE (item.ticked) << scheme << " " << item.text;
        // With velocity off, the first top-level item is unticked too.
        EXPECT_FALSE (itemsOf (menu).front().ticked);
    }
}

TEST_F (SettingsMenu, EachResultWritesItsSettingAndPostsItsEvents)
{
    auto page = makePage();
    // The knob shows that the velocity setting reaches an existing control, not only the stored
    // value.
    auto* knob = page->createKnob (0, 0, 1, "k", 40, 0, 0, 0);
    EventCounter events (f.events(), { EventIds::refreshDisplay, EventIds::presetBrowserShown, EventIds::savePresetRequested,
                                       EventIds::editorSizeChosen });
    // Reads the settings file itself, so each check proves the change was written out.
    auto fileText = [this] { return settings().getSettingsFile().loadFileAsString(); };

    // Velocity mode, twice: on, then back to normal drag.
    GuiPage::handleSettingsMenuResult (1, page.get());
    EXPECT_EQ (settings().getIntValue ("knobVelocitySensitive", -1), 1);
    EXPECT_TRUE (fileText().contains ("\"knobVelocitySensitive\" val=\"1\""));
    EXPECT_TRUE (knob->getVelocityBasedMode());
    EXPECT_GE (events.count (EventIds::refreshDisplay), 1);
    // Result 1 toggles, so the second call turns the mode off again.
    GuiPage::handleSettingsMenuResult (1, page.get());
    EXPECT_FALSE (knob->getVelocityBasedMode());
    EXPECT_EQ (settings().getIntValue ("knobVelocitySensitive", -1), 0);

    // A scheme: the editor's look-and-feel, "color_set" in the file, a full refresh.
    events.clear();
    // ID 105 selects scheme index 105 - 100 = 5.
    GuiPage::handleSettingsMenuResult (105, page.get());
    EXPECT_EQ (f.editor->getVelmoraLookAndFeel().getColourScheme().index, 5);
    EXPECT_EQ (settings().getIntValue ("color_set", -1), 5);
    EXPECT_TRUE (fileText().contains ("\"color_set\" val=\"5\""));
    EXPECT_EQ (events.valuesOf (EventIds::refreshDisplay), std::vector<int> { 1 });

    // Preset actions.
    events.clear();
    // Result 22 flips the browser from its current state, posting 1 when it opens and 0 when it
    // closes; the second call restores the starting state.
    const bool shown = GuiPage::isPresetBrowserShown();
    GuiPage::handleSettingsMenuResult (22, page.get());
    EXPECT_EQ (events.valuesOf (EventIds::presetBrowserShown), std::vector<int> { shown ? 0 : 1 });
    GuiPage::handleSettingsMenuResult (22, page.get());
    EXPECT_EQ (GuiPage::isPresetBrowserShown(), shown);
    GuiPage::handleSettingsMenuResult (23, page.get());
    EXPECT_EQ (events.valuesOf (EventIds::savePresetRequested), std::vector<int> { 0 });
    GuiPage::handleSettingsMenuResult (24, page.get());
    EXPECT_EQ (page->pathEditorRequests, 1);
    // Each of the four results since the clear (22, 22, 23, 24) posted refreshDisplay with 1.
    EXPECT_EQ (events.valuesOf (EventIds::refreshDisplay), (std::vector<int> { 1, 1, 1, 1 }));
    // The main component's next tick asks for the save dialog (the fixture's stand-in) once.
    EXPECT_TRUE (runMessageLoopUntil ([this] { return ! f.dialogs.saveDialogs.empty(); }));
    ASSERT_EQ (f.dialogs.saveDialogs.size(), 1u);
    EXPECT_EQ (f.dialogs.saveDialogs[0].getFileName(), "user");

    // A size: only editorSizeChosen with the percentage (the editor stores it and applies it at
    // its next tick).
    events.clear();
    GuiPage::handleSettingsMenuResult (375, page.get());
    EXPECT_EQ (events.valuesOf (EventIds::editorSizeChosen), std::vector<int> { 75 });
    EXPECT_EQ (events.count (EventIds::refreshDisplay), 0);
    EXPECT_EQ (settings().getIntValue ("gui_size", -1), 75);
    // The width changes only once the message loop runs the editor's tick.
    EXPECT_TRUE (runMessageLoopUntil ([this] { return f.editor->getWidth() == 690; }));

    // Dismissed, unknown, or the page gone: nothing.
    events.clear();
    const auto before = fileText();
    // None of these is a used ID: 2 and 19 fall between 1 and 20, 99 is below the schemes, 299
    // below the sizes and 600 above them.
    for (int result : { 0, 2, 19, 99, 299, 600 })
        GuiPage::handleSettingsMenuResult (result, page.get());
    // A valid scheme ID with a null page must also do nothing, leaving the file text unchanged.
    GuiPage::handleSettingsMenuResult (105, nullptr);
    EXPECT_EQ (events.count (EventIds::refreshDisplay) + events.count (EventIds::editorSizeChosen), 0);
    EXPECT_EQ (fileText(), before);
    // Removed from the editor before the page is destroyed at the end of the test.
    f.editor->getScaledContent().removeChildComponent (page.get());
}

TEST_F (SettingsMenu, TheWebPageItemOpensOnlyAPlainWebAddressFromTheSettings)
{
    auto page = makePage();
    std::vector<std::string> opened;
    // The launcher is replaced so each address is recorded instead of opened; it returns true.
    CheckVersionOnlineThread::setBrowserLauncher ([&] (const std::string& url)
    {
        opened.push_back (url);
        return true;
    });

    // The first call, with the reset setting, opens the default address.
    GuiPage::handleSettingsMenuResult (20, page.get());
    settings().setValue (GuiPage::webPageAddressKey, std::string ("https://music.example.org/morvel"));
    GuiPage::handleSettingsMenuResult (20, page.get());
    // The file: address and the one with a space and a semicolon must not reach the launcher; only
    // the two https addresses do.
    settings().setValue (GuiPage::webPageAddressKey, std::string ("file:///etc/passwd"));
    GuiPage::handleSettingsMenuResult (20, page.get());
    settings().setValue (GuiPage::webPageAddressKey, std::string ("https://x.example/a b;rm -rf ~"));
    GuiPage::handleSettingsMenuResult (20, page.get());

    const std::vector<std::string> expected { GuiPage::defaultWebPageAddress, "https://music.example.org/morvel" };
    EXPECT_EQ (opened, expected);
    // The status message comes from the last rejected address.
    EXPECT_EQ (getStatusMessage(), "the web page address is not a plain web address");
    f.editor->getScaledContent().removeChildComponent (page.get());
}
