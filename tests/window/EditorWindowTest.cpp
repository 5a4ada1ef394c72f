/*
 * Checks the editor window: how the stored gui_size and size events set the editor's bounds and
 * its content's scale, how a size is fitted to the display under the window, which refreshDisplay
 * values repaint, that events from a host thread touch no component until the message loop runs,
 * that two editors keep their own colour schemes, and that color_set picks the scheme. Editors
 * read the settings when built, so each test writes settings first and then makes its
 * EditorFixture. The fixture resets the settings before and after every test. Helpers read the
 * shown percent from the content's transform and the enabled sizes from the settings menu.
 */
#include "EditorTestSupport.h"
#include "HeadlessDesktop.h"
#include "JuceAssertions.h"

#include "editor/Colorable.h"
#include "window/MainGui.h"
#include "editor/MultiChoice.h"
#include "editor/TeskJuceKnob.h"
#include "editor/TeskTextButton.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <thread>

using namespace morvel::test;

namespace
{
// Resetting in both SetUp and TearDown keeps a gui_size or color_set that one test writes from
// reaching the editors of the next.
class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override { resetEditorSettings (settings()); }
    void TearDown() override { resetEditorSettings (settings()); }

    // Editors read these settings when they are built, so a test writes here before it makes its
    // fixture.
    PropertyProxy& settings() { return probeProcessor.getSettings(); }

    // Only for the settings file: the editors under test get processors of their own.
    MorvelAudioProcessor probeProcessor;
};

// One row of the size table: the stored setting, then the editor bounds and content scale expected
// for it.
struct SizeCase
{
    int setting;
    int width, height;
    float scale; // 1 for the identity
};

// The size the window shows, in percent, by the scale of its picture.
int shownPercent (MorvelAudioProcessorEditor& editor)
{
    // mat00 is the content transform's x scale: 1.5 gives 150 and 0.33 gives 33, rounded to the
    // nearest integer.
    return juce::roundToInt (editor.getScaledContent().getTransform().mat00 * 100.0f);
}

// The settings menu's sizes whose items are enabled, in the menu's order.
std::vector<int> enabledSizes (GuiPage& page)
{
    // Sizes come back as percents, so the list compares directly with the percents a test expects.
    std::vector<int> sizes;
    const auto menu = page.createSettingsMenu();
    // The iterator searches submenus too. Items 325 through 500 are taken as the size items, and
    // subtracting 300 gives the percent: item 350 is 50 % and item 500 is 200 %.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (const auto& item = it.getItem(); item.itemID >= 325 && item.itemID <= 500 && item.isEnabled)
            sizes.push_back (item.itemID - 300);
    // Disabled sizes are left out, so the list holds exactly the sizes the menu offers on the
    // current display.
    return sizes;
}

// A window of the app's own around the editor, as the standalone app's: a title bar of 26
// pixels and a border of 1 pixel, following the editor's size.
class FramedWindow : public juce::DocumentWindow
{
public:
    // The window resizes to fit its content, so the frame follows the editor's size. It is
    // positioned before addToDesktop, so the peer is made at that point.
    FramedWindow (juce::Component& c, std::vector<juce::Rectangle<int>> displays, juce::Point<int> at)
        : juce::DocumentWindow ("app", juce::Colours::black, 0, false), display (std::move (displays))
    {
        setDropShadowEnabled (false); // its shadow would be windows of X's
        setContentNonOwned (&c, true);
        setTopLeftPosition (at);
        addToDesktop();
        setVisible (true);
    }
    // The content is not owned and belongs to the test's fixture, so it is detached here instead
    // of being deleted with the window.
    ~FramedWindow() override { clearContentComponent(); }

protected:
    // A HeadlessPeer replaces a native peer, so the window runs without a real desktop.
    juce::ComponentPeer* createNewPeer (int flags, void*) override { return new HeadlessPeer (*this, flags); }

private:
    // The displays this window is measured against. They are set up in the constructor's
    // initialiser list, before the window joins the desktop.
    HeadlessDisplay display;
};
} // namespace

