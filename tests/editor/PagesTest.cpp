/*
 * Tests GuiGroup and GuiPage: how knobs, labels and choices are built, placed and bound to
 * parameters, how section boxes and titles pick their colours, and how parameter changes reach the
 * controls. A group queues and writes only parameters in its own range of first and count. Changes
 * made on other threads are queued and applied on the group's ticks, without writing anything back
 * or telling the host. Restoring state is checked both from the host thread and from inside the
 * editor, where only changed values are reported. The GroupTicker tests cover its shared list of
 * sleepers and its switch between vertical blanks and its own timer.
 */
#include "PageTestSupport.h"

#include "editor/GroupTicker.h"
#include "editor/GuiGroup.h"
#include "editor/SchemeLabel.h"
#include "plugin/StateFormat.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <thread>

using namespace morvel::test;

namespace
{
// Each test gets its own processor; editor settings are reset before and after, so settings one
// test changes do not carry into the next.
class Pages : public ::testing::Test
{
protected:
    void SetUp() override { resetEditorSettings (processor.getSettings()); }
    void TearDown() override { resetEditorSettings (processor.getSettings()); }

    // Writes through the parameter handler, the same store the later getNewestValue reads come
    // from.
    void store (int index, double value) { processor.getParameterHandler().setParameter (index, value); }

    MorvelAudioProcessor processor;
};

// One createKnob call: the step count passed in, the value stored first, and the interval and
// shown value the knob must end with.
struct KnobCase
{
    int numSteps;
    double stored;
    double interval;
    double shown;
};
} // namespace

TEST_F (Pages, KnobsTakeTheFactoryGeometryAndSnapToTheirSteps)
{
    // Step counts of 2 or more give an interval of 1 / (n - 1): 3 gives 0.5, 5 gives 0.25, 2 gives
    // 1.0; 0, 1 and negative counts keep 0.001. The stored value then snaps: 0.3337 shows 0.334,
    // and 0.3 shows 0.5, 0.25 and 0 for 3, 5 and 2 steps.
    const KnobCase cases[] = {
        { 0, 0.3337, 0.001, 0.334 }, { 3, 0.3, 0.5, 0.5 },   { 5, 0.3, 0.25, 0.25 },
        { 2, 0.3, 1.0, 0.0 },        { 1, 0.3, 0.001, 0.3 }, { -4, 0.3, 0.001, 0.3 },
    };
    auto group = makeGroup (processor, params::filter::base, params::filter::size, "filter");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numSteps);
        store (params::filter::cutoff, c.stored);
        auto* knob = group->createKnob (10, 20, params::filter::cutoff, "cutoff", 40, c.numSteps, 0, params::filter::base);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getName(), "filter_1cutoff");
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (10, 20, 40, 40));
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        const auto arc = knob->getRotaryParameters();
        // The arc runs from 1.2 pi to 2.8 pi radians, a sweep of 288 degrees.
        EXPECT_NEAR (arc.startAngleRadians, 3.7699, 1e-4);
        EXPECT_NEAR (arc.endAngleRadians, 8.7965, 1e-4);
        // Stops at its ends: a scroll past the top never jumps a volume to zero.
        EXPECT_TRUE (arc.stopAtEnd);
        EXPECT_NEAR (knob->getInterval(), c.interval, 1e-7);
        EXPECT_NEAR (knob->getValue(), c.shown, 1e-9);
        EXPECT_EQ (knob->getParentComponent(), group.get());

        auto* label = group->getKnobLabel (params::filter::cutoff);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), "cutoff");
        // The label sits under the knob, 10 pixels further left and 20 wider: x 10 - 10, y 20 +
        // 40, width 40 + 20.
        EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 60, 60, 20));
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centredTop);
        EXPECT_EQ (label->getFont().getHeight(), 16.0f);
        // Building the knob wrote nothing back.
        EXPECT_NEAR (processor.getParameterHandler().getNewestValue (params::filter::cutoff), c.stored, 1e-7);
    }
}

