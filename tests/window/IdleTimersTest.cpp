// An open editor with nothing moving keeps no timer of its own running, and what other
// threads send it (automation, a restore, a status message, wheel moves and levels from the
// audio thread) still reaches its controls: the GroupTicker wakes the timers that have work.
#include "EditorTestSupport.h"
#include "HeadlessDesktop.h"

#include "editor/GroupTicker.h"
#include "window/MainGui.h"
#include "panels/modulation/LfoPanels.h"
#include "panels/presets/PresetPreviews.h"
#include "services/Events.h"
#include "services/ExtendedTimer.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

using namespace morvel::test;

namespace
{
template <typename Panel>
Panel* findPanel (MainGui& main, const juce::String& name)
{
    for (auto* child : main.getChildren())
        if (child->getName() == name)
            return dynamic_cast<Panel*> (child);
    return nullptr;
}

// Every component of type T at or below root, in tree order.
template <typename T>
void collect (juce::Component& root, std::vector<T*>& found)
{
    if (auto* t = dynamic_cast<T*> (&root))
        found.push_back (t);
    for (auto* child : root.getChildren())
        collect (*child, found);
}

struct IdleEditor
{
    IdleEditor()
    {
        main = f.editor->getMainGui();
        misc = findPanel<MiscGuiGroup> (*main, "miscGuiGroup");
        filter = findPanel<FilterGuiGroup> (*main, "filter");
    }

    // What still runs or waits for a tick; empty when the editor sleeps.
    std::string awake()
    {
        std::string what;
        const auto add = [&] (bool on, const std::string& name) { what += on ? name + " " : ""; };
        add (f.editor->isEditorTimerRunning(), "editor");
        add (main->isTimerRunning(), "main");
        add (main->getStatusLine().isTimerRunning(), "status");
        add (f.editor->getRepaintTimer()->isTimerRunning(), "repaint");
        add (misc->pitchWheel.isFollowTimerRunning(), "pitch-wheel");
        add (misc->modWheel.isFollowTimerRunning(), "mod-wheel");
        add (ExtendedTimer::isSharedTimerRunning(), "shared");
        add (f.editor->hasTooltipWindow(), "tooltips");
        std::vector<GuiPage*> pages;
        collect (*main, pages);
        for (auto* page : pages)
            add (page->hasTickWork() || (page != main && page->isTimerRunning()), page->getName().toStdString());
        return what;
    }

    // What a display does while the timers run: the status line fades and the meter falls
    // as they are painted (the text after its hold time), and the rest paints now and then.
    void paintAsShown()
    {
        juce::Image image (juce::Image::ARGB, 400, 100, true);
        juce::Graphics g (image);
        if (main->getStatusLine().needsRepaint())
            main->getStatusLine().paint (g);
        if (misc->levelMeter.needsRepaint())
            misc->levelMeter.paint (g);
        if (juce::Time::getMillisecondCounter() - lastSnapshotMs > 100)
        {
            f.editor->createComponentSnapshot (f.editor->getLocalBounds());
            lastSnapshotMs = juce::Time::getMillisecondCounter();
        }
    }

    bool settles()
    {
        lastSnapshotMs = 0;
        return runMessageLoopUntil ([&] { paintAsShown(); return awake().empty(); }, 5000);
    }

    EditorFixture f;
    MainGui* main = nullptr;
    MiscGuiGroup* misc = nullptr;
    FilterGuiGroup* filter = nullptr;
    juce::uint32 lastSnapshotMs = 0;
};
} // namespace

TEST (IdleEditor, StopsEveryTimerOnceNothingMovesAndStaysAsleep)
{
    IdleEditor idle;
    ASSERT_NE (idle.misc, nullptr);
    ASSERT_TRUE (idle.settles()) << idle.awake();
    // Nothing wakes on its own over a stretch of the message loop.
    runMessageLoopUntil ([] { return false; }, 400);
    EXPECT_EQ (idle.awake(), "");
}

