/*
 * Tests the misc strip: level meter, volume and velocity knobs, menu and presets buttons, logo,
 * glide with note mode, bend range with both wheels, and unison with spread. The fixture builds
 * the group on its own processor with test fonts and no editor, and open can rebuild it on the
 * same processor. The tests check where each control is placed and the rules for when glide and
 * spread are enabled. They also check status messages and what the host is told, that a restore
 * reaches the choices without rebuilding controls, the meter's colour thresholds, and the preset
 * browser toggle.
 */
#include "SoundPanelSupport.h"

#include "panels/sound/MiscGuiGroup.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <vector>

using namespace morvel::test;

namespace
{
class MiscPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetEditorSettings (processor.getSettings());
        open();
    }
    void TearDown() override
    {
        // Whether the preset browser is shown is queried through GuiPage, not through this panel,
        // so a test that leaves it shown hides it here to keep it out of later tests.
        if (GuiPage::isPresetBrowserShown())
            panel->togglePresetBrowser();
    }

    void open()
    {
        panel = std::make_unique<MiscGuiGroup> ("miscGuiGroup", processor.getEventAggregator(), &processor.getParameterHandler(),
                                                &processor, testFont (16.0f), testFont (21.0f), nullptr, nullptr, repaintTimer);
        panel->setBounds (0, 0, 910, 70);
        panel->setVisible (true);
    }

    TeskJuceKnob* glide() { return panel->getKnob (MiscGuiGroup::glideEntry); }
    TeskJuceKnob* spread() { return panel->getKnob (MiscGuiGroup::spreadEntry); }
    MultiChoice* bendRange() { return panel->getChoice (MiscGuiGroup::bendRangeEntry); }
    // Returns the first direct child that is a label with exactly this text, or nullptr; used for
    // the "pitch" and "unison" captions.
    juce::Component* childNamed (const juce::String& text)
    {
        for (auto* c : panel->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c); label != nullptr && label->getText() == text)
                return c;
        return nullptr;
    }

    MorvelAudioProcessor processor;
    std::shared_ptr<ComponentRepaintTimer> repaintTimer = std::make_shared<ComponentRepaintTimer>();
    std::unique_ptr<MiscGuiGroup> panel;
};
} // namespace

TEST_F (MiscPanel, ControlsTakeTheirPlacesAlongTheStrip)
{
    using R = juce::Rectangle<int>;
    const std::vector<std::pair<juce::Component*, R>> places {
        { &panel->levelMeter, R (810, 10, 10, 50) },  { panel->volumeKnob.get(), R (760, 10, 40, 40) },
        { panel->velocityKnob.get(), R (705, 10, 40, 40) }, { panel->menuButton.get(), R (830, 10, 70, 20) },
        { panel->presetsButton.get(), R (830, 40, 70, 20) }, { &panel->logo, R (355, 0, 200, 70) },
        { glide(), R (115, 27, 25, 25) },             { &panel->noteModeChoice, R (115, 10, 100, 14) },
        { bendRange(), R (10, 30, 40, 14) },          { &panel->pitchWheel, R (55, 0, 21, 70) },
        { &panel->modWheel, R (81, 0, 21, 70) },      { spread(), R (275, 20, 25, 25) },
        { &panel->unisonChoice, R (230, 30, 40, 14) }, { childNamed ("pitch"), R (10, 12, 40, 20) },
        { childNamed ("unison"), R (220, 12, 60, 20) }, { panel->getKnobLabel (MiscGuiGroup::glideEntry), R (105, 52, 45, 18) },
    };
    for (size_t i = 0; i < places.size(); ++i)
    {
        ASSERT_NE (places[i].first, nullptr) << i;
        EXPECT_EQ (places[i].first->getBounds(), places[i].second) << i;
        EXPECT_EQ (places[i].first->getParentComponent(), panel.get()) << i;
    }
    // Labels lie behind their choices.
    EXPECT_LT (panel->getIndexOfChildComponent (childNamed ("pitch")), panel->getIndexOfChildComponent (bendRange()));
    EXPECT_LT (panel->getIndexOfChildComponent (childNamed ("unison")), panel->getIndexOfChildComponent (&panel->unisonChoice));
    // The level meter is registered with the shared repaint timer, and destroying the panel
    // unregisters it.
    EXPECT_TRUE (repaintTimer->contains (&panel->levelMeter));
    EXPECT_EQ (panel->modWheel.getName(), "modWHeel");

    // Shown again, nothing is made twice.
    const auto children = panel->getNumChildComponents();
    panel->setVisible (false);
    panel->setVisible (true);
    EXPECT_EQ (panel->getNumChildComponents(), children);
    panel.reset();
    EXPECT_EQ (repaintTimer->getNumComponents(), 0);
}

