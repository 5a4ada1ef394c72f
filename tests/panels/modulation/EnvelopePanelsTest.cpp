/*
 * Drives a TabbedEnvelopeGuiGroup that holds five EnvelopeGuiGroup pages, and checks the layout,
 * the stage knob readouts, the curvature widget and the modulation drag and drop around them.
 * SetUp adds the pages to the tab group before sizing it and attaching it to the shared container,
 * and a page builds its controls only when first shown. Parameter values reach the display through
 * each page's timerCallback, which the tests call by hand. User edits go out through the fixture's
 * handler and host log, so tests compare both sides.
 */
#include "ModulationPanelSupport.h"

#include "panels/modulation/EnvelopePanels.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
class EnvelopePanels : public ModulationPanelTest
{
protected:
    void SetUp() override
    {
        ModulationPanelTest::SetUp();
        // The pages are named env 0 to env 4 here, while the tab button reads env 1 to env 5. Each
        // knob name carries its page name as a prefix.
        tabs = std::make_unique<TabbedEnvelopeGuiGroup> ("TabbedEnvelopeGuiGroup", font (16.0f), events(), selectInEditor());
        for (int e = 0; e < 5; ++e)
            tabs->addEnvelopeGroup (std::make_shared<EnvelopeGuiGroup> (&processor(), font (16.0f), font (21.0f), events(), editor(),
                                                                        "env " + juce::String (e), nullptr, &handler(), e,
                                                                        dropToEditor()));
        tabs->setBounds (5, 160, 300, 150);
        container.addAndMakeVisible (*tabs);
    }
    void TearDown() override
    {
        container.removeChildComponent (tabs.get());
        tabs.reset();
    }

    // The returned page pointer is dereferenced without a null check, so e must name one of the
    // five added pages.
    EnvelopeGuiGroup& page (int e) { return *tabs->getPage (e); }
    AhdsrCurvynessGui& curve (int e) { return *page (e).getCurvatureDisplay(); }
    // Gives the flat index of envelope e's curvature parameter, which is used to read the handler
    // and the host log.
    int curveParameter (int e) { return params::envelope::index (e, params::envelope::curve); }

    std::unique_ptr<TabbedEnvelopeGuiGroup> tabs;
};
} // namespace

TEST_F (EnvelopePanels, TabsPagesKnobsAndCurveTakeTheirNamesAndPlaces)
{
    auto& button = tabs->getTabButton();
    EXPECT_EQ (button.getName(), "envelopeTabs");
    // The tab strip is inset by one pixel and takes the top 30 rows. The pages fill the rest, from
    // y 31 down to 150, hence a height of 119.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (1, 1, 298, 30));
    ASSERT_EQ (button.getSegmentCount(), 5);
    for (int e = 0; e < 5; ++e)
        EXPECT_EQ (button.getText (e), "env " + std::to_string (e + 1));

    auto& first = page (0);
    EXPECT_EQ (first.getParentComponent(), tabs.get());
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (0, 31, 300, 119));
    EXPECT_EQ (first.getFirstParameter(), 10);
    EXPECT_EQ (page (4).getFirstParameter(), 50);
    const char* labels[] = { "attack", "hold", "decay", "sustain", "release" };
    int previousX = -100;
    for (int i = 0; i < 5; ++i)
    {
        auto* knob = first.getKnob (i);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getName(), juce::String ("env 0_") + juce::String (i) + labels[i]);
        EXPECT_EQ (knob->getY(), 15);
        EXPECT_EQ (knob->getWidth(), 40);
        // Each knob must start more than 40 to the right of the previous one, so no two knobs
        // overlap or touch. previousX starts at -100 so the first knob always passes.
        EXPECT_GT (knob->getX(), previousX + 40);
        previousX = knob->getX();
        EXPECT_EQ (first.getKnobLabel (i)->getText(), labels[i]);
        EXPECT_EQ (first.getKnobLabel (i)->getX(), knob->getX() - 10);
    }
    // Five knobs of 40 spread over 300 with six gaps of 16.
    EXPECT_EQ (first.getKnob (0)->getX(), 16);
    // Worked: 6 × 16 + 5 × 40 = 296 of the 300 width, with knob 0 at 16 and knob 4 at 16 + 4 × (40
    // + 16) = 240.
    EXPECT_EQ (first.getKnob (4)->getX(), 240);

    auto& display = curve (0);
    EXPECT_EQ (display.getName(), "AhdsrCurvyNessGui");
    // The curvature display is centred horizontally: 75 + 150 + 75 = 300.
    EXPECT_EQ (display.getBounds(), juce::Rectangle<int> (75, 90, 150, 20));
    EXPECT_EQ (first.getOtherComponent (params::envelope::curve), &display);
    // The display refuses modulation drops and starts outside velocity mode.
    EXPECT_FALSE (display.acceptsDrops);
    EXPECT_FALSE (display.getVelocityBasedMode());
}

