/*
 * Drives a whole plugin editor with seeded random input in a window on a desktop without a
 * display. The constructor lays junk and empty files beside the real presets and shapes, then
 * opens the editor. Each pass of run does four things: it counts newly shown menus and tips,
 * performs one random act, pumps the message loop, and now and then paints a snapshot or closes
 * and reopens the editor. Input reaches the editor only through the window's peer, as a host's
 * events would, with last and lastTime carrying position and time from one event to the next.
 * Dialogs are replaced by handlers that answerDialogs installs on each newly found component; each
 * handler answers after a random delay and first checks a SafePointer, since the component may be
 * gone by then.
 */
#include "EditorMonkey.h"

#include "EditorTestSupport.h"
#include "HeadlessDesktop.h"

#include "window/MainGui.h"
#include "window/MorvelAudioProcessorEditor.h"
#include "editor/VelmoraLookAndFeel.h"
#include "panels/oscillators/EditWaveTablePathsGui.h"
#include "panels/presets/PresetFiles.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/spline/SplineOscillatorEditor.h"
#include "plugin/MorvelAudioProcessor.h"

#include <cxxabi.h>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <typeinfo>
#include <vector>

// Set by JUCE when one of its windows gets the X focus, which none does without a display. JUCE
// closes menus at once and shows no tips in a process it takes for a background one.
extern bool juceProcessIsForeground __asm__ ("_ZN4juce18LinuxComponentPeer19isActiveApplicationE");

