#include "EditorTestSupport.h"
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
class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override { resetEditorSettings (settings()); }
    void TearDown() override { resetEditorSettings (settings()); }

    PropertyProxy& settings() { return probeProcessor.getSettings(); }

    // Only for the settings file: the editors under test get processors of their own.
    MorvelAudioProcessor probeProcessor;
};

struct SizeCase
{
    int setting;
    int width, height;
    float scale; // 1 for the identity
};
} // namespace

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
        if (c.scale == 1.0f)
            EXPECT_TRUE (t.isIdentity());
        else
            EXPECT_EQ (t, juce::AffineTransform::scale (c.scale));
        EXPECT_EQ (f.editor->getScaledContent().getBounds(), juce::Rectangle<int> (0, 0, 920, 700));
    }
}

TEST_F (EditorWindow, SizeEventStoresAndAppliesOnlyOneToTwoHundredAtTheNextTick)
{
    EditorFixture f;
    const auto choose = [&] (int percent, int width)
    {
        f.events()->postEvent (EventIds::editorSizeChosen, percent);
        return runMessageLoopUntil ([&] { return f.editor->getWidth() == width && ! f.editor->hasTimerWork(); });
    };
    f.events()->postEvent (EventIds::editorSizeChosen, 50);
    EXPECT_EQ (settings().getIntValue ("gui_size", -1), 50);
    // Not inside the event's walk, which holds the dispatch lock.
    EXPECT_EQ (f.editor->getWidth(), 920);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return f.editor->getWidth() == 460; }));
    EXPECT_EQ (f.editor->getBounds().getHeight(), 350);

    for (int outOfRange : { 0, 201, 1022 })
    {
        EXPECT_TRUE (choose (outOfRange, 460));
        EXPECT_EQ (settings().getIntValue ("gui_size", -1), 50);
    }

    EXPECT_TRUE (choose (200, 1840));
    EXPECT_EQ (f.editor->getHeight(), 1400);
    EXPECT_TRUE (choose (100, 920));
    EXPECT_TRUE (f.editor->getScaledContent().getTransform().isIdentity());
}

TEST_F (EditorWindow, FullRefreshRepaintsOnlyForValueOne)
{
    EditorFixture f;
    // Only the window's own repaints: the main component repaints on every refreshDisplay.
    f.editor->getMainGui()->setVisible (false);
    auto& probe = RepaintProbe::attachTo (*f.editor);
    probe.reset();
    f.events()->postEvent (EventIds::refreshDisplay, 2);
    f.events()->postEvent (EventIds::refreshDisplay, 0);
    EXPECT_EQ (probe.count(), 0);
    f.events()->postEvent (EventIds::refreshDisplay, 1);
    EXPECT_GE (probe.count(), 1);
}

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

    EXPECT_EQ (editorProbe.count() + buttonProbe.count() + choiceProbe.count() + knobProbe.count(), 0);
    EXPECT_TRUE (f.editor->hasPendingRepaint());
    EXPECT_TRUE (button.isRepaintPending());
    EXPECT_TRUE (choice.isRepaintPending());
    EXPECT_EQ (knob.getValue(), knobBefore);

    EXPECT_TRUE (runMessageLoopUntil ([&] { return editorProbe.count() > 0 && buttonProbe.count() > 0 && choiceProbe.count() > 0; }));
    EXPECT_FALSE (f.editor->hasPendingRepaint());
    EXPECT_FALSE (button.isRepaintPending());
    for (auto* probe : { &editorProbe, &buttonProbe, &choiceProbe, &knobProbe })
        EXPECT_EQ (probe->offMessageThread(), 0);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &knob, &button, &choice })
        content.removeChildComponent (c);
}

TEST_F (EditorWindow, ClosingOneOfTwoEditorsLeavesTheOtherWithItsOwnSchemeAndRepainting)
{
    for (bool closeNewest : { true, false })
    {
        SCOPED_TRACE (closeNewest);
        auto first = std::make_unique<EditorFixture>();
        auto second = std::make_unique<EditorFixture>();
        first->editor->getVelmoraLookAndFeel().setColourScheme (2);
        second->editor->getVelmoraLookAndFeel().setColourScheme (6);
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &first->editor->getVelmoraLookAndFeel());
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &second->editor->getVelmoraLookAndFeel());

        auto& closing = closeNewest ? second : first;
        auto& staying = closeNewest ? first : second;
        const auto expected = staying->editor->getVelmoraLookAndFeel().getColourScheme();
        TeskTextButton button ("b", staying->editor->getLabelFont(), staying->events(), {}, false, false, false);
        button.setBounds (0, 0, 60, 30);
        staying->editor->getScaledContent().addAndMakeVisible (button);
        closing.reset();

        EXPECT_EQ (&button.getColourScheme(), &staying->editor->getVelmoraLookAndFeel().getColourScheme());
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
    ExpectJuceAssertions expected;
    std::thread other ([&] { c.repaint(); });
    other.join();
    EXPECT_GE (expected.count(), 1);
}
