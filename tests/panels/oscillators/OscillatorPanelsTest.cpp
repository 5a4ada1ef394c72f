// The three oscillator panels: status texts of their knobs, drop targets, the type choice,
// the classic shape and sync buttons, and how they follow presets and automation.
#include "JuceAssertions.h"
#include "OscillatorTestSupport.h"

#include "engine/oscillators/ClassicOscillator.h"
#include "panels/oscillators/ClassicOscillatorGuiGroup.h"
#include "panels/oscillators/SplineOscillatorGuiGroup.h"
#include "panels/oscillators/WaveTableOscillatorGuiGroup.h"
#include "services/ModulationIds.h"

#include <gtest/gtest.h>
#include <thread>

using namespace morvel::test;
namespace osc = params::oscillator;

namespace
{
// Adds gtest to the PanelFixture's processor, editor, page and helpers.
class OscillatorPanels : public ::testing::Test, public PanelFixture
{
protected:
    // Builds a classic panel named with the 1-based oscillator number under the fixture's page,
    // sized and shown. onDrop gets the parameter index of the knob a modulation source is dropped
    // on.
    std::unique_ptr<ClassicOscillatorGuiGroup> classic (int oscillator, std::function<void (int)> onDrop = {})
    {
        auto panel = std::make_unique<ClassicOscillatorGuiGroup> ("osc " + juce::String (oscillator + 1), *page, oscillator, onDrop);
        show (*panel);
        return panel;
    }
    // A single click at (5, 5) with the left button, or the right one when asked.
    static juce::MouseEvent press (juce::Component& c, bool right = false)
    {
        return mouseEvent (c, { 5.0f, 5.0f }, 1,
                           juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
    }
};

struct TextCase
{
    double value;
    const char* text;
};
} // namespace

// Tune spans 72 steps with 36 at the centre, and whole octaves show as "oct". For example 60/72 is
// 24 steps up, giving "2 oct", and 40/72 is 4 steps up, giving "4".
TEST (OscillatorKnobTexts, TuneFineTuneAndPulseWidth)
{
    const TextCase tune[] = { { 36.0 / 72, "0" },      { 60.0 / 72, "2 oct" }, { 48.0 / 72, "1 oct" }, { 0.0, "-3 oct" },
                              { 40.0 / 72, "4" },      { 1.0, "3 oct" },       { 24.0 / 72, "-1 oct" }, { 35.0 / 72, "-1" } };
    for (const auto& c : tune)
        EXPECT_EQ (oscillatorpanel::tuneText (c.value), c.text) << c.value;
    // Fine tune is the signed distance from 0.5 doubled, to three decimals: 0.25 gives "- 0.500"
    // and 0.5005 gives "+ 0.001". The centre itself shows "0%".
    const TextCase fine[] = { { 0.5, "0%" }, { 0.25, "- 0.500" }, { 1.0, "+ 1.000" }, { 0.0, "- 1.000" }, { 0.5005, "+ 0.001" } };
    for (const auto& c : fine)
        EXPECT_EQ (oscillatorpanel::fineTuneText (c.value), c.text) << c.value;
    // Pulse width is the distance from 0.5 doubled, as a percentage on that side: 0.3 gives 40% L
    // and 0.75 gives 50% R.
    const TextCase width[] = { { 0.5, "center" }, { 0.3, "40% L" }, { 0.75, "50% R" }, { 0.0, "100% L" }, { 1.0, "100% R" } };
    for (const auto& c : width)
        EXPECT_EQ (oscillatorpanel::pulseWidthText (c.value), c.text) << c.value;
}

TEST_F (OscillatorPanels, KnobsPostTheirTextsAndTakeModulationOnlyFromLowerOscillators)
{
    std::vector<int> drops;
    auto second = classic (1, [&] (int p) { drops.push_back (p); });
    auto* tune = second->getKnob (osc::tune);
    ASSERT_NE (tune, nullptr);
    // The tune knob steps by 1/72, computed in float.
    EXPECT_DOUBLE_EQ (tune->getInterval(), (double) (1.0f / 72.0f));
    // sendNotificationSync runs the knob's listeners before the next line, so the status message
    // can be read at once.
    tune->setValue (60.0 / 72, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "2 oct");
    second->getKnob (osc::pulseWidth)->setValue (0.3, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "40% L");
    second->getKnob (osc::volume)->setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "0.250");
    // The page wrote the moves to the parameters.
    EXPECT_NEAR (stored (osc::index (1, osc::volume)), 0.25, 1e-6);