namespace monkey
{
namespace
{
// Marks a component whose dialogs the monkey answers.
const juce::Identifier answeredByMonkey ("answeredByMonkey");

// Milliseconds from an arbitrary start, good only for differences; run keeps all its deadlines on
// this one clock.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Each byte is one draw from the shared generator cut to a char, so the junk follows the seed, and
// every later choice shifts by size draws.
void writeRandomFile (const juce::File& file, std::mt19937& random, size_t size)
{
    juce::MemoryBlock bytes (size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) random();
    file.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

// The editor's look-and-feel with one change: menus open inside the window, where the monkey
// can click them, rather than on the desktop, which has no display. It mirrors the colour
// scheme of the editor's own look-and-feel, which the editor keeps choosing.
class MonkeyLookAndFeel : public VelmoraLookAndFeel
{
public:
    // Fonts and scheme are copied once here so both look-and-feels start alike; mirrored records
    // the scheme index they then share.
    explicit MonkeyLookAndFeel (MorvelAudioProcessorEditor& e) : VelmoraLookAndFeel (&e.getImages()), editor (e)
    {
        auto& own = editor.getVelmoraLookAndFeel();
        setLargeFont (own.getLargeFont());
        setTextFont (own.getTextFont());
        setSmallFont (own.getSmallFont());
        setColourScheme (mirrored = own.getColourScheme().index);
    }

    // A menu given its own parent keeps it; any other goes into menuParent, which stays null until
    // openEditor has made the window.
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override
    {
        return options.getParentComponent() != nullptr ? options.getParentComponent() : menuParent;
    }

    // A scheme chosen on either since the last call goes to the other.
    void mirrorScheme()
    {
        // Both sides are compared with mirrored, the index they shared after the last call. The
        // editor's change wins and is copied here; only if it is unchanged is a change here copied
        // to the editor. Example: with mirrored 0 and the editor now on 2, this side becomes 2 and
        // mirrored 2.
        auto& own = editor.getVelmoraLookAndFeel();
        if (own.getColourScheme().index != mirrored)
            setColourScheme (mirrored = own.getColourScheme().index);
        else if (getColourScheme().index != mirrored)
            own.setColourScheme (mirrored = getColourScheme().index);
    }

    // Set by openEditor once the window exists.
    juce::Component* menuParent = nullptr;

private:
    MorvelAudioProcessorEditor& editor;
    // The scheme index both look-and-feels held after the constructor or the last mirrorScheme.
    int mirrored = 0;
};

// A window on a desktop without a display (see HeadlessDesktop.h) that follows its content's
// size as a host's window does, with the tooltip window inside it.
class MonkeyWindow : public juce::Component
{
public:
    // The window takes the content's size, shows it, and keeps the tooltip window as a hidden
    // child so tips appear inside it. addToDesktop comes last and gets its peer from createNewPeer
    // below.
    MonkeyWindow (juce::Component& c, juce::Component& tips) : content (c)
    {
        setBounds (content.getLocalBounds());
        addAndMakeVisible (content);
        addChildComponent (tips);
        setVisible (true);
        addToDesktop (0);
    }

    ~MonkeyWindow() override
    {
        // A last mouse event outside the bounds is sent while the peer still exists, so whatever
        // is under the pointer sees it leave.
        if (auto* peer = getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { -10.0f, -10.0f }, {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        removeFromDesktop();
        // The editor and the tooltip window are owned elsewhere and outlive this window, so they
        // are only detached here.
        removeAllChildren();
    }

    // When the editor resizes itself, the window follows, so pickPoint's bounds always cover the
    // whole editor.
    void childBoundsChanged (juce::Component* child) override
    {
        if (child == &content)
            setSize (content.getWidth(), content.getHeight());
    }

protected:
    // Every peer of this window is a HeadlessPeer; no real window is made.
    juce::ComponentPeer* createNewPeer (int flags, void*) override { return new morvel::test::HeadlessPeer (*this, flags); }

private:
    // Not owned: the editor, held by EditorMonkey.
    juce::Component& content;
    // As a member it is built before the constructor body runs, so it exists before addToDesktop
    // creates the peer, and it lasts as long as the window.
    morvel::test::HeadlessDisplay display;
};

EditorMonkey::EditorMonkey (MorvelAudioProcessor& p, unsigned seed, bool traceInput) : processor (p), random (seed), trace (traceInput)
{
    // The name lets reports tell this thread's steps from those of others.
    Report::nameThisThread ("message thread");
    progress.step ("opening the editor");

    // Files the dialogs' answers and the preset browser come across: junk beside the real ones.
    const auto presets = juce::File (processor.getLocalPresetsFolder()).getChildFile ("user");
    // Both the user presets folder and the shapes folder get a 2000-byte random file and an empty
    // file, each under its folder's own extension, so browsing and loading meet unreadable files.
    presets.createDirectory();
    writeRandomFile (presets.getChildFile ("monkey junk" + presets::fileExtension), random, 2000);
    presets.getChildFile ("monkey empty" + presets::fileExtension).replaceWithText ({});
    const auto shapes = ShapeLibrary::getShapesFolder (processor);
    writeRandomFile (shapes.getChildFile ("monkey junk" + ShapeLibrary::fileExtension), random, 2000);
    shapes.getChildFile ("monkey empty" + ShapeLibrary::fileExtension).replaceWithText ({});
    // pickFolder's case 2 returns this folder, so it must exist.
    juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("tables, with a comma").createDirectory();

    // The editor opens last, so it lists the junk files from its first look.
    openEditor();
}

EditorMonkey::~EditorMonkey()
{
    // closeEditor returns at once when finish has already closed the editor.
    closeEditor();
}

bool EditorMonkey::chance (double p)
{
    // The draw is uniform in [0, 1), so chance (0) is never true and chance (1) always is.
    return std::uniform_real_distribution<double> (0.0, 1.0) (random) < p;
}

int EditorMonkey::below (int n)
{
    // The raw 32-bit draw is taken modulo n, so n = 10 gives 0 to 9. For n of 0 or less the result
    // is 0 and nothing is drawn, so the sequence does not advance.
    return n > 0 ? (int) (random() % (unsigned) n) : 0;
}

void EditorMonkey::pump (int ms)
{
    // At least 1 ms, so pump (below (3)) still runs timers, posted calls and repaints even when
    // the draw is 0.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (std::max (1, ms));
}

void EditorMonkey::openEditor()
{
    juceProcessIsForeground = true;
    editor = std::make_unique<MorvelAudioProcessorEditor> (processor, processor.getEventAggregator());
    // The look-and-feel needs the editor for its images and fonts, so it is made after the editor
    // and set before the window shows anything.
    lookAndFeel = std::make_unique<MonkeyLookAndFeel> (*editor);
    editor->setLookAndFeel (lookAndFeel.get());
    // Handlers go in before the window exists. run calls this again on every pass to catch
    // components that appear later.
    answerDialogs();
    // The same shared tooltip window the editor uses; the window shows it inside itself.
    window = std::make_unique<MonkeyWindow> (*editor, *tooltips);
    // From here on, menus open inside this window rather than on the desktop.
    lookAndFeel->menuParent = window.get();
    morvel::test::letOtherThreadsReach (*editor);
    report().add (Count::editorsOpened);
}

void EditorMonkey::closeEditor()
{
    if (editor == nullptr)
        return;
    // Menus are children of the window, so they are dismissed and given time to close while the
    // window still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    pump (20);
    // The window goes before the editor, since its destructor still sends a mouse event and
    // detaches the editor. The look-and-feel goes after a second pump, once the editor that used
    // it is gone.
    window.reset();
    editor.reset();
    pump (20);
    lookAndFeel.reset();
    // Reset so the new editor's first menus count as shown.
    activeMenus = 0;
}

void EditorMonkey::finish()
{
    closeEditor();
    // Late answers (an answer may ask another question) and posted calls find no editor.
    pump (1000);
}

void EditorMonkey::run (double seconds, bool input)
{
    const double end = nowMs() + seconds * 1000.0;
    double nextPaint = nowMs();
    // The first reopen falls between 20000 and 79999 ms from now; each later one is drawn afresh
    // from the same range.
    double nextReopen = nowMs() + 20000.0 + below (60000);
    while (nowMs() < end)
    {
        progress.step ("input");
        answerDialogs();
        lookAndFeel->mirrorScheme();
        // Menus are counted as window children named "menu", which is where MonkeyLookAndFeel puts
        // them. Only a rise is added: a count going from 1 to 3 adds 2, while 3 to 1 adds nothing.
        int menus = 0;
        for (auto* child : window->getChildren())
            menus += child->getName() == "menu" ? 1 : 0;
        if (menus > activeMenus)
            report().add (Count::menusShown, menus - activeMenus);
        activeMenus = menus;
        // Only the change from hidden to visible counts, so each tip counts once however long it
        // stays.
        if (tooltips->isVisible() && ! tipShown)
            report().add (Count::tipsShown);
        tipShown = tooltips->isVisible();

        const double start = nowMs();
        if (input)
            act();
        // The global modifier state is cleared after every act, so no button or key leaks into the
        // next one.
        juce::ModifierKeys::currentModifiers = {};
        // The time is filed under lastAction, which still names an earlier action when input is
        // off.
        report().time (Timing::inputStep, nowMs() - start, lastAction);
        pump (1 + below (10));

        if (nowMs() >= nextPaint)
        {
            progress.step ("painting");
            (void) window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            report().add (Count::snapshots);
            nextPaint = nowMs() + 100 + below (200);
        }
        if (nowMs() >= nextReopen)
        {
            progress.step ("closing and opening the editor");
            report().action ("the host closes the editor and opens it again");
            closeEditor();
            openEditor();
            nextReopen = nowMs() + 20000.0 + below (60000);
        }
    }
    progress.step ("idle");
}

//==== Dialogs
void EditorMonkey::answerLater (std::function<void()> answer)
{
    // The delay is 1 to 400 ms. The answer is counted when it runs, not when the question is
    // asked.
    juce::Timer::callAfterDelay (1 + below (400), [answer = std::move (answer)]
    {
        report().add (Count::dialogsAnswered);
        answer();
    });
}

juce::File EditorMonkey::pickPresetFile (const juce::File& folder)
{
    // kind 0-1 (20%) cancels, 2 (10%) gives a path that cannot be written, 3 (10%) gives the
    // folder itself, and 4-9 (60%) gives one of four names, half of them without the extension.
    // Example: below (4) giving 2 yields "monkey 3".
    const int kind = below (10);
    if (kind < 2)
        return {}; // cancelled
    if (kind == 2)
        return juce::File ("/proc/monkey/cannot be written");
    if (kind == 3)
        return folder;
    const auto name = "monkey " + juce::String (1 + below (4));
    return folder.getChildFile (chance (0.5) ? name : name + presets::fileExtension);
}

juce::File EditorMonkey::pickShapeFile (bool forSaving)
{
    // When saving: 10% the folder itself, else one of three names without extension. When loading:
    // 80% an existing file if there is any (the junk and empty ones included), otherwise half a
    // missing file and half the folder.
    const auto shapes = ShapeLibrary::getShapesFolder (processor);
    if (forSaving)
        return chance (0.1) ? shapes : shapes.getChildFile ("monkey shape " + juce::String (1 + below (3)));
    const auto files = listShapeFiles (processor);
    if (! files.empty() && chance (0.8))
        return juce::File (files[(size_t) below ((int) files.size())]);
    return chance (0.5) ? shapes.getChildFile ("no such shape" + ShapeLibrary::fileExtension) : shapes;
}

juce::File EditorMonkey::pickFolder()
{
    // Each case is 20%. Case 0, an empty File, stands for a cancelled dialog.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    switch (below (5))
    {
        case 0: return {};
        case 1: return home;
        case 2: return home.getChildFile ("tables, with a comma");
        case 3: return home.getChildFile ("no such folder");
        default: return ShapeLibrary::getShapesFolder (processor);
    }
}

void EditorMonkey::answerDialogs()
{
    // Nothing to do between closeEditor and openEditor.
    if (editor == nullptr)
        return;
    // The property marks a MainGui whose handlers are already replaced. A reopened editor brings a
    // new MainGui without the mark, so it is taken over again.
    if (auto* main = editor->getMainGui(); main != nullptr && ! main->getProperties().contains (answeredByMonkey))
    {
        main->getProperties().set (answeredByMonkey, true);
        // The gui may be destroyed during the delay, so every answer checks it first.
        juce::Component::SafePointer<MainGui> safe (main);
        main->chooseSaveFile = [this, safe] (const juce::File& folder, std::function<void (const juce::File&)> done)
        {
            answerLater ([this, safe, folder, done] {
                if (safe != nullptr)
                    done (pickPresetFile (folder));
            });
        };
        main->confirmReplace = [this, safe] (const juce::File&, std::function<void (bool)> done)
        {
            answerLater ([this, safe, done] {
                if (safe != nullptr)
                    done (chance (0.5));
            });
        };
        // No version check over the network.
        main->startVersionCheck = [] {};
    }

    // The whole tree is walked on every call. A marked component is skipped, but its children are
    // still visited, so shape editors and path editors added later are found.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (! child->getProperties().contains (answeredByMonkey))
            {
                if (auto* shapeEditor = dynamic_cast<SplineOscillatorEditor*> (child))
                {
                    child->getProperties().set (answeredByMonkey, true);
                    juce::Component::SafePointer<SplineOscillatorEditor> safe (shapeEditor);
                    // What the load dialog's answer does: the editor's load by name.
                    shapeEditor->loadShape = [this, safe]
                    {
                        answerLater ([this, safe] {
                            // A shape editor without a load-by-name handler gets no answer.
                            if (safe != nullptr && safe->loadShapeByName)
                            {
                                // A copy: the load may replace the editor.
                                auto load = safe->loadShapeByName;
                                load (pickShapeFile (false).getFullPathName().toStdString());
                            }
                        });
                    };
                    shapeEditor->saveShape = [this, safe]
                    {
                        answerLater ([this, safe] {
                            if (safe == nullptr)
                                return;
                            // The overwrite question gets a yes or no half the time each, later;
                            // the final result is ignored.
                            auto confirm = [this] (const juce::File&, std::function<void (bool)> answer)
                            { answerLater ([this, answer] { answer (chance (0.5)); }); };
                            // The table index and LFO flag are read when the answer runs, from the
                            // editor as it is then.
                            saveShapeToChosenFile (processor, safe->getTableIndex(), safe->isLfoTable(), pickShapeFile (true),
                                                   confirm, [] (bool) {});
                        });
                    };
                }
                else if (auto* paths = dynamic_cast<EditWaveTablePathsGui*> (child))
                {
                    child->getProperties().set (answeredByMonkey, true);
                    juce::Component::SafePointer<EditWaveTablePathsGui> safe (paths);
                    // An empty File counts as cancel and appends nothing. Any other pick, the
                    // missing folder included, goes to the gui.
                    paths->getOpenFolderButton().onClick = [this, safe] (TeskTextButton*)
                    {
                        answerLater ([this, safe] {
                            const auto folder = pickFolder();
                            if (safe != nullptr && folder != juce::File())
                                safe->appendChosenFolder (folder);
                        });
                    };
                }
            }
            visit (*child);
        }
    };
    visit (*editor);
}

//==== Input
void EditorMonkey::send (juce::Point<float> at, juce::ModifierKeys buttons)
{
    // last is where the next moveTo starts. The modifier state is set so code that reads it during
    // the event sees these buttons.
    last = at;
    juce::ModifierKeys::currentModifiers = buttons;
    // Each event is stamped at least 1 ms after the one before, even when several are sent within
    // the same millisecond.
    lastTime = std::max (lastTime + 1, juce::Time::currentTimeMillis());
    if (auto* peer = window != nullptr ? window->getPeer() : nullptr)
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, lastTime);
}

void EditorMonkey::moveTo (juce::Point<float> to, int steps, juce::ModifierKeys buttons)
{
    // The steps go in a straight line from last, with the final step landing exactly on to.
    // Example: from (0, 0) to (30, 60) in 3 steps sends (10, 20), (20, 40) and (30, 60). With
    // steps of 0 or less nothing is sent.
    const auto from = last;
    for (int i = 1; i <= steps; ++i)
    {
        send (from + (to - from) * ((float) i / (float) steps), buttons);
        report().add (buttons.isAnyMouseButtonDown() ? Count::dragSteps : Count::moves);
    }
}

juce::Point<float> EditorMonkey::pickPoint()
{
    const auto bounds = window->getLocalBounds().toFloat();
    auto anywhere = [this] (juce::Rectangle<float> r)
    {
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        return juce::Point<float> (r.getX() + u (random) * r.getWidth(), r.getY() + u (random) * r.getHeight());
    };
    // 3% of points fall anywhere in the bounds grown by 30 px on each side, some of them outside
    // the window.
    if (chance (0.03))
        return anywhere (bounds.expanded (30.0f));

    // Only visible components are entered; those of zero size are not targets, but their children
    // still can be.
    std::vector<juce::Component*> targets;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
            if (child->isVisible())
            {
                if (child->getWidth() > 0 && child->getHeight() > 0)
                    targets.push_back (child);
                collect (*child);
            }
    };
    // While a menu is open, mostly its items.
    if (activeMenus > 0 && chance (0.8))
        for (auto* child : window->getChildren())
            if (child->isVisible() && child->getName() == "menu")
                collect (*child);
    // This covers no open menu, the 20% draw, and a menu with no visible sized parts.
    if (targets.empty())
        collect (*window);