TEST_F (Pages, AddKnobMovesAnExistingKnobAndKeepsItsSizeAndValue)
{
    auto group = makeGroup (processor, 0, 10);
    auto* knob = group->addKnob (10, 10, 2, "reso", 40, 0, 0, 0);
    knob->setValue (0.6, juce::dontSendNotification);
    // Adding the same index again returns the same knob, moved to (100, 50) but still 40 wide and
    // at 0.6 with its 0.001 step; the step count of 3 is not applied.
    EXPECT_EQ (group->addKnob (100, 50, 2, "reso", 30, 3, 1, 0), knob);
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (100, 50, 40, 40));
    // The label follows the new size argument instead: x = 100 - 10, y = 50 + 30, width 30 + 20 =
    // 50.
    EXPECT_EQ (group->getKnobLabel (2)->getBounds(), juce::Rectangle<int> (90, 80, 50, 20));
    EXPECT_DOUBLE_EQ (knob->getValue(), 0.6);
    EXPECT_DOUBLE_EQ (knob->getInterval(), 0.001);

    // An empty label text makes a knob with no label.
    group->createKnob (0, 0, 3, "", 40, 0, 0, 0);
    EXPECT_NE (group->getKnob (3), nullptr);
    EXPECT_EQ (group->getKnobLabel (3), nullptr);
    // An index equal to tableSize lies past the table, so no knob is made.
    EXPECT_EQ (group->createKnob (0, 0, GuiPage::tableSize, "x", 40, 0, 0, 0), nullptr);

    const int children = group->getNumChildComponents();
    // Removing the index's controls takes away both the knob and its label, two children in all.
    group->removeParameterControls (2);
    EXPECT_EQ (group->getKnob (2), nullptr);
    EXPECT_EQ (group->getNumChildComponents(), children - 2);
}

TEST_F (Pages, ChoicesAreBoundReplacedAndCallbackChoicesSitAtFortyWhateverTheirY)
{
    auto group = makeGroup (processor, params::filter::base, params::filter::size);
    // The stored 0.03 is read as entry 3 of the four.
    store (params::filter::type, 0.03);
    auto* first = group->addMultiChoice (20, 70, 80, params::filter::type, { "a", "b", "c", "d" }, { "a", "b", "c", "d" }, 0);
    EXPECT_EQ (first->getName(), "MultiChoice_5");
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (20, 70, 80, 14));
    EXPECT_EQ (first->getSelectedIndex(), 3);
    const int children = group->getNumChildComponents();
    // A second choice on the same parameter replaces the first: getChoice returns the new one and
    // the child count is unchanged.
    auto* second = group->addMultiChoice (20, 90, 60, params::filter::type, { "a", "b" }, { "a", "b" }, 0);
    EXPECT_EQ (group->getChoice (params::filter::type), second);
    EXPECT_EQ (group->getNumChildComponents(), children);

    std::shared_ptr<MultiChoice> callbackChoice;
    int calls = 0;
    // Asked for y 5, the callback choice is put at y 40 and made 100 wide.
    group->addCallbackMultiChoice (callbackChoice, 150, 5, { "x", "y" }, { "x", "y" }, [&] (MultiChoice*) { ++calls; });
    EXPECT_EQ (callbackChoice->getName(), "MultiChoice_with_callback");
    EXPECT_EQ (callbackChoice->getBounds(), juce::Rectangle<int> (150, 40, 100, 14));
    callbackChoice->handleMenuResult (2);
    EXPECT_EQ (calls, 1);
    // Not bound: the parameter of entry 0 stays as it was.
    EXPECT_EQ (processor.getParameterHandler().getNewestValue (0), 0.0);

    auto* raw = callbackChoice.get();
    // Removal takes the choice out of the group's children before the test's own pointer is
    // dropped.
    group->removeCallbackMultiChoice (callbackChoice);
    callbackChoice.reset();
    EXPECT_EQ (group->getIndexOfChildComponent (raw), -1);
}

