/*
 * Checks the strip of five effect sections that fold and unfold. The fixture builds the strip on a
 * fresh processor at 910 by 70 with the editor settings reset, and each test clicks fold buttons,
 * then reads the section positions, the knobs and the fold states the processor keeps. Fold states
 * live in processor.foldStates: they outlast a rebuilt strip but not a new processor, they stay
 * out of the saved state, and a loaded state refolds each section by its effect's activity.
 * Further tests cover knob status messages, reuse of the saturation type choice, and the
 * compressor's bars on the shared repaint timer.
 */
#include "SoundPanelSupport.h"

#include "panels/EffectsGuiGroup.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <vector>

using namespace morvel::test;

namespace
{
class EffectsPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetEditorSettings (processor.getSettings());
        open();
    }

    // Tests call this again after resetting effects to act as a reopened editor reading the stored
    // fold states. The repaint timer is shared, so tests can count the components registered with
    // it.
    void open()
    {
        effects = std::make_unique<EffectsGuiGroup> ("effectsGuiGroup", processor.getEventAggregator(), &processor.getParameterHandler(),
                                                     &processor, testFont (16.0f), testFont (21.0f), nullptr, nullptr, repaintTimer);
        effects->setBounds (0, 0, 910, 70);
        effects->setVisible (true);
    }

    std::vector<int> sectionXs() const
    {
        std::vector<int> xs;
        for (const auto& entry : effects->foldEntries)
            xs.push_back (entry.section->getX());
        return xs;
    }

    // A press and a release at (3, 3) inside the fold button toggle the section, called directly
    // and without a message loop.
    void clickFold (EffectSection& section)
    {
        auto& button = *section.foldButton;
        button.mouseDown (mouseEvent (button, { 3.0f, 3.0f }));
        button.mouseUp (mouseEvent (button, { 3.0f, 3.0f }));
    }

    juce::String storedState (const EffectSection& section)
    {
        // "absent" tells a key that was never stored apart from a stored "0".
        return processor.foldStates.getValue (EffectsGuiGroup::foldStateKey (section), "absent");
    }

    static int knobCount (EffectSection& section)
    {
        int count = 0;
        // Indices 0 to 9 are probed; a folded section returns null for all of them.
        for (int i = 0; i < 10; ++i)
            count += section.getKnob (i) != nullptr ? 1 : 0;
        return count;
    }

    // Members are destroyed in reverse order, so the strip goes before the timer and the
    // processor.
    MorvelAudioProcessor processor;
    std::shared_ptr<ComponentRepaintTimer> repaintTimer = std::make_shared<ComponentRepaintTimer>();
    std::unique_ptr<EffectsGuiGroup> effects;
};
} // namespace

TEST_F (EffectsPanel, AFreshInstanceShowsFiveFoldedSectionsWithoutKnobs)
{
    // Folded sections are 30 wide with gaps of 5: 5, 40, 75 and so on.
    EXPECT_EQ (sectionXs(), (std::vector<int> { 5, 40, 75, 110, 145 }));
    const char* titles[] = { "   reverb", "   echo", "   dist", "   chorus", "   comp" };
    for (size_t i = 0; i < effects->foldEntries.size(); ++i)
    {
        auto& section = *effects->foldEntries[i].section;
        EXPECT_EQ (section.getBounds(), juce::Rectangle<int> (section.getX(), 5, 30, 60));
        EXPECT_EQ (knobCount (section), 0);
        EXPECT_EQ (section.title, titles[i]);
        EXPECT_EQ (section.foldButton->getBounds(), juce::Rectangle<int> (7, 7, 7, 7));
        EXPECT_EQ (section.foldButton->getParentComponent(), &section);
    }
    // The name is matched exactly as it is spelt.
    EXPECT_EQ (effects->echoSection.foldButton->getName(), "echiGuiGroup_foldbutton");
}

