/*
 * Drives a TabbedSplineEnvelopeGroup with five LFO tabs, each with its own spline editor. The
 * tests check the layout, the per-LFO cycle mode, range and rate controls, shape files, state and
 * preset restores, and the live position display. SetUp turns grid locking off, builds the panel
 * with a shared repaint timer, adds five tabs, then sizes the panel and attaches it to the shared
 * container. Only the current LFO's editor is a child of the panel, and switching tabs reattaches
 * and rebinds the editor and controls. Changes from state loads are picked up on the panel's
 * timerCallback, which the tests call by hand.
 */
#include "ModulationPanelSupport.h"

#include "MessageLoop.h"
#include "engine/modulation/SplineEnvelope.h"
#include "engine/modulation/SplineEnvelopeWrapper.h"
#include "panels/modulation/LfoPanels.h"
#include "panels/presets/PresetFiles.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/spline/SplineEditorPoint.h"
#include "plugin/StateFormat.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <thread>

using namespace morvel::test;

namespace
{
class LfoPanels : public ModulationPanelTest
{
protected:
    void SetUp() override
    {
        ModulationPanelTest::SetUp();
        // Grid locking is turned off both in the stored setting and in the live flag, so the
        // editors are built unlocked.
        processor().getSettings().setValue ("gridLocked", 0);
        setSplineGridLocked (false);
        panel = std::make_unique<TabbedSplineEnvelopeGroup> (&processor(), font (16.0f), font (21.0f), events(), editor(),
                                                             "splineEnvelopeGroup", nullptr, &handler(), selectInEditor(),
                                                             repaintTimer, dropToEditor());
        for (int l = 0; l < 5; ++l)
            panel->addTab();
        panel->setBounds (5, 315, 525, 230);
        container.addAndMakeVisible (*panel);
        letOtherThreadsReach (*panel);
    }
    void TearDown() override
    {
        container.removeChildComponent (panel.get());
        panel.reset();
    }

    void clickTab (TeskTextMultiButton& button, int segment)
    {
        // Clicks the centre of a segment at x = (segment + 0.5) × width / count. For example,
        // segment 2 of a 523-wide, five-segment strip lands at 261.5.
        const juce::Point<float> at ((segment + 0.5f) * (float) button.getWidth() / (float) button.getSegmentCount(), 10.0f);
        button.mouseDown (mouseEvent (button, at));
        button.mouseUp (mouseEvent (button, at));
    }
    // Lists the LFO editors currently attached to the panel, in LFO order; the tests expect
    // exactly one.
    std::vector<SplineOscillatorEditor*> shownEditors()
    {
        std::vector<SplineOscillatorEditor*> shown;
        for (int l = 0; l < 5; ++l)
            if (panel->getLfoEditor (l)->getParentComponent() == panel.get())
                shown.push_back (panel->getLfoEditor (l));
        return shown;
    }
    // A shape file of three points with the middle one at (0.5, y).
    juce::File writeShape (const juce::String& name, double y)
    {
        // The table holds 1024 values, all zero at first. Sixteen records 30 apart get 0.1 at
        // offset 7, then the first three records are overwritten with a point's x, its y, and 0 or
        // 0.01 at offset 7.
        std::array<double, 1024> t {};
        for (int k = 0; k < 16; ++k)
            t[(size_t) (k * 30 + 7)] = 0.1;
        const double points[3][2] = { { 0.0, 0.5 }, { 0.5, y }, { 1.0, 0.5 } };
        for (int k = 0; k < 3; ++k)
        {
            t[(size_t) (k * 30 + 1)] = points[k][0];
            t[(size_t) (k * 30 + 2)] = points[k][1];
            t[(size_t) (k * 30 + 7)] = k == 0 ? 0.0 : 0.01;
        }
        // The shape is written as text into the processor's shapes folder, replacing any file of
        // the same name.
        const auto file = ShapeLibrary::getShapesFolder (processor()).getChildFile (name);
        file.replaceWithText (juce::String (StateFormat::createSplineText (t.data())));
        return file;
    }
    // Reads slot 32 of the LFO's live table, which is where writeShape puts the middle point's y.
    double middleY (int lfo) { return processor().getSplines().getEnvelopeSplineTable (lfo)[30 + 2]; }