TEST_F (Pages, DistributeHorizontallySpreadsWithSignedGaps)
{
    struct Case
    {
        int containerWidth, left, right;
        std::vector<int> widths;
        std::vector<int> xs;
    };
    // The cases fit an integer gap of (width - left - right - sum of widths) / (items + 1),
    // truncated toward zero: 80 / 4 = 20 gives 20, 80, 140; 100 / 3 = 33 gives 15 + 33 = 48 and 48
    // + 40 + 33 = 121; -50 / 3 = -16 gives -16 and -16 + 100 - 16 = 68.
    const Case cases[] = {
        { 200, 0, 0, { 40, 40, 40 }, { 20, 80, 140 } },
        { 200, 15, 5, { 40, 40 }, { 48, 121 } },
        { 150, 0, 0, { 100, 100 }, { -16, 68 } }, // wider than the container: items overlap
    };
    for (const auto& c : cases)
    {
        juce::Component container;
        container.setSize (c.containerWidth, 50);
        std::vector<std::unique_ptr<juce::Component>> items;
        std::vector<std::pair<juce::Component*, int>> pairs;
        for (int w : c.widths)
        {
            items.push_back (std::make_unique<juce::Component>());
            items.back()->setSize (w, 10);
            pairs.emplace_back (items.back().get(), w);
        }
        // Every item goes to y 7 and keeps its width.
        GuiPage::distributeHorizontally (pairs, &container, 7, c.left, c.right);
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (items[i]->getX(), c.xs[i]);
            EXPECT_EQ (items[i]->getY(), 7);
            EXPECT_EQ (items[i]->getWidth(), c.widths[i]);
        }
    }

    auto group = makeGroup (processor, 0, 10);
    for (int i : { 1, 2, 3 })
        group->createKnob (0, 33, i, "k", 40, 0, 0, 0);
    group->distributeKnobs ({ 1, 2, 3 }); // 300 wide: gaps of 45
    // (300 - 3 * 40) / 4 = 45, so the knobs sit at 45, 130 and 215.
    EXPECT_EQ (group->getKnob (1)->getX(), 45);
    EXPECT_EQ (group->getKnob (3)->getX(), 215);
    // Each label moves with its knob, at x - 10 and y + 40, so 205 and 73.
    EXPECT_EQ (group->getKnobLabel (3)->getX(), 205);
    EXPECT_EQ (group->getKnobLabel (3)->getY(), 73);
}

TEST_F (Pages, SectionBoxKeepsTheSchemeFillOnlyForExactPink)
{
    auto group = makeGroup (processor, 0, 0);
    const auto& scheme = group->getColourScheme();
    struct Case
    {
        juce::Colour fill, expected;
    };
    // Only exact pink is swapped for scheme entry 7; a near-pink colour and a dark grey fill the
    // box as given.
    const Case cases[] = { { juce::Colours::pink, scheme[7] },
                           { juce::Colour (0xffffc0ca), juce::Colour (0xffffc0ca) },
                           { juce::Colour (0xff202020), juce::Colour (0xff202020) } };
    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g (image);
            // A 60 x 60 box at (10, 10), so (40, 50) lies inside it.
            group->drawSectionBox (g, 10, 10, 60, 60, 3, {}, 0, c.fill);
        }
        EXPECT_EQ (image.getPixelAt (40, 50), c.expected);
        // The shadow shows past the box's lower right.
        EXPECT_EQ (image.getPixelAt (72, 72), scheme[10]);
    }
}

