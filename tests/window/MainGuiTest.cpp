/*
 * Checks the main component: the names, bounds and stacking order of its children, the painting
 * and caching of its background, a repaint period fixed by the host block size, oscillator panels
 * replaced at a tick, a version check started after a delay, saving presets through dialog
 * callbacks that a test can replace, modulation drags that light knobs, drags that snap back at
 * several sizes, the preset browser toggle, an idle status line and the knob strip cache. Most
 * changes are posted as events, and they take effect when a test calls tick, which runs one timer
 * callback of the main component directly. The fixture resets the settings and puts
 * HostTiming::hostBlockSize back after each test, because one test changes that shared value.
 */
#include "HeadlessDesktop.h"
#include "PageTestSupport.h"

#include "editor/TeskJuceKnob.h"
#include "window/MainGui.h"
#include "services/HostTiming.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <thread>

using namespace morvel::test;

namespace
{
class MainComponent : public ::testing::Test
{
protected:
    void SetUp() override { resetEditorSettings (probe.getSettings()); }
    void TearDown() override
    {
        resetEditorSettings (probe.getSettings());
        // hostBlockSize is a static shared by every editor, so the value one test sets is put back
        // to 4096 before the next test builds an editor.
        HostTiming::hostBlockSize = 4096;
    }
    // Only for the settings file.
    MorvelAudioProcessor probe;
};

// The name and bounds expected for one child of the main component.
struct Child
{
    std::string name;
    juce::Rectangle<int> bounds;
};

// Calling timerCallback directly runs exactly one pass of the pending work, with no wait and no
// timing on the message loop.
void tick (MainGui& main)
{
    main.timerCallback();
}

// The user preset folder, "user" under the processor's local presets folder, which the save dialog
// is expected to offer.
juce::File presetsFolder (MorvelAudioProcessor& p)
{
    return juce::File (p.getLocalPresetsFolder()).getChildFile ("user");
}
} // namespace

// Checks all 11 children, bottom to top, with the status line last. The order fixes child indices
// that other tests use: 4 is the modulation list's viewport and 5 is the filter.
TEST_F (MainComponent, ChildrenNamesAreasAndStackingOrder)
{
    EditorFixture f;
    auto* main = f.editor->getMainGui();
    ASSERT_NE (main, nullptr);
    EXPECT_EQ (main->getName(), "main gui");
    EXPECT_EQ (main->getBounds(), juce::Rectangle<int> (0, 0, 920, 700));
    EXPECT_EQ (main->getParentComponent(), &f.editor->getScaledContent());

    // Bottom to top; the always-on-top status line above everything.
    const std::vector<Child> expected {
        { "osc 1", { 5, 5, 300, 150 } },
        { "osc 2", { 310, 5, 300, 150 } },
        { "osc 3", { 615, 5, 300, 150 } },
        { "TabbedEnvelopeGuiGroup", { 5, 160, 300, 150 } },
        { "ModListViewport", { 615, 160, 300, 385 } },
        { "filter", { 310, 160, 300, 150 } },
        { "splineEnvelopeGroup", { 5, 315, 525, 230 } },
        { "auxGuiGroup", { 535, 315, 75, 230 } },
        { "miscGuiGroup", { 5, 550, 910, 70 } },
        { "effectsGuiGroup", { 5, 625, 910, 70 } },
        { "parametershower", { 260, 325, 400, 50 } },
    };
    ASSERT_EQ (main->getNumChildComponents(), (int) expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* child = main->getChildComponent ((int) i);
        EXPECT_EQ (child->getName().toStdString(), expected[i].name) << i;
        EXPECT_EQ (child->getBounds(), expected[i].bounds) << expected[i].name;
        EXPECT_TRUE (child->isVisible()) << expected[i].name;
    }
    auto& status = main->getStatusLine();
    EXPECT_TRUE (status.isAlwaysOnTop());
    bool clicksSelf = true, clicksChildren = true;
    // The status line takes no clicks itself or through its children, so it never blocks the
    // controls under it.
    status.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf || clicksChildren);
    // The status line is registered with the editor's repaint timer.
    EXPECT_TRUE (f.editor->getRepaintTimer()->contains (&status));
    auto* viewport = dynamic_cast<juce::Viewport*> (main->getChildComponent (4));
    ASSERT_NE (viewport, nullptr);
    EXPECT_EQ (viewport->getViewedComponent()->getName(), "modulationListGuiComponent");
}