    // This member is declared before the panel, so it is ready when SetUp passes the shared
    // pointer in.
    std::shared_ptr<ComponentRepaintTimer> repaintTimer = std::make_shared<ComponentRepaintTimer>();
    std::unique_ptr<TabbedSplineEnvelopeGroup> panel;
};
} // namespace

TEST_F (LfoPanels, TabsEditorMirrorsStripAndControlsTakeTheirPlaces)
{
    auto& tabs = panel->getTabButton();
    EXPECT_EQ (tabs.getName(), "envelopeTabs");
    EXPECT_EQ (tabs.getBounds(), juce::Rectangle<int> (1, 1, 523, 30));
    ASSERT_EQ (tabs.getSegmentCount(), 5);
    for (int l = 0; l < 5; ++l)
    {
        EXPECT_EQ (tabs.getText (l), "lfo " + std::to_string (l + 1));
        EXPECT_EQ (panel->getLfoEditor (l)->getName(), "spline editor " + juce::String (l));
        EXPECT_TRUE (panel->getLfoEditor (l)->isLfoTable());
        EXPECT_EQ (panel->getLfoEditor (l)->getTableIndex(), l);
        EXPECT_FALSE (panel->getLfoEditor (l)->endsIndependent);
    }
    EXPECT_EQ (shownEditors(), std::vector<SplineOscillatorEditor*> { panel->getLfoEditor (0) });
    // The editor takes x 30..375 and y 31..180 of the 525 × 230 panel, between the two 30-wide
    // reflectors, and the position display covers exactly the same area.
    const juce::Rectangle<int> editorArea (30, 31, 345, 149);
    EXPECT_EQ (panel->getLfoEditor (0)->getBounds(), editorArea);
    EXPECT_NE (panel->getLfoEditor (0)->getChain(), nullptr);
    EXPECT_EQ (panel->getPositionDisplay().getBounds(), editorArea);
    EXPECT_TRUE (panel->getPositionDisplay().showGrid);
    EXPECT_FALSE (panel->isPositionFollowed()); // LFO 1 modulates nothing yet
    ASSERT_NE (panel->getLeftReflector(), nullptr);
    // Both reflectors span from the tab strip to the bottom of the panel: 31 + 199 = 230.
    EXPECT_EQ (panel->getLeftReflector()->getBounds(), juce::Rectangle<int> (0, 31, 30, 199));
    EXPECT_FALSE (panel->getLeftReflector()->showLeftEdge);
    EXPECT_EQ (panel->getRightReflector()->getBounds(), juce::Rectangle<int> (375, 31, 30, 199));
    EXPECT_TRUE (panel->getRightReflector()->showLeftEdge);
    EXPECT_NEAR (panel->getRightReflector()->getAlpha(), 0.5f, 0.01f);
    EXPECT_EQ (panel->getPreviewStrip().getStrip().getName(), "presetPreviewComponentForSplineEnvelope");
    // The preview strip fills the gap under the editor: 182 + 48 = 230.
    EXPECT_EQ (panel->getPreviewStrip().getBounds(), juce::Rectangle<int> (30, 182, 345, 48));
    EXPECT_EQ (panel->getCycleModeChoice()->getBounds(), juce::Rectangle<int> (415, 40, 100, 14));
    EXPECT_EQ (panel->getRangeButton().getName(), "rangeChoiceButton");
    EXPECT_EQ (panel->getRangeButton().getBounds(), juce::Rectangle<int> (415, 60, 75, 20));
    ASSERT_NE (panel->getSyncButton(), nullptr);
    EXPECT_EQ (panel->getSyncButton()->getBounds(), juce::Rectangle<int> (415, 90, 50, 20));
    ASSERT_NE (panel->getTempoKnob(), nullptr);
    EXPECT_EQ (panel->getTempoKnob(), panel->getKnob (0));
    EXPECT_EQ (panel->getTempoKnob()->getBounds(), juce::Rectangle<int> (475, 90, 35, 35));
    EXPECT_EQ (panel->getKnobLabel (0)->getText(), "tempo");
    // The mirrors and the position display stack over the editor.
    const auto& children = panel->getChildren();
    // A higher child index paints on top.
    EXPECT_GT (children.indexOf (&panel->getPositionDisplay()), children.indexOf (panel->getLfoEditor (0)));
}