TEST_F (Pages, SectionBoxTitleKeepsTheSchemeTextColourUnlessTheFillHidesIt)
{
    EditorFixture f;
    // Built on the editor and added to its content, so drawing uses the editor's look and feel and
    // its current scheme.
    auto group = std::make_unique<GuiGroup> (f.processor.get(), f.editor->getLabelFont(), f.editor->getTitleFont(), f.events(),
                                             f.editor.get(), "boxes", nullptr, &f.processor->getParameterHandler(), 0, 10);
    f.editor->getScaledContent().addAndMakeVisible (group.get());
    auto& laf = f.editor->getVelmoraLookAndFeel();
    // True if any pixel in the top 30 rows of a 200 x 80 box titled effects has exactly the text
    // colour.
    auto titleHas = [&group] (juce::Colour fill, juce::Colour text)
    {
        juce::Image image (juce::Image::ARGB, 200, 80, true);
        {
            juce::Graphics g (image);
            group->drawSectionBox (g, 0, 0, 200, 80, 3, "effects", 0, fill);
        }
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                if (image.getPixelAt (x, y) == text)
                    return true;
        return false;
    };
    struct Case
    {
        int scheme;
        juce::Colour fill, text;
    };
    // Both schemes are read first so that each case can name its expected colour.
    laf.setColourScheme (0);
    const auto schemeZero = laf.getColourScheme();
    laf.setColourScheme (8);
    const auto schemeEight = laf.getColourScheme();
    // Scheme 0 writes black: on the dark strips of the main component the title turns white.
    const Case cases[] = { { 0, juce::Colours::pink, schemeZero[11] },
                           { 0, juce::Colour (0xff202020), juce::Colours::white },
                           { 8, juce::Colour (0xff202020), schemeEight[11] },
                           { 8, juce::Colours::pink, schemeEight[11] } };
    // Each case sets its scheme before drawing: scheme 8 keeps entry 11 on both fills, scheme 0
    // only on pink.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scheme);
        laf.setColourScheme (c.scheme);
        EXPECT_TRUE (titleHas (c.fill, c.text));
    }
    f.editor->getScaledContent().removeChildComponent (group.get());
}

TEST_F (Pages, LabelsFollowTheSchemeInForce)
{
    EditorFixture f;
    auto group = std::make_unique<GuiGroup> (f.processor.get(), f.editor->getLabelFont(), f.editor->getTitleFont(), f.events(),
                                             f.editor.get(), "labels", nullptr, &f.processor->getParameterHandler(), 0, 10);
    group->setBounds (0, 0, 300, 150);
    f.editor->getScaledContent().addAndMakeVisible (group.get());
    std::shared_ptr<juce::Label> label;
    // A plain label and a knob label, both of which must draw in the scheme's text colour.
    group->addLabel (label, 10, 10, 120, "MMMMMMMM");
    group->createKnob (150, 10, 1, "WWWW", 40, 0, 0, 0);

    auto& laf = f.editor->getVelmoraLookAndFeel();
    // True if a snapshot of the component holds a pixel of exactly this colour.
    auto hasTextPixelOf = [] (juce::Component& c, juce::Colour colour)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) == colour)
                    return true;
        return false;
    };
    // Schemes are switched on the live editor; each time both labels must draw in the new entry
    // 11, made opaque.
    for (int scheme : { 0, 6, 2 })
    {
        SCOPED_TRACE (scheme);
        laf.setColourScheme (scheme);
        const auto text = laf.getColourScheme()[11].withAlpha (1.0f);
        EXPECT_TRUE (hasTextPixelOf (*label, text));
        EXPECT_TRUE (hasTextPixelOf (*group->getKnobLabel (1), text));
    }
    f.editor->getScaledContent().removeChildComponent (group.get());
}