// Reads pixels after a full refresh. The filter and LFO boxes use scheme entry 7, and the mod
// matrix uses a fixed dark colour. The effects strip only has to be within 0.05 of that colour's
// brightness because of its texture. (307, 100) lies in the 5-pixel gap between osc 1 (x 5 to 305)
// and osc 2 (from 310).
TEST_F (MainComponent, BackgroundShowsTheSchemesSectionBoxes)
{
    EditorFixture f;
    f.events()->postEvent (EventIds::refreshDisplay, 1);
    const auto& scheme = f.editor->getVelmoraLookAndFeel().getColourScheme();
    EXPECT_EQ (pixelAt (*f.editor, 460, 250), scheme[7]);                 // filter
    EXPECT_EQ (pixelAt (*f.editor, 150, 450), scheme[7]);                 // lfos
    EXPECT_EQ (pixelAt (*f.editor, 760, 450), juce::Colour (0xff202020)); // modmatrix
    // effects: the strip lays its faint perforated texture over the dark box
    const auto effects = pixelAt (*f.editor, 460, 680);
    EXPECT_NEAR (effects.getBrightness(), juce::Colour (0xff202020).getBrightness(), 0.05f);
    EXPECT_NE (pixelAt (*f.editor, 307, 100), scheme[7]);                 // between two boxes

    f.editor->getVelmoraLookAndFeel().setColourScheme (1);
    f.events()->postEvent (EventIds::refreshDisplay, 1);
    // After a new scheme and a refresh, the filter box shows entry 7 of the new scheme.
    EXPECT_EQ (pixelAt (*f.editor, 460, 250), f.editor->getVelmoraLookAndFeel().getColourScheme()[7]);
}

// getBackgroundRenders counts how often the background is drawn afresh. Three restores from a host
// thread, each with a refresh, a tick and a paint, must not add to it. A new scheme adds one
// render, and a further paint reuses it.
TEST_F (MainComponent, TheBackgroundIsRenderedAgainOnlyForANewSchemeNotForRestores)
{
    EditorFixture f;
    auto& main = *f.editor->getMainGui();
    juce::Image image (juce::Image::ARGB, MainGui::width, MainGui::height, true);
    const auto paint = [&]
    {
        juce::Graphics g (image);
        main.paint (g);
    };
    paint();
    const int first = main.getBackgroundRenders();
    EXPECT_GE (first, 1);

    // The current state, so each restore puts back the same values.
    const auto state = stateOf (*f.processor);
    for (int i = 0; i < 3; ++i)
    {
        std::thread host ([&] { f.processor->setStateInformation (state.getData(), (int) state.getSize()); });
        host.join();
        f.events()->postEvent (EventIds::refreshDisplay, 1);
        tick (main);
        paint();
    }
    EXPECT_EQ (main.getBackgroundRenders(), first);

    f.editor->getVelmoraLookAndFeel().setColourScheme (2);
    paint();
    EXPECT_EQ (main.getBackgroundRenders(), first + 1);
    EXPECT_EQ (image.getPixelAt (460, 250), f.editor->getVelmoraLookAndFeel().getColourScheme()[7]);
    paint();
    EXPECT_EQ (main.getBackgroundRenders(), first + 1);
}

