/*
 * Tests the filter panel inside a real editor: four knobs spread across a 300 by 150 panel, a
 * filter type choice, modulation drops onto knobs, which knobs each type enables, and the values
 * shown in the status line. SetUp builds the panel with a drop callback that records parameter
 * indices in drops and adds it to the editor's content. TearDown removes the panel again before
 * destroying it. Restores run on the host thread, and the tests pump the message loop until the
 * panel reflects them.
 */
#include "SoundPanelSupport.h"

#include "panels/sound/FilterGuiGroup.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <vector>

using namespace morvel::test;

namespace
{
namespace pf = params::filter;

class FilterPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetEditorSettings (f.processor->getSettings());
        // The last argument receives the parameter index of each knob something is dropped on, and
        // appends it to drops for the tests to compare.
        panel = std::make_unique<FilterGuiGroup> (f.processor.get(), f.editor->getLabelFont(), f.editor->getTitleFont(), f.events(),
                                                  f.editor.get(), "filter", nullptr, &f.processor->getParameterHandler(),
                                                  [this] (int parameter) { drops.push_back (parameter); });
        panel->setBounds (0, 0, 300, 150);
        f.editor->getScaledContent().addAndMakeVisible (panel.get());
    }
    void TearDown() override
    {
        // Detaches the panel from the editor's content before destroying it.
        f.editor->getScaledContent().removeChildComponent (panel.get());
        panel.reset();
    }

    MorvelAudioProcessor& processor() { return *f.processor; }
    // Enabled flags in the order cutoff, resonance, overdrive, key tracking, the same order as
    // Case::enabled.
    std::vector<bool> knobsEnabled()
    {
        std::vector<bool> enabled;
        for (int index : { pf::cutoff, pf::resonance, pf::overdrive, pf::keyTrack })
            enabled.push_back (panel->getKnob (index)->isEnabled());
        return enabled;
    }

    EditorFixture f;
    std::unique_ptr<FilterGuiGroup> panel;
    std::vector<int> drops;
};
} // namespace