TEST_F (MiscPanel, GlideOnlyInMonophonicModeAndSpreadOnlyWithUnison)
{
    EXPECT_EQ (panel->noteModeChoice.getDisplayText(), "polyphonic");
    EXPECT_FALSE (glide()->isEnabled());
    EXPECT_NEAR (glide()->getAlpha(), 0.5f, 0.01f);
    // Note modes are chosen as menu item mode + 1, and glide is enabled only in mode 2.
    for (int mode : { 2, 1, 2, 0 })
    {
        panel->noteModeChoice.handleMenuResult (mode + 1);
        EXPECT_EQ (processor.getSynthesizer().requestedNoteMode.load(), mode);
        EXPECT_EQ (glide()->isEnabled(), mode == 2);
    }

    EXPECT_EQ (panel->unisonChoice.getDisplayText(), "1");
    EXPECT_FALSE (spread()->isEnabled());
    HostLog host (processor);
    for (int count : { 3, 5, 1 })
    {
        // For unison the menu item is the voice count itself: the parameter stores (count - 1) /
        // 100, and spread is enabled only for more than one voice.
        panel->unisonChoice.handleMenuResult (count);
        EXPECT_FLOAT_EQ ((float) processor.getParameterHandler().getNewestValue (params::voice::unison), (float) (count - 1) / 100.0f);
        EXPECT_EQ (spread()->isEnabled(), count > 1);
    }
    // The unison count is the synthesizer's own: the host hears nothing of it.
    EXPECT_TRUE (host.getChanges().empty());
}

TEST_F (MiscPanel, TheBendRangeTellsTheHostAndTheWheelsBend)
{
    HostLog host (processor);
    // Each bend range item is written as (item - 1) / 100, reported in the status line and passed
    // to the host with the same value.
    for (int item : { 1, 12, 24 })
    {
        bendRange()->handleMenuResult (item);
        EXPECT_FLOAT_EQ ((float) processor.getParameterHandler().getNewestValue (params::voice::bendRange), (float) (item - 1) / 100.0f);
        EXPECT_EQ (getStatusMessage(), "pitch bend " + std::to_string (item));
        ASSERT_FALSE (host.getChanges().empty());
        EXPECT_EQ (host.getChanges().back().first, params::voice::bendRange);
        EXPECT_FLOAT_EQ (host.getChanges().back().second, (float) (item - 1) / 100.0f);
    }

    // With a range of 12 the pitch wheel maps 1.0 to +12 and 0.0 to -12, while the mod wheel shows
    // its raw value.
    bendRange()->handleMenuResult (12);
    panel->pitchWheel.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "12.000");
    panel->pitchWheel.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "-12.000");
    panel->modWheel.setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "0.250");
}

TEST_F (MiscPanel, GlideVolumeAndVelocityTellTheirValues)
{
    // At exactly 1.0 the glide shows slipperyGlideText instead of a number; 0.999 already shows
    // the number.
    glide()->setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), MiscGuiGroup::slipperyGlideText);
    glide()->setValue (0.999, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "0.999");
    EXPECT_NEAR (processor.getParameterHandler().getNewestValue (params::voice::glide), 0.999, 1e-6);

    panel->velocityKnob->setValue (0.4, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "0.400");
    // The velocity knob writes the processor's velocity sensitivity.
    EXPECT_FLOAT_EQ (processor.getVelocitySensitivity(), 0.4f);

    // The volume is the instance's output gain: in no saved state, kept when the editor reopens.
    const auto before = stateOf (processor);
    EXPECT_FLOAT_EQ ((float) panel->volumeKnob->getValue(), 0.5f);
    // The volume starts at 0.5; setting it to 0 zeroes the output stage's gain, which the saved
    // state never includes.
    panel->volumeKnob->setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.getOutputStage().getOutputGain(), 0.0f);
    EXPECT_EQ (getStatusMessage(), "0.000");
    EXPECT_TRUE (stateOf (processor) == before);
    panel.reset();
    // The rebuilt panel reads volume and velocity back from the processor, so both keep their
    // values.
    open();
    EXPECT_EQ (panel->volumeKnob->getValue(), 0.0);
    EXPECT_FLOAT_EQ ((float) panel->velocityKnob->getValue(), 0.4f);
}