TEST_F (EffectsPanel, SectionTitlesEndBelowTheFoldButton)
{
    // In the editor's own font, wider than the framework's default.
    EditorFixture f;
    // The strip is built with the real editor's fonts and added to its scaled content, because the
    // fonts decide the title's width.
    EffectsGuiGroup strip ("effectsGuiGroup", f.events(), &f.processor->getParameterHandler(), f.processor.get(),
                           f.editor->getLabelFont(), f.editor->getTitleFont(), f.editor.get(), nullptr, repaintTimer);
    strip.setBounds (0, 0, 910, 70);
    f.editor->getScaledContent().addAndMakeVisible (strip);
    for (auto& entry : strip.foldEntries)
    {
        auto& section = *entry.section;
        SCOPED_TRACE (section.title);
        const auto draw = [&section] (const std::string& title)
        {
            juce::Image image (juce::Image::ARGB, section.getWidth(), section.getHeight(), true);
            juce::Graphics g (image);
            section.drawEffectBox (g, 0.0f, 0.0f, (float) section.getWidth(), (float) section.getHeight(), 3.0f, title);
            return image;
        };
        // The same tab without letters.
        const auto titled = draw (section.title), plain = draw ("   ");
        int above = 0, below = 0;
        for (int y = 0; y < section.getHeight(); ++y)
            for (int x = 0; x < section.getWidth(); ++x)
                if (titled.getPixelAt (x, y) != plain.getPixelAt (x, y))
                    ++(y <= section.foldButton->getBottom() + 1 ? above : below);
        EXPECT_EQ (above, 0);
        EXPECT_GT (below, 0);
    }
    f.editor->getScaledContent().removeChildComponent (&strip);
}

TEST_F (EffectsPanel, UnfoldingASectionMovesTheOthersAndKeepsItsStateInTheInstance)
{
    clickFold (effects->echoSection);
    // The unfolded echo section is 300 wide, so the next section starts at 40 + 300 + 5 = 345.
    EXPECT_EQ (effects->echoSection.getBounds(), juce::Rectangle<int> (40, 5, 300, 60));
    EXPECT_EQ (effects->saturationSection.getX(), 345);
    EXPECT_EQ (storedState (effects->echoSection), "1");
    EXPECT_EQ (storedState (effects->reverbSection), "absent");

    // Seven knobs of 30 at y 10 with their labels under them.
    EXPECT_EQ (knobCount (effects->echoSection), 7);
    for (int index : { 0, 1, 2, 3, 4, 5, 6 })
    {
        auto* knob = effects->echoSection.getKnob (index);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getY(), 10);
        EXPECT_EQ (knob->getWidth(), 30);
        // Each label sits 10 pixels left of its knob.
        EXPECT_EQ (effects->echoSection.getKnobLabel (index)->getX(), knob->getX() - 10);
    }
    // The mix knob sits right of flutter and sat.
    EXPECT_GT (effects->echoSection.getKnob (4)->getX(), effects->echoSection.getKnob (6)->getX());

    clickFold (effects->echoSection);
    EXPECT_EQ (effects->echoSection.getWidth(), 30);
    EXPECT_EQ (knobCount (effects->echoSection), 0);
    EXPECT_EQ (storedState (effects->echoSection), "0");

    for (auto& entry : effects->foldEntries)
        clickFold (*entry.section);
    // Unfolded widths are 250, 300, 80, 120 and 260, giving x positions 5, 260, 565, 650 and 775.
    // The compressor then ends at 775 + 260 = 1035, past the strip's 910.
    EXPECT_EQ (sectionXs(), (std::vector<int> { 5, 260, 565, 650, 775 }));
    EXPECT_EQ (effects->compressorSection.getRight(), 1035); // cut off by the strip, not reflowed
}

TEST_F (EffectsPanel, FoldStatesOutliveTheEditorButNotTheInstanceAndStayOutOfTheState)
{
    const auto before = stateOf (processor);
    clickFold (effects->reverbSection);
    clickFold (effects->compressorSection);
    effects.reset();
    // The rebuilt strip reads the stored states: reverb and compressor come back unfolded, echo
    // folded.
    open();
    EXPECT_EQ (effects->reverbSection.getWidth(), 250);
    EXPECT_EQ (effects->echoSection.getWidth(), 30);
    EXPECT_EQ (effects->compressorSection.getWidth(), 260);
    EXPECT_EQ (knobCount (effects->reverbSection), 5);

    const auto after = stateOf (processor);
    EXPECT_TRUE (before == after);
    EXPECT_FALSE (after.toString().contains ("foldbutton"));

    // A second processor has no stored states, so its sections start folded.
    MorvelAudioProcessor other;
    EffectsGuiGroup fresh ("effectsGuiGroup", other.getEventAggregator(), &other.getParameterHandler(), &other, testFont (16.0f),
                           testFont (21.0f), nullptr, nullptr, repaintTimer);
    fresh.setBounds (0, 0, 910, 70);
    fresh.setVisible (true);
    EXPECT_EQ (fresh.reverbSection.getWidth(), 30);
}