TEST_F (FilterPanel, KnobsSpreadAcrossThePanelTheChoiceIsCentredAndDropsNameTheParameter)
{
    // Knob parameter indices with their label texts; the overdrive knob is labelled "drive".
    const std::vector<std::pair<int, std::string>> knobs { { 1, "cutoff" }, { 2, "resonance" }, { 3, "drive" }, { 6, "k.track" } };
    // Four knobs of 40 in 300 pixels: gaps of 28.
    const int xs[] = { 28, 96, 164, 232 };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto* knob = panel->getKnob (knobs[i].first);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (xs[i], 45, 40, 40));
        EXPECT_EQ (panel->getKnobLabel (knobs[i].first)->getText(), juce::String (knobs[i].second));
    }
    auto* choice = panel->getChoice (pf::type);
    ASSERT_NE (choice, nullptr);
    // The 150-wide choice is centred in 300 pixels: (300 - 150) / 2 = 75.
    EXPECT_EQ (choice->getBounds(), juce::Rectangle<int> (75, 120, 150, 14));
    EXPECT_EQ (choice->getDisplayText(), "Transistor ladder");

    auto* keyTrack = panel->getKnob (pf::keyTrack);
    juce::DragAndDropTarget::SourceDetails details ("source", nullptr, {});
    EXPECT_FALSE (keyTrack->isInterestedInDragSource (details)); // nothing is being dragged
    // Selecting a modulation source in the editor is what makes the knobs accept a drag.
    f.editor->setSelectedModulationSource (5);
    EXPECT_TRUE (keyTrack->isInterestedInDragSource (details));
    keyTrack->onDrop (details);
    panel->getKnob (pf::cutoff)->onDrop (details);
    // Drops are reported in the order they happened: key tracking (6) first, then cutoff (1).
    EXPECT_EQ (drops, (std::vector<int> { 6, 1 }));

    // Hidden and shown again: the same knobs, the choice made anew from the type that plays.
    processor().setFilterType (4);
    panel->setVisible (false);
    panel->setVisible (true);
    EXPECT_EQ (panel->getKnob (pf::keyTrack), keyTrack);
    EXPECT_EQ (panel->getChoice (pf::type)->getDisplayText(), "SVF 2p low pass");

    // A press on the background opens nothing (a menu would need a display).
    panel->mouseDown (pressWith (*panel, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
}

// Types are chosen through the menu as item type + 1, and the parameter stores type / 100. Type 0
// disables every knob, and types 4 to 7 disable only drive.
TEST_F (FilterPanel, EveryTypePlaysAndEnablesTheKnobsItUses)
{
    struct Case
    {
        int type;
        std::vector<bool> enabled; // cutoff, resonance, drive, key tracking
    };
    const std::vector<Case> cases {
        { 0, { false, false, false, false } }, { 1, { true, true, true, true } },  { 2, { true, true, true, true } },
        { 3, { true, true, true, true } },     { 4, { true, true, false, true } }, { 5, { true, true, false, true } },
        { 6, { true, true, false, true } },    { 7, { true, true, false, true } },
    };
    auto* choice = panel->getChoice (pf::type);
    for (const auto& c : cases)
    {
        choice->handleMenuResult (c.type + 1);
        EXPECT_EQ (processor().getFilterType(), c.type);
        EXPECT_FLOAT_EQ ((float) processor().getParameterHandler().getNewestValue (pf::type), (float) c.type / 100.0f);
        EXPECT_EQ (knobsEnabled(), c.enabled) << "type " << c.type;
        // A knob the type does not use is drawn at half opacity.
        EXPECT_NEAR (panel->getKnob (pf::overdrive)->getAlpha(), c.enabled[2] ? 1.0f : 0.5f, 0.01f);
    }
}

TEST_F (FilterPanel, KnobsTellTheirValuesInTheStatusLine)
{
    struct Case
    {
        int index;
        double value;
        std::string text;
    };
    const std::vector<Case> cases {
        { pf::cutoff, 0.5, "5512 hz" },  { pf::cutoff, 1.0, "22050 hz" }, { pf::cutoff, 0.0, "0 hz" },
        { pf::resonance, 0.25, "0.250" }, { pf::overdrive, 0.7, "0.700" }, { pf::keyTrack, 0.125, "0.125" },
    };
    for (const auto& c : cases)
    {
        auto* knob = panel->getKnob (c.index);
        // Moves the knob to another value first without notifying, so the next setValue is a real
        // change; 0.5 is used when the target is 0.
        knob->setValue (c.value == 0.0 ? 0.5 : 0.0, juce::dontSendNotification);
        knob->setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (getStatusMessage(), c.text);
        // The page's binding wrote the parameter.
        EXPECT_NEAR (processor().getParameterHandler().getNewestValue (c.index), c.value, 1e-6);
    }
}

// A restore changes the type on the host thread; the panel must then update the enabled knobs and
// the choice's text on its own.
TEST_F (FilterPanel, EnablementAndTheChoiceFollowARestore)
{
    ASSERT_EQ (knobsEnabled(), (std::vector<bool> { true, true, true, true }));
    const auto stateWithType = [] (int type)
    {
        MorvelAudioProcessor source;
        source.setFilterType (type);
        return stateOf (source);
    };

    restoreOnHostThread (processor(), stateWithType (0));
    // Cutoff becoming disabled marks that type 0 has reached the panel; the wait gives up after
    // 3000 ms.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->getKnob (pf::cutoff)->isEnabled(); }, 3000));
    EXPECT_EQ (knobsEnabled(), (std::vector<bool> { false, false, false, false }));
    EXPECT_EQ (panel->getChoice (pf::type)->getDisplayText(), "off");

    restoreOnHostThread (processor(), stateWithType (6));
    // Type 6 enables cutoff again, which marks the second restore; drive stays disabled for it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->getKnob (pf::cutoff)->isEnabled(); }, 3000));
    EXPECT_EQ (knobsEnabled(), (std::vector<bool> { true, true, false, true }));
    EXPECT_EQ (panel->getChoice (pf::type)->getDisplayText(), "SVF 2p band pass");
}
