// No text of the editor covers another: knob labels, choices and text buttons of every page,
// with every oscillator panel kind shown and every effect unfolded, in the editor's face.
#include "sound/SoundPanelSupport.h"

#include "window/MainGui.h"
#include "editor/MultiChoice.h"
#include "editor/TeskTextButton.h"
#include "editor/TeskTextMultiButton.h"
#include "engine/voice/OscillatorSlot.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
// Where a label draws its text: one line, squeezed or cut to the label's width, placed by
// its justification (as SchemeLabel and juce::Label draw it).
juce::Rectangle<float> inkOf (const juce::Label& label)
{
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    const auto font = label.getFont();
    const juce::Rectangle<float> text (std::min (font.getStringWidthFloat (label.getText()), area.getWidth()),
                                       std::min (font.getHeight(), area.getHeight()));
    return label.getJustificationType().appliedToRectangle (text, area) + label.getPosition().toFloat();
}

struct Text
{
    juce::String what;
    juce::Rectangle<float> area;
    float space = 0.0f; // the width of a space between words of its font
};

// Visible texts among the children of c: labels by their ink, choices and buttons whole.
std::vector<Text> textsIn (juce::Component& c)
{
    std::vector<Text> texts;
    for (auto* child : c.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText().isNotEmpty())
            texts.push_back ({ "label \"" + label->getText() + "\"", inkOf (*label), label->getFont().getStringWidthFloat (" ") });
        else if (dynamic_cast<MultiChoice*> (child) != nullptr || dynamic_cast<TeskTextButton*> (child) != nullptr
                 || dynamic_cast<TeskTextMultiButton*> (child) != nullptr)
            texts.push_back ({ child->getName(), child->getBounds().toFloat() });
    }
    return texts;
}

void collectOverlaps (juce::Component& c, std::vector<std::string>& overlaps)
{
    if (! c.isVisible())
        return;
    const auto texts = textsIn (c);
    // Texts closer than a space read as one word ("feedbacktime").
    for (size_t a = 0; a < texts.size(); ++a)
        for (size_t b = a + 1; b < texts.size(); ++b)
            if (texts[a].area.expanded (texts[a].space / 2, 0.0f).intersects (texts[b].area.expanded (texts[b].space / 2, 0.0f)))
                overlaps.push_back ((c.getName() + ": " + texts[a].what + " / " + texts[b].what).toStdString());
    for (auto* child : c.getChildren())
        collectOverlaps (*child, overlaps);
}
} // namespace

TEST (TextInTheEditor, NoTextCoversAnotherWithEveryPanelKindAndEveryEffectUnfolded)
{
    EditorFixture f;
    resetEditorSettings (f.processor->getSettings());
    auto* main = f.editor->getMainGui();
    ASSERT_NE (main, nullptr);

    // A preset with every effect on unfolds every section.
    MorvelAudioProcessor source;
    for (int active : { params::reverb::mix, params::echo::mix, params::saturation::amount, params::chorus::mix, params::compressor::ratio })
        source.getParameterHandler().setParameter (active, 0.5);
    restoreOnHostThread (*f.processor, stateOf (source));
    f.processor->getWaveTables().setOscillatorType (1, OscillatorSlot::splineType);
    f.processor->getWaveTables().setOscillatorType (2, OscillatorSlot::waveTableType);
    main->setOscillatorPanel (1);
    main->setOscillatorPanel (2);
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        for (auto* child : main->getChildren())
            if (auto* strip = dynamic_cast<EffectsGuiGroup*> (child))
                return strip->compressorSection.getKnob (4) != nullptr;
        return false;
    }, 3000));
    ASSERT_NE (dynamic_cast<SplineOscillatorGuiGroup*> (main->getOscillatorPanel (1)), nullptr);
    ASSERT_NE (dynamic_cast<WaveTableOscillatorGuiGroup*> (main->getOscillatorPanel (2)), nullptr);

    std::vector<std::string> overlaps;
    collectOverlaps (*main, overlaps);
    EXPECT_EQ (overlaps, std::vector<std::string>());
}
