// Fixtures of the editor tests: a processor with its editor, mouse events made by hand,
// snapshot probes, a counter of events, and a probe that sees every repaint of a component
// (and the thread it came from) without a display.
#pragma once

#include "MessageLoop.h"

#include "window/MainGui.h"
#include "window/MorvelAudioProcessorEditor.h"
#include "plugin/MorvelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace morvel::test
{
// Counts what repaint() asks of a component. Installed as the component's cached image,
// which JUCE invalidates on every repaint of a visible component; it paints nothing.
class RepaintProbe : public juce::CachedComponentImage
{
public:
    static RepaintProbe& attachTo (juce::Component& c)
    {
        auto* probe = new RepaintProbe();
        c.setCachedComponentImage (probe); // owned by the component
        c.setVisible (true);
        return *probe;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { return record(); }
    bool invalidate (const juce::Rectangle<int>&) override { return record(); }
    void releaseResources() override {}

    int count() const { return repaints.load(); }
    int offMessageThread() const { return offThread.load(); }
    void reset() { repaints = 0; }

private:
    bool record()
    {
        ++repaints;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offThread;
        return false;
    }

    std::atomic<int> repaints { 0 };
    std::atomic<int> offThread { 0 };
};

// Counts events by id (and the values of each), from any thread.
class EventCounter : public EventListener
{
public:
    EventCounter (std::shared_ptr<EventAggregator> aggregator, std::initializer_list<int> ids)
        : EventListener (aggregator)
    {
        for (int id : ids)
            aggregator->subscribe (id, this);
    }
    ~EventCounter() override { stopListening(); }

    void onEvent (int eventId, int value) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        values[eventId].push_back (value);
    }
    int count (int eventId)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int) values[eventId].size();
    }
    std::vector<int> valuesOf (int eventId)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return values[eventId];
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        values.clear();
    }

private:
    std::mutex mutex;
    std::map<int, std::vector<int>> values;
};

inline bool allListenersReady (juce::Component& root)
{
    if (auto* listener = dynamic_cast<EventListener*> (&root); listener != nullptr && ! listener->isReady())
        return false;
    for (auto* child : root.getChildren())
        if (! allListenersReady (*child))
            return false;
    return true;
}

// The editor's listeners hear host and audio threads once the message loop has turned after
// they were built: a test that posts from another thread right after building lets it turn.
inline void letOtherThreadsReach (juce::Component& root)
{
    runMessageLoopUntil ([&root] { return allListenersReady (root); }, 2000);
}

// What the main component asks of the world at its ticks: a save dialog, the question before
// replacing a preset, the version check. A request posted earlier becomes a real file chooser
// at whichever tick a test's message loop runs, which without a display crashes; and tests
// never go online. Every test editor gets these instead; a test that checks the save path sets
// its own.
struct HeadlessDialogs
{
    std::vector<juce::File> saveDialogs; // the folder each one offered; answered as cancelled
    std::vector<juce::File> replaceQuestions; // answered "Cancel"
    int versionChecks = 0;
};

// An editor for a test; dialogs must outlive it.
inline std::unique_ptr<MorvelAudioProcessorEditor> makeTestEditor (MorvelAudioProcessor& processor, HeadlessDialogs& dialogs)
{
    auto editor = std::make_unique<MorvelAudioProcessorEditor> (processor, processor.getEventAggregator());
    if (auto* main = editor->getMainGui())
    {
        main->chooseSaveFile = [&dialogs] (const juce::File& folder, std::function<void (const juce::File&)> done)
        {
            dialogs.saveDialogs.push_back (folder);
            done ({});
        };
        main->confirmReplace = [&dialogs] (const juce::File& existing, std::function<void (bool)> done)
        {
            dialogs.replaceQuestions.push_back (existing);
            done (false);
        };
        main->startVersionCheck = [&dialogs] { ++dialogs.versionChecks; };
    }
    return editor;
}

// A processor with an editor, as a host holds them.
struct EditorFixture
{
    EditorFixture()
        : processor (std::make_unique<MorvelAudioProcessor>()),
          editor (makeTestEditor (*processor, dialogs))
    {
        letOtherThreadsReach (*editor);
    }
    ~EditorFixture()
    {
        editor.reset();
        processor.reset();
    }
    EditorFixture (const EditorFixture&) = delete; // the editor's stand-ins point at dialogs
    EditorFixture& operator= (const EditorFixture&) = delete;
    std::shared_ptr<EventAggregator> events() const { return processor->getEventAggregator(); }
    // Closes the editor and opens a new one on the same processor, as a host does.
    void reopenEditor()
    {
        editor.reset();
        editor = makeTestEditor (*processor, dialogs);
    }

    HeadlessDialogs dialogs;
    std::unique_ptr<MorvelAudioProcessor> processor;
    std::unique_ptr<MorvelAudioProcessorEditor> editor;
};

// The settings every test starts from: the sizes and scheme of a fresh installation.
inline void resetEditorSettings (PropertyProxy& settings)
{
    settings.setValue ("gui_size", 100);
    settings.setValue ("color_set", 8);
}

inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, int clicks = 1,
                                    juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                    juce::Point<float> downPosition = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, dragged ? downPosition : position, now, clicks, dragged);
}

inline juce::Colour pixelAt (juce::Component& c, int x, int y)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    return image.getPixelAt (x, y);
}
} // namespace morvel::test