// Settings from 10 through 299 scale 920x700, truncated: 33 gives 920*0.33 = 303.6, so 303 wide
// and 231 high, and 299 gives 2750x2093. Any setting outside that range (9, 300, 0, -50) shows 100
// %.
TEST_F (EditorWindow, SizeFollowsGuiSizeWithinTenToTwoHundredNinetyNine)
{
    const SizeCase cases[] = {
        { 100, 920, 700, 1.0f },  { 99, 920, 700, 1.0f },  { 101, 920, 700, 1.0f },
        { 50, 460, 350, 0.5f },   { 150, 1380, 1050, 1.5f }, { 33, 303, 231, 0.33f },
        { 10, 92, 70, 0.1f },     { 299, 2750, 2093, 2.99f },
        { 9, 920, 700, 1.0f },    { 300, 920, 700, 1.0f },  { 0, 920, 700, 1.0f }, { -50, 920, 700, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        settings().setValue ("gui_size", c.setting);
        EditorFixture f;
        EXPECT_EQ (f.editor->getWidth(), c.width);
        EXPECT_EQ (f.editor->getHeight(), c.height);
        const auto t = f.editor->getScaledContent().getTransform();
        // An unscaled editor must have exactly the identity transform, not just a scale of 1.
        if (c.scale == 1.0f)
            EXPECT_TRUE (t.isIdentity());
        else
            EXPECT_EQ (t, juce::AffineTransform::scale (c.scale));
        // In every case the content keeps its 920x700 layout, and only the transform scales it.
        EXPECT_EQ (f.editor->getScaledContent().getBounds(), juce::Rectangle<int> (0, 0, 920, 700));
    }
}

// A size event stores the setting at once but resizes the window only on a later pass of the
// message loop. Values outside 1 to 200 are neither stored nor applied.
TEST_F (EditorWindow, SizeEventStoresAndAppliesOnlyOneToTwoHundredAtTheNextTick)
{
    EditorFixture f;
    // Posts a size, then waits until the editor has that width and has no timer work left. It
    // returns false on a timeout.
    const auto choose = [&] (int percent, int width)
    {
        f.events()->postEvent (EventIds::editorSizeChosen, percent);
        return runMessageLoopUntil ([&] { return f.editor->getWidth() == width && ! f.editor->hasTimerWork(); });
    };
    f.events()->postEvent (EventIds::editorSizeChosen, 50);
    // The setting is already written while postEvent returns, before any resize happens.
    EXPECT_EQ (settings().getIntValue ("gui_size", -1), 50);
    // Not inside the event's walk, which holds the dispatch lock.
    EXPECT_EQ (f.editor->getWidth(), 920);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return f.editor->getWidth() == 460; }));
    EXPECT_EQ (f.editor->getBounds().getHeight(), 350);

    // For a rejected value, the width is already 460, so the wait passes at once. What is really
    // checked is that the stored 50 is kept.
    for (int outOfRange : { 0, 201, 1022 })
    {
        EXPECT_TRUE (choose (outOfRange, 460));
        EXPECT_EQ (settings().getIntValue ("gui_size", -1), 50);
    }

    // 200 % doubles both sides: 1840x1400.
    EXPECT_TRUE (choose (200, 1840));
    EXPECT_EQ (f.editor->getHeight(), 1400);
    EXPECT_TRUE (choose (100, 920));
    EXPECT_TRUE (f.editor->getScaledContent().getTransform().isIdentity());
}