TEST_F (LfoPanels, ATabShowsItsLfoAndShowingAgainKeepsIt)
{
    clickTab (panel->getTabButton(), 2);
    EXPECT_EQ (panel->getCurrentLfo(), 2);
    EXPECT_EQ (shownEditors(), std::vector<SplineOscillatorEditor*> { panel->getLfoEditor (2) });
    // The tempo knob follows the tab: for LFO 3 it sits in slot 20, and slot 0 is empty.
    EXPECT_EQ (panel->getTempoKnob(), panel->getKnob (20));
    EXPECT_EQ (panel->getKnob (0), nullptr);

    // Hidden and shown again: editor, tab and controls still address LFO 3.
    panel->setVisible (false);
    panel->setVisible (true);
    EXPECT_EQ (panel->getTabButton().getSelectedIndex(), 2);
    EXPECT_EQ (shownEditors(), std::vector<SplineOscillatorEditor*> { panel->getLfoEditor (2) });
    EXPECT_EQ (panel->getTempoKnob(), panel->getKnob (20));
    // Menu results count from 1, so 4 picks the fourth item, free running. Only LFO 3 changes, and
    // LFO 1 keeps host synced.
    panel->getCycleModeChoice()->handleMenuResult (4);
    EXPECT_EQ (processor().getSplines().getSplineEnvelopeCycleMode (2), SplineEnvelopeCycleMode::freeRunning);
    EXPECT_EQ (processor().getSplines().getSplineEnvelopeCycleMode (0), SplineEnvelopeCycleMode::hostSynced);

    // A tab dragged: that LFO is the source.
    ExpectJuceAssertions fakeMouse; // made-up drags: JUCE's drag start asserts on them
    auto& tabs = panel->getTabButton();
    // 3.5 of 5 segments is the middle of the fourth tab, so the drag selects LFO 4.
    const juce::Point<float> onFourth (3.5f * tabs.getWidth() / 5.0f, 10.0f);
    tabs.mouseDown (mouseEvent (tabs, onFourth));
    tabs.mouseDrag (dragEvent (tabs, onFourth, onFourth.translated (10.0f, 30.0f)));
    EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::lfo4);
    // Released so the tab button ends unpressed.
    tabs.mouseUp (mouseEvent (tabs, onFourth));
}

TEST_F (LfoPanels, CycleModeChoiceShowsShortNamesAndSaysTheLongOnes)
{
    auto* choice = panel->getCycleModeChoice();
    // The button shows short names, while the menu lists the long ones in the same order.
    EXPECT_EQ (choice->getItems(), (std::vector<std::string> { "Host synced", "Note trig. loop", "Note trig. 1 shot", "Free" }));
    const auto menu = choice->createMenu();
    std::vector<std::string> menuTexts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        menuTexts.push_back (it.getItem().text.toStdString());
    EXPECT_EQ (menuTexts, (std::vector<std::string> { "Host synced", "Note triggered loop", "Note triggered one shot", "Free running" }));
    // Result 3 picks the third item, index 2, and its long name also goes to the status line.
    choice->handleMenuResult (3);
    EXPECT_EQ (choice->getDisplayText(), "Note trig. 1 shot");
    EXPECT_EQ (getStatusMessage(), "Note triggered one shot");
    EXPECT_EQ (processor().getSplines().getSplineEnvelopeCycleMode (0), SplineEnvelopeCycleMode::noteTriggeredOneShot);
    // Shown again, the choice reads the LFO's mode.
    clickTab (panel->getTabButton(), 1);
    // LFO 2 still has the default, host synced at index 0, and LFO 1 keeps its one-shot mode when
    // shown again.
    EXPECT_EQ (panel->getCycleModeChoice()->getSelectedIndex(), 0);
    clickTab (panel->getTabButton(), 0);
    EXPECT_EQ (panel->getCycleModeChoice()->getSelectedIndex(), 2);
}

