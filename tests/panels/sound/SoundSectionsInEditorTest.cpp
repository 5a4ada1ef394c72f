/*
 * Checks the sound panels inside a fully built editor. The first test finds the filter, misc and
 * effects panels among the main GUI's direct children, checks their fixed bounds, routes a
 * selected modulation source by dropping it on the cutoff knob, and checks that fold widths
 * survive reopening the editor. The second test presses every visible knob and requires that a
 * press shows status text but changes no parameter, event count or saved state.
 */
#include "SoundPanelSupport.h"

#include "window/MainGui.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
// Searches only the direct children of main, by component name, and returns the first match. A
// child with the right name but the wrong type also gives nullptr, because dynamic_cast yields
// null.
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
    // Misc and effects are full-width rows with a 5-pixel gap between them: misc ends at y 620 and
    // effects starts at 625.
    EXPECT_EQ (misc->getBounds(), juce::Rectangle<int> (5, 550, 910, 70));
    EXPECT_EQ (effects->getBounds(), juce::Rectangle<int> (5, 625, 910, 70));
    EXPECT_NE (filter->getKnob (params::filter::cutoff), nullptr);
    EXPECT_NE (misc->getKnob (MiscGuiGroup::glideEntry), nullptr);
    // The level meter must be among the components the editor's repaint timer ticks, or it would
    // not animate.
    EXPECT_TRUE (f.editor->getRepaintTimer()->contains (&misc->levelMeter));

    // A source dropped on the filter's cutoff becomes a routing of every voice.
    f.editor->setSelectedModulationSource (modulation::lfo1);
    // The details carry no source component, so the knob can only take what it routes from the
    // editor's selection made just above.
    juce::DragAndDropTarget::SourceDetails details ("source", nullptr, {});
    filter->getKnob (params::filter::cutoff)->onDrop (details);
    const int target = parameterToModulationTarget (params::filter::cutoff);
    // A negative target means the cutoff has no modulation target. The check then stops here
    // instead of querying the list with it.
    ASSERT_GE (target, 0);
    EXPECT_TRUE (f.processor->getFirstVoice()->getModulationList().hasTarget (target));

    auto& echo = effects->echoSection;
    // The press at (3, 3) lands inside the fold button. After it the echo section is 300 wide,
    // while the untouched reverb section stays at 30.
    echo.foldButton->mouseDown (mouseEvent (*echo.foldButton, { 3.0f, 3.0f }));
    ASSERT_EQ (echo.getWidth(), 300);
    // Reopening builds a new editor, so the panel pointers above no longer refer to anything
    // shown. The panel is looked up again.
    f.reopenEditor();
    auto* reopened = findPanel<EffectsGuiGroup> (*f.editor->getMainGui(), "effectsGuiGroup");
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->echoSection.getWidth(), 300);
    EXPECT_EQ (reopened->reverbSection.getWidth(), 30);
}

TEST (SoundSectionsInEditor, APressedKnobShowsItsTextAndWritesNothing)
{
    EditorFixture f;
    resetEditorSettings (f.processor->getSettings());
    auto* main = f.editor->getMainGui();
    ASSERT_NE (main, nullptr);
    // Values the knobs' 0.001 steps cannot show: a knob writing its own value back changes them.
    f.processor->getOutputStage().setOutputGain (0.12345f);
    f.processor->getParameterHandler().setParameter (params::filter::cutoff, 0.23456);
    // The panels' ticks run so that the knobs pick up the new values before they are collected and
    // pressed.
    runFor (300);

    // SafePointers make a knob deleted during the presses show up as null at the check below,
    // instead of leaving a dangling pointer.
    std::vector<juce::Component::SafePointer<TeskJuceKnob>> knobs;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        // An invisible component is skipped together with its whole subtree, so only knobs a user
        // could reach are pressed.
        if (! c.isVisible())
            return;
        if (auto* knob = dynamic_cast<TeskJuceKnob*> (&c))
            knobs.emplace_back (knob);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*main);
    // Requiring more than 30 knobs keeps a broken traversal from passing the test by finding
    // almost nothing.
    ASSERT_GT (knobs.size(), 30u);

    HostLog host (*f.processor);
    EventCounter events (f.events(), { EventIds::statusMessage, EventIds::parameterChanged, EventIds::pitchWheelMoved,
                                       EventIds::modWheelMoved, EventIds::modulationRoutingChanged });
    const auto before = stateOf (*f.processor);
    int shown = 0;
    for (auto& knob : knobs)
    {
        ASSERT_NE (knob.getComponent(), nullptr);
        SCOPED_TRACE (knob->getName());
        const double value = knob->getValue();
        // The count is taken before each press, so the check below attributes a new status message
        // to this knob alone.
        const int statusBefore = events.count (EventIds::statusMessage);
        const auto centre = knob->getLocalBounds().getCentre().toFloat();
        knob->mouseDown (mouseEvent (*knob, centre));
        knob->mouseUp (mouseEvent (*knob, centre));
        EXPECT_EQ (knob->getValue(), value);
        // What a drag of the knob would show, the press shows.
        if (knob->onValueChange != nullptr)
        {
            // Only knobs with an onValueChange handler are expected to post a status message. The
            // shown counter tallies them for the final check of more than 20.
            EXPECT_GT (events.count (EventIds::statusMessage), statusBefore);
            shown += events.count (EventIds::statusMessage) > statusBefore ? 1 : 0;
        }
    }
    // Deferred work started by the presses gets time to run before the "nothing written" checks.
    runFor (100);
    EXPECT_GT (shown, 20);
    EXPECT_TRUE (host.getChanges().empty());
    for (int id : { EventIds::parameterChanged, EventIds::pitchWheelMoved, EventIds::modWheelMoved,
                    EventIds::modulationRoutingChanged })
        EXPECT_EQ (events.count (id), 0) << id;
    // Exact float equality is intended: a rounded write-back of 0.12345f would differ here.
    EXPECT_EQ (f.processor->getOutputStage().getOutputGain(), 0.12345f);
    EXPECT_EQ (stateOf (*f.processor), before);
}