// A stored 200 % is shown at the largest percent that fits the work area, truncated, while 200
// stays stored. On 1920x1080, 1080/700 gives 154. On 1600x1200 the height limits first, 1200/700
// gives 171, so 175 is disabled. On 1366x768, 768/700 gives 109, so only sizes up to 100 are
// enabled.
TEST_F (EditorWindow, SizesLargerThanTheScreenAreAppliedAsTheLargestThatFitsAndTheChoiceIsKept)
{
    struct Screen
    {
        juce::Rectangle<int> workArea;
        int appliedFor200;
        std::vector<int> enabled; // the menu's sizes that fit, in its order
    };
    const Screen screens[] = {
        { { 0, 0, 1600, 1200 }, 171, { 100, 75, 50, 25, 125, 150 } },
        { { 0, 0, 1920, 1080 }, 154, { 100, 75, 50, 25, 125, 150 } },
        { { 0, 0, 1366, 768 }, 109, { 100, 75, 50, 25 } },
    };
    for (const auto& screen : screens)
    {
        SCOPED_TRACE (screen.workArea.toString());
        settings().setValue ("gui_size", 200);
        EditorFixture f;
        HeadlessWindow window (*f.editor, { screen.workArea });
        EventCounter status (f.events(), { EventIds::statusMessage });
        // Waits until no timer work is left, so each check sees the size that was finally applied.
        const auto settled = [&] { return runMessageLoopUntil ([&] { return ! f.editor->hasTimerWork(); }); };

        // Opened at a stored size too large.
        ASSERT_TRUE (settled());
        EXPECT_EQ (shownPercent (*f.editor), screen.appliedFor200);
        EXPECT_TRUE (screen.workArea.contains (f.editor->getScreenBounds()));
        EXPECT_EQ (settings().getIntValue ("gui_size", -1), 200);
        // Opening at the stored size that is too large posts exactly one status message, with the
        // value 1.
        EXPECT_EQ (status.valuesOf (EventIds::statusMessage), std::vector<int> { 1 });
        EXPECT_EQ (getStatusMessage(), "200 % does not fit this screen: " + std::to_string (screen.appliedFor200) + " %");
        EXPECT_EQ (enabledSizes (*f.editor->getMainGui()), screen.enabled);

        // Each size of the menu chosen: applied as chosen where it fits, else as large as fits.
        for (int chosen : { 25, 50, 75, 100, 125, 150, 175, 200 })
        {
            SCOPED_TRACE (chosen);
            f.events()->postEvent (EventIds::editorSizeChosen, chosen);
            ASSERT_TRUE (settled());
            const bool fits = std::find (screen.enabled.begin(), screen.enabled.end(), chosen) != screen.enabled.end();
            // A size that does not fit is always larger than the applied one, so the minimum here
            // picks appliedFor200.
            EXPECT_EQ (shownPercent (*f.editor), fits ? chosen : std::min (chosen, screen.appliedFor200));
            EXPECT_TRUE (screen.workArea.contains (f.editor->getScreenBounds()));
            EXPECT_EQ (settings().getIntValue ("gui_size", -1), chosen);
            EXPECT_EQ (enabledSizes (*f.editor->getMainGui()), screen.enabled);
        }

        // Told once per size that does not fit: not again for the same choice.
        status.clear();
        f.events()->postEvent (EventIds::editorSizeChosen, 200);
        ASSERT_TRUE (settled());
        EXPECT_EQ (status.count (EventIds::statusMessage), 0);
    }
}

