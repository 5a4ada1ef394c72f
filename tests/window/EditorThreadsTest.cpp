// The editor among the threads a host runs: its message loop with every timer of the main
// component and its panels while a host thread automates parameters and restores presets
// and the audio thread renders with wheel moves and display callbacks. scripts/tsan.sh runs
// it under ThreadSanitizer; in every build it shows that the events arrive and the audio
// stays finite.
#include "EditorTestSupport.h"

#include "window/MainGui.h"
#include "editor/OverLayComponent.h"
#include "panels/modulation/LfoPanels.h"
#include "panels/oscillators/WaveTableEditor.h"
#include "services/Events.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

using namespace morvel::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 256;

std::vector<juce::MemoryBlock> factoryPresets()
{
    std::vector<juce::MemoryBlock> states;
    auto files = juce::File (MORVEL_FACTORY_PRESET_DIR).findChildFiles (juce::File::findFiles, false, "*.morvelpreset");
    files.sort();
    for (const auto& file : files)
    {
        states.emplace_back();
        file.loadFileAsData (states.back());
    }
    return states;
}

// The audio thread: notes, a pitch bend and a mod wheel move in every block.
void renderUntil (MorvelAudioProcessor& processor, const std::atomic<bool>& stop, std::atomic<int>& nonFinite)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; ! stop; ++block)
    {
        const int note = 48 + block % 24;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 613) % 16384), 17);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 33);
        midi.addEvent (juce::MidiMessage::noteOff (1, note), blockSize - 1);
        processor.processBlock (buffer, midi);
        midi.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    ++nonFinite;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

// Host automation through the host's parameter objects, as a host writes them.
void automateUntil (MorvelAudioProcessor& processor, const std::atomic<bool>& stop)
{
    std::mt19937 random (7);
    const auto& parameters = processor.getParameters();
    while (! stop)
    {
        const int index = (int) (random() % (unsigned) params::numParameters);
        parameters[index]->setValue ((float) (random() % 1001) / 1000.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

void restoreUntil (MorvelAudioProcessor& processor, const std::vector<juce::MemoryBlock>& states, const std::atomic<bool>& stop)
{
    for (size_t i = 0; ! stop; ++i)
    {
        const auto& state = states[i % states.size()];
        processor.setStateInformation (state.getData(), (int) state.getSize());
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    }
}

TabbedSplineEnvelopeGroup* findLfoTabs (juce::Component& root)
{
    if (auto* tabs = dynamic_cast<TabbedSplineEnvelopeGroup*> (&root))
        return tabs;
    for (auto* child : root.getChildren())
        if (auto* tabs = findLfoTabs (*child))
            return tabs;
    return nullptr;
}
} // namespace

TEST (EditorThreads, HostAutomationRestoresAndAudioRunBesideTheMessageLoop)
{
    const auto states = factoryPresets();
    ASSERT_FALSE (states.empty());
    EditorFixture f;
    f.processor->prepareToPlay (rate, blockSize);
    EventCounter events (f.events(), { EventIds::parameterChanged, EventIds::stateRestored, EventIds::refreshDisplay,
                                       EventIds::waveTableChanged, EventIds::pitchWheelMoved, EventIds::modWheelMoved });
    auto* main = f.editor->getMainGui();
    ASSERT_NE (main, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> nonFinite { 0 };
    std::thread audio ([&] { renderUntil (*f.processor, stop, nonFinite); });
    std::thread automation ([&] { automateUntil (*f.processor, stop); });
    std::thread restores ([&] { restoreUntil (*f.processor, states, stop); });

    // The message thread: timers and posted calls, a paint now and then, the LFO tabs switched
    // (which rebuilds their controls), the preset browser opened for a while and closed again,
    // and the editor closed and opened again as a host does, so that panels are built and torn
    // down while the other threads post.
    const auto start = juce::Time::getMillisecondCounter();
    auto elapsed = [start] { return juce::Time::getMillisecondCounter() - start; };
    bool browserOpened = false, browserClosed = false, reopened = false;
    bool formulaEditorAsked = false;
    int formulasTyped = 0, lfoSwitches = 0;
    while (elapsed() < 5000)
    {
        runMessageLoopUntil ([] { return false; }, 100);
        (void) main->createComponentSnapshot (main->getLocalBounds());
        if (auto* lfoTabs = elapsed() > 3300 ? findLfoTabs (*main) : nullptr)
            lfoTabs->showLfo (++lfoSwitches % TabbedSplineEnvelopeGroup::numLfos);
        if (! browserOpened && elapsed() > 1000)
            browserOpened = true, f.events()->postEvent (EventIds::presetBrowserShown, 0);
        if (! browserClosed && elapsed() > 2500)
            browserClosed = true, f.events()->postEvent (EventIds::presetBrowserShown, 0);
        // The formula editor builds its tables on its own thread while the others run.
        if (! formulaEditorAsked && elapsed() > 1200)
            formulaEditorAsked = true, main->onEditExpression (0);
        auto* overlay = main->getPopUpOverlay();
        if (auto* editor = overlay != nullptr ? dynamic_cast<WaveTableEditor*> (overlay->getPopUp()) : nullptr)
        {
            if (formulasTyped < 3)
                editor->getTextEditor()->setText ("sin(2*pi*x*" + juce::String (++formulasTyped) + ")*(1-z)", true);
            else if (elapsed() > 2800)
                overlay->mouseDown (mouseEvent (*overlay, { 5.0f, 5.0f }));
        }
        if (! reopened && elapsed() > 3000)
        {
            reopened = true;
            f.reopenEditor();
            main = f.editor->getMainGui();
            if (main == nullptr)
                break;
        }
    }
    stop = true;
    audio.join();
    automation.join();
    restores.join();
    runMessageLoopUntil ([] { return false; }, 300);

    EXPECT_NE (main, nullptr);
    EXPECT_GT (formulasTyped, 0);
    EXPECT_GT (lfoSwitches, 0);
    EXPECT_EQ (nonFinite.load(), 0);
    for (int id : { EventIds::parameterChanged, EventIds::stateRestored, EventIds::refreshDisplay, EventIds::waveTableChanged,
                    EventIds::pitchWheelMoved, EventIds::modWheelMoved })
        EXPECT_GT (events.count (id), 0) << id;
}

// One thread alone: a processor is built (its constructor takes the processor lock, then the
// event-dispatch lock to subscribe and restore), its editor opens and a size is chosen from the
// settings menu (a walk under the dispatch lock whose handler sizes the window, which takes the
// processor lock). ThreadSanitizer reports the two locks taken in both orders; sized at the
// next tick, the window takes them in one.
TEST (EditorThreads, ChoosingASizeTakesTheProcessorLockOutsideTheEventWalk)
{
    EditorFixture f;
    const int item75Percent = 375;
    GuiPage::handleSettingsMenuResult (item75Percent, f.editor->getMainGui());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return f.editor->getWidth() == 690; }));
    resetEditorSettings (f.processor->getSettings());
}