    // Every target is equally likely, so small nested controls are hit as often as large panels.
    // If the draw fails, or the target's area clipped to the window is empty, the point falls
    // anywhere in the window.
    if (! targets.empty() && chance (0.75))
    {
        auto* target = targets[(size_t) below ((int) targets.size())];
        const auto area = window->getLocalArea (target, target->getLocalBounds().toFloat()).getIntersection (bounds);
        if (! area.isEmpty())
            return anywhere (area);
    }
    return anywhere (bounds);
}

juce::ModifierKeys EditorMonkey::pickKeyboardModifiers()
{
    // Each key is drawn independently. If none is picked, shift stands in, so the result is never
    // empty; shift is thus set 0.5 + 0.5 × 0.6 × 0.7 = 71% of the time.
    int flags = 0;
    if (chance (0.5))
        flags |= juce::ModifierKeys::shiftModifier;
    if (chance (0.4))
        flags |= juce::ModifierKeys::ctrlModifier;
    if (chance (0.3))
        flags |= juce::ModifierKeys::altModifier;
    return juce::ModifierKeys (flags == 0 ? juce::ModifierKeys::shiftModifier : flags);
}

std::string EditorMonkey::describe (juce::Point<float> at) const
{
    auto* c = window != nullptr ? window->getComponentAt (at.roundToInt()) : nullptr;
    if (c == nullptr)
        return "outside the window";
    int status = 0;
    // The mangled name is kept when demangling fails; freeing a null result does nothing.
    char* demangled = abi::__cxa_demangle (typeid (*c).name(), nullptr, nullptr, &status);
    const std::string type = status == 0 && demangled != nullptr ? demangled : typeid (*c).name();
    std::free (demangled);
    return "\"" + c->getName().toStdString() + "\" [" + type + "]";
}

void EditorMonkey::log (const std::string& what, juce::Point<float> at)
{
    std::ostringstream text;
    // Seconds and coordinates are printed with one decimal.
    text.setf (std::ios::fixed);
    text.precision (1);
    text << report().seconds() << " s: " << what << " at (" << at.x << ", " << at.y << ") on " << describe (at);
    // Kept for run's timing report, which labels each step with it.
    lastAction = text.str();
    report().action (lastAction);
    if (trace)
        std::cerr << lastAction << std::endl;
}

void EditorMonkey::hover()
{
    const auto to = pickPoint();
    log ("move", to);
    moveTo (to, 1 + below (6), {});
    // Long enough, now and then, for a tip to show.
    if (chance (0.2))
        pump (100 + below (300));
}

void EditorMonkey::click (juce::ModifierKeys button, int clicks)
{
    const auto at = pickPoint();
    moveTo (at, 1 + below (3), {});
    // 10% of clicks carry keyboard modifiers. They are held on the press and kept on the release,
    // with the button gone.
    const bool withKeys = chance (0.1);
    const auto keys = withKeys ? pickKeyboardModifiers() : juce::ModifierKeys();
    const auto down = juce::ModifierKeys (button.getRawFlags() | keys.getRawFlags());
    // A double click is labelled as such even with the right button.
    std::string what = clicks == 2 ? "double click" : button.isRightButtonDown() ? "right click" : "click";
    if (withKeys)
    {
        what += " with";
        for (auto [flag, name] : { std::pair (juce::ModifierKeys::shiftModifier, " shift"),
                                   std::pair (juce::ModifierKeys::ctrlModifier, " ctrl"),
                                   std::pair (juce::ModifierKeys::altModifier, " alt") })
            if (keys.testFlags (flag))
                what += name;
    }
    log (what, at);
    // Each click is one press and release. A double click is two of these a few milliseconds
    // apart: 1 to 2 ms held, then 1 to 19 ms before the next.
    for (int i = 0; i < clicks; ++i)
    {
        send (at, down);
        pump (below (3));
        send (at, keys);
        pump (below (20));
    }
    // Each click is counted in exactly one category: modifiers first, then right, then double,
    // then plain.
    report().add (withKeys ? Count::modifierClicks : button.isRightButtonDown() ? Count::rightClicks
                                                : clicks == 2                  ? Count::doubleClicks
                                                                               : Count::clicks);
}

void EditorMonkey::drag()
{
    const auto from = pickPoint();
    moveTo (from, 1 + below (3), {});
    const auto keys = chance (0.2) ? pickKeyboardModifiers() : juce::ModifierKeys();
    // 92% left button; the rest splits evenly between right and middle, 4% each.
    const int button = chance (0.92) ? juce::ModifierKeys::leftButtonModifier
                                     : chance (0.5) ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::middleButtonModifier;
    const auto down = juce::ModifierKeys (button | keys.getRawFlags());

    // Up or down as a knob is turned, to another component, or out of the window.
    juce::Point<float> to;
    // kind 0-3 (40%) moves up to 5 px sideways and up to 300 px up or down, as when turning a
    // knob. 4-8 (50%) goes to another picked point. 9 (10%) ends below the window, from 100 px
    // left of it to 99 px beyond its right edge.
    const int kind = below (10);
    if (kind < 4)
        to = from + juce::Point<float> ((float) (below (11) - 5), (float) (below (601) - 300));
    else if (kind < 9)
        to = pickPoint();
    else
        to = { (float) (below (window->getWidth() + 200) - 100), (float) (window->getHeight() + 5 + below (80)) };
    log ("drag to (" + std::to_string ((int) to.x) + ", " + std::to_string ((int) to.y) + ")", from);

    send (from, down);
    // 2 to 15 steps. Each step but the last gets up to 3 px of jitter, so the release lands
    // exactly on the target.
    const int steps = 2 + below (14);
    for (int i = 1; i <= steps; ++i)
    {
        const auto jitter = juce::Point<float> ((float) (below (7) - 3), (float) (below (7) - 3));
        send (from + (to - from) * ((float) i / (float) steps) + (i < steps ? jitter : juce::Point<float>()), down);
        report().add (Count::dragSteps);
        if (chance (0.3))
            pump (below (15));
    }
    // Held over the target for a while, now and then.
    if (chance (0.2))
        pump (below (600));
    // The release keeps the keys and drops the button.
    send (to, keys);
    report().add (Count::drags);
}

void EditorMonkey::wheel()
{
    const auto at = pickPoint();
    moveTo (at, 1 + below (2), {});
    log ("wheel", at);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int i = 1 + below (8); i > 0; --i)
    {
        // 1 to 8 wheel events. deltaY is set 90% of the time and deltaX 20%, each uniform in (-1,
        // 1).
        juce::MouseWheelDetails details {};
        details.deltaY = chance (0.9) ? u (random) : 0.0f;
        details.deltaX = chance (0.2) ? u (random) : 0.0f;
        details.isReversed = chance (0.2);
        details.isSmooth = chance (0.3);
        details.isInertial = false;
        lastTime = std::max (lastTime + 1, juce::Time::currentTimeMillis());
        if (auto* peer = window->getPeer())
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, lastTime, details);
        report().add (Count::wheels);
        pump (below (10));
    }
}