TEST_F (EnvelopePanels, StageKnobsShowTheStageLengthAndTheSustainItsValue)
{
    // The expected texts fit 8 × value³ seconds: 0.5 gives 1, 1.0 gives 8 and 0.25 gives 0.125.
    // All four timed stages must read the same, while sustain reads as a plain level.
    const std::pair<double, const char*> lengths[] = { { 0.5, "1.000 sec" }, { 1.0, "8.000 sec" }, { 0.0, "0.000 sec" },
                                                       { 0.25, "0.125 sec" } };
    for (int stage : { params::envelope::attack, params::envelope::hold, params::envelope::decay, params::envelope::release })
        for (const auto& [value, text] : lengths)
        {
            page (0).getKnob (stage)->setValue (value, juce::sendNotificationSync);
            EXPECT_EQ (getStatusMessage(), text) << stage << " " << value;
            // The handler must hold the raw 0..1 knob value, not the seconds shown.
            EXPECT_NEAR (handler().getNewestValue (params::envelope::index (0, stage)), value, 1e-6);
        }
    page (0).getKnob (params::envelope::sustain)->setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "0.250");
}

TEST_F (EnvelopePanels, CurvatureIsWrittenOnlyWhenTheUserChangesIt)
{
    HostLog host (processor());
    // Counts the parameterChanged events posted on the fixture's bus while the test runs.
    EventCounter changes (events(), { EventIds::parameterChanged });
    tabs->showTab (1); // a page builds its controls when first shown
    auto& display = curve (1);
    const int parameter = curveParameter (1);
    // The value is set silently and the status is cleared, so anything read afterwards comes from
    // the mouse steps below.
    display.setValue (0.3, juce::dontSendNotification);
    postStatusMessage (events(), "", false);

    // Hovering writes nothing and says nothing; a press only shows the curvature.
    display.mouseMove (mouseEvent (display, { 20.0f, 10.0f }));
    EXPECT_EQ (getStatusMessage(), "");
    display.mouseDown (mouseEvent (display, { 20.0f, 10.0f }));
    display.mouseUp (mouseEvent (display, { 20.0f, 10.0f }));
    EXPECT_EQ (getStatusMessage(), "30% exponential 70% linear");
    // Neither the host log nor the event counter saw anything from the move, press or release.
    EXPECT_TRUE (host.getChanges().empty());
    EXPECT_EQ (changes.count (EventIds::parameterChanged), 0);

    // A double-click resets it to the middle: written, the host told.
    display.mouseDown (mouseEvent (display, { 20.0f, 10.0f }, 2));
    EXPECT_EQ (getStatusMessage(), "50% exponential 50% linear");
    EXPECT_NEAR (handler().getNewestValue (parameter), 0.5, 1e-6);
    ASSERT_FALSE (host.getChanges().empty());
    // The newest host change must be the curvature parameter itself.
    EXPECT_EQ (host.getChanges().back().first, parameter);
    EXPECT_GE (changes.count (EventIds::parameterChanged), 1);

    const std::pair<double, const char*> texts[] = { { 0.0, "0% exponential 100% linear" },
                                                     { 0.555, "56% exponential 44% linear" },
                                                     { 1.0, "100% exponential 0% linear" } };
    // curvatureText rounds the value to a whole percent and gives the remainder to linear, so
    // 0.555 gives 56% and 44%.
    for (const auto& [value, text] : texts)
        EXPECT_EQ (AhdsrCurvynessGui::curvatureText (value), text);
}