TEST_F (EditorWindow, InTheAppsOwnWindowTheFrameCountsAndTheDisplayIsTheOneUnderTheWindow)
{
    settings().setValue ("gui_size", 200);
    {
        // 768 less the title bar and borders leaves 740: 105 % (735 pixels high); 109 % would
        // fit without them. Placed for its size before, centred, the window reached above the
        // screen's top: it comes back inside.
        EditorFixture f;
        // The title bar of 26 and the two 1-pixel borders reduce 768 to 740 for the editor. The
        // top left at y -300 starts the window partly off the screen.
        FramedWindow window (*f.editor, { { 0, 0, 1366, 768 } }, { 100, -300 });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! f.editor->hasTimerWork(); }));
        EXPECT_EQ (shownPercent (*f.editor), 105);
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1366, 768).contains (window.getBounds())) << window.getBounds().toString();
        EXPECT_EQ (getStatusMessage(), "200 % does not fit this screen: 105 %");
        EXPECT_EQ (enabledSizes (*f.editor->getMainGui()), (std::vector<int> { 100, 75, 50, 25 }));
    }
    {
        // A host places the editor: the display under its top-left corner counts.
        settings().setValue ("gui_size", 150);
        EditorFixture f;
        // Two displays side by side. At x 2000 the window's top left lies on the 1366x768 display,
        // so 109 %. At 0 and at 100 it lies on the 1920x1080 display, where 150 % (1050 high)
        // fits.
        HeadlessWindow window (*f.editor, { { 0, 0, 1920, 1080 }, { 1920, 0, 1366, 768 } });
        const auto appliedAt = [&] (int x)
        {
            window.setTopLeftPosition (x, 0);
            runMessageLoopUntil ([&] { return ! f.editor->hasTimerWork(); });
            return shownPercent (*f.editor);
        };
        EXPECT_EQ (appliedAt (0), 150);
        EXPECT_EQ (appliedAt (2000), 109);
        EXPECT_EQ (appliedAt (100), 150);
    }
}

// Only the value 1 repaints the window. The values 2 and 0 must leave the repaint count at zero.
TEST_F (EditorWindow, FullRefreshRepaintsOnlyForValueOne)
{
    EditorFixture f;
    // Only the window's own repaints: the main component repaints on every refreshDisplay.
    f.editor->getMainGui()->setVisible (false);
    auto& probe = RepaintProbe::attachTo (*f.editor);
    probe.reset();
    // Posted on the message thread, so any repaint they cause is already counted when postEvent
    // returns.
    f.events()->postEvent (EventIds::refreshDisplay, 2);
    f.events()->postEvent (EventIds::refreshDisplay, 0);
    EXPECT_EQ (probe.count(), 0);
    f.events()->postEvent (EventIds::refreshDisplay, 1);
    EXPECT_GE (probe.count(), 1);
}

// Parameter changes, a restore and a full refresh posted from another thread must leave every
// probe at zero and the knob's value unchanged. Only pending flags are set, and the repaints
// follow once the message loop runs. The probes also count calls made off the message thread, and
// there must be none.
TEST_F (EditorWindow, EventsFromAHostThreadTouchNoComponentBeforeTheMessageThreadRuns)
{
    EditorFixture f;
    auto& content = f.editor->getScaledContent();
    TeskJuceKnob knob ("knob", 0);
    TeskTextButton button ("button", f.editor->getLabelFont(), f.events(), {}, false, true, false);
    MultiChoice choice ("choice", f.editor->getLabelFont(), params::filter::type, f.events(), &f.processor->getParameterHandler());
    choice.setItems ({ "a", "b" });
    choice.setMenuItems ({ "a", "b" });
    for (juce::Component* c : std::initializer_list<juce::Component*> { &knob, &button, &choice })
    {
        c->setBounds (10, 10, 40, 40);
        content.addAndMakeVisible (c);
    }
    letOtherThreadsReach (*f.editor);
    auto& editorProbe = RepaintProbe::attachTo (*f.editor);
    auto& buttonProbe = RepaintProbe::attachTo (button);
    auto& choiceProbe = RepaintProbe::attachTo (choice);
    auto& knobProbe = RepaintProbe::attachTo (knob);
    const double knobBefore = knob.getValue();
    editorProbe.reset();
    buttonProbe.reset();
    choiceProbe.reset();
    knobProbe.reset();

    std::thread host ([&]
    {
        f.processor->setParameter (params::filter::type, 0.03f);
        f.processor->setParameter (params::filter::cutoff, 0.7f);
        f.events()->postEvent (EventIds::stateRestored, 0);
        f.events()->postEvent (EventIds::refreshDisplay, 1);
    });
    host.join();

    // Nothing has run on the message thread yet, so every repaint counted here would have come
    // from the host thread.
    EXPECT_EQ (editorProbe.count() + buttonProbe.count() + choiceProbe.count() + knobProbe.count(), 0);
    EXPECT_TRUE (f.editor->hasPendingRepaint());
    EXPECT_TRUE (button.isRepaintPending());
    EXPECT_TRUE (choice.isRepaintPending());
    EXPECT_EQ (knob.getValue(), knobBefore);

    // A child's repaint reaches the editor's probe too, and the timers tick in any order.
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        return editorProbe.count() > 0 && buttonProbe.count() > 0 && choiceProbe.count() > 0 && ! f.editor->hasPendingRepaint()
               && ! button.isRepaintPending();
    }));
    // Each probe records whether it was ever called from a thread other than the message thread.
    for (auto* probe : { &editorProbe, &buttonProbe, &choiceProbe, &knobProbe })
        EXPECT_EQ (probe->offMessageThread(), 0);
    // The local controls are detached from the editor's content before they are destroyed at the
    // end of the test.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &knob, &button, &choice })
        content.removeChildComponent (c);
}

