// The editor's pop-up menus really open on a display (ctest runs these under Xvfb), and the
// host closes the editor while one is open: no JUCE assertion (a look-and-feel deleted while
// a menu window still draws with it) and no result handed to a handler.
#include "EditorTestSupport.h"

#include "editor/EditorMenus.h"
#include "editor/MultiChoice.h"
#include "engine/voice/OscillatorSlot.h"
#include "panels/oscillators/WaveTableOscillatorGuiGroup.h"
#include "panels/presets/PresetPreviews.h"
#include "panels/spline/SplineOscillatorEditor.h"
#include "window/MainGui.h"

#include <gtest/gtest.h>
#include <functional>

// From now on X errors are ignored (XErrors.cpp).
void ignoreXErrors();

using namespace morvel::test;

namespace
{
// Searches depth-first, testing each child before its own children, and returns the first showing
// component of type T that accept admits (an empty accept admits any). The root itself is never
// tested. A hidden match is skipped, but its children are still searched. Returns nullptr when
// nothing matches.
template <typename T>
T* findIn (juce::Component& root, const std::function<bool (T&)>& accept = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child); found != nullptr && child->isShowing() && (accept == nullptr || accept (*found)))
            return found;
        if (auto* deeper = findIn<T> (*child, accept))
            return deeper;
    }
    return nullptr;
}

// The menu windows on the desktop that show.
int shownMenuWindows()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            ++n;
    return n;
}

// Counts menu windows whether visible or not, so a hidden window that is still on the desktop
// keeps the count above zero until JUCE removes it.
int menuWindows()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu")
            ++n;
    return n;
}

// Walks from the highest desktop index down and returns the first visible menu window found there,
// so it is the one that receives the key presses.
juce::Component* topMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isVisible())
            return c;
    return nullptr;
}

// Each test builds a fresh fixture and editor. The settings are reset both before and after, so a
// size chosen from a menu does not carry over into the next test.
class MenusWhenTheHostClosesTheEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a primary display no menu can show, so the test stops here.
        ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr) << "no display: run under xvfb-run";
        ignoreXErrors();
        resetEditorSettings (f.processor->getSettings());
        // As a host shows it: a window of its own on the screen, in front.
        f.editor->setTopLeftPosition (0, 0);
        f.editor->addToDesktop (0);
        f.editor->setVisible (true);
        f.editor->toFront (true);
        // Gives the new window time to be placed and painted before any menu opens from it.
        runFor (300);
    }
    void TearDown() override { resetEditorSettings (f.processor->getSettings()); }

    static void runFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
    MainGui& main() { return *f.editor->getMainGui(); }

    // Opens a menu, closes the editor while it shows, and lets JUCE finish with its window.
    void closeWithMenuOpen (const std::function<void()>& open, int windows = 1)
    {
        // The counter is read before the menu opens; an unchanged value at the end means the close
        // handed no result to any handler.
        const int results = editormenus::getResultsHandedOver();
        open();
        // windows is how many menu windows must show, for example 2 when a sub-menu is open. If
        // they never show, this ASSERT returns from the helper before the editor is closed.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return shownMenuWindows() >= windows; }, 3000)) << "the menu did not show";
        // Deletes the editor while its menu is still on screen.
        f.editor.reset();
        // Waits for every menu window to be gone, hidden ones included.
        EXPECT_TRUE (runMessageLoopUntil ([] { return menuWindows() == 0; }, 2000)) << "a menu window outlived the editor";
        // Lets any asynchronous callbacks run, so a result delivered late would still be counted
        // before the check.
        runFor (200);
        EXPECT_EQ (editormenus::getResultsHandedOver(), results);
    }

    EditorFixture f;
};
} // namespace

TEST_F (MenusWhenTheHostClosesTheEditor, SettingsMenuWithItsSizeSubMenuOpen)
{
    // Passes 2 because the settings menu and its size sub-menu must both be showing.
    closeWithMenuOpen ([&]
    {
        main().showSettingsMenu();
        ASSERT_TRUE (runMessageLoopUntil ([] { return shownMenuWindows() == 1; }, 3000));
        // From no item, up selects the last, "Gui size", and right opens its sub-menu.
        auto* menu = topMenuWindow();
        menu->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    }, 2);
}

TEST_F (MenusWhenTheHostClosesTheEditor, ChoiceMenu)
{
    auto* choice = findIn<MultiChoice> (main());
    ASSERT_NE (choice, nullptr);
    closeWithMenuOpen ([&]
    {
        // A right-button press at (5, 5) with one click opens the choice's menu.
        choice->mouseDown (mouseEvent (*choice, { 5.0f, 5.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    });
}

TEST_F (MenusWhenTheHostClosesTheEditor, WaveTableMenu)
{
    // Slot 1 must hold a wave table before its panel is shown; otherwise the cast below yields
    // nullptr.
    f.processor->getWaveTables().setOscillatorType (1, OscillatorSlot::waveTableType);
    main().setOscillatorPanel (1);
    auto* panel = dynamic_cast<WaveTableOscillatorGuiGroup*> (main().getOscillatorPanel (1));
    ASSERT_NE (panel, nullptr);
    closeWithMenuOpen ([&] { panel->showWaveTableMenu(); });
}

TEST_F (MenusWhenTheHostClosesTheEditor, ShapePreviewMenu)
{
    auto* preview = findIn<PresetWaveShower> (main());
    ASSERT_NE (preview, nullptr);
    closeWithMenuOpen ([&]
    {
        preview->mouseDown (mouseEvent (*preview, { 5.0f, 5.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    });
}

TEST_F (MenusWhenTheHostClosesTheEditor, SplineEditorMenu)
{
    auto* editor = findIn<SplineOscillatorEditor> (main());
    ASSERT_NE (editor, nullptr);
    closeWithMenuOpen ([&] { editor->showEditorMenu(); });
}

// With the editor still open, escape closes the menu and the counter still goes up by exactly one.
// This shows that the unchanged count in the close tests comes from the close itself.
TEST_F (MenusWhenTheHostClosesTheEditor, AChosenItemStillReachesItsHandler)
{
    auto* choice = findIn<MultiChoice> (main());
    ASSERT_NE (choice, nullptr);
    const int results = editormenus::getResultsHandedOver();
    choice->mouseDown (mouseEvent (*choice, { 5.0f, 5.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    ASSERT_TRUE (runMessageLoopUntil ([] { return shownMenuWindows() == 1; }, 3000));
    auto* menu = topMenuWindow();
    menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return editormenus::getResultsHandedOver() == results + 1; }, 2000));
}

TEST_F (MenusWhenTheHostClosesTheEditor, AnotherInstancesMenuStaysOpen)
{
    // A second editor, like a second plugin instance, opens its own settings menu.
    EditorFixture other;
    other.editor->setTopLeftPosition (0, 0);
    other.editor->addToDesktop (0);
    other.editor->setVisible (true);
    other.editor->getMainGui()->showSettingsMenu();
    ASSERT_TRUE (runMessageLoopUntil ([] { return shownMenuWindows() == 1; }, 3000));
    f.editor.reset();
    runFor (300);
    // The first editor's close must leave the other instance's menu showing.
    EXPECT_EQ (shownMenuWindows(), 1);
    // Closes that menu so no window of it outlives the other fixture at the end of scope.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (runMessageLoopUntil ([] { return menuWindows() == 0; }, 2000));
}