TEST_F (LfoPanels, RangeChoiceSetsThePolarityOfTheLfo)
{
    auto& range = panel->getRangeButton();
    EXPECT_EQ (range.getText (0), "0..1");
    EXPECT_EQ (range.getText (1), "-1..1");
    EXPECT_EQ (range.getSelectedIndex(), 1); // bipolar when built
    clickTab (panel->getTabButton(), 1);
    // Segment 0 is 0..1, which makes the shown LFO, here LFO 2, unipolar and leaves LFO 1 bipolar.
    clickTab (range, 0);
    EXPECT_TRUE (processor().getSplines().getSplineEnvelope (1)->isUnipolar());
    EXPECT_FALSE (processor().getSplines().getSplineEnvelope (0)->isUnipolar());
    EXPECT_EQ (getStatusMessage(), "0..1");
    clickTab (range, 1);
    EXPECT_FALSE (processor().getSplines().getSplineEnvelope (1)->isUnipolar());
    EXPECT_EQ (getStatusMessage(), "-1..1");
    clickTab (range, 0);
    clickTab (panel->getTabButton(), 0);
    // LFO 2 is left unipolar while the tabs switch, which checks that the button is reread from
    // each LFO: 1 for LFO 1 and 0 for LFO 2.
    EXPECT_EQ (panel->getRangeButton().getSelectedIndex(), 1);
    clickTab (panel->getTabButton(), 1);
    EXPECT_EQ (panel->getRangeButton().getSelectedIndex(), 0);
}

TEST_F (LfoPanels, BpmToggleChoosesBetweenTempoDivisionsAndHertz)
{
    auto* sync = panel->getSyncButton();
    auto* knob = panel->getTempoKnob();
    EXPECT_EQ (sync->getName(), "bpm");
    EXPECT_TRUE (sync->toggleMode);
    EXPECT_TRUE (sync->toggleState); // synced when built
    // The log is started before the knob move, so it holds only that write.
    HostLog host (processor());
    knob->setValue (1.0, juce::sendNotificationSync);
    EXPECT_NEAR (handler().getNewestValue (params::lfo::index (0, 0)), 1.0, 1e-6);
    // One write, the host told once.
    EXPECT_EQ (host.getChanges(), (std::vector<std::pair<int, float>> { { params::lfo::index (0, 0), 1.0f } }));
    const auto synced = getStatusMessage();
    // Only the " bpm" suffix of the synced readout is checked.
    EXPECT_EQ (synced.substr (synced.size() - 4), " bpm");

    // A full press and release turns sync off, which makes LFO 1 free-rate and reprints the knob's
    // value in hertz.
    sync->mouseDown (mouseEvent (*sync, { 5.0f, 5.0f }));
    sync->mouseUp (mouseEvent (*sync, { 5.0f, 5.0f }));
    EXPECT_TRUE (processor().getSplines().isSplineEnvelopeFreeRate (0));
    EXPECT_EQ (getStatusMessage(), "100.00 hz");
    knob->setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "0.05 hz");
    // LFO 2 keeps its synced rate.
    EXPECT_FALSE (processor().getSplines().isSplineEnvelopeFreeRate (1));
}

TEST_F (LfoPanels, RateKnobTakesEnvelopesAndAuxButNoLfoOrOscillator)
{
    clickTab (panel->getTabButton(), 1);
    auto& knob = *panel->getTempoKnob();
    // The ids in the first list are refused and those in the second accepted, each checked on its
    // own.
    for (int source : { -1, 0, 4, 10, 12 })
        EXPECT_FALSE (offersDrop (knob, source)) << source;
    for (int source : { 5, 9, 13, 17 })
        EXPECT_TRUE (offersDrop (knob, source)) << source;
    drop (knob, modulation::envelope4);
    // A drop on this knob routes to parameter 320. An envelope drop adds a per-voice route in
    // every voice list, while an aux drop adds an aux record instead.
    EXPECT_EQ (voicesWithRoute (parameterToModulationTarget (320), modulation::envelope4), numVoiceLists());
    drop (knob, modulation::aux3);
    ASSERT_EQ (handler().getAuxParameterModulations (320).size(), 1u);
    // aux3 is stored as aux index 2.
    EXPECT_EQ (handler().getAuxParameterModulations (320)[0].auxSource, 2);
}