TEST_F (EnvelopePanels, AScrollStepOnTheCurveWritesItAsOneGesture)
{
    auto& display = curve (0);
    const int parameter = curveParameter (0);
    // The value is set through the processor as automation would set it, then one page tick brings
    // the display to 0.3 before the host log starts.
    processor().setParameter (parameter, 0.3f);
    page (0).timerCallback();
    ASSERT_NEAR (display.getValue(), 0.3, 1e-6);
    // The log is created after the setup, so its records hold only what the scroll does.
    HostLog host (processor());

    juce::MouseWheelDetails step {};
    step.deltaY = 0.1f;
    // This is a 0.1 upward wheel delta with no modifier keys.
    display.mouseWheelMove (mouseEvent (display, { 20.0f, 10.0f }, 1, juce::ModifierKeys()), step);
    const double scrolled = display.getValue();
    EXPECT_GT (scrolled, 0.3);
    EXPECT_EQ (getStatusMessage(), AhdsrCurvynessGui::curvatureText (scrolled));
    // The shared tick that follows automation finds the parameter where the scroll left it.
    page (0).timerCallback();
    EXPECT_EQ (display.getValue(), scrolled);
    EXPECT_NEAR (handler().getNewestValue (parameter), scrolled, 1e-6);
    // Expects one begin/end gesture pair and exactly one value change between them.
    EXPECT_EQ (host.gestures, (std::vector<std::pair<int, bool>> { { parameter, true }, { parameter, false } }));
    ASSERT_EQ (host.getChanges().size(), 1u);
    EXPECT_EQ (host.getChanges()[0].first, parameter);
}

TEST_F (EnvelopePanels, CurvatureAndCurveFollowAutomationAndStateLoads)
{
    auto& display = curve (0);
    const int parameter = curveParameter (0);
    processor().setParameter (parameter, 0.8f);
    page (0).timerCallback();
    EXPECT_NEAR (display.getValue(), 0.8, 1e-6);

    // The state is saved at 0.8, then automation moves the value to 0.1. Restoring the state must
    // bring 0.8 back on the next tick.
    const auto state = stateOf (processor());
    processor().setParameter (parameter, 0.1f);
    page (0).timerCallback();
    EXPECT_NEAR (display.getValue(), 0.1, 1e-6);
    processor().setStateInformation (state.getData(), (int) state.getSize());
    page (0).timerCallback();
    EXPECT_NEAR (display.getValue(), 0.8, 1e-6);

    // A stage moved by the host redraws the curve.
    auto& probe = RepaintProbe::attachTo (display);
    // The probe is cleared after attaching, so only the decay change below is counted.
    probe.reset();
    processor().setParameter (params::envelope::index (0, params::envelope::decay), 0.9f);
    page (0).timerCallback();
    EXPECT_GE (probe.count(), 1);
    probe.reset();
    page (0).timerCallback();
    // A second tick with nothing changed must not repaint again.
    EXPECT_EQ (probe.count(), 0);

    // While the user holds the widget it keeps the user's value.
    display.mouseDown (mouseEvent (display, { 5.0f, 5.0f }));
    processor().setParameter (parameter, 0.2f);
    page (0).timerCallback();
    // The host's 0.2 is ignored while the widget is pressed, and the next tick after release takes
    // it.
    EXPECT_NEAR (display.getValue(), 0.8, 1e-6);
    display.mouseUp (mouseEvent (display, { 5.0f, 5.0f }));
    page (0).timerCallback();
    EXPECT_NEAR (display.getValue(), 0.2, 1e-6);
}

