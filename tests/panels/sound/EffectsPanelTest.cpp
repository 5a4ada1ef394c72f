/*
 * Tests the effects strip of the sound page: five effect sections, each folding to a narrow tab or
 * unfolding to show its knobs, laid out left to right in a 910 by 70 strip. The fixture builds the
 * group on its own processor with test fonts and no editor. Tests that need the editor's real
 * fonts build a second group inside an EditorFixture. Fold clicks go through each section's fold
 * button, and every click is checked against the layout, against which knobs exist and against the
 * fold state kept in the processor's fold-state store. Restores from another processor's state run
 * on the host thread, so those tests pump the message loop until the panel catches up.
 */
#include "SoundPanelSupport.h"

#include "panels/sound/EffectsGuiGroup.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <vector>

using namespace morvel::test;

namespace
{
// Owns a processor, a shared repaint timer and the group under test; tests may destroy the group
// and call open again to rebuild it on the same processor.
class EffectsPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears the editor settings before the group is built, because a newly built group reads
        // the stored fold states and would otherwise start with another test's layout.
        resetEditorSettings (processor.getSettings());
        open();
    }

    void open()
    {
        // The seventh argument is where the editor-based tests pass their editor; here it is
        // nullptr, so layout uses the two test fonts.
        effects = std::make_unique<EffectsGuiGroup> ("effectsGuiGroup", processor.getEventAggregator(), &processor.getParameterHandler(),
                                                     &processor, testFont (16.0f), testFont (21.0f), nullptr, nullptr, repaintTimer);
        // Every layout expectation assumes this 910 by 70 strip; packed layouts must end by x 905,
        // which is the width less a 5 pixel margin.
        effects->setBounds (0, 0, 910, 70);
        effects->setVisible (true);
    }

    // Left edges in foldEntries order, which the tests treat as reverb, echo, dist, chorus, comp.
    std::vector<int> sectionXs() const
    {
        std::vector<int> xs;
        for (const auto& entry : effects->foldEntries)
            xs.push_back (entry.section->getX());
        return xs;
    }

    // Sends a press and then a release at (3, 3), inside the 7 by 7 fold button at the section's
    // top left, as a real click would.
    void clickFold (EffectSection& section)
    {
        auto& button = *section.foldButton;
        button.mouseDown (mouseEvent (button, { 3.0f, 3.0f }));
        button.mouseUp (mouseEvent (button, { 3.0f, 3.0f }));
    }

    // Gives "absent" while no fold state was ever stored for the section's key, "1" after it was
    // unfolded and "0" after it was folded again.
    juce::String storedState (const EffectSection& section)
    {
        return processor.getFoldStates().getValue (EffectsGuiGroup::foldStateKey (section), "absent");
    }

    // Probes knob indices 0 to 9, above the largest count any section has (seven for the echo); a
    // folded section returns null for each index because its knobs exist only while unfolded.
    static int knobCount (EffectSection& section)
    {
        int count = 0;
        for (int i = 0; i < 10; ++i)
            count += section.getKnob (i) != nullptr ? 1 : 0;
        return count;
    }

    MorvelAudioProcessor processor;
    // Shared rather than owned by the group, so tests can still count the components registered on
    // it after the group is gone.
    std::shared_ptr<ComponentRepaintTimer> repaintTimer = std::make_shared<ComponentRepaintTimer>();
    std::unique_ptr<EffectsGuiGroup> effects;
};
} // namespace

// All five start folded at 30 wide with 5 pixel gaps, so the left edges step by 35: 5, 40, 75,
// 110, 145.
TEST_F (EffectsPanel, AFreshInstanceShowsFiveFoldedSectionsWithoutKnobs)
{
    EXPECT_EQ (sectionXs(), (std::vector<int> { 5, 40, 75, 110, 145 }));
    // The titles are padded with three leading spaces, which keep the text clear of the fold
    // button at x 7.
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
    EXPECT_EQ (effects->echoSection.foldButton->getName(), "echiGuiGroup_foldbutton");
}