TEST_F (LfoPanels, ALoadedShapeReplacesTheCurrentLfosTableAndNamesItself)
{
    const auto file = writeShape ("wobble.ostrovikshape", 0.9);
    clickTab (panel->getTabButton(), 3);
    auto* before = panel->getLfoEditor (3);
    EventCounter messages (events(), { EventIds::statusMessage });
    // Loading into the shown LFO 4 replaces its editor with a new one, which is then the only
    // editor attached.
    panel->loadLfoShape (file.getFullPathName().toStdString());
    EXPECT_DOUBLE_EQ (middleY (3), 0.9);
    EXPECT_NE (panel->getLfoEditor (3), before);
    EXPECT_EQ (shownEditors(), std::vector<SplineOscillatorEditor*> { panel->getLfoEditor (3) });
    // The status shows the file name without its extension.
    EXPECT_EQ (getStatusMessage(), "wobble");
    EXPECT_EQ (messages.valuesOf (EventIds::statusMessage).back(), 1); // the second line

    // Dropped from the strip onto the editor: the editor hands it on after the drop.
    const auto other = writeShape ("dip.ostrovikshape", 0.1);
    PresetWaveShower thumbnail (other.getFullPathName().toStdString(), events(), nullptr, {}, {}, {});
    auto* shown = panel->getLfoEditor (3);
    // The details carry the strip's drag description, with the thumbnail as the source component.
    const juce::DragAndDropTarget::SourceDetails details (PresetWaveShower::dragDescription(), &thumbnail, { 10, 10 });
    ASSERT_TRUE (shown->isInterestedInDragSource (details));
    shown->itemDropped (details);
    // runMessageLoopUntil pumps messages until LFO 4's middle point reads 0.1, and the assertion
    // fails if that never happens.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return middleY (3) == 0.1; }));
    EXPECT_EQ (getStatusMessage(), "dip");
    EXPECT_DOUBLE_EQ (middleY (0), processor().getSplines().getEnvelopeSplineTable (0)[32]);

    // A damaged file changes nothing.
    const auto broken = ShapeLibrary::getShapesFolder (processor()).getChildFile ("broken.ostrovikshape");
    // Truncated XML that cannot be parsed.
    broken.replaceWithText ("<Spline><broken");
    auto* current = panel->getLfoEditor (3);
    panel->loadLfoShape (broken.getFullPathName().toStdString());
    EXPECT_EQ (panel->getLfoEditor (3), current);
    // The editor is kept, and LFO 4 still holds the 0.1 of the last good shape.
    EXPECT_DOUBLE_EQ (middleY (3), 0.1);
}

TEST_F (LfoPanels, OnlyShapeFilesOfTheShapesFolderAreDeleted)
{
    const auto shape = writeShape ("gone.ostrovikshape", 0.3);
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("keep.ostrovikshape");
    outside.replaceWithText ("x");
    const auto notAShape = ShapeLibrary::getShapesFolder (processor()).getChildFile ("notes.txt");
    notAShape.replaceWithText ("x");
    // Four paths are refused: a shape file outside the folder, a non-shape file inside it, a
    // relative path, and the folder itself.
    panel->deleteShapeFile (outside.getFullPathName().toStdString());
    panel->deleteShapeFile (notAShape.getFullPathName().toStdString());
    panel->deleteShapeFile ("relative.ostrovikshape");
    panel->deleteShapeFile (ShapeLibrary::getShapesFolder (processor()).getFullPathName().toStdString());
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (notAShape.existsAsFile());
    EXPECT_TRUE (ShapeLibrary::getShapesFolder (processor()).isDirectory());
    panel->deleteShapeFile (shape.getFullPathName().toStdString());
    EXPECT_FALSE (shape.exists());
    // Removes the two remaining files so nothing is left in the temp and shapes folders.
    outside.deleteFile();
    notAShape.deleteFile();
}

