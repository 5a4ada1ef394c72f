/*
 * Provides the helpers the screenshot scenes drive the editor with. An X error handler counts
 * errors by kind instead of letting them end the program. A pointer sends XTest motion and
 * button-1 events on its own display connection, then runs the JUCE message loop so the editor
 * takes each event in turn. A session prepares a processor at 48 kHz in 512-sample blocks and, if
 * asked, feeds it from a paced audio thread. Capture and PNG helpers turn the editor window and
 * the windows over it into files.
 */
#include "SceneDriver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <cstdio>
#include <map>
#include <utility>

namespace scenes
{
namespace
{
// Between two synthetic events: long enough for the message loop to take each on its own.
constexpr int eventGapMs = 25;
// Shared by prepareToPlay and the audio thread, so a block of 512 samples lasts 1000 * 512 / 48000
// ≈ 10.67 ms.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Errors by (code, request); each kind is reported once, then only counted.
std::map<std::pair<int, int>, int> xErrors;

int onXError (Display*, XErrorEvent* event)
{
    // operator[] inserts a zero count for a new kind, so the post-increment yields 0 only on its
    // first occurrence and only that one is printed.
    if (xErrors[{ (int) event->error_code, (int) event->request_code }]++ == 0)
        std::fprintf (stderr, "X error %d (request %d.%d) ignored\n", (int) event->error_code, (int) event->request_code,
                      (int) event->minor_code);
    // Returning, rather than exiting, lets the program carry on past the error.
    return 0;
}
} // namespace

void logXErrors()
{
    // Replaces whichever handler is installed, so calling it again after a window opens puts this
    // one back.
    XSetErrorHandler (onXError);
}

void reportXErrors()
{
    for (const auto& [kind, count] : xErrors)
        std::fprintf (stderr, "X error %d (request %d): %d times, ignored\n", kind.first, kind.second, count);
}

void runFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

//==============================================================================
Pointer::Pointer() : display (XOpenDisplay (nullptr))
{
    // Moving to (1, 1) syncs the real pointer with position, which starts at (0, 0) and is where
    // moveTo interpolates from.
    if (display != nullptr)
        moveTo ({ 1, 1 });
}

Pointer::~Pointer()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void Pointer::moveTo (juce::Point<int> screen, int steps)
{
    if (display == nullptr)
        return;
    const auto from = position;
    // A step count of zero or less becomes one, so the division below never divides by zero.
    steps = juce::jmax (1, steps);
    for (int i = 1; i <= steps; ++i)
    {
        // Integer interpolation: from (0, 0) to (100, 50) in 3 steps sends (33, 16), (66, 33),
        // (100, 50), so the last step lands exactly on the target.
        const auto at = from + (screen - from) * i / steps;
        XTestFakeMotionEvent (display, -1, at.x, at.y, CurrentTime);
        XFlush (display);
        runFor (eventGapMs);
    }
    position = screen;
}

void Pointer::press()
{
    if (display == nullptr)
        return;
    // Button 1 is the left button; True presses it and False releases it.
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
    runFor (eventGapMs);
}

void Pointer::release()
{
    if (display == nullptr)
        return;
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
    runFor (eventGapMs);
}

void Pointer::click (juce::Point<int> screen)
{
    moveTo (screen);
    press();
    release();
}

void Pointer::doubleClick (juce::Point<int> screen)
{
    moveTo (screen);
    press();
    release();
    press();
    release();
}

void Pointer::drag (juce::Point<int> from, juce::Point<int> to, int steps)
{
    moveTo (from);
    press();
    // The move is made while the button is held, so the editor receives drag events before the
    // release.
    moveTo (to, steps);
    release();
}

//==============================================================================
EditorSession::EditorSession (bool withAudio) : processorOwned (std::make_unique<MorvelAudioProcessor>())
{
    // Sets the rate and block size before prepareToPlay, so both agree with what the audio thread
    // renders.
    processorOwned->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processorOwned->prepareToPlay (sampleRate, blockSize);
    if (withAudio)
        audioThread.startThread (juce::Thread::Priority::high);
}

EditorSession::~EditorSession()
{
    // The editor goes first, then the thread is stopped (waiting up to 2000 ms), and only then is
    // the processor released.
    closeEditor();
    audioThread.stopThread (2000);
    processorOwned->releaseResources();
}

void EditorSession::AudioThread::run()
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto next = juce::Time::getMillisecondCounterHiRes();
    const double blockMs = 1000.0 * blockSize / sampleRate;
    while (! threadShouldExit())
    {
        midi.clear();
        // exchange consumes the request, so each playNote yields one note-on and no note-off
        // follows.
        if (session.noteRequested.exchange (false))
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        buffer.clear();
        session.processorOwned->processBlock (buffer, midi);
        // In real time, as a sound card asks for blocks.
        next += blockMs;
        // If rendering falls behind, the schedule restarts from now instead of rushing several
        // blocks to catch up.
        const auto wait = next - juce::Time::getMillisecondCounterHiRes();
        if (wait > 0)
            juce::Thread::sleep ((int) wait);
        else
            next = juce::Time::getMillisecondCounterHiRes();
    }
}

MorvelAudioProcessorEditor& EditorSession::openEditor()
{
    // Opening again replaces any current editor.
    closeEditor();
    editorOwned = std::make_unique<MorvelAudioProcessorEditor> (*processorOwned, processorOwned->getEventAggregator());
    editorOwned->setTopLeftPosition (0, 0);
    editorOwned->addToDesktop (0);
    // Installs the handler again once the window is on the display.
    logXErrors();
    editorOwned->setVisible (true);
    editorOwned->toFront (true);
    // One second of message loop lets the editor lay out and paint before it is used.
    runFor (1000);
    return *editorOwned;
}

void EditorSession::closeEditor()
{
    if (editorOwned == nullptr)
        return;
    // Menus are dismissed before the editor goes away.
    juce::PopupMenu::dismissAllActiveMenus();
    editorOwned->removeFromDesktop();
    editorOwned.reset();
    runFor (200);
}

//==============================================================================
juce::Image captureWindow (juce::Component& window)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto windowArea = window.getScreenBounds();
    auto area = windowArea;
    // Windows within 40 px of the editor widen the picture: an 800x600 editor at (0, 0) with a
    // 200x300 menu at (700, 100) gives a 900x600 image.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c != &window && c->isVisible())
            if (c->getScreenBounds().expanded (40).intersects (windowArea))
                area = area.getUnion (c->getScreenBounds());

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff303030));
    g.drawImageAt (window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f), windowArea.getX() - area.getX(),
                   windowArea.getY() - area.getY());
    // The desktop keeps its windows back to front.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);
        if (c == nullptr || c == &window || ! c->isVisible() || ! c->getScreenBounds().intersects (area))
            continue;
        const auto at = c->getScreenPosition() - area.getPosition();
        g.drawImageAt (c->createComponentSnapshot (c->getLocalBounds(), true, 1.0f), at.x, at.y);
    }
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid() || ! file.getParentDirectory().createDirectory())
        return false;
    // The old file is deleted first because FileOutputStream writes at the end of an existing
    // file.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image.convertedToFormat (juce::Image::RGB), stream);
}

juce::Component* findNamed (juce::Component& root, const juce::String& name)
{
    return findComponent<juce::Component> (root, [&name] (juce::Component& c) { return c.getName() == name; });
}

bool isReachable (const juce::Component& c, const juce::Component& window)
{
    // contains requires the whole component, not just part of it, to lie inside the window.
    return c.isShowing() && window.getScreenBounds().contains (c.getScreenBounds());
}
} // namespace scenes