namespace
{
// The listeners subscribed to the processor's events that are components: the editor's.
std::vector<juce::Component*> subscribedComponents (EventAggregator& events)
{
    std::vector<juce::Component*> components;
    for (auto* listener : events.getSubscribedListeners())
        if (auto* component = dynamic_cast<juce::Component*> (listener))
            components.push_back (component);
    return components;
}

// Sees every component of a tree deleted, and counts the deletions that found a component
// of the editor still subscribed.
struct DeletionWatch : juce::ComponentListener
{
    explicit DeletionWatch (EventAggregator& e) : events (e) {}
    void watch (juce::Component& root)
    {
        root.addComponentListener (this);
        for (auto* child : root.getChildren())
            watch (*child);
    }
    void componentBeingDeleted (juce::Component&) override
    {
        ++deletions;
        if (! subscribedComponents (events).empty())
            ++withListenersLeft;
    }
    EventAggregator& events;
    int deletions = 0, withListenersLeft = 0;
};
} // namespace

// A host closes the editor while its own thread restores presets (each restore posts a
// refresh to every listener). The compressor's indicators, members of its folded section, are
// in no component tree: the editor still stops them, with all its other listeners, before any
// component of it is deleted. ThreadSanitizer (scripts/tsan.sh) reports a post that reaches a
// listener whose destructor runs.
TEST (EditorThreads, ClosingTheEditorStopsEveryListenerOfItBeforeAnyPartGoes)
{
    const auto states = factoryPresets();
    ASSERT_FALSE (states.empty());
    EditorFixture f;
    const auto subscribed = subscribedComponents (*f.events());
    ASSERT_TRUE (std::any_of (subscribed.begin(), subscribed.end(), [&] (juce::Component* c)
                              { return c != f.editor.get() && ! f.editor->isParentOf (c); }))
        << "no listener of the editor outside its component tree";

    std::atomic<bool> stop { false };
    std::thread restores ([&] { restoreUntil (*f.processor, states, stop); });
    // Until the thread has restored at least once.
    EventCounter restored (f.events(), { EventIds::stateRestored });
    runMessageLoopUntil ([&] { return restored.count (EventIds::stateRestored) > 0; }, 5000);
    // Watched from here: a restore's rebuild deletes rows of the live editor before.
    DeletionWatch watch (*f.events());
    watch.watch (*f.editor);
    f.editor.reset();
    stop = true;
    restores.join();

    EXPECT_GT (watch.deletions, 100);
    EXPECT_EQ (watch.withListenersLeft, 0);
    EXPECT_TRUE (subscribedComponents (*f.events()).empty());
}