// The repaint interval in ms is fixed when the editor is built: below 256 it is 25, from 256 to
// 511 it is 33, from 512 to 2047 it is 50, and from 2048 up it is 66. Changing the block size to
// 128 and ticking afterwards must leave it unchanged.
TEST_F (MainComponent, RepaintPeriodFollowsTheHostBlockSizeWhenBuilt)
{
    const std::pair<int, int> cases[] = { { 64, 25 },  { 128, 25 },  { 255, 25 },   { 256, 33 },
                                          { 511, 33 }, { 512, 50 },  { 2047, 50 },  { 2048, 66 }, { 4096, 66 } };
    for (const auto& [blockSize, period] : cases)
    {
        SCOPED_TRACE (blockSize);
        HostTiming::hostBlockSize = blockSize;
        EditorFixture f;
        EXPECT_EQ (f.editor->getRepaintTimer()->getTimerInterval(), period);
        HostTiming::hostBlockSize = 128;
        tick (*f.editor->getMainGui());
        EXPECT_EQ (f.editor->getRepaintTimer()->getTimerInterval(), period);
    }
}

// An oscillator type change takes effect at the next tick. A new panel keeps the slot's name and
// bounds and goes just below the status line. Exactly one waveTableChanged with the value 1 is
// posted for slot 1. A repeated event with no change keeps the same panel and posts nothing. A
// type with no panel leaves the slot empty, reporting -1.
TEST_F (MainComponent, OscillatorPanelsFollowTheirTypesAtTheNextTick)
{
    EditorFixture f;
    auto* main = f.editor->getMainGui();
    EventCounter events (f.events(), { EventIds::waveTableChanged });
    auto& handler = f.processor->getParameterHandler();
    for (int o = 0; o < 3; ++o)
        EXPECT_EQ (main->getOscillatorPanelType (o), handler.getOscillatorType (o));

    handler.setParameter (params::oscillator::index (1, params::oscillator::type), 0.02);
    f.events()->postEvent (EventIds::oscillatorTypeChanged, 0);
    tick (*main);
    EXPECT_EQ (main->getOscillatorPanelType (1), 2);
    auto* panel = main->getOscillatorPanel (1);
    EXPECT_EQ (panel->getName(), "osc 2");
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (310, 5, 300, 150));
    // Above the other panels, below the status line.
    EXPECT_EQ (main->getIndexOfChildComponent (panel), main->getNumChildComponents() - 2);
    // The main component's post for the new panel (the panel's preview announces its own
    // first table to all, with -1).
    const auto posted = events.valuesOf (EventIds::waveTableChanged);
    // Only the value 1 is counted, so the preview's own post with -1 does not affect the check.
    EXPECT_EQ (std::count (posted.begin(), posted.end(), 1), 1);

    f.events()->postEvent (EventIds::oscillatorTypeChanged, 0);
    tick (*main);
    EXPECT_EQ (main->getOscillatorPanel (1), panel);
    // Same panel and no new posts: a type event with no actual change does nothing.
    EXPECT_EQ (events.count (EventIds::waveTableChanged), (int) posted.size());

    // A state load that changes a type, from a host thread.
    std::thread host ([&]
    {
        handler.setParameter (params::oscillator::index (2, params::oscillator::type), 0.01);
        f.events()->postEvent (EventIds::stateRestored, 0);
    });
    host.join();
    tick (*main);
    EXPECT_EQ (main->getOscillatorPanelType (2), 1);

    handler.setParameter (params::oscillator::index (0, params::oscillator::type), 0.07);
    f.events()->postEvent (EventIds::oscillatorTypeChanged, 0);
    tick (*main);
    EXPECT_EQ (main->getOscillatorPanel (0), nullptr);
    EXPECT_EQ (main->getOscillatorPanelType (0), -1);
}

