// Fixtures of the modulation panels' tests: a processor with its editor, a drag-and-drop
// container to hold a panel (drags find it; without a display it starts nothing), routes
// put into every voice, and the drop protocol driven by hand.
#pragma once

#include "../../editor/PageTestSupport.h"
#include "JuceAssertions.h"

#include "editor/TeskJuceKnob.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterHandler.h"

#include <gtest/gtest.h>
#include <memory>

namespace morvel::test
{
struct DragContainer : juce::Component, juce::DragAndDropContainer
{
};

class ModulationPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetEditorSettings (f.processor->getSettings());
        container.setBounds (0, 0, 920, 700);
    }

    MorvelAudioProcessor& processor() { return *f.processor; }
    ParameterHandler& handler() { return f.processor->getParameterHandler(); }
    MorvelAudioProcessorEditor* editor() { return f.editor.get(); }
    std::shared_ptr<EventAggregator> events() { return f.events(); }
    std::function<void (int)> dropToEditor()
    {
        return [e = editor()] (int parameter) { e->addModulationFromSelectedSource (parameter); };
    }
    std::function<void (modulation::ModulationSource)> selectInEditor()
    {
        return [e = editor()] (modulation::ModulationSource s) { e->setSelectedModulationSource (s); };
    }

    // A route in every voice and sub-voice, as a drop makes it.
    void addRoute (int target, int source, float amount)
    {
        for (auto* voice : processor().getAllVoices())
            voice->getModulationList().addModulation (target, source, amount);
    }
    int voicesWithRoute (int target, int source)
    {
        int n = 0;
        for (auto* voice : processor().getAllVoices())
            n += voice->getModulationList().hasRoute (target, source) ? 1 : 0;
        return n;
    }
    int numVoiceLists() { return (int) processor().getAllVoices().size(); }

    // What a knob answers and does for a drag of source now under way.
    bool offersDrop (TeskJuceKnob& knob, int source)
    {
        editor()->setSelectedModulationSource (source);
        return knob.isInterestedInDragSource (details (knob));
    }
    void drop (TeskJuceKnob& knob, int source)
    {
        editor()->setSelectedModulationSource (source);
        // A drop follows the previous one on any knob only after the repeat guard.
        juce::Thread::sleep ((int) TeskJuceKnob::dropRepeatGuardMs + 10);
        if (! knob.isInterestedInDragSource (details (knob)))
            return;
        knob.itemDragEnter (details (knob));
        knob.itemDropped (details (knob));
    }
    static juce::DragAndDropTarget::SourceDetails details (juce::Component& knob)
    {
        return { juce::var(), &knob, { 5, 5 } };
    }

    static std::shared_ptr<juce::Font> font (float height) { return std::make_shared<juce::Font> (height); }

    EditorFixture f;
    DragContainer container;
};

inline juce::MouseEvent dragEvent (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    return mouseEvent (c, to, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), from, true);
}
} // namespace morvel::test