TEST_F (Pages, GroupQueuesOnlyItsRangeAndWritesOnlyItsCount)
{
    // The group covers parameters 60 to 109; knob 15 is given base 60, so it shows parameter 75.
    auto group = makeGroup (processor, 60, 50);
    group->createKnob (0, 0, 15, "t", 40, 0, 0, 60);
    auto events = processor.getEventAggregator();

    store (75, 0.625);
    events->postEvent (EventIds::parameterChanged, 75);
    // A change inside the range is queued and applied on the next call, so the knob shows 0.625.
    EXPECT_TRUE (group->applyPendingRefreshes (60));
    EXPECT_DOUBLE_EQ (group->getKnob (15)->getValue(), 0.625);

    // 59 and 110 lie just outside the range and -1 before it; none of them is queued.
    for (int outside : { 59, 110, -1 })
        events->postEvent (EventIds::parameterChanged, outside);
    EXPECT_FALSE (group->applyPendingRefreshes (60));

    // With a count of zero nothing is queued, and moving its knob writes nothing to parameter 0
    // and tells the host nothing.
    auto none = makeGroup (processor, 0, 0);
    auto* knob = none->createKnob (0, 0, 0, "d", 40, 0, 0, 0);
    events->postEvent (EventIds::parameterChanged, 0);
    EXPECT_FALSE (none->applyPendingRefreshes (0));
    HostLog host (processor);
    knob->setValue (0.9, juce::sendNotificationSync);
    EXPECT_EQ (processor.getParameterHandler().getNewestValue (0), 0.0);
    EXPECT_TRUE (host.getChanges().empty());
}

TEST_F (Pages, AKnobMoveWritesItsParameterAndTellsTheHostInOneGesture)
{
    auto group = makeGroup (processor, params::filter::base, params::filter::size);
    auto* knob = group->createKnob (0, 0, params::filter::resonance, "r", 40, 0, 0, 0);
    HostLog host (processor);
    // The gesture callbacks are called by hand around a synchronous value change.
    knob->onGestureBegin (knob);
    knob->setValue (0.25, juce::sendNotificationSync);
    knob->onGestureEnd (knob);
    EXPECT_FLOAT_EQ (processor.getParameter (params::filter::resonance), 0.25f);
    ASSERT_EQ (host.getChanges().size(), 1u);
    EXPECT_EQ (host.getChanges()[0], std::make_pair (params::filter::resonance, 0.25f));
    const std::vector<std::pair<int, bool>> gestures { { params::filter::resonance, true }, { params::filter::resonance, false } };
    // One change, between one begin and one end for the same index.
    EXPECT_EQ (host.gestures, gestures);
}

TEST_F (Pages, AutomationWhileAGroupIsBuiltReachesItOnceTheLoopTurns)
{
    // Built directly, without the letOtherThreadsReach step that makeGroup takes.
    GuiGroup group (&processor, testFont (16.0f), testFont (21.0f), processor.getEventAggregator(), nullptr, "group", nullptr,
                    &processor.getParameterHandler(), params::filter::base, params::filter::size);
    auto* knob = group.createKnob (0, 0, params::filter::resonance, "r", 40, 0, 0, 0);
    // A change made on this thread reaches the knob at the next tick.
    processor.setParameter (params::filter::resonance, 0.2f);
    group.timerCallback();
    ASSERT_FLOAT_EQ ((float) knob->getValue(), 0.2f);
    // The host thread's change comes before the message loop has turned once: nothing of
    // the group runs on the host thread, and the change is not lost.
    std::thread ([&] { processor.setParameter (params::filter::resonance, 0.7f); }).join();
    group.timerCallback();
    // Still 0.2 after a tick: the other thread's change is held until letOtherThreadsReach, and
    // the tick after that shows 0.7.
    EXPECT_FLOAT_EQ ((float) knob->getValue(), 0.2f);
    letOtherThreadsReach (group);
    group.timerCallback();
    EXPECT_FLOAT_EQ ((float) knob->getValue(), 0.7f);
}