// Runs twice, closing the newer editor and then the older one, because either may be the one that
// closes. The editor that stays must keep its scheme in a new button and in its background, and
// must still repaint after a refresh from a host thread.
TEST_F (EditorWindow, ClosingOneOfTwoEditorsLeavesTheOtherWithItsOwnSchemeAndRepainting)
{
    for (bool closeNewest : { true, false })
    {
        SCOPED_TRACE (closeNewest);
        auto first = std::make_unique<EditorFixture>();
        auto second = std::make_unique<EditorFixture>();
        first->editor->getVelmoraLookAndFeel().setColourScheme (2);
        second->editor->getVelmoraLookAndFeel().setColourScheme (6);
        // Neither editor's look and feel is JUCE's default one.
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &first->editor->getVelmoraLookAndFeel());
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &second->editor->getVelmoraLookAndFeel());

        auto& closing = closeNewest ? second : first;
        auto& staying = closeNewest ? first : second;
        // The scheme is read before the other editor closes, so the later pixel checks compare
        // against the scheme as it was.
        const auto expected = staying->editor->getVelmoraLookAndFeel().getColourScheme();
        TeskTextButton button ("b", staying->editor->getLabelFont(), staying->events(), {}, false, false, false);
        button.setBounds (0, 0, 60, 30);
        staying->editor->getScaledContent().addAndMakeVisible (button);
        // Destroying the fixture closes that editor while a button of the other editor is on
        // screen.
        closing.reset();

        EXPECT_EQ (&button.getColourScheme(), &staying->editor->getVelmoraLookAndFeel().getColourScheme());
        // The button's body at its centre is drawn in entry 4 of the staying editor's scheme.
        EXPECT_EQ (pixelAt (button, 30, 15), expected[4]);
        EXPECT_EQ (pixelAt (*staying->editor, 460, 250), expected[7]); // the filter box

        auto& probe = RepaintProbe::attachTo (*staying->editor);
        probe.reset();
        std::thread host ([&] { staying->events()->postEvent (EventIds::refreshDisplay, 1); });
        host.join();
        EXPECT_TRUE (runMessageLoopUntil ([&] { return probe.count() > 0; }));
        staying->editor->getScaledContent().removeChildComponent (&button);
    }
}

// A stored color_set of 12 must give the editor's look and feel the scheme with index 3.
TEST_F (EditorWindow, SchemeComesFromColorSet)
{
    settings().setValue ("color_set", 12);
    EditorFixture f;
    EXPECT_EQ (f.editor->getVelmoraLookAndFeel().getColourScheme().index, 3);
}

TEST (JuceAssertionHook, SeesAssertionsInsideJuce)
{
    // A component touched off the message thread trips an assertion in JUCE's own code,
    // which the Release JUCE of the plug-in compiles out.
    juce::Component c;
    // Counts the JUCE assertions raised while it exists, on any thread.
    ExpectJuceAssertions expected;
    std::thread other ([&] { c.repaint(); });
    other.join();
    EXPECT_GE (expected.count(), 1);
}