// Checks that title letters are drawn only in rows below the fold button, so a wide font cannot
// push text over it.
TEST_F (EffectsPanel, SectionTitlesEndBelowTheFoldButton)
{
    // In the editor's own font, wider than the framework's default.
    EditorFixture f;
    EffectsGuiGroup strip ("effectsGuiGroup", f.events(), &f.processor->getParameterHandler(), f.processor.get(),
                           f.editor->getLabelFont(), f.editor->getTitleFont(), f.editor.get(), nullptr, repaintTimer);
    strip.setBounds (0, 0, 910, 70);
    f.editor->getScaledContent().addAndMakeVisible (strip);
    for (auto& entry : strip.foldEntries)
    {
        auto& section = *entry.section;
        SCOPED_TRACE (section.title);
        // Draws the section's box with a given title into a transparent ARGB image of the
        // section's size, so two renderings can be compared pixel by pixel.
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
    // Takes the stack-built strip out of the editor's content before the strip and the fixture go
    // out of scope.
    f.editor->getScaledContent().removeChildComponent (&strip);
}

// Unfolding the echo widens it from 30 to 300, which moves the dist section to 40 + 300 + 5 = 345.
TEST_F (EffectsPanel, UnfoldingASectionMovesTheOthersAndKeepsItsStateInTheInstance)
{
    clickFold (effects->echoSection);
    EXPECT_EQ (effects->echoSection.getBounds(), juce::Rectangle<int> (40, 5, 300, 60));
    EXPECT_EQ (effects->saturationSection.getX(), 345);
    EXPECT_EQ (storedState (effects->echoSection), "1");
    // Only the clicked section gets a stored key; the untouched reverb still reads "absent".
    EXPECT_EQ (storedState (effects->reverbSection), "absent");

    // Seven knobs of 30 at y 10 with their labels under them.
    EXPECT_EQ (knobCount (effects->echoSection), 7);
    for (int index : { 0, 1, 2, 3, 4, 5, 6 })
    {
        auto* knob = effects->echoSection.getKnob (index);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getY(), 10);
        EXPECT_EQ (knob->getWidth(), 30);
        EXPECT_EQ (effects->echoSection.getKnobLabel (index)->getBounds().getCentreX(), knob->getBounds().getCentreX());
    }
    // The mix knob sits right of flutter and sat.
    EXPECT_GT (effects->echoSection.getKnob (4)->getX(), effects->echoSection.getKnob (6)->getX());

    // Folding again returns the echo to 30 wide, drops its knobs and stores "0" rather than
    // removing the key.
    clickFold (effects->echoSection);
    EXPECT_EQ (effects->echoSection.getWidth(), 30);
    EXPECT_EQ (knobCount (effects->echoSection), 0);
    EXPECT_EQ (storedState (effects->echoSection), "0");

}