void EditorMonkey::pressKeys()
{
    // 15 special keys, each sometimes with modifiers.
    static const int specials[] = { juce::KeyPress::returnKey, juce::KeyPress::escapeKey,   juce::KeyPress::backspaceKey,
                                    juce::KeyPress::deleteKey, juce::KeyPress::tabKey,      juce::KeyPress::spaceKey,
                                    juce::KeyPress::leftKey,   juce::KeyPress::rightKey,    juce::KeyPress::upKey,
                                    juce::KeyPress::downKey,   juce::KeyPress::homeKey,     juce::KeyPress::endKey,
                                    juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey, juce::KeyPress::F1Key };
    // Letters sent with the command modifier.
    static const char commands[] = "zyacvxs";
    std::vector<juce::KeyPress> keys;
    std::string described;
    // 1 to 4 keys. 50% are special keys (30% of them with modifiers), 20% are command letters, and
    // 30% are characters: 90% of these printable ASCII from 32 to 126, the rest a code from 0xa0
    // to 0x209f.
    for (int i = 1 + below (4); i > 0; --i)
    {
        const int kind = below (10);
        if (kind < 5)
            keys.emplace_back (specials[below ((int) std::size (specials))], chance (0.3) ? pickKeyboardModifiers() : juce::ModifierKeys(), 0);
        else if (kind < 7)
            keys.emplace_back (commands[below ((int) std::strlen (commands))], juce::ModifierKeys::commandModifier, 0);
        else
        {
            const auto c = (juce::juce_wchar) (chance (0.9) ? 32 + below (95) : 0xa0 + below (0x2000));
            keys.emplace_back ((int) c, juce::ModifierKeys(), c);
        }
        described += (described.empty() ? "" : ", ") + keys.back().getTextDescription().toStdString();
    }
    // Keys go to whichever component has focus, so the log gives the last pointer position.
    log ("keys " + described, last);
    for (const auto& key : keys)
    {
        // For each key the peer is told of its modifiers first, then gets the key down, the press
        // and the key up.
        juce::ModifierKeys::currentModifiers = key.getModifiers();
        if (auto* peer = window->getPeer())
        {
            peer->handleModifierKeysChange();
            peer->handleKeyUpOrDown (true);
            peer->handleKeyPress (key);
            peer->handleKeyUpOrDown (false);
        }
        report().add (Count::keys);
        pump (below (5));
    }
    juce::ModifierKeys::currentModifiers = {};
}