    // Each of these knobs of the second oscillator takes drops only from an LFO or a lower
    // oscillator. No selection (-1), itself and the third oscillator are refused.
    for (int index : { osc::tune, osc::fineTune, osc::pulseWidth, osc::volume, osc::sync })
    {
        auto* knob = second->getKnob (index);
        ASSERT_NE (knob, nullptr) << index;
        EXPECT_TRUE (knob->acceptsDrops);
        editor->setSelectedModulationSource (-1);
        EXPECT_FALSE (knob->dropInterest());
        editor->setSelectedModulationSource (modulation::lfo1);
        EXPECT_TRUE (knob->dropInterest());
        editor->setSelectedModulationSource (modulation::oscillator1);
        EXPECT_TRUE (knob->dropInterest());
        editor->setSelectedModulationSource (modulation::oscillator2); // itself
        EXPECT_FALSE (knob->dropInterest());
        editor->setSelectedModulationSource (modulation::oscillator3);
        EXPECT_FALSE (knob->dropInterest());
        // An empty drop still calls the panel's callback with that knob's parameter index.
        knob->onDrop (juce::DragAndDropTarget::SourceDetails (juce::var(), nullptr, {}));
    }
    // One index per dropped knob, in the order of the loop.
    EXPECT_EQ (drops, (std::vector<int> { osc::index (1, 0), osc::index (1, 2), osc::index (1, 3), osc::index (1, 4), osc::index (1, 10) }));
}

TEST_F (OscillatorPanels, TypeChoiceWritesTheTypeWithoutTellingTheHostAndAsksForAnExchange)
{
    // Records what reaches the host, which must stay empty.
    HostLog host (*processor);
    EventCounter events (processor->getEventAggregator(), { EventIds::oscillatorTypeChanged, EventIds::parameterChanged });
    store (osc::index (0, osc::type), 0.0);
    auto panel = classic (0);
    auto& choice = panel->getTypeChoice();
    EXPECT_EQ (choice.getName(), "oscTypeMultiChoice");
    EXPECT_EQ (choice.getBounds(), juce::Rectangle<int> (210, 10, 80, 14));
    EXPECT_EQ (choice.getDisplayText(), "classic");
    // Menu item n stores (n - 1) / 100, so item 2 stores 0.01 and a stored 0.02 shows "wave
    // table".
    choice.handleMenuResult (2); // "spline"
    EXPECT_NEAR (stored (osc::index (0, osc::type)), 0.01, 1e-9);
    EXPECT_EQ (events.count (EventIds::oscillatorTypeChanged), 1);
    // Only the type event is posted, with no parameterChanged.
    EXPECT_EQ (events.count (EventIds::parameterChanged), 0);
    EXPECT_TRUE (host.getChanges().empty());

    // Each panel kind shows the stored type.
    store (osc::index (2, osc::type), 0.02);
    WaveTableOscillatorGuiGroup table ("osc 3", *page, 2, {}, repaintTimer, {});
    show (table);
    EXPECT_EQ (table.getTypeChoice().getDisplayText(), "wave table");
}

TEST_F (OscillatorPanels, SyncButtonsPerLowerOscillatorFollowSyncAutomationAndPresets)
{
    auto first = classic (0);
    // A panel has one sync button per lower oscillator: none for the first, two for the third.
    EXPECT_TRUE (first->getSyncToButtons().empty());
    auto third = classic (2);
    ASSERT_EQ (third->getSyncToButtons().size(), 2u);
    EXPECT_EQ (third->getSyncToButtons()[1]->getName(), "sync to 1");

    auto second = classic (1);
    ASSERT_EQ (second->getSyncToButtons().size(), 1u);
    auto& button = *second->getSyncToButtons()[0];
    // A single press toggles the button on and stores 1.0 at once.
    button.mouseDown (press (button));
    EXPECT_TRUE (button.toggleState);
    EXPECT_EQ (stored (osc::index (1, osc::syncToFirst)), 1.0);

    // Sync in use: the button is disabled and shows off; the parameter keeps its value.
    second->getKnob (osc::sync)->setValue (0.4, juce::sendNotificationSync);
    EXPECT_FALSE (button.isEnabled());
    EXPECT_FALSE (button.toggleState);
    EXPECT_EQ (stored (osc::index (1, osc::syncToFirst)), 1.0);
    second->getKnob (osc::sync)->setValue (0.0, juce::sendNotificationSync);
    // The button comes back on only through the message loop.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return button.isEnabled() && button.toggleState; }, 1000));

    // Automation from a host thread reaches the button at the group's next tick.
    std::thread ([&] { processor->setParameter (osc::index (1, osc::syncToFirst), 0.0f); }).join();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! button.toggleState; }, 1000));

    // A preset load sets it too.
    store (osc::index (1, osc::syncToFirst), 1.0);
    // The saved state holds 1.0, and 0.0 is stored before it is loaded back on another thread.
    const auto state = stateOf (*processor);
    store (osc::index (1, osc::syncToFirst), 0.0);
    std::thread ([&] { processor->setStateInformation (state.getData(), (int) state.getSize()); }).join();
    EXPECT_FALSE (button.toggleState); // nothing touched off the message thread
    EXPECT_TRUE (runMessageLoopUntil ([&] { return button.toggleState; }, 1000));

    // A modulation route on sync counts as use.
    processor->getFirstVoice()->getModulationList().addModulation (parameterToModulationTarget (osc::index (1, osc::sync)),
                                                                   modulation::lfo1, 0.5f);
    // Right after this post, with no message loop in between, the button is already disabled.
    processor->getEventAggregator()->postEvent (EventIds::modulationRoutingChanged, 0);
    EXPECT_FALSE (button.isEnabled());
}