// Walks all 32 fold combinations, one bit per section in foldEntries order. A combination whose
// natural layout ends by x 905 must be laid out exactly as it is naturally. Otherwise the sections
// are packed.
TEST_F (EffectsPanel, LayoutsThatFitStayAsTheyWereAndTheOthersArePackedIntoTheStrip)
{
    const int unfoldedWidths[] = { 250, 300, 80, 120, 260 };
    // Every combination of folded and unfolded sections, reached by clicking.
    for (int unfoldedMask = 0; unfoldedMask < 32; ++unfoldedMask)
    {
        SCOPED_TRACE ("unfolded sections (bit per section) " + std::to_string (unfoldedMask));
        std::vector<juce::Rectangle<int>> natural;
        // Natural layout: start at 5 and add each width plus a 5 gap. With everything unfolded
        // this gives 5+250+5+300+5+80+5+120+5+260 = 1035, past 905, so that case is packed.
        int x = 5;
        for (size_t i = 0; i < 5; ++i)
        {
            const bool unfold = (unfoldedMask >> i & 1) != 0;
            auto& section = *effects->foldEntries[i].section;
            // Clicks only sections whose state differs from the previous combination, so the test
            // also runs through many fold and unfold transitions on one instance.
            if (section.foldButton->toggleState != unfold)
                clickFold (section);
            const int width = unfold ? unfoldedWidths[i] : 30;
            natural.emplace_back (x, 5, width, 60);
            x += width + 5;
        }
        std::vector<juce::Rectangle<int>> laidOut;
        for (auto& entry : effects->foldEntries)
            laidOut.push_back (entry.section->getBounds());
        if (natural.back().getRight() <= 905)
        {
            EXPECT_EQ (laidOut, natural);
            continue;
        }
        // Packed: in order, 5 apart, folded ones as narrow as ever, all inside the strip.
        int right = 0;
        for (size_t i = 0; i < 5; ++i)
        {
            auto& section = *effects->foldEntries[i].section;
            EXPECT_EQ (laidOut[i].getX(), right + 5);
            EXPECT_EQ (laidOut[i].getY(), 5);
            EXPECT_EQ (laidOut[i].getHeight(), 60);
            if (! section.foldButton->toggleState)
                EXPECT_EQ (laidOut[i].getWidth(), 30);
            else
                EXPECT_LT (laidOut[i].getWidth(), natural[i].getWidth());
            right = laidOut[i].getRight();
        }
        EXPECT_LE (right, 905);
    }
}

// With all five unfolded in the editor's fonts, every knob, the compressor's right bar and the
// saturation type choice must lie inside the strip, and every visible child must lie inside its
// own section.
TEST_F (EffectsPanel, WithEverySectionUnfoldedEveryControlCanBeReached)
{
    // In the editor's own face, which the packing gives room to.
    EditorFixture f;
    EffectsGuiGroup effects ("effectsGuiGroup", f.events(), &f.processor->getParameterHandler(), f.processor.get(),
                             f.editor->getLabelFont(), f.editor->getTitleFont(), f.editor.get(), nullptr, repaintTimer);
    effects.setBounds (0, 0, 910, 70);
    effects.setVisible (true);
    letOtherThreadsReach (effects);
    // As a preset with all five effects on unfolds them.
    MorvelAudioProcessor source;
    // Sets one parameter per effect to 0.5, which makes each effect active, so loading this state
    // unfolds all five sections.
    for (int active : { params::reverb::mix, params::echo::mix, params::saturation::amount, params::chorus::mix, params::compressor::ratio })
        source.getParameterHandler().setParameter (active, 0.5);
    restoreOnHostThread (*f.processor, stateOf (source));
    // The compressor's knob 4 appears only once the last section has unfolded, so it marks that
    // the load has been fully applied; the wait gives up after 3000 ms.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return effects.compressorSection.getKnob (4) != nullptr; }, 3000));

    // The expected packed widths 200, 298, 72, 92 and 218 sum to 880; with the leading margin and
    // four gaps of 5, the last section ends at 905, the strip's right limit.
    std::vector<juce::Rectangle<int>> sections;
    for (auto& entry : effects.foldEntries)
        sections.push_back (entry.section->getBounds());
    // Packed to the strip's right end less its margin; the echo keeps nearly all of its
    // width, which its long labels need.
    EXPECT_EQ (sections, (std::vector<juce::Rectangle<int>> { { 5, 5, 200, 60 }, { 210, 5, 298, 60 }, { 513, 5, 72, 60 },
                                                             { 590, 5, 92, 60 }, { 687, 5, 218, 60 } }));

    const auto strip = effects.getLocalBounds();
    int knobs = 0;
    for (auto& entry : effects.foldEntries)
    {
        auto& section = *entry.section;
        SCOPED_TRACE (section.getName());
        ASSERT_TRUE (section.foldButton->toggleState);
        // The title tab at the left stays clear of the knobs.
        for (const auto& k : section.knobs)
        {
            auto* knob = section.getKnob (k.index);
            ASSERT_NE (knob, nullptr);
            ++knobs;
            // Knob bounds are relative to their section, so the section's position is added to get
            // strip coordinates.
            EXPECT_TRUE (strip.contains (knob->getBounds() + section.getPosition())) << k.label;
            // x 20 keeps each knob right of the title tab drawn at the section's left.
            EXPECT_GE (knob->getX(), 20) << k.label;
        }
        for (auto* child : section.getChildren())
            if (child->isVisible())
                EXPECT_TRUE (section.getLocalBounds().contains (child->getBounds())) << child->getName();
    }
    // Twenty knobs across the five unfolded sections; the echo accounts for seven and the reverb
    // for five.
    EXPECT_EQ (knobs, 20);
    auto& compressor = effects.compressorSection;
    EXPECT_TRUE (strip.contains (compressor.rightIndicator.getBounds() + compressor.getPosition()));
    EXPECT_TRUE (strip.contains (effects.saturationSection.typeChoice->getBounds() + effects.saturationSection.getPosition()));
}