// The version check starts once, at the first 200 ms tick after 5 s. The lower bound is measured
// from before the build and the upper bound from after it, so a slow build widens neither bound.
// An editor destroyed before 5 s must never start one.
TEST_F (MainComponent, VersionCheckStartsOnceAboutFiveSecondsAfterTheMainComponentIsBuilt)
{
    // The count starts somewhere in the building, which a loaded machine makes long: measured
    // from before it for the earliest start and from after it for the latest.
    const auto building = juce::Time::getMillisecondCounter();
    EditorFixture f;
    const auto built = juce::Time::getMillisecondCounter();
    std::vector<juce::uint32> starts;
    // Replacing the hook records when the check starts, instead of starting a real one.
    f.editor->getMainGui()->startVersionCheck = [&] { starts.push_back (juce::Time::getMillisecondCounter()); };

    // A main component closed before its time never starts one.
    int closedStarts = 0;
    {
        EditorFixture closed;
        closed.editor->getMainGui()->startVersionCheck = [&] { ++closedStarts; };
    }

    runMessageLoopUntil ([&] { return ! starts.empty(); }, 7000);
    // A further 600 ms would catch a second start.
    runMessageLoopUntil ([] { return false; }, 600);
    ASSERT_EQ (starts.size(), 1u);
    // At the first 200 ms tick after 5 s; a loaded machine may run that tick late.
    EXPECT_GE (starts[0] - building, 4950u);
    EXPECT_LE (starts[0] - built, 6000u);
    EXPECT_EQ (closedStarts, 0);
}

// The file dialog and the replace question are replaced by callbacks: the test keeps the dialog's
// completion and answers it later, and the replace question answers at once with `replace`. Each
// save must write the processor's current state as the file.
TEST_F (MainComponent, SavingAddsTheExtensionAsksBeforeReplacingAndReportsAFailure)
{
    EditorFixture f;
    auto* main = f.editor->getMainGui();
    int dialogs = 0;
    juce::File offeredFolder;
    std::function<void (const juce::File&)> answer;
    main->chooseSaveFile = [&] (const juce::File& folder, std::function<void (const juce::File&)> done)
    {
        ++dialogs;
        offeredFolder = folder;
        answer = std::move (done);
    };
    std::vector<juce::File> asked;
    bool replace = false;
    main->confirmReplace = [&] (const juce::File& existing, std::function<void (bool)> done)
    {
        asked.push_back (existing);
        done (replace);
    };
    auto expectedDocument = [&]
    {
        return stateOf (*f.processor);
    };

    // Two requests before a tick open one dialog; another while it is open opens none.
    f.events()->postEvent (EventIds::savePresetRequested, 0);
    f.events()->postEvent (EventIds::savePresetRequested, 0);
    tick (*main);
    f.events()->postEvent (EventIds::savePresetRequested, 0);
    tick (*main);
    EXPECT_EQ (dialogs, 1);
    EXPECT_TRUE (main->isSaveDialogOpen());
    EXPECT_EQ (offeredFolder, presetsFolder (*f.processor));
    EXPECT_TRUE (offeredFolder.isDirectory());
    // No lock is held while the dialog is open.
    bool lockFree = false;
    // The try-lock runs on another thread, as a host's thread would, and must succeed while the
    // dialog waits for an answer.
    std::thread other ([&]
    {
        const RankedLock::ScopedTryLockType tryLock (f.processor->getProcessorLock());
        lockFree = tryLock.isLocked();
    });
    other.join();
    EXPECT_TRUE (lockFree);

    // A name with no extension gets .morvelpreset added, and since no file existed, no replace
    // question is asked.
    answer (offeredFolder.getChildFile ("bass"));
    const auto bass = offeredFolder.getChildFile ("bass.morvelpreset");
    ASSERT_TRUE (bass.existsAsFile());
    juce::MemoryBlock written;
    bass.loadFileAsData (written);
    EXPECT_TRUE (written == expectedDocument());
    EXPECT_FALSE (main->isSaveDialogOpen());
    EXPECT_TRUE (asked.empty());

    // The same name again: asked; refused, the file stays; agreed, it is replaced.
    bass.replaceWithText ("kept");
    // Refusing keeps the "kept" text and agreeing writes the state. Either way the dialog counts
    // as closed afterwards.
    for (bool agree : { false, true })
    {
        replace = agree;
        main->savePreset();
        answer (offeredFolder.getChildFile ("bass"));
        EXPECT_EQ (asked.back(), bass);
        written.reset(); // loading appends
        bass.loadFileAsData (written);
        EXPECT_EQ (written == expectedDocument(), agree);
        EXPECT_FALSE (main->isSaveDialogOpen());
    }
    EXPECT_EQ (asked.size(), 2u);

    // A name with the extension keeps it; a cancelled dialog writes nothing.
    main->savePreset();
    // A name that already ends in .morvelpreset is not extended a second time.
    answer (offeredFolder.getChildFile ("lead.morvelpreset"));
    EXPECT_TRUE (offeredFolder.getChildFile ("lead.morvelpreset").existsAsFile());
    EXPECT_FALSE (offeredFolder.getChildFile ("lead.morvelpreset.morvelpreset").exists());
    const int filesBefore = offeredFolder.getNumberOfChildFiles (juce::File::findFiles);
    main->savePreset();
    // An empty File stands for a cancelled dialog.
    answer (juce::File());
    EXPECT_EQ (offeredFolder.getNumberOfChildFiles (juce::File::findFiles), filesBefore);
    EXPECT_FALSE (main->isSaveDialogOpen());

    // A place that cannot be written: reported, and the next save opens a dialog again.
    const auto notAFolder = offeredFolder.getChildFile ("plain file");
    notAFolder.replaceWithText ("x");
    main->savePreset();
    answer (notAFolder.getChildFile ("pad"));
    EXPECT_EQ (getStatusMessage(), "could not save the preset to " + notAFolder.getChildFile ("pad.morvelpreset").getFullPathName().toStdString());
    EXPECT_FALSE (main->isSaveDialogOpen());
    const int before = dialogs;
    main->savePreset();
    // After the failure the dialog no longer counts as open, so the next save opens one again.
    EXPECT_EQ (dialogs, before + 1);
    answer (juce::File());
    // Removes the saved presets so the next test's folder starts empty.
    offeredFolder.deleteRecursively();
}