TEST_F (Pages, DenseAutomationReachesEveryKnobWithinOneTickWithoutWritingBack)
{
    // Batches of 3 up to all 50 knobs, each batch set from another thread before a single tick.
    for (int changes : { 3, 8, 9, 12, 50 })
    {
        SCOPED_TRACE (changes);
        auto group = makeGroup (processor, 60, 50);
        for (int i = 0; i < 50; ++i)
            group->createKnob (0, 0, i, "", 40, 0, 0, 60);
        HostLog host (processor);
        std::thread automation ([&]
        {
            for (int i = 0; i < changes; ++i)
                processor.setParameter (60 + i, 0.5f + 0.008f * (float) i);
        });
        automation.join();
        group->timerCallback();
        for (int i = 0; i < changes; ++i)
            EXPECT_NEAR (group->getKnob (i)->getValue(), 0.5 + 0.008 * i, 0.0006) << i;
        // Applying the changes tells the host nothing, and one tick leaves nothing queued.
        EXPECT_TRUE (host.getChanges().empty());
        EXPECT_FALSE (group->applyPendingRefreshes (60));
    }
}

TEST_F (Pages, ARestoreWithTheEditorOpenChangesNothingAndTellsTheHostNothing)
{
    EditorFixture f;
    auto group = std::make_unique<GuiGroup> (f.processor.get(), f.editor->getLabelFont(), f.editor->getTitleFont(), f.events(),
                                             f.editor.get(), "restored", nullptr, &f.processor->getParameterHandler(),
                                             params::filter::base, 20);
    group->setBounds (0, 0, 300, 150);
    f.editor->getScaledContent().addAndMakeVisible (group.get());
    // Step counts for knobs 0 to 15; of the restored entries, 2, 3, 6, 12 and 14 are stepped and
    // must show the snapped value.
    const int steps[] = { 0, 0, 5, 3, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 7, 0 };
    for (int i = 0; i < 16; ++i)
        group->createKnob (0, 0, i, "k", 40, steps[i], 0, params::filter::base);

    MorvelAudioProcessor source;
    for (int i : { 1, 2, 3, 6, 10, 12, 14 })
        source.getParameterHandler().setParameter (i, 0.123456789 + 0.0771234567 * i);
    const auto document = stateOf (source);

    HostLog host (*f.processor);
    // The restore runs on another thread, as a host's would.
    std::thread hostThread ([&] { f.processor->setStateInformation (document.getData(), (int) document.getSize()); });
    hostThread.join();
    // Taken straight after the restore, so a later comparison shows that the editor's refreshes
    // change nothing.
    const auto restored = stateOf (*f.processor);

    auto shows = [&] (int i)
    {
        auto* knob = group->getKnob (i);
        const double value = source.getParameterHandler().getNewestValue (i);
        // A knob shows an entry when its value is within half an interval of the source value as
        // the knob snaps it.
        return std::abs (knob->getValue() - knob->snapValue (value, juce::Slider::notDragging)) <= knob->getInterval() / 2 + 1e-9;
    };
    const std::vector<int> restoredEntries { 1, 2, 3, 6, 10, 12, 14 };
    // The group's ticks take the queued changes; then the page's one-second tick carries
    // out the full refresh the restore asked for.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return std::all_of (restoredEntries.begin(), restoredEntries.end(), shows); }, 3000));
    // Runs the loop 1.2 s longer so the page's one-second tick gets its turn.
    runMessageLoopUntil ([] { return false; }, 1200);
    EXPECT_TRUE (stateOf (*f.processor) == restored);
    EXPECT_TRUE (host.getChanges().empty());
    for (int i : restoredEntries)
        EXPECT_TRUE (shows (i)) << i;
    f.editor->getScaledContent().removeChildComponent (group.get());
}