// For each section unfolded alone and then all together, checks that every knob label's text fits
// at the label's minimum horizontal scale and that no two labels in a section overlap.
TEST_F (EffectsPanel, KnobLabelsNeverOverlapAndTheirTextsFitSqueezed)
{
    // The editor's own face, wider than the test font.
    EditorFixture f;
    EffectsGuiGroup strip ("effectsGuiGroup", f.events(), &f.processor->getParameterHandler(), f.processor.get(),
                           f.editor->getLabelFont(), f.editor->getTitleFont(), f.editor.get(), nullptr, repaintTimer);
    strip.setBounds (0, 0, 910, 70);
    strip.setVisible (true);
    // Each section unfolded alone, then all of them.
    for (int unfolded : { 0, 1, 2, 3, 4, -1 })
    {
        for (size_t i = 0; i < strip.foldEntries.size(); ++i)
        {
            auto& section = *strip.foldEntries[i].section;
            // The target state is unfolded for every section when unfolded is -1, else only for
            // section i; a click is sent only where the state differs.
            if (section.foldButton->toggleState != (unfolded < 0 || (int) i == unfolded))
                clickFold (section);
        }
        for (auto& entry : strip.foldEntries)
        {
            auto& section = *entry.section;
            SCOPED_TRACE (section.getName() + " unfolded " + juce::String (unfolded));
            std::vector<juce::Label*> labels;
            for (const auto& k : section.knobs)
                if (auto* label = section.getKnobLabel (k.index))
                    labels.push_back (label);
            for (size_t a = 0; a < labels.size(); ++a)
            {
                // Squeezed as far as the label allows, the text is not cut.
                const auto font = labels[a]->getFont();
                // The narrowest the text can be drawn is its natural width times the label's
                // minimum horizontal scale, the limit to which a JUCE label squeezes text before
                // shortening it.
                const float squeezed = font.getStringWidthFloat (labels[a]->getText()) * labels[a]->getMinimumHorizontalScale();
                // The room is the label's width less its border, the area the text is actually
                // drawn in.
                const int room = labels[a]->getBorderSize().subtractedFrom (labels[a]->getLocalBounds()).getWidth();
                EXPECT_LE (squeezed, (float) room) << labels[a]->getText();
                for (size_t b = a + 1; b < labels.size(); ++b)
                    EXPECT_FALSE (labels[a]->getBounds().intersects (labels[b]->getBounds()))
                        << labels[a]->getText() << " / " << labels[b]->getText();
            }
        }
    }
}