void EditorMonkey::typeText()
{
    // Into a text field: the focused one, or one clicked first.
    auto isText = [] (juce::Component* c) { return dynamic_cast<juce::TextEditor*> (c) != nullptr; };
    // A focused text field takes the text directly; otherwise a showing one is clicked first.
    if (! isText (juce::Component::getCurrentlyFocusedComponent()))
    {
        std::vector<juce::Component*> fields;
        std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
                if (child->isShowing())
                {
                    if (isText (child) && child->getWidth() > 0 && child->getHeight() > 0)
                        fields.push_back (child);
                    collect (*child);
                }
        };
        collect (*window);
        // With no text field showing, plain keys are sent instead.
        if (fields.empty())
        {
            pressKeys();
            return;
        }
        auto* field = fields[(size_t) below ((int) fields.size())];
        // The field is clicked at its centre with one press and release.
        const auto at = window->getLocalArea (field, field->getLocalBounds().toFloat()).getCentre();
        moveTo (at, 1, {});
        send (at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        send (at, {});
        report().add (Count::clicks);
    }

    // '\n' is sent as the return key, not as a character.
    static const char alphabet[] = "0123456789.+-*/^()=<>,; xyzwpisncoatqrlgexhmbd_\"'#\\\n";
    std::string typed, shown;
    for (int i = 1 + below (30); i > 0; --i)
    {
        typed += alphabet[below ((int) std::strlen (alphabet))];
        // The log shows "<return>" for each newline.
        shown += typed.back() == '\n' ? std::string ("<return>") : std::string (1, typed.back());
    }
    log ("type \"" + shown + "\"", last);
    for (const char c : typed)
    {
        // The character serves as both the key code and the text.
        const auto key = c == '\n' ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress ((int) c, {}, (juce::juce_wchar) c);
        if (auto* peer = window->getPeer())
            peer->handleKeyPress (key);
        report().add (Count::typedCharacters);
        if (chance (0.2))
            pump (below (5));
    }
}

void EditorMonkey::act()
{
    // Shares of acts: hover 18%, click 20%, double click 5%, right click 8%, drag 20%, wheel 10%,
    // keys 7%, typing 7% and pause 5%.
    const int kind = below (100);
    if (kind < 18)
        hover();
    else if (kind < 38)
        click (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1);
    else if (kind < 43)
        click (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2);
    else if (kind < 51)
        click (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1);
    else if (kind < 71)
        drag();
    else if (kind < 81)
        wheel();
    else if (kind < 88)
        pressKeys();
    else if (kind < 95)
        typeText();
    else
    {
        // A pause is not logged as an action. It only names the step for the timing report and
        // runs the loop for 20 to 419 ms.
        lastAction = "pause";
        pump (20 + below (400));
    }
}
} // namespace monkey