TEST_F (EffectsPanel, ALoadedStateFoldsEachSectionToItsEffectsActivity)
{
    clickFold (effects->reverbSection); // the user's choice, which the load overrides
    MorvelAudioProcessor source;
    auto& values = source.getParameterHandler();
    // Only echo (mix 0.3) and the compressor (ratio 0.5) are active here, so only those two should
    // unfold.
    values.setParameter (params::reverb::mix, 0.0);
    values.setParameter (params::echo::mix, 0.3);
    values.setParameter (params::saturation::amount, 0.0);
    values.setParameter (params::chorus::mix, 0.0);
    values.setParameter (params::compressor::ratio, 0.5);
    // The restore runs off the message thread, so the test waits for the message loop below.
    restoreOnHostThread (processor, stateOf (source));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return effects->echoSection.getWidth() == 300; }, 3000));
    // With echo at 300 wide: 5, 40, then 40 + 300 + 5 = 345, 380 and 415.
    EXPECT_EQ (sectionXs(), (std::vector<int> { 5, 40, 345, 380, 415 }));
    EXPECT_EQ (effects->reverbSection.getWidth(), 30);
    EXPECT_EQ (effects->compressorSection.getWidth(), 260);
    EXPECT_EQ (knobCount (effects->reverbSection), 0);
    EXPECT_EQ (knobCount (effects->echoSection), 7);
    EXPECT_EQ (storedState (effects->reverbSection), "0");
    EXPECT_EQ (storedState (effects->echoSection), "1");
    EXPECT_EQ (storedState (effects->chorusSection), "0");
    EXPECT_EQ (storedState (effects->compressorSection), "1");
}

TEST_F (EffectsPanel, KnobsTellValuesPercentsAndColoursOnce)
{
    // Every section is unfolded first, since folded sections have no knobs.
    for (auto& entry : effects->foldEntries)
        clickFold (*entry.section);
    struct Case
    {
        EffectSection* section;
        int index;
        double value;
        std::string text;
    };
    // For the tone knobs, the distance from 0.5 is doubled into a percentage: 0.25 gives "50%
    // dark" and 0.505 gives "1% bright". A mix of 0.004 rounds to "0%", while exactly 0 reads
    // "off".
    const std::vector<Case> cases {
        { &effects->reverbSection, 1, 0.5, "neutral" },     { &effects->reverbSection, 1, 0.25, "50% dark" },
        { &effects->reverbSection, 1, 1.0, "100% bright" }, { &effects->reverbSection, 1, 0.505, "1% bright" },
        { &effects->reverbSection, 4, 0.0, "off" },         { &effects->reverbSection, 4, 0.5, "50%" },
        { &effects->reverbSection, 4, 0.004, "0%" },        { &effects->echoSection, 3, 0.75, "50% bright" },
        { &effects->echoSection, 0, 0.123, "0.123" },       { &effects->chorusSection, 0, 0.75, "75%" },
        { &effects->chorusSection, 1, 0.25, "0.250" },      { &effects->saturationSection, 0, 0.3, "30%" },
        { &effects->compressorSection, 3, 0.6, "0.600" },   { &effects->compressorSection, 4, 0.3, "30%" },
    };
    EventCounter events (processor.getEventAggregator(), { EventIds::statusMessage });
    // Laid out again and again: a knob still tells its value once (the compressor's mix
    // twice: its value, then its percentage).
    effects->layoutSections();
    effects->layoutSections();
    for (const auto& c : cases)
    {
        auto* knob = c.section->getKnob (c.index);
        ASSERT_NE (knob, nullptr);
        // The knob is first moved silently to a different value, so the next setValue is a change
        // and sends its notification.
        knob->setValue (c.value == 0.0 ? 0.5 : 0.0, juce::dontSendNotification);
        events.clear();
        knob->setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (getStatusMessage(), c.text) << c.section->getName() << " " << c.index;
        const bool compressorMix = c.section == &effects->compressorSection && c.index == 4;
        EXPECT_EQ (events.count (EventIds::statusMessage), compressorMix ? 2 : 1);
        // A knob's parameter is the section's first parameter plus the knob's index.
        EXPECT_NEAR (processor.getParameterHandler().getNewestValue (c.section->getFirstParameter() + c.index), c.value, 1e-6);
    }
}