// Fold states belong to the processor instance: they survive rebuilding the group but are not in
// the saved state and do not carry over to another processor.
TEST_F (EffectsPanel, FoldStatesOutliveTheEditorButNotTheInstanceAndStayOutOfTheState)
{
    const auto before = stateOf (processor);
    clickFold (effects->reverbSection);
    clickFold (effects->compressorSection);
    // Destroys the group and builds a new one on the same processor; the reverb and compressor
    // come back unfolded at 250 and 260, and the echo stays folded at 30.
    effects.reset();
    open();
    EXPECT_EQ (effects->reverbSection.getWidth(), 250);
    EXPECT_EQ (effects->echoSection.getWidth(), 30);
    EXPECT_EQ (effects->compressorSection.getWidth(), 260);
    EXPECT_EQ (knobCount (effects->reverbSection), 5);

    const auto after = stateOf (processor);
    EXPECT_TRUE (before == after);
    // The fold buttons' names end in _foldbutton, and the saved state text must not contain that
    // string.
    EXPECT_FALSE (after.toString().contains ("foldbutton"));

    // A second processor has its own fold-state store, so its reverb starts folded even though the
    // first instance stored it unfolded.
    MorvelAudioProcessor other;
    EffectsGuiGroup fresh ("effectsGuiGroup", other.getEventAggregator(), &other.getParameterHandler(), &other, testFont (16.0f),
                           testFont (21.0f), nullptr, nullptr, repaintTimer);
    fresh.setBounds (0, 0, 910, 70);
    fresh.setVisible (true);
    EXPECT_EQ (fresh.reverbSection.getWidth(), 30);
}

TEST_F (EffectsPanel, ALoadedStateFoldsEachSectionToItsEffectsActivity)
{
    // The reverb is unfolded by hand first, so the test also shows that the load overrides the
    // user's choice.
    clickFold (effects->reverbSection); // the user's choice, which the load overrides
    MorvelAudioProcessor source;
    auto& values = source.getParameterHandler();
    // A zero value marks an effect inactive and any other value marks it active, so only the echo
    // and the compressor should unfold.
    values.setParameter (params::reverb::mix, 0.0);
    values.setParameter (params::echo::mix, 0.3);
    values.setParameter (params::saturation::amount, 0.0);
    values.setParameter (params::chorus::mix, 0.0);
    values.setParameter (params::compressor::ratio, 0.5);
    restoreOnHostThread (processor, stateOf (source));

    // The echo reaching 300 wide marks that the load has been applied to the layout.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return effects->echoSection.getWidth() == 300; }, 3000));
    // Reverb folded at 5 (30 wide), echo at 40 (300 wide), then 345, 380 and 415 for the remaining
    // three.
    EXPECT_EQ (sectionXs(), (std::vector<int> { 5, 40, 345, 380, 415 }));
    EXPECT_EQ (effects->reverbSection.getWidth(), 30);
    EXPECT_EQ (effects->compressorSection.getWidth(), 260);
    EXPECT_EQ (knobCount (effects->reverbSection), 0);
    EXPECT_EQ (knobCount (effects->echoSection), 7);
    // The load also writes a stored fold state for each section, matching the state it applied.
    EXPECT_EQ (storedState (effects->reverbSection), "0");
    EXPECT_EQ (storedState (effects->echoSection), "1");
    EXPECT_EQ (storedState (effects->chorusSection), "0");
    EXPECT_EQ (storedState (effects->compressorSection), "1");
}

TEST_F (EffectsPanel, KnobsTellValuesPercentsAndColoursOnce)
{
    // Each section starts folded, so one click per section unfolds them all and creates their
    // knobs.
    for (auto& entry : effects->foldEntries)
        clickFold (*entry.section);
    struct Case
    {
        EffectSection* section;
        int index;
        double value;
        std::string text;
    };
    // Reverb knob 1 is centred at 0.5: 0.25 is 0.25 below the centre, which is twice 0.25 = "50%
    // dark", and 0.505 gives 1% bright. Reverb knob 4 reads "off" only at exactly 0, while 0.004
    // already reads "0%". Other knobs show a percentage or a three-decimal value.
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
    // Extra layout passes must not attach listeners again; each change still posts exactly one
    // status message, except the compressor's mix, which posts two.
    effects->layoutSections();
    for (const auto& c : cases)
    {
        auto* knob = c.section->getKnob (c.index);
        ASSERT_NE (knob, nullptr);
        // First moves the knob to some other value without notifying, so the following setValue is
        // a real change that notifies; 0.5 is used when the target itself is 0.
        knob->setValue (c.value == 0.0 ? 0.5 : 0.0, juce::dontSendNotification);
        events.clear();
        // Synchronous notification lets the status message and the event count be checked straight
        // away.
        knob->setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (getStatusMessage(), c.text) << c.section->getName() << " " << c.index;
        const bool compressorMix = c.section == &effects->compressorSection && c.index == 4;
        EXPECT_EQ (events.count (EventIds::statusMessage), compressorMix ? 2 : 1);
        // The parameter written is the section's first parameter index plus the knob index.
        EXPECT_NEAR (processor.getParameterHandler().getNewestValue (c.section->getFirstParameter() + c.index), c.value, 1e-6);
    }
}