TEST_F (EnvelopePanels, CurveSpansTheUnitSquareAndGivesTheSustainItsLevel)
{
    // y of the curve's last point at x along its flattened outline.
    const auto yAt = [] (const juce::Path& p, float x)
    {
        // The path is flattened with a 0.001 tolerance, so the straight pieces follow the curve
        // closely enough for the 1e-3 and 1e-4 checks below.
        juce::PathFlatteningIterator it (p, {}, 0.001f);
        // The lambda returns -1 when no segment spans x, which none of the expected y values in
        // these tests matches.
        float y = -1.0f;
        // Vertical pieces are skipped to avoid dividing by zero, and when several pieces span x
        // the last one wins.
        while (it.next())
            if (x >= std::min (it.x1, it.x2) && x <= std::max (it.x1, it.x2) && it.x1 != it.x2)
                y = it.y1 + (it.y2 - it.y1) * (x - it.x1) / (it.x2 - it.x1);
        return y;
    };
    // All stages 0: the sustain (from 0.01) takes the whole width.
    EXPECT_NEAR (yAt (AhdsrCurvynessGui::makeCurve (0, 0, 0, 0, 0, 0.5f), 0.5f), 1.0f, 1e-4);
    // In path space y grows downward: level 0 lies at y 1 and a full sustain at y 0.
    EXPECT_NEAR (yAt (AhdsrCurvynessGui::makeCurve (0, 0, 0, 1, 0, 0.5f), 0.5f), 0.0f, 1e-4);
    // Sustain 1: the decay ends on the top line, where the release starts.
    const auto full = AhdsrCurvynessGui::makeCurve (0.5f, 0.0f, 0.5f, 1.0f, 0.5f, 0.7f);
    // The whole outline fits exactly in the unit square.
    EXPECT_EQ (full.getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_NEAR (yAt (full, 0.5f), 0.0f, 1e-4);
    // Curvature 0 draws straight lines: attack 0.5 alone ends at 1 / (1 + 8 x 0.135^3) (the
    // sustain drawn a quarter of the attack plus 0.01 long), half way up at half that.
    const float attackEnd = 1.0f / (1.0f + 8.0f * 0.135f * 0.135f * 0.135f);
    const auto linear = AhdsrCurvynessGui::makeCurve (0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // A straight attack reaches level 0.5, that is y 0.5, halfway along its length.
    EXPECT_NEAR (yAt (linear, attackEnd / 2.0f), 0.5f, 1e-3);
    // Full curvature bends the attack towards its start's vertical.
    EXPECT_LT (yAt (AhdsrCurvynessGui::makeCurve (0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f), attackEnd / 2.0f), 0.3f);
}

TEST_F (EnvelopePanels, PressedCurveTakesColourOneElseColourFour)
{
    auto& display = curve (0);
    const auto& scheme = page (0).getColourScheme();
    // Pixel (75, 1) is sampled in the middle column of the 150-wide display, near its top edge.
    EXPECT_EQ (pixelAt (display, 75, 1), scheme[4]);
    display.isMouseDown = true;
    EXPECT_EQ (pixelAt (display, 75, 1), scheme[1]);
    // The flag is cleared again so the display is not left in a pressed state.
    display.isMouseDown = false;
}

TEST_F (EnvelopePanels, StageKnobsTakeOnlyAuxAndModWheelDrops)
{
    tabs->showTab (2);
    auto& knob = *page (2).getKnob (params::envelope::decay);
    EXPECT_TRUE (knob.acceptsDrops);
    // Each listed id is checked on its own, in both directions; -1, used elsewhere to clear the
    // selection, is refused.
    for (int source : { -1, 0, 4, 5, 9, 10, 12 })
        EXPECT_FALSE (offersDrop (knob, source)) << source;
    for (int source : { 13, 14, 15, 16, 17 })
        EXPECT_TRUE (offersDrop (knob, source)) << source;

    drop (knob, modulation::aux2);
    const int parameter = params::envelope::index (2, params::envelope::decay);
    const auto records = handler().getAuxParameterModulations (parameter);
    ASSERT_EQ (records.size(), 1u);
    // Aux sources are stored counted from 0, so aux2 is stored as 1.
    EXPECT_EQ (records[0].auxSource, 1);
    // A refused source adds nothing.
    drop (knob, modulation::lfo1);
    // The LFO drop is checked in the voices, because a non-aux source that was accepted would show
    // up there as a route.
    EXPECT_EQ (voicesWithRoute (parameterToModulationTarget (parameter), modulation::lfo1), 0);
}

TEST_F (EnvelopePanels, PagesAndTabsAreEnvelopeSources)
{
    ExpectJuceAssertions fakeMouse; // made-up drags: JUCE's drag start asserts on them
    tabs->showTab (2);
    auto& third = page (2);
    third.mouseDown (mouseEvent (third, { 150.0f, 80.0f }));
    third.mouseDrag (dragEvent (third, { 150.0f, 80.0f }, { 160.0f, 90.0f }));
    EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::envelope3);
    // isDraggingSource marks the page as the live drag source until the next press clears it.
    EXPECT_TRUE (third.isDraggingSource);
    // One drag per press.
    editor()->setSelectedModulationSource (-1);
    third.mouseDrag (dragEvent (third, { 150.0f, 80.0f }, { 170.0f, 90.0f }));
    EXPECT_EQ (editor()->getSelectedModulationSource(), -1);
    third.mouseDown (mouseEvent (third, { 150.0f, 80.0f }));
    // A new press resets the flag, and only after it does the next drag select again.
    EXPECT_FALSE (third.isDraggingSource);
    third.mouseDrag (dragEvent (third, { 150.0f, 80.0f }, { 170.0f, 90.0f }));
    EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::envelope3);

    // Dropped on the filter cutoff: a route from envelope 3 in every voice.
    editor()->addModulationFromSelectedSource (params::filter::cutoff);
    // Every voice list must carry the route, not just one voice.
    EXPECT_EQ (voicesWithRoute (parameterToModulationTarget (params::filter::cutoff), modulation::envelope3), numVoiceLists());

    // The fifth tab dragged: envelope 5.
    auto& button = tabs->getTabButton();
    // 0.9 of the width falls in the fifth of five equal segments, which spans 0.8 to 1.0.
    const juce::Point<float> onFifth (button.getWidth() * 0.9f, 15.0f);
    button.mouseDown (mouseEvent (button, onFifth));
    button.mouseDrag (dragEvent (button, onFifth, onFifth.translated (-20.0f, 10.0f)));
    EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::envelope5);
    // After the press and drag on the fifth tab, its page is attached to the tab group.
    EXPECT_EQ (page (4).getParentComponent(), tabs.get());
    // Released so the button is not left pressed for the fixture's teardown.
    button.mouseUp (mouseEvent (button, onFifth));
}

TEST_F (EnvelopePanels, TabsSwitchPagesAndShowingAgainReturnsToTheFirst)
{
    auto& button = tabs->getTabButton();
    // 0.7 of the width lies in the fourth segment, from 0.6 to 0.8, which is index 3.
    const juce::Point<float> onFourth (button.getWidth() * 0.7f, 15.0f);
    button.mouseDown (mouseEvent (button, onFourth));
    button.mouseUp (mouseEvent (button, onFourth));
    EXPECT_EQ (button.getSelectedIndex(), 3);
    for (int e = 0; e < 5; ++e)
        EXPECT_EQ (page (e).getParentComponent() == tabs.get(), e == 3) << e;
    EXPECT_EQ (page (3).getBounds(), juce::Rectangle<int> (0, 31, 300, 119));
    ASSERT_NE (page (3).getKnob (0), nullptr);

    tabs->setVisible (false);
    tabs->setVisible (true);
    EXPECT_EQ (page (0).getParentComponent(), tabs.get());
    EXPECT_EQ (page (3).getParentComponent(), nullptr);
    // Tab and page agree.
    EXPECT_EQ (button.getSelectedIndex(), 0);
}