TEST_F (LfoPanels, AfterAStateLoadEveryLfoShowsItsLoadedShape)
{
    const auto wobble = writeShape ("wobble.ostrovikshape", 0.8);
    // LFO 3's table gets the 0.8 shape and the state is saved. Then the 0.5 shape replaces it, so
    // the restore has something to undo.
    ASSERT_TRUE (loadShapeIntoTable (processor(), wobble.getFullPathName().toStdString(), 2, true));
    const auto state = stateOf (processor());
    const auto flat = writeShape ("flat.ostrovikshape", 0.5);
    ASSERT_TRUE (loadShapeIntoTable (processor(), flat.getFullPathName().toStdString(), 2, true));
    clickTab (panel->getTabButton(), 2);
    clickTab (panel->getTabButton(), 0);
    // Tab 2 was shown and then left, so LFO 3's current editor was built before the restore.
    auto* stale = panel->getLfoEditor (2);

    // The restore's stateRestored arrives on a host thread: the panel only notes it.
    std::thread host ([&] { processor().setStateInformation (state.getData(), (int) state.getSize()); });
    // The thread is joined before checking, so the restore has finished but the editor is still
    // the old one.
    host.join();
    EXPECT_EQ (panel->getLfoEditor (2), stale);
    // The tick applies the noted restore, and showing the tab again yields a new editor.
    panel->timerCallback();
    clickTab (panel->getTabButton(), 2);
    auto* fresh = panel->getLfoEditor (2);
    EXPECT_NE (fresh, stale);
    ASSERT_NE (fresh->getChain(), nullptr);
    ASSERT_EQ (fresh->getChain()->getNumPoints(), 3);
    // Chain points are in pixels, so the middle point's y of 0.8 is scaled by the editor's height.
    EXPECT_NEAR (fresh->getChain()->getStart()->next->y, 0.8 * fresh->getHeight(), 1e-9);
}

TEST_F (LfoPanels, APresetSavedByAnotherInstanceBringsItsRatesAndRangesToTheEngineAndThePanel)
{
    // A separate processor saves a preset with LFO 1 free-rate and unipolar and LFO 3 unipolar,
    // leaving LFO 2 at its defaults.
    MorvelAudioProcessor other;
    other.getSplines().setSplineEnvelopeFreeRate (0, true);
    other.getSplines().getSplineEnvelope (0)->setUnipolar (true);
    other.getSplines().getSplineEnvelope (2)->setUnipolar (true);
    const juce::TemporaryFile preset (presets::fileExtension);
    juce::MemoryBlock saved;
    other.getStateInformation (saved);
    ASSERT_TRUE (preset.getFile().replaceWithData (saved.getData(), saved.getSize()));

    const auto load = [this] (const juce::File& file)
    {
        // Loads the preset file and hands the restored state to this processor.
        return loadPresetFile (PresetFile (file.getFullPathName()), events(),
                               [this] (std::unique_ptr<StateFormat::Restored> state) { processor().restoreState (std::move (state)); });
    };
    ASSERT_TRUE (load (preset.getFile()));
    // The tick lets the panel read the restored rates and ranges.
    panel->timerCallback();
    const struct { int lfo; bool free, unipolar; } expected[] { { 0, true, true }, { 1, false, false }, { 2, false, true } };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.lfo);
        EXPECT_EQ (processor().getSplines().isSplineEnvelopeFreeRate (e.lfo), e.free);
        EXPECT_EQ (processor().getSplines().getSplineEnvelope (e.lfo)->isUnipolar(), e.unipolar);
        clickTab (panel->getTabButton(), e.lfo);
        // The sync button shows on when the LFO is not free-rate, and range index 0 means
        // unipolar.
        EXPECT_EQ (panel->getSyncButton()->toggleState, ! e.free);
        EXPECT_EQ (panel->getRangeButton().getSelectedIndex(), e.unipolar ? 0 : 1);
    }

    // A preset of the defaults brings them back, on the LFO shown too.
    clickTab (panel->getTabButton(), 0);
    const juce::TemporaryFile plain (presets::fileExtension);
    MorvelAudioProcessor fresh;
    // A new processor's state gives the default settings.
    const auto defaults = stateOf (fresh);
    ASSERT_TRUE (plain.getFile().replaceWithData (defaults.getData(), defaults.getSize()));
    ASSERT_TRUE (load (plain.getFile()));
    panel->timerCallback();
    EXPECT_FALSE (processor().getSplines().isSplineEnvelopeFreeRate (0));
    EXPECT_FALSE (processor().getSplines().getSplineEnvelope (2)->isUnipolar());
    EXPECT_TRUE (panel->getSyncButton()->toggleState);
    EXPECT_EQ (panel->getRangeButton().getSelectedIndex(), 1);
}