TEST_F (MiscPanel, ARestoreUpdatesChoicesAndEnablementWithoutARebuild)
{
    auto* glideKnob = glide();
    MorvelAudioProcessor source;
    // Unison 0.03 means 0.03 × 100 + 1 = 4 voices and bend range 0.07 means 8; note mode 2 should
    // enable glide.
    source.getParameterHandler().setParameter (params::voice::unison, 0.03);
    source.getParameterHandler().setParameter (params::voice::bendRange, 0.07);
    source.getSynthesizer().requestedNoteMode = 2;
    restoreOnHostThread (processor, stateOf (source));

    // Waits until the restore has reached the note mode and the bend range; each wait gives up
    // after 3000 ms.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->noteModeChoice.getSelectedIndex() == 2; }, 3000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return bendRange()->getDisplayText() == "8"; }, 3000));
    EXPECT_EQ (panel->unisonChoice.getDisplayText(), "4");
    EXPECT_TRUE (glide()->isEnabled());
    EXPECT_TRUE (spread()->isEnabled());
    // The restore updates the existing glide knob rather than replacing it.
    EXPECT_EQ (glide(), glideKnob);

    // Host automation of the unison count reaches the choice too.
    processor.setParameter (params::voice::unison, 0.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->unisonChoice.getDisplayText() == "1"; }, 3000));
    EXPECT_FALSE (spread()->isEnabled());
}

TEST_F (MiscPanel, TheLevelMeterColoursAtItsThresholds)
{
    struct Case
    {
        float peak;
        juce::uint32 colour;
    };
    // The bar shows the square root of the peak: yellow from 0.9, red at 1.
    const std::vector<Case> cases { { 0.25f, 0xff24c824 }, { 0.8f, 0xff24c824 }, { 0.81f, 0xffb0b030 },
                                    { 0.95f, 0xffb0b030 }, { 1.0f, 0xffe03030 }, { 2.0f, 0xffe03030 } };
    // Prepares the processor before peak levels are fed to its output stage.
    processor.prepareToPlay (48000.0, 256);
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer (2, 8);
        buffer.clear();
        // Opposite signs on the two channels give both the same peak magnitude.
        buffer.setSample (0, 2, c.peak);
        buffer.setSample (1, 2, -c.peak);
        processor.getOutputStage().updatePeakLevels (buffer);
        const auto image = panel->levelMeter.createComponentSnapshot (panel->levelMeter.getLocalBounds());
        // x 2 and 7 lie in the two halves of the 10-wide meter, and row 48 is near the bottom of
        // its 50 pixel height, where every case's bar reaches.
        EXPECT_EQ (image.getPixelAt (2, 48), juce::Colour (c.colour)) << c.peak;
        EXPECT_EQ (image.getPixelAt (7, 48), juce::Colour (c.colour)) << c.peak;
    }
}

TEST_F (MiscPanel, ThePresetsButtonTogglesTheBrowserAndTheMenuReachesTheFolderEditor)
{
    EventCounter events (processor.getEventAggregator(), { EventIds::presetBrowserShown });
    const bool shownBefore = GuiPage::isPresetBrowserShown();
    auto& presets = *panel->presetsButton;
    presets.mouseDown (mouseEvent (presets, { 10.0f, 10.0f }));
    presets.mouseUp (mouseEvent (presets, { 10.0f, 10.0f }));
    EXPECT_EQ (GuiPage::isPresetBrowserShown(), ! shownBefore);
    // A press alone toggles the browser back, so the presets button acts on mouseDown.
    presets.mouseDown (mouseEvent (presets, { 10.0f, 10.0f }));
    EXPECT_EQ (GuiPage::isPresetBrowserShown(), shownBefore);
    // The event carries the new shown state each time, 1 when shown and 0 when hidden, in the
    // order of the two toggles.
    EXPECT_EQ (events.valuesOf (EventIds::presetBrowserShown), (std::vector<int> { shownBefore ? 0 : 1, shownBefore ? 1 : 0 }));

    // The menu's folder item asks the main component, as every page's does.
    EventCounter folders (processor.getEventAggregator(), { EventIds::waveTablePathsEditorRequested });
    // Showing the folder editor only posts one request event to the aggregator.
    panel->showWaveTablePathsEditor();
    EXPECT_EQ (folders.count (EventIds::waveTablePathsEditorRequested), 1);
    EXPECT_EQ (panel->menuButton->getName(), "menu");
}
