// The message thread's part of the monkey: a whole editor in a window without a display, sent
// seeded random mouse input (moves, clicks, double and right clicks, drags, wheel, with and
// without modifier keys) and key input through the window's peer, painted now and then, and
// closed and opened again as a host does. Menus open inside the window, where the monkey
// clicks them too; file and question dialogs, which cannot open without a display, are
// answered by the monkey with random choices through the editor's own result handlers.
// Message thread only.
#pragma once

#include "MonkeyReport.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <random>
#include <string>

class MorvelAudioProcessor;
class MorvelAudioProcessorEditor;

namespace monkey
{
class MonkeyLookAndFeel;
class MonkeyWindow;

class EditorMonkey
{
public:
    // With traceInput, every action is printed as it is sent.
    EditorMonkey (MorvelAudioProcessor& processor, unsigned seed, bool traceInput);
    ~EditorMonkey();

    // Sends input (without input: only paints and reopens the editor) until the time is up.
    void run (double seconds, bool input);
    // Closes the editor and lets the message loop finish what it started.
    void finish();

    Progress progress;

private:
    void openEditor();
    void closeEditor();
    // Gives what the editor would show as a dialog to the monkey's answers instead.
    void answerDialogs();
    void act();

    // Input, in window coordinates.
    void send (juce::Point<float> at, juce::ModifierKeys buttons);
    void moveTo (juce::Point<float> to, int steps, juce::ModifierKeys buttons);
    void hover();
    void click (juce::ModifierKeys button, int clicks);
    void drag();
    void wheel();
    void pressKeys();
    void typeText();
    juce::Point<float> pickPoint();
    juce::ModifierKeys pickKeyboardModifiers();
    std::string describe (juce::Point<float> at) const;
    void log (const std::string& what, juce::Point<float> at);

    // The monkey's answers to the dialogs, some time later.
    void answerLater (std::function<void()> answer);
    juce::File pickPresetFile (const juce::File& folder);
    juce::File pickShapeFile (bool forSaving);
    juce::File pickFolder();

    void pump (int ms);
    bool chance (double p);
    int below (int n);

    MorvelAudioProcessor& processor;
    std::mt19937 random;
    const bool trace;
    // Shared with the editor's, and kept in the window: tips show inside it.
    juce::SharedResourcePointer<juce::TooltipWindow> tooltips;
    std::unique_ptr<MorvelAudioProcessorEditor> editor;
    std::unique_ptr<MonkeyLookAndFeel> lookAndFeel;
    std::unique_ptr<MonkeyWindow> window;
    juce::Point<float> last;
    juce::int64 lastTime = 0;
    int activeMenus = 0;
    bool tipShown = false;
    std::string lastAction;
};
} // namespace monkey