TEST_F (OscillatorPanels, ClassicShapeGoesToEveryVoiceAndEnablesPwmOnlyForSquare)
{
    EventCounter events (processor->getEventAggregator(), { EventIds::refreshDisplay });
    auto panel = classic (1);
    auto& shapes = panel->getShapeButton();
    EXPECT_EQ (shapes.getName(), "shapeChoiceButton");
    // A new classic panel shows saw, and its pulse-width knob is disabled.
    EXPECT_EQ (shapes.getSelectedIndex(), ClassicOscillator::saw);
    EXPECT_FALSE (panel->getKnob (osc::pulseWidth)->isEnabled());

    shapes.setSelectedIndex (ClassicOscillator::triangle);
    // onSelect writes the shape to slot 1 of every voice and leaves slot 0 at saw. It posts the
    // shape's name as the status and the oscillator index, 1, with refreshDisplay.
    shapes.onSelect();
    for (auto* voice : processor->getAllVoices())
        ASSERT_EQ (voice->getSlot (1).getClassicOscillator().shape.load(), ClassicOscillator::triangle);
    EXPECT_EQ (processor->getFirstVoice()->getSlot (0).getClassicOscillator().shape.load(), ClassicOscillator::saw);
    EXPECT_EQ (getStatusMessage(), "triangle");
    EXPECT_EQ (events.valuesOf (EventIds::refreshDisplay).back(), 1);
    shapes.setSelectedIndex (ClassicOscillator::square);
    shapes.onSelect();
    // Only the square shape enables the pulse-width knob.
    EXPECT_TRUE (panel->getKnob (osc::pulseWidth)->isEnabled());

    // A preset with another shape: the button follows after the load.
    for (auto* voice : processor->getAllVoices())
        voice->getSlot (1).getClassicOscillator().shape = ClassicOscillator::sine;
    const auto state = stateOf (*processor);
    std::thread ([&] { processor->setStateInformation (state.getData(), (int) state.getSize()); }).join();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return shapes.getSelectedIndex() == ClassicOscillator::sine; }, 1000));
    EXPECT_FALSE (panel->getKnob (osc::pulseWidth)->isEnabled());
}

TEST_F (OscillatorPanels, ShapeIconsAreWhiteStrokesOnTransparent)
{
    const auto icons = ClassicOscillatorGuiGroup::makeShapeIcons();
    // Four icons, each 26 by 14. As the checks below use them, index 2 is the saw and index 3 is
    // the square.
    ASSERT_EQ (icons.size(), 4u);
    for (const auto& icon : icons)
    {
        EXPECT_EQ (icon.getWidth(), 26);
        EXPECT_EQ (icon.getHeight(), 14);
    }
    const auto top = icons[3].getPixelAt (3, 1); // square's top edge
    EXPECT_GT (top.getAlpha(), 150);
    EXPECT_EQ (top.withAlpha ((juce::uint8) 255), juce::Colours::white);
    // Below the square's top edge the icon is fully transparent.
    EXPECT_EQ (icons[3].getPixelAt (3, 7).getAlpha(), 0);
    EXPECT_GT (icons[2].getPixelAt (12, 7).getAlpha(), 200); // saw's drop
}