// While a modulation drag runs, the main component is in the repaint timer and only the knobs that
// take the drop are lit. `refuses` accepts drops but its dropInterest says no, and `deaf` does not
// accept drops. Ending the drag clears the light and takes the main component out of the timer.
TEST_F (MainComponent, AModulationDragLightsTheKnobsThatTakeItUntilItEnds)
{
    EditorFixture f;
    auto* main = f.editor->getMainGui();
    auto* filter = main->getChildComponent (5);
    ASSERT_EQ (filter->getName(), "filter");
    TeskJuceKnob takes ("takes", 0), refuses ("refuses", 0), deaf ("deaf", 0);
    takes.acceptsDrops = true;
    refuses.acceptsDrops = true;
    refuses.dropInterest = [] { return false; };
    for (auto* knob : { &takes, &refuses, &deaf })
    {
        knob->setBounds (10, 10, 40, 40);
        filter->addAndMakeVisible (knob);
    }

    const juce::DragAndDropTarget::SourceDetails details ("lfo", nullptr, {});
    main->dragOperationStarted (details);
    EXPECT_TRUE (f.editor->getRepaintTimer()->contains (main));
    runMessageLoopUntil ([&] { return takes.dropHighlight; }, 1000);
    // Waits another 700 ms so that a late highlight of the other two knobs would show.
    runMessageLoopUntil ([] { return false; }, 700);
    EXPECT_TRUE (takes.dropHighlight);
    EXPECT_FALSE (refuses.dropHighlight);
    EXPECT_FALSE (deaf.dropHighlight);

    main->dragOperationEnded (details);
    EXPECT_FALSE (takes.dropHighlight);
    EXPECT_FALSE (f.editor->getRepaintTimer()->contains (main));
    for (auto* knob : { &takes, &refuses, &deaf })
        filter->removeChildComponent (knob);
}