TEST_F (LfoPanels, PositionDisplayFollowsAPlayingLfoWithoutLockingTheVoice)
{
    // The engine is prepared at 44.1 kHz with 256-sample blocks before the audio thread starts.
    processor().prepareToPlay (44100.0, 256);
    processor().getSplines().setSplineEnvelopeCycleMode (0, SplineEnvelopeCycleMode::noteTriggeredLoop);
    processor().getSplines().setSplineEnvelopeFreeRate (0, true);
    processor().setParameter (params::lfo::index (0, 0), 0.4f); // about 6.4 Hz

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Runs blocks until stopped, with the note-on only in the first block and no note-off after
    // it. A 1 ms sleep keeps the loop from spinning.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer noteOn, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        bool first = true;
        while (! stop)
        {
            buffer.clear();
            processor().processBlock (buffer, first ? noteOn : none);
            first = false;
            ++blocks;
            juce::Thread::sleep (1);
        }
    });
    // Reads the displayed phase count times, 5 ms apart, checks that each lies in 0..1, and
    // returns the distinct values seen.
    const auto sample = [&] (int count)
    {
        std::set<float> seen;
        for (int i = 0; i < count; ++i)
        {
            const float phase = panel->lfoPhaseForDisplay();
            EXPECT_GE (phase, 0.0f);
            EXPECT_LE (phase, 1.0f);
            seen.insert (phase);
            juce::Thread::sleep (5);
        }
        return seen;
    };
    // Waits for more than ten blocks so the note is playing before sampling starts.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return blocks.load() > 10; }));

    // LFO 1 modulates nothing: the display stays at 0 while the note plays.
    EXPECT_EQ (sample (20), std::set<float> { 0.0f });

    addRoute (parameterToModulationTarget (params::filter::cutoff), modulation::lfo1, 0.5f);
    // After the route is added, the routing-changed event is posted and the panel is ticked, which
    // marks LFO 1 as used and turns following on.
    events()->postEvent (EventIds::modulationRoutingChanged, 0);
    panel->timerCallback();
    ASSERT_TRUE (panel->isLfoUsed (0));
    EXPECT_TRUE (panel->isPositionFollowed());
    // It moves with the blocks: sampled until it has stood at more than ten places, for 10 s
    // at most (a loaded machine runs the blocks slowly).
    std::set<float> followed;
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    // Samples one phase at a time, merging into the set, until it holds eleven distinct phases or
    // the time runs out.
    while (followed.size() <= 10 && juce::Time::getMillisecondCounter() < end)
        followed.merge (sample (1));
    EXPECT_GT (followed.size(), 10u);
    // Painting it reads the same atomics.
    (void) panel->getPositionDisplay().createComponentSnapshot (panel->getPositionDisplay().getLocalBounds());

    stop = true;
    // The audio thread is stopped and joined before the tab switch, so no block runs during the
    // remaining checks or teardown.
    audio.join();
    // Another tab's LFO, unused, is not followed.
    clickTab (panel->getTabButton(), 1);
    EXPECT_FALSE (panel->isPositionFollowed());
}
