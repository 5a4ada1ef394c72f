// What the screenshot scenes are made with: a processor and its editor in a window on the
// (virtual) X display, the display's real pointer moved and pressed through the X test
// extension, and pictures of the window with the menus and tips standing over it. Everything
// here runs on the message thread (the tool's main thread).
#pragma once

#include "window/MainGui.h"
#include "window/MorvelAudioProcessorEditor.h"
#include "plugin/MorvelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <functional>
#include <memory>

typedef struct _XDisplay Display;

namespace scenes
{
// From now on an X error is logged and the program goes on (JUCE's own handler, installed
// as it opens the display, would end it on some). The editor session calls it again once
// its window is on the display.
void logXErrors();
// How many X errors of each kind were ignored (standard error).
void reportXErrors();

// Runs the message loop (timers, X events, repaints) for ms milliseconds.
void runFor (int ms);

// The X server's pointer. Every move and press is followed by a short run of the message
// loop, so the editor sees them as a user's.
class Pointer
{
public:
    Pointer();
    ~Pointer();
    bool isReady() const { return display != nullptr; }

    // Moves in `steps` even steps from where the pointer is.
    void moveTo (juce::Point<int> screen, int steps = 1);
    void press();
    void release();
    void click (juce::Point<int> screen);
    void doubleClick (juce::Point<int> screen);
    // Press, move in steps, release.
    void drag (juce::Point<int> from, juce::Point<int> to, int steps = 12);

    static juce::Point<int> centreOf (const juce::Component& c) { return c.getScreenBounds().getCentre(); }

private:
    Display* display = nullptr;
    juce::Point<int> position;
};

// A processor as a host holds it, with an audio thread that renders blocks as a host's
// would (the previews and meters follow it), and its editor in a window at the screen's
// origin. Without audio, no block ever comes: a standalone without a sound card.
class EditorSession
{
public:
    explicit EditorSession (bool withAudio = true);
    ~EditorSession();

    // The next block starts a note (middle C, velocity 100) that is held from then on.
    void playNote() { noteRequested = true; }

    MorvelAudioProcessor& processor() { return *processorOwned; }
    MorvelAudioProcessorEditor& openEditor();
    void closeEditor();
    MorvelAudioProcessorEditor* editor() const { return editorOwned.get(); }
    MainGui& main() const { return *editorOwned->getMainGui(); }

private:
    class AudioThread : public juce::Thread
    {
    public:
        explicit AudioThread (EditorSession& s) : juce::Thread ("scene audio"), session (s) {}
        void run() override;

    private:
        EditorSession& session;
    };

    std::unique_ptr<MorvelAudioProcessor> processorOwned;
    std::unique_ptr<MorvelAudioProcessorEditor> editorOwned;
    std::atomic<bool> noteRequested { false };
    AudioThread audioThread { *this };
};

// The window as the screen shows it: its own picture with every other visible window of the
// process (menus, their shadows, tips) drawn over it; the picture grows to take in windows
// that stand beside it.
juce::Image captureWindow (juce::Component& window);
bool writePng (const juce::Image& image, const juce::File& file);

// The first component below root (depth first) that is a T and passes accept.
template <typename T>
T* findComponent (juce::Component& root, const std::function<bool (T&)>& accept = {})
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            if (accept == nullptr || accept (*found))
                return found;
        if (auto* deeper = findComponent<T> (*child, accept))
            return deeper;
    }
    return nullptr;
}

juce::Component* findNamed (juce::Component& root, const juce::String& name);
// A component the user can reach: showing, with all of it inside the window.
bool isReachable (const juce::Component& c, const juce::Component& window);
} // namespace scenes