// Press points are given at 100 % and scaled by s. At 25 %, (155, 271) becomes (38.75, 67.75). A
// second drag starts while the first one's image is still returning, so two drags run at once.
// Closing the window must still end drag and drop within 3 s.
TEST_F (MainComponent, SourceDragsReleasedOffTargetSnapBackCleanlyAtEverySizeEvenWhenOverlapping)
{
    for (int percent : { 100, 25, 11 })
    {
        SCOPED_TRACE (percent);
        probe.getSettings().setValue ("gui_size", percent);
        EditorFixture f;
        auto& main = *f.editor->getMainGui();
        HeadlessWindow window (*f.editor);
        const float s = (float) percent / 100.0f;
        const auto at = [s] (float x, float y) { return juce::Point<float> (x * s, y * s); };

        // The first envelope page's background, released between two oscillator boxes: no
        // knob takes it, so JUCE snaps its image back to the page.
        window.press (at (155.0f, 271.0f));
        window.dragTo (at (307.0f, 100.0f));
        ASSERT_EQ (main.getNumCurrentDrags(), 1);
        EXPECT_EQ (f.editor->getSelectedModulationSource(), modulation::envelope1);
        window.release();

        // The envelope tabs dragged while that image is still on its way back.
        window.press (at (90.0f, 175.0f));
        window.dragTo (at (307.0f, 60.0f));
        EXPECT_EQ (main.getNumCurrentDrags(), 2);
        EXPECT_EQ (f.editor->getSelectedModulationSource(), modulation::envelope2);
        EXPECT_TRUE (main.isNonPreviewDrag());
        // A snapshot at the drag's scale paints the drag line while both drags are active.
        main.createComponentSnapshot (main.getLocalBounds(), true, s); // draws the drag line
        window.release();

        window.close();
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! main.isDragAndDropActive(); }, 3000));
    }
}

// The first request shows the browser over the whole main component, as the top child and always
// on top. While another thread holds the processor lock, a request is dropped and the browser
// stays. Once the lock is free, the next request removes it.
TEST_F (MainComponent, PresetBrowserRequestsToggleItAboveEverythingUnlessTheProcessorIsBusy)
{
    EditorFixture f;
    auto* main = f.editor->getMainGui();
    f.events()->postEvent (EventIds::presetBrowserShown, 1);
    tick (*main);
    auto* browser = main->getPresetsBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getBounds(), main->getLocalBounds());
    EXPECT_TRUE (browser->isAlwaysOnTop());
    EXPECT_EQ (main->getIndexOfChildComponent (browser), main->getNumChildComponents() - 1);

    // Busy: the request is dropped.
    std::atomic<bool> locked { false }, release { false };
    std::thread holder ([&]
    {
        const RankedLock::ScopedLockType sl (f.processor->getProcessorLock());
        locked = true;
        while (! release)
            std::this_thread::yield();
    });
    // Waits until the holder has the lock, so the tick runs while it is held.
    while (! locked)
        std::this_thread::yield();
    f.events()->postEvent (EventIds::presetBrowserShown, 0);
    tick (*main);
    release = true;
    holder.join();
    EXPECT_NE (main->getPresetsBrowser(), nullptr);

    f.events()->postEvent (EventIds::presetBrowserShown, 0);
    tick (*main);
    EXPECT_EQ (main->getPresetsBrowser(), nullptr);
}

// Paints a standalone status line until it goes inactive, with 500 paints as the bound. An idle
// line then gets no repaint for 300 ms, and a new text repaints it within 1 s.
TEST_F (MainComponent, AnIdleStatusLineIsNotRepaintedUntilATextArrives)
{
    EditorFixture f;
    ParameterShower status ("status", f.editor->getTitleFont(), f.events());
    status.setBounds (0, 0, 400, 50);
    juce::Image image (juce::Image::ARGB, 400, 50, true);
    for (int paints = 0; status.isActive() && paints < 500; ++paints)
    {
        juce::Graphics g (image);
        status.paint (g);
    }
    ASSERT_FALSE (status.isActive());
    auto& probe = RepaintProbe::attachTo (status);
    probe.reset();
    runMessageLoopUntil ([] { return false; }, 300);
    EXPECT_EQ (probe.count(), 0);

    postStatusMessage (f.events(), "cutoff 0.5", false);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return probe.count() > 0; }, 1000));
}