TEST_F (OscillatorPanels, BuiltOnceAndNoSettingsMenuOnAPress)
{
    auto panel = classic (0);
    EXPECT_TRUE (panel->areControlsBuilt());
    auto* knob = panel->getKnob (osc::tune);
    const int children = panel->getNumChildComponents();
    panel->setVisible (false);
    panel->setVisible (true);
    // Hiding and showing again neither rebuilds the knobs nor adds children.
    EXPECT_EQ (panel->getKnob (osc::tune), knob);
    EXPECT_EQ (panel->getNumChildComponents(), children);
    // A right press on a page would show the settings menu, which needs a display.
    panel->mouseDown (press (*panel, true));

    SplineOscillatorGuiGroup spline ("osc 2", *page, 1, {}, {});
    show (spline);
    spline.mouseDown (press (spline, true));
    EXPECT_EQ (spline.getWarpChoice()->getName(), "modTypeMultiChoice");
}

TEST_F (OscillatorPanels, TheWarpChoiceSitsUnderTheModKnobsLabelAndCoversNothing)
{
    SplineOscillatorGuiGroup spline ("osc 2", *page, 1, {}, {});
    WaveTableOscillatorGuiGroup waveTable ("osc 3", *page, 2, {}, repaintTimer, {});
    for (GuiGroup* panel : { (GuiGroup*) &spline, (GuiGroup*) &waveTable })
    {
        show (*panel);
        SCOPED_TRACE (panel->getName());
        auto* warp = panel->getChoice (osc::warpMode);
        auto* mod = panel->getKnob (osc::mod);
        ASSERT_NE (warp, nullptr);
        ASSERT_NE (mod, nullptr);
        // The warp choice is centred under the mod knob within 1 px, lies below its label and
        // inside the panel less a 2 px margin. It overlaps no visible child.
        EXPECT_NEAR (warp->getBounds().getCentreX(), mod->getBounds().getCentreX(), 1);
        EXPECT_GE (warp->getY(), panel->getKnobLabel (osc::mod)->getBottom());
        EXPECT_TRUE (panel->getLocalBounds().reduced (2).contains (warp->getBounds()));
        for (auto* child : panel->getChildren())
            if (child != warp && child->isVisible())
                EXPECT_FALSE (child->getBounds().intersects (warp->getBounds())) << child->getName();
    }
}

TEST_F (OscillatorPanels, WarpChoiceWritesItsParameter)
{
    WaveTableOscillatorGuiGroup panel ("osc 1", *page, 0, {}, repaintTimer, {});
    show (panel);
    auto* warp = panel.getWarpChoice();
    ASSERT_NE (warp, nullptr);
    // Item 3 stores 0.02 by the same (n - 1) / 100 rule as the type choice.
    warp->handleMenuResult (3); // "s-fold"
    EXPECT_NEAR (stored (osc::index (0, osc::warpMode)), 0.02, 1e-9);
    EXPECT_EQ (warp->getDisplayText(), "s-fold");
    // A new warp mode marks the shape preview for a fresh render.
    EXPECT_TRUE (panel.getShapePreview().isDirty());
}

TEST_F (OscillatorPanels, DraggingAPanelOffersItsOscillatorAsModulationSource)
{
    // A DragAndDropContainer ancestor is what a drag start from the panel looks for.
    struct Container : juce::Component, juce::DragAndDropContainer
    {
    } container;
    container.setBounds (0, 0, 400, 200);
    auto panel = classic (2);
    container.addAndMakeVisible (*panel);
    editor->setSelectedModulationSource (-1);
    panel->mouseDown (mouseEvent (*panel, { 20.0f, 20.0f }));
    // A press that has not moved starts nothing.
    panel->mouseDrag (mouseEvent (*panel, { 20.0f, 20.0f }));
    EXPECT_EQ (editor->getSelectedModulationSource(), -1);
    // The made-up events come from no real mouse drag, which JUCE's drag start asserts on.
    ExpectJuceAssertions fakeMouse;
    // The last argument marks the event as a drag, from (20, 20) to (40, 30).
    panel->mouseDrag (mouseEvent (*panel, { 40.0f, 30.0f }, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  { 20.0f, 20.0f }, true));
    // Dragging the third panel (index 2) selects the third oscillator as the modulation source.
    EXPECT_EQ (editor->getSelectedModulationSource(), modulation::oscillator3);
    container.removeChildComponent (panel.get());
}