TEST_F (Pages, AStateLoadedInTheEditorTellsTheHostOfEachChangedValueWithoutRewritingIt)
{
    auto group = makeGroup (processor, 0, 0);
    MorvelAudioProcessor source;
    // Three entries differ between the source and this processor; every other entry is copied over
    // so it matches.
    const std::vector<int> changed { params::filter::cutoff, params::envelope::index (1, params::envelope::decay), 300 };
    for (int i : changed)
        source.getParameterHandler().setParameter (i, 0.3141592653589793);
    for (int i = 0; i < GuiPage::tableSize; ++i)
        if (std::find (changed.begin(), changed.end(), i) == changed.end())
            processor.getParameterHandler().setParameter (i, source.getParameterHandler().getNewestValue (i));
    const auto document = stateOf (source);

    HostLog host (processor);
    // Only the three differing entries are counted and told to the host, in the order of the
    // changed list, each as the stored value rounded to float.
    EXPECT_EQ (group->restoreStateNotifyingHost (StateFormat::readState (document.getData(), document.getSize())), 3);
    const auto told = host.getChanges();
    ASSERT_EQ (told.size(), 3u);
    for (size_t k = 0; k < told.size(); ++k)
    {
        EXPECT_EQ (told[k].first, changed[k]);
        EXPECT_FLOAT_EQ (told[k].second, 0.31415927f);
    }
    EXPECT_NEAR (processor.getParameterHandler().getNewestValue (params::filter::cutoff), 0.3141592653589793, 1e-7);
}

TEST (GroupTicker, TicksEveryRegisteredTimerOnceAndFollowsChangesMadeDuringATick)
{
    // A sleeper that counts its ticks and can run a hook from inside one.
    struct Counter : GroupTicker::Sleeper
    {
        std::function<void()> onTick;
        int ticks = 0;
        void pollForWork() override
        {
            ++ticks;
            if (onTick)
                onTick();
        }
    };
    auto& ticker = GroupTicker::instance();
    Counter first, second, third, late;
    // The first one's tick removes the second and adds another: the second is not ticked
    // once removed, the new one from the next tick on.
    first.onTick = [&]
    {
        // Only during its first tick.
        if (first.ticks == 1)
        {
            ticker.remove (&second);
            ticker.add (&late);
        }
    };
    for (auto* c : { &first, &second, &third })
        ticker.add (c);
    // first is added a second time; ending with as many ticks as third shows it is not ticked
    // twice.
    ticker.add (&first);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return third.ticks >= 3; }, 2000));
    ticker.remove (&first);
    ticker.remove (&third);
    ticker.remove (&late);
    // second was removed before its turn in the first tick and never ran; late missed only that
    // first tick.
    EXPECT_EQ (second.ticks, 0);
    EXPECT_EQ (first.ticks, third.ticks);
    EXPECT_EQ (late.ticks, third.ticks - 1);
}

TEST (GroupTicker, LooksOnVerticalBlanksWhileTheyComeAndOnItsTimerOnceTheyStop)
{
    struct Counter : GroupTicker::Sleeper
    {
        int looks = 0;
        void pollForWork() override { ++looks; }
    } counter;
    auto& ticker = GroupTicker::instance();
    ticker.add (&counter);
    // A window's vertical blanks every 10 ms: a look at most every period, none of the
    // ticker's own (it only watches).
    const auto start = juce::Time::getMillisecondCounter();
    // 60 blanks 10 ms apart, about 600 ms in all.
    for (int i = 0; i < 60; ++i)
    {
        ticker.vblank();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
    EXPECT_TRUE (ticker.isDrivenByVBlanks());
    // At least two looks, and at most one per period of the elapsed time plus two.
    EXPECT_GE (counter.looks, 2);
    EXPECT_LE (counter.looks, elapsed / GroupTicker::periodMs + 2);

    // They stop (the window closed): the timer takes the looks over again.
    counter.looks = 0;
    // Within three watch periods the timer gives three looks, and the ticker no longer counts as
    // driven by blanks.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return counter.looks >= 3; }, 3 * GroupTicker::watchPeriodMs));
    EXPECT_FALSE (ticker.isDrivenByVBlanks());
    ticker.remove (&counter);
    // With its last sleeper removed, the ticker stops.
    EXPECT_FALSE (ticker.isTicking());
}