TEST_F (EffectsPanel, FoldingTheSaturationHidesItsTypeChoiceAndUnfoldingShowsTheSameOne)
{
    auto& saturation = effects->saturationSection;
    clickFold (saturation);
    auto* choice = saturation.typeChoice;
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->getParentComponent(), &saturation);
    auto* amount = saturation.getKnob (0);
    // The choice sits 7 left of and 33 below the amount knob.
    EXPECT_EQ (choice->getPosition(), amount->getPosition() + juce::Point<int> (-7, 33));
    EXPECT_EQ (choice->getWidth(), 48);

    // Item 4 shows "crush" and stores 0.03.
    choice->handleMenuResult (4);
    EXPECT_EQ (choice->getDisplayText(), "crush");
    EXPECT_FLOAT_EQ ((float) processor.getParameterHandler().getNewestValue (params::saturation::type), 0.03f);

    clickFold (saturation);
    // Folding detaches the choice without deleting it, and unfolding attaches the same object
    // again with its text kept.
    EXPECT_EQ (choice->getParentComponent(), nullptr);
    EXPECT_EQ (saturation.getKnob (0), nullptr);
    clickFold (saturation);
    EXPECT_EQ (saturation.typeChoice, choice);
    EXPECT_EQ (choice->getParentComponent(), &saturation);
    EXPECT_EQ (choice->getPosition(), saturation.getKnob (0)->getPosition() + juce::Point<int> (-7, 33));
    EXPECT_EQ (choice->getDisplayText(), "crush");
}

TEST_F (EffectsPanel, TheCompressorsBarsShowOnlyUnfoldedAndRepaintOnce)
{
    auto& compressor = effects->compressorSection;
    clickFold (compressor);
    // The bars are 3 wide and 50 tall at x 250 and 255, and both are registered with the repaint
    // timer.
    EXPECT_EQ (compressor.leftIndicator.getBounds(), juce::Rectangle<int> (250, 5, 3, 50));
    EXPECT_EQ (compressor.rightIndicator.getBounds(), juce::Rectangle<int> (255, 5, 3, 50));
    EXPECT_EQ (compressor.leftIndicator.getParentComponent(), &compressor);
    EXPECT_EQ (repaintTimer->getNumComponents(), 2);

    clickFold (compressor);
    EXPECT_EQ (compressor.leftIndicator.getParentComponent(), nullptr);
    EXPECT_EQ (compressor.rightIndicator.getParentComponent(), nullptr);
    EXPECT_EQ (repaintTimer->getNumComponents(), 0);

    clickFold (compressor);
    // Laying out again must not register the bars a second time, so the count stays at 2.
    effects->layoutSections();
    EXPECT_EQ (compressor.rightIndicator.getParentComponent(), &compressor);
    EXPECT_EQ (repaintTimer->getNumComponents(), 2);

    // The box is drawn once into the cache, which the section blits.
    const auto snapshot = compressor.createComponentSnapshot (compressor.getLocalBounds());
    ASSERT_TRUE (compressor.cachedBackground.isValid());
    EXPECT_EQ (compressor.cachedBackground.getBounds(), compressor.getLocalBounds());
    EXPECT_GT (snapshot.getPixelAt (120, 2).getAlpha(), 0);

    effects.reset();
    // Destroying the strip unregisters the bars.
    EXPECT_EQ (repaintTimer->getNumComponents(), 0);
}

TEST_F (EffectsPanel, APressBetweenSectionsOnlyRepaints)
{
    // x 900 is past the last folded section, which ends at 175, so the press must leave the layout
    // as it was.
    effects->mouseDown (pressWith (*effects, { 900.0f, 30.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (sectionXs(), (std::vector<int> { 5, 40, 75, 110, 145 }));
}
