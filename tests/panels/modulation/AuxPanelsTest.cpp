/*
 * Exercises the aux controller group: the fixture builds one AuxGuiGroup inside the shared
 * modulation test container, and the tests check the layout and knobs of its five controllers,
 * drag-to-select from each controller, and the aux routing added when the mod wheel is dropped on
 * a parameter. SetUp gives each test a fresh group, and TearDown detaches and destroys it.
 */
#include "ModulationPanelSupport.h"

#include "panels/modulation/AuxPanels.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
class AuxPanels : public ModulationPanelTest
{
protected:
    void SetUp() override
    {
        ModulationPanelTest::SetUp();
        // The group is built against the fixture's processor, event bus, editor and handler, so
        // tests can read knob changes and selections back from those objects.
        group = std::make_unique<AuxGuiGroup> (&processor(), font (16.0f), font (21.0f), events(), editor(), "auxGuiGroup", nullptr,
                                               &handler(), selectInEditor());
        // At 160 high, the four 35-high aux rows below the 20-high wheel fill the group exactly:
        // 20 + 4 × 35 = 160.
        group->setBounds (535, 315, 75, 160);
        container.addAndMakeVisible (*group);
    }
    void TearDown() override
    {
        // The group is detached before reset, so the container never holds a pointer to a
        // destroyed child.
        container.removeChildComponent (group.get());
        group.reset();
    }

    // at() throws on a bad index, so a missing controller fails the test instead of reading past
    // the vector.
    AuxControllerComponent& controller (int i) { return *group->getControllers().at ((size_t) i); }

    std::unique_ptr<AuxGuiGroup> group;
};
} // namespace

TEST_F (AuxPanels, TheWheelSitsOnTopOfTheFourAuxControllers)
{
    ASSERT_EQ (group->getControllers().size(), 5u);
    const char* names[] = { "aux 1", "aux 2", "aux 3", "aux 4", "mod wheel" };
    // The wheel is drawn first on screen but comes last in the list, and the aux rows stack at y =
    // 20 + 35 × i.
    const juce::Rectangle<int> bounds[] = { { 0, 20, 75, 35 }, { 0, 55, 75, 35 }, { 0, 90, 75, 35 }, { 0, 125, 75, 35 }, { 0, 0, 75, 20 } };
    for (int i = 0; i < 5; ++i)
    {
        auto& c = controller (i);
        EXPECT_EQ (c.getName(), names[i]);
        EXPECT_EQ (c.getBounds(), bounds[i]) << i;
        EXPECT_EQ (c.getFirstParameter(), params::aux::base + i);
        EXPECT_EQ (c.getParentComponent(), group.get());
        ASSERT_NE (c.getLabel(), nullptr);
        EXPECT_EQ (c.getLabel()->getText(), names[i]);
        EXPECT_EQ (c.getLabel()->getBounds(), juce::Rectangle<int> (0, 0, 75, 20));
    }
    // The wheel controller has no knob, while aux 3's knob is unipolar and has no label of its
    // own.
    EXPECT_EQ (controller (4).getKnob (0), nullptr);
    auto* knob = controller (2).getKnob (0);
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (22, 18, 30, 30));
    EXPECT_EQ (knob->bipolar, 0);
    EXPECT_EQ (controller (2).getKnobLabel (0), nullptr);

    // An aux knob moves its parameter and shows its value.
    knob->setValue (0.4, juce::sendNotificationSync);
    EXPECT_NEAR (handler().getAuxValue (2), 0.4, 1e-6);
    EXPECT_EQ (getStatusMessage(), "0.400");

    // Shown again, nothing is made twice.
    group->setVisible (false);
    group->setVisible (true);
    EXPECT_EQ (group->getChildren().size(), 5);
    EXPECT_EQ (controller (2).getKnob (0), knob);
}

TEST_F (AuxPanels, EveryControllerIsADragSourceFromItsNameToo)
{
    ExpectJuceAssertions fakeMouse; // made-up drags: JUCE's drag start asserts on them
    for (int i = 0; i < 5; ++i)
    {
        auto& c = controller (i);
        // A press on the name reaches the controller.
        bool self = true, children = true;
        // Both flags start true, so the check passes only if the label really reports false for
        // each.
        c.getLabel()->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
        EXPECT_EQ (c.getComponentAt (30, 5), &c);
        editor()->setSelectedModulationSource (-1);
        c.mouseDown (mouseEvent (c, { 30.0f, 5.0f }));
        c.mouseDrag (dragEvent (c, { 30.0f, 5.0f }, { 40.0f, 15.0f }));
        EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::aux1 + i) << i;
        // One drag per press.
        editor()->setSelectedModulationSource (-1);
        c.mouseDrag (dragEvent (c, { 30.0f, 5.0f }, { 50.0f, 15.0f }));
        EXPECT_EQ (editor()->getSelectedModulationSource(), -1);
    }
    EXPECT_EQ (modulation::aux1 + 4, modulation::modWheel);

    // Without a container nothing starts.
    container.removeChildComponent (group.get());
    auto& wheel = controller (4);
    wheel.mouseDown (mouseEvent (wheel, { 30.0f, 5.0f }));
    wheel.mouseDrag (dragEvent (wheel, { 30.0f, 5.0f }, { 40.0f, 15.0f }));
    EXPECT_EQ (editor()->getSelectedModulationSource(), -1);
    EXPECT_FALSE (wheel.dragStarted);
}

TEST_F (AuxPanels, AControllerDroppedOnAKnobAddsAnAuxRouting)
{
    editor()->setSelectedModulationSource (modulation::modWheel);
    // Selecting the wheel and then adding from the selected source follows the same path a drop
    // takes. The wheel is aux index 4, since aux1 + 4 equals modWheel.
    editor()->addModulationFromSelectedSource (params::filter::cutoff);
    const auto records = handler().getAuxParameterModulations (params::filter::cutoff);
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (records[0].auxSource, 4);
    EXPECT_FLOAT_EQ (records[0].amount, 1.0f);
}