namespace
{
// Every page with tick work ticks, as the window's timers would after a restore.
void tickPages (juce::Component& c)
{
    // Ticks only pages with tick work, a parent before its children, depth first through the whole
    // tree.
    if (auto* page = dynamic_cast<GuiPage*> (&c); page != nullptr && page->hasTickWork())
        page->timerCallback();
    for (int i = 0; i < c.getNumChildComponents(); ++i)
        tickPages (*c.getChildComponent (i));
}
} // namespace

// Knobs made again at one scale find their strips: restores that rebuild the modulation rows
// and fold one effect section and unfold another decode no strip twice, at 100 % or at 200 %,
// nor does the editor opened again. Strips of a scale left go once no knob shows them.
TEST_F (MainComponent, KnobStripsAreMadeOncePerScaleWhileTheEditorIsOpen)
{
    // Two states built in turn: reverb mixed in with a modulation from LFO 1, then echo mixed in
    // with a second one from envelope 2. Showing them alternately folds one effect section,
    // unfolds the other and rebuilds the modulation rows. After the first round at a scale,
    // further rounds must decode no strip and keep the same bytes.
    EditorFixture f;
    auto& main = *f.editor->getMainGui();
    // Two states: reverb on and one row; echo on and two rows.
    std::vector<juce::MemoryBlock> states;
    for (int effect : { params::reverb::mix, params::echo::mix })
    {
        for (int mix : { params::reverb::mix, params::echo::mix })
            f.processor->getParameterHandler().setParameter (mix, mix == effect ? 0.5 : 0.0);
        f.editor->setSelectedModulationSource (effect == params::reverb::mix ? modulation::lfo1 : modulation::envelope2);
        f.editor->addModulationFromSelectedSource (effect == params::reverb::mix ? params::filter::cutoff : params::filter::resonance);
        states.push_back (stateOf (*f.processor));
    }
    const auto show = [&] (const juce::MemoryBlock& state, float scale)
    {
        // Each show restores a state, ticks the pages three times and paints at the given scale,
        // which is when the knobs ask for their strips.
        f.processor->setStateInformation (state.getData(), (int) state.getSize());
        for (int pass = 0; pass < 3; ++pass)
            tickPages (main);
        (void) main.createComponentSnapshot (main.getLocalBounds(), true, scale);
    };
    const auto rounds = [&] (float scale, int count)
    {
        for (int i = 0; i < count; ++i)
            for (const auto& state : states)
                show (state, scale);
        // The running count of decoded strips, so equal counts before and after a round mean that
        // round decoded none.
        return KnobImageCache::madeCount();
    };

    for (float scale : { 1.0f, 2.0f })
    {
        const int made = rounds (scale, 1);
        const auto kept = KnobImageCache::keptBytes();
        EXPECT_EQ (rounds (scale, 2), made) << scale;
        EXPECT_EQ (KnobImageCache::keptBytes(), kept) << scale;
    }
    // Back at 100 %: the strips of 200 % are let go.
    const auto keptAt100 = [&]
    {
        rounds (1.0f, 1);
        return KnobImageCache::keptBytes();
    };
    const auto first = keptAt100();
    rounds (2.0f, 1);
    // Going to 200 % and back to 100 % must end with the same bytes kept as at 100 % before, so
    // the 200 % strips were released.
    EXPECT_EQ (keptAt100(), first);

    const int made = KnobImageCache::madeCount();
    // The reopened editor must find every strip it paints already in the cache.
    f.reopenEditor();
    (void) f.editor->getMainGui()->createComponentSnapshot (f.editor->getMainGui()->getLocalBounds());
    EXPECT_EQ (KnobImageCache::madeCount(), made);
}
