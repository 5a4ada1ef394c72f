/*
 * Checks the editor's sound sections. The filter, misc and effects panels must sit at fixed
 * bounds. A modulation source dropped on the cutoff knob must add a routing to the first voice. An
 * effect section's fold state must survive deleting and recreating the editor on the same
 * processor.
 */
#include "SoundPanelSupport.h"

#include "editor/MainGui.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
// Searches only main's direct children by name, returning null when no child matches or the match
// is not of type Panel.
template <typename Panel>
Panel* findPanel (MainGui& main, const juce::String& name)
{
    for (auto* child : main.getChildren())
        if (child->getName() == name)
            return dynamic_cast<Panel*> (child);
    return nullptr;
}
} // namespace

TEST (SoundSectionsInEditor, TheEditorShowsThePanelsInTheirAreasAndKeepsFoldStatesWhenReopened)
{
    EditorFixture f;
    // Clears saved settings so fold states from earlier runs don't change the widths checked
    // below.
    resetEditorSettings (f.processor->getSettings());
    auto* main = f.editor->getMainGui();
    ASSERT_NE (main, nullptr);
    auto* filter = findPanel<FilterGuiGroup> (*main, "filter");
    auto* misc = findPanel<MiscGuiGroup> (*main, "miscGuiGroup");
    auto* effects = findPanel<EffectsGuiGroup> (*main, "effectsGuiGroup");
    ASSERT_NE (filter, nullptr);
    ASSERT_NE (misc, nullptr);
    ASSERT_NE (effects, nullptr);
    EXPECT_EQ (filter->getBounds(), juce::Rectangle<int> (310, 160, 300, 150));
    EXPECT_EQ (misc->getBounds(), juce::Rectangle<int> (5, 550, 910, 70));
    EXPECT_EQ (effects->getBounds(), juce::Rectangle<int> (5, 625, 910, 70));
    EXPECT_NE (filter->getKnob (params::filter::cutoff), nullptr);
    EXPECT_NE (misc->getKnob (MiscGuiGroup::glideEntry), nullptr);
    // The level meter is registered with the editor's repaint timer.
    EXPECT_TRUE (f.editor->getRepaintTimer()->contains (&misc->levelMeter));

    // A source dropped on the filter's cutoff becomes a routing of every voice.
    f.editor->selectedModulationSource = modulation::lfo1;
    // The drop details carry no source component; the source dropped is the one set in
    // selectedModulationSource just above.
    juce::DragAndDropTarget::SourceDetails details ("source", nullptr, {});
    filter->getKnob (params::filter::cutoff)->onDrop (details);
    // The cutoff parameter must map to a valid modulation target, zero or above.
    const int target = parameterToModulationTarget (params::filter::cutoff);
    ASSERT_GE (target, 0);
    EXPECT_TRUE (f.processor->getFirstVoice()->getModulationList().hasTarget (target));

    auto& echo = effects->echoSection;
    // Pressing the echo fold button unfolds the section to a width of 300.
    echo.foldButton->mouseDown (mouseEvent (*echo.foldButton, { 3.0f, 3.0f }));
    ASSERT_EQ (echo.getWidth(), 300);
    f.editor.reset();
    // A new editor on the same processor reads the fold states back: echo stays 300 wide and
    // reverb remains 30.
    f.editor = std::make_unique<MorvelAudioProcessorEditor> (*f.processor, f.processor->getEventAggregator());
    auto* reopened = findPanel<EffectsGuiGroup> (*f.editor->getMainGui(), "effectsGuiGroup");
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->echoSection.getWidth(), 300);
    EXPECT_EQ (reopened->reverbSection.getWidth(), 30);
}