TEST (IdleEditor, WorkFromOtherThreadsWakesTheTimersThatShowIt)
{
    IdleEditor idle;
    ASSERT_NE (idle.filter, nullptr);
    auto* cutoff = idle.filter->getKnob (params::filter::cutoff);
    ASSERT_NE (cutoff, nullptr);
    auto& processor = *idle.f.processor;
    MorvelAudioProcessor source;
    source.getParameterHandler().setParameter (params::filter::cutoff, 0.625);
    juce::MemoryBlock restored;
    source.getStateInformation (restored);

    struct Case
    {
        const char* name;
        std::function<void()> fromAnotherThread;
        std::function<bool()> shown;
    };
    const Case cases[] = {
        { "host automation", [&] { processor.setParameter (params::filter::cutoff, 0.25f); },
          [&] { return std::abs (cutoff->getValue() - 0.25) < 0.001; } },
        { "a restore", [&] { processor.setStateInformation (restored.getData(), (int) restored.getSize()); },
          [&] { return std::abs (cutoff->getValue() - 0.625) < 0.001; } },
        { "a status message", [&] { postStatusMessage (processor.getEventAggregator(), "woken", false); },
          [&] { return idle.main->getStatusLine().getShownText() == "woken"; } },
        { "a wheel move on the audio thread",
          [&] { processor.getSynthesizer().dispatchMidiMessage (juce::MidiMessage::controllerEvent (1, 1, 64)); },
          [&] { return std::abs (idle.misc->modWheel.getValue() - 64.0 / 127.0) < 0.001; } },
        { "a level on the audio thread",
          [&]
          {
              juce::AudioBuffer<float> loud (2, 16);
              loud.clear();
              loud.setSample (0, 3, 0.5f);
              processor.getOutputStage().updatePeakLevels (loud);
          },
          [&] { return idle.f.editor->getRepaintTimer()->isTimerRunning(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (idle.settles()) << idle.awake();
        std::thread (c.fromAnotherThread).join();
        EXPECT_TRUE (runMessageLoopUntil (c.shown, 2000));
    }
    // Each woken timer went back to sleep once its work was done.
    EXPECT_TRUE (idle.settles()) << idle.awake();
}

TEST (IdleEditor, APlayingNoteKeepsTheMeterAndARoutedLfoMovingUntilItStops)
{
    // Counts the repaints asked of a component, which are passed on and painted as usual.
    struct PaintingProbe : juce::CachedComponentImage
    {
        explicit PaintingProbe (juce::Component& c) : component (c) {}
        void paint (juce::Graphics& g) override { component.paint (g); }
        bool invalidateAll() override { return ++repaints, true; }
        bool invalidate (const juce::Rectangle<int>&) override { return ++repaints, true; }
        void releaseResources() override {}
        juce::Component& component;
        int repaints = 0;
    };

    IdleEditor idle;
    auto& processor = *idle.f.processor;
    std::vector<TabbedSplineEnvelopeGroup*> lfoPanels;
    collect (*idle.main, lfoPanels);
    ASSERT_EQ (lfoPanels.size(), 1u);
    auto& lfo = *lfoPanels.front();

    processor.prepareToPlay (44100.0, 256);
    processor.getSplines().setSplineEnvelopeCycleMode (0, SplineEnvelopeCycleMode::noteTriggeredLoop);
    processor.getSplines().setSplineEnvelopeFreeRate (0, true);
    processor.setParameter (params::lfo::index (0, 0), 0.4f);
    for (auto* voice : processor.getAllVoices())
        voice->getModulationList().addModulation (parameterToModulationTarget (params::filter::cutoff), modulation::lfo1, 0.5f);
    idle.f.events()->postEvent (EventIds::modulationRoutingChanged, 0);
    // Routed but with no note playing, LFO 1 stands still: nothing keeps the editor awake.
    ASSERT_TRUE (idle.settles()) << idle.awake();
    ASSERT_TRUE (lfo.isPositionFollowed());

    auto* marker = new PaintingProbe (lfo.getPositionDisplay());
    lfo.getPositionDisplay().setCachedComponentImage (marker);
    auto* meter = new PaintingProbe (idle.misc->levelMeter);
    idle.misc->levelMeter.setCachedComponentImage (meter);

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer noteOn, none;
        noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        for (bool first = true; ! stop; first = false)
        {
            buffer.clear();
            processor.processBlock (buffer, first ? noteOn : none);
            juce::Thread::sleep (5);
        }
    });
    // Both are repainted by the repaint timer while the note plays, the ticker having woken
    // it, and the window paints what was asked for (now and then: the machine may be slow).
    juce::uint32 lastPaintMs = 0;
    EXPECT_TRUE (runMessageLoopUntil ([&]
    {
        if (juce::Time::getMillisecondCounter() - lastPaintMs >= 100)
        {
            (void) idle.f.editor->createComponentSnapshot (idle.f.editor->getLocalBounds());
            lastPaintMs = juce::Time::getMillisecondCounter();
        }
        return marker->repaints >= 5 && meter->repaints >= 5;
    }, 10000)) << marker->repaints << " marker and " << meter->repaints << " meter repaints";
    EXPECT_TRUE (idle.f.editor->getRepaintTimer()->isTimerRunning());
    stop = true;
    audio.join();
    // No more blocks: the marker stands, the meter falls to rest, and the editor sleeps.
    EXPECT_TRUE (idle.settles()) << idle.awake();
}

TEST (IdleEditor, SleepsWithThePointerRestingOnItAndKeepsTooltipsOnlyOnTips)
{
    // A tooltip window polls the pointer (and makes JUCE's desktop poll it) all the time, so
    // it is there only while the pointer is on a component with a tip: a shape thumbnail.
    IdleEditor idle;
    auto& editor = *idle.f.editor;
    ASSERT_NE (idle.filter, nullptr);
    std::vector<TabbedSplineEnvelopeGroup*> lfoPanels;
    collect (*idle.main, lfoPanels);
    ASSERT_EQ (lfoPanels.size(), 1u);
    const auto& thumbnails = lfoPanels.front()->getPreviewStrip().getStrip().getPreviews();
    // The strip fills at a tick of its panel.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return thumbnails.size() >= 2; }, 5000));
    const auto centreOf = [&] (juce::Component& c) { return editor.getLocalArea (&c, c.getLocalBounds()).getCentre().toFloat(); };
    HeadlessWindow window (editor);

    struct Spot
    {
        const char* name;
        juce::Point<float> at;
    };
    const Spot restingSpots[] = {
        { "the effects section's free space", { 640.0f, 680.0f } },
        { "a knob (a tooltip client with no tip)", centreOf (*idle.filter->getKnob (params::filter::cutoff)) },
        { "the LFO tabs", centreOf (lfoPanels.front()->getTabButton()) },
    };
    for (const auto& spot : restingSpots)
    {
        SCOPED_TRACE (spot.name);
        auto* under = editor.getComponentAt (spot.at.roundToInt());
        ASSERT_NE (under, nullptr);
        auto* client = dynamic_cast<juce::TooltipClient*> (under);
        ASSERT_TRUE (client == nullptr || client->getTooltip().isEmpty());
        window.moveTo (spot.at);
        EXPECT_TRUE (idle.settles()) << idle.awake();
        runMessageLoopUntil ([] { return false; }, 300);
        EXPECT_EQ (idle.awake(), "");
    }

    // On a thumbnail: the tooltip window is there, also while the pointer crosses to the next
    // one; resting off the tips, or leaving the window, drops it.
    auto& first = *thumbnails[0];
    auto& second = *thumbnails[1];
    window.moveTo (centreOf (first));
    EXPECT_TRUE (editor.hasTooltipWindow());
    const juce::Point<float> gap { (float) editor.getLocalArea (&first, first.getLocalBounds()).getRight() + 1.0f, centreOf (first).y };
    ASSERT_EQ (dynamic_cast<PresetWaveShower*> (editor.getComponentAt (gap.roundToInt())), nullptr);
    window.moveTo (gap);
    EXPECT_TRUE (editor.hasTooltipWindow());
    window.moveTo (centreOf (second));
    EXPECT_TRUE (editor.hasTooltipWindow());
    window.moveTo (restingSpots[0].at);
    EXPECT_TRUE (editor.hasTooltipWindow());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! editor.hasTooltipWindow(); }, 2000));
    EXPECT_TRUE (idle.settles()) << idle.awake();
    window.moveTo (centreOf (second));
    EXPECT_TRUE (editor.hasTooltipWindow());
    window.moveTo ({ -40.0f, 350.0f });
    EXPECT_FALSE (editor.hasTooltipWindow());
}