// The saturation's type choice exists once the section is unfolded and sits at (-7, 33) from the
// amount knob. Folding detaches it but keeps the same object and its selection, and unfolding
// reattaches it.
TEST_F (EffectsPanel, FoldingTheSaturationHidesItsTypeChoiceAndUnfoldingShowsTheSameOne)
{
    auto& saturation = effects->saturationSection;
    clickFold (saturation);
    auto* choice = saturation.typeChoice;
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->getParentComponent(), &saturation);
    auto* amount = saturation.getKnob (0);
    EXPECT_EQ (choice->getPosition(), amount->getPosition() + juce::Point<int> (-7, 33));
    EXPECT_EQ (choice->getWidth(), 48);

    // Menu item 4 selects "crush" and writes (4 - 1) / 100 = 0.03 to the type parameter.
    choice->handleMenuResult (4);
    EXPECT_EQ (choice->getDisplayText(), "crush");
    EXPECT_FLOAT_EQ ((float) processor.getParameterHandler().getNewestValue (params::saturation::type), 0.03f);

    clickFold (saturation);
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
    // Unfolding adds two 3 by 50 bars at x 250 and 255 inside the 260-wide compressor, and
    // registers both with the repaint timer.
    EXPECT_EQ (compressor.leftIndicator.getBounds(), juce::Rectangle<int> (250, 5, 3, 50));
    EXPECT_EQ (compressor.rightIndicator.getBounds(), juce::Rectangle<int> (255, 5, 3, 50));
    EXPECT_EQ (compressor.leftIndicator.getParentComponent(), &compressor);
    EXPECT_EQ (repaintTimer->getNumComponents(), 2);

    clickFold (compressor);
    EXPECT_EQ (compressor.leftIndicator.getParentComponent(), nullptr);
    EXPECT_EQ (compressor.rightIndicator.getParentComponent(), nullptr);
    EXPECT_EQ (repaintTimer->getNumComponents(), 0);

    clickFold (compressor);
    // An extra layout after unfolding must not register the bars twice; the count stays at 2.
    effects->layoutSections();
    EXPECT_EQ (compressor.rightIndicator.getParentComponent(), &compressor);
    EXPECT_EQ (repaintTimer->getNumComponents(), 2);

    // The box is drawn once into the cache, which the section blits.
    const auto snapshot = compressor.createComponentSnapshot (compressor.getLocalBounds());
    ASSERT_TRUE (compressor.cachedBackground.getImage().isValid());
    EXPECT_EQ (compressor.cachedBackground.getImage().getBounds(), compressor.getLocalBounds());
    EXPECT_GT (snapshot.getPixelAt (120, 2).getAlpha(), 0);

    // Destroying the group unregisters its bars from the shared timer.
    effects.reset();
    EXPECT_EQ (repaintTimer->getNumComponents(), 0);
}

TEST_F (EffectsPanel, APressBetweenSectionsOnlyRepaints)
{
    // A right press at x 900, far past the last folded section ending at 175, leaves every section
    // where it was.
    effects->mouseDown (pressWith (*effects, { 900.0f, 30.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (sectionXs(), (std::vector<int> { 5, 40, 75, 110, 145 }));
}
