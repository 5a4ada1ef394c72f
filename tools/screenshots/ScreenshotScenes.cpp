// Screenshots of the editor in the scenes the documentation shows: the nine colour schemes,
// the settings menu open, a modulation drag under way, routings of every source kind, an LFO
// shape being edited, the effects unfolded, a factory preset with the browser open and
// closed, a new user's first pass over the whole editor, each oscillator kind (with sound and
// without any), the wave-table menu and formula editor, and the spline oscillator pop-up.
// Each scene builds a processor and its editor in a window, sets the scene up as a user would
// (the real X pointer, the processor's API where a user has no direct way) and lets the
// timers run before the picture.
// Run under a virtual display with a temporary HOME (scripts/screenshot-scenes.sh):
//   xvfb-run -a -s "-screen 0 1600x1200x24" morvel_screenshot_scenes docs/images [scene...]
// Without scene names it runs every scene but "every-scheme" (all nine schemes full size).
#include "SceneDriver.h"

#include "editor/ColourScheme.h"
#include "panels/sound/EffectsGuiGroup.h"
#include "panels/sound/FilterGuiGroup.h"
#include "panels/modulation/LfoPanels.h"
#include "panels/sound/MiscGuiGroup.h"
#include "panels/presets/PresetsBrowser.h"
#include "panels/oscillators/WaveTableEditor.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"
#include "tests/common/TemporaryHome.h"

#include <cstdio>
#include <map>

using namespace scenes;

namespace
{
// How long timers run before a picture: the panels' ticks, the repaint timer, delayed
// highlights and rebuilds all come round.
constexpr int settleMs = 1000;

// The factory preset the preset scenes load: spline oscillators, LFO routings, effects.
constexpr const char* richPresetName = "PD Evolving Spline";

struct Output
{
    juce::File folder;
    int failures = 0;

    void save (const juce::Image& image, const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        if (writePng (image, file))
            std::printf ("wrote %s (%dx%d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
        else
        {
            std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
            ++failures;
        }
    }
    // A scene that could not be set up: reported, and the run ends with an error.
    void fail (const juce::String& what)
    {
        std::fprintf (stderr, "  scene failed: %s\n", what.toRawUTF8());
        ++failures;
    }
    void capture (EditorSession& session, const juce::String& name, int waitMs = settleMs)
    {
        runFor (waitMs);
        save (captureWindow (*session.editor()), name);
    }
};

void note (const juce::String& text)
{
    std::printf ("  %s\n", text.toRawUTF8());
}

template <typename T>
T* section (EditorSession& session, const juce::String& name)
{
    return dynamic_cast<T*> (findNamed (session.main(), name));
}

//==============================================================================
// The settings menu's item whose text is `text` (sub-menus searched too), 0 when none.
int settingsMenuItemId (GuiPage& page, const juce::String& text)
{
    const auto menu = page.createSettingsMenu();
    for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
        if (items.getItem().text == juce::translate (text))
            return items.getItem().itemID;
    return 0;
}

// Chooses a colour scheme as its menu item does.
void chooseScheme (Output& out, EditorSession& session, int scheme)
{
    const int id = settingsMenuItemId (session.main(), ColourScheme::getName (scheme));
    if (id == 0)
        out.fail (juce::String ("the settings menu has no item \"") + ColourScheme::getName (scheme) + "\"");
    GuiPage::handleSettingsMenuResult (id, &session.main());
    runFor (settleMs);
}

// The visible windows of the process other than the editor's that hold components: the
// open menus, in the order they opened.
juce::Array<juce::Component*> menuWindows (EditorSession& session)
{
    juce::Array<juce::Component*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != session.editor() && c->isVisible() && c->getNumChildComponents() > 0)
            windows.add (c);
    return windows;
}

// Drags a knob by `pixels` with the pointer, up from its lower half, down from its upper
// half; tells what it did.
bool moveKnob (Pointer& pointer, EditorSession& session, TeskJuceKnob& knob, int pixels, const juce::String& where)
{
    const double before = knob.getValue();
    const bool up = before < (knob.getMinimum() + knob.getMaximum()) / 2.0;
    const auto centre = Pointer::centreOf (knob);
    pointer.drag (centre, centre + juce::Point<int> (0, up ? -pixels : pixels), 8);
    runFor (200);
    const bool moved = knob.getValue() != before;
    note (where + ": knob \"" + knob.getName() + "\" " + juce::String (before, 3) + " -> " + juce::String (knob.getValue(), 3)
          + (moved ? "" : "  (did not move)") + ", status line \"" + session.main().getStatusLine().getShownText() + "\"");
    return moved;
}

// The first knob of a section that a user can reach.
TeskJuceKnob* reachableKnob (EditorSession& session, juce::Component& area)
{
    return findComponent<TeskJuceKnob> (area, [&session] (TeskJuceKnob& k)
                                        { return k.isEnabled() && isReachable (k, *session.editor()); });
}

// Opens the preset browser with its button, double-clicks the named preset and waits; null
// when there was no browser or no such preset.
PresetsBrowser* loadPresetInBrowser (Pointer& pointer, EditorSession& session, const juce::String& name)
{
    auto* misc = section<MiscGuiGroup> (session, "miscGuiGroup");
    if (misc == nullptr || misc->presetsButton == nullptr)
        return nullptr;
    pointer.click (Pointer::centreOf (*misc->presetsButton));
    runFor (settleMs);
    auto* browser = dynamic_cast<PresetsBrowser*> (session.main().getPresetsBrowser());
    if (browser == nullptr)
    {
        note ("the presets button opened no browser");
        return nullptr;
    }
    const auto& presets = browser->getPresets();
    int row = -1;
    for (size_t i = 0; i < presets.size(); ++i)
        if (juce::File (presets[i].path).getFileNameWithoutExtension() == name)
            row = (int) i;
    note ("browser lists " + juce::String ((int) presets.size()) + " presets; \"" + name + "\" at row " + juce::String (row));
    if (row < 0)
        return nullptr;
    auto& table = browser->getTable();
    table.scrollToEnsureRowIsOnscreen (row);
    runFor (200);
    const auto rowArea = table.getRowPosition (row, true);
    pointer.doubleClick (table.localPointToGlobal (rowArea.getCentre().withX (rowArea.getX() + 40)));
    runFor (settleMs);
    return browser;
}

// Closes the browser with a click beside its table and comment box.
void closeBrowser (Pointer& pointer, EditorSession& session)
{
    auto* browser = dynamic_cast<PresetsBrowser*> (session.main().getPresetsBrowser());
    if (browser == nullptr)
        return;
    const auto inside = browser->getTable().getBoundsInParent().getUnion (browser->getCommentsEditor().getBoundsInParent());
    for (const auto& at : { juce::Point<int> (8, 8), juce::Point<int> (browser->getWidth() - 8, 8),
                            juce::Point<int> (8, browser->getHeight() - 8) })
        if (! inside.contains (at))
        {
            pointer.click (browser->localPointToGlobal (at));
            break;
        }
    runFor (settleMs);
    if (session.main().getPresetsBrowser() != nullptr)
        note ("a click beside the browser left it open");
}

// Unfolds every folded effect section with its fold button.
void unfoldEffects (Pointer& pointer, EditorSession& session)
{
    auto* effects = section<EffectsGuiGroup> (session, "effectsGuiGroup");
    if (effects == nullptr)
        return;
    for (auto& entry : effects->foldEntries)
        if (entry.section->isFolded())
        {
            pointer.click (Pointer::centreOf (*entry.foldButton));
            runFor (300);
            if (entry.section->isFolded())
                note ("the fold button of " + entry.section->getName() + " did not unfold it");
        }
    for (auto& entry : effects->foldEntries)
        if (! isReachable (*entry.section, *session.editor()))
            note (entry.section->getName() + " stands partly outside the window: "
                  + entry.section->getScreenBounds().toString());
}

//==============================================================================
void schemes (Output& out)
{
    EditorSession session;
    auto& editor = session.openEditor();
    constexpr int columns = 3, scale = 3, caption = 22, gap = 6;
    const int thumbWidth = editor.getWidth() / scale, thumbHeight = editor.getHeight() / scale;
    juce::Image montage (juce::Image::RGB, columns * (thumbWidth + gap) + gap,
                         (ColourScheme::numSchemes / columns) * (thumbHeight + caption + gap) + gap, true);
    juce::Graphics g (montage);
    g.fillAll (juce::Colour (0xff303030));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setFont (15.0f);
    for (int n = 0; n < ColourScheme::numSchemes; ++n)
    {
        chooseScheme (out, session, n);
        const auto image = captureWindow (editor);
        if (n == 0)
            out.save (image, "scheme-0.png");
        const int x = gap + (n % columns) * (thumbWidth + gap), y = gap + (n / columns) * (thumbHeight + caption + gap);
        g.drawImage (image, x, y, thumbWidth, thumbHeight, 0, 0, image.getWidth(), image.getHeight());
        g.setColour (juce::Colours::white);
        g.drawText (juce::String (n) + ": " + ColourScheme::getName (n), x, y + thumbHeight, thumbWidth, caption,
                    juce::Justification::centred);
    }
    out.save (montage, "schemes.png");
}

// Every scheme full size, for a close look (not run unless named).
void everyScheme (Output& out)
{
    EditorSession session;
    auto& editor = session.openEditor();
    for (int n = 0; n < ColourScheme::numSchemes; ++n)
    {
        chooseScheme (out, session, n);
        out.save (captureWindow (editor), "scheme-" + juce::String (n) + ".png");
    }
}

void settingsMenu (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    auto* misc = section<MiscGuiGroup> (session, "miscGuiGroup");
    if (misc == nullptr || misc->menuButton == nullptr)
        return out.fail ("no \"menu\" button");
    pointer.click (Pointer::centreOf (*misc->menuButton));
    runFor (500);
    const auto windows = menuWindows (session);
    if (windows.isEmpty())
    {
        return out.fail ("the menu button opened no menu");
    }
    // The colour schemes' sub-menu opens as the pointer rests on its item.
    const auto menu = session.main().createSettingsMenu();
    int index = 0;
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next(); ++index)
        if (items.getItem().subMenu != nullptr)
            break;
    if (auto* item = windows.getLast()->getChildComponent (index))
        pointer.moveTo (Pointer::centreOf (*item), 6);
    runFor (600);
    if (menuWindows (session).size() < 2)
        note ("the colour schemes' sub-menu did not open");
    out.capture (session, "settings-menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
    runFor (200);
}

void modulationDrag (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    auto* lfos = section<TabbedSplineEnvelopeGroup> (session, "splineEnvelopeGroup");
    auto* filter = section<FilterGuiGroup> (session, "filter");
    if (lfos == nullptr || filter == nullptr || filter->getKnob (params::filter::cutoff) == nullptr)
        return out.fail ("no LFO tabs or no cutoff knob");
    auto& tabs = lfos->getTabButton();
    const auto lfo2 = tabs.getScreenPosition() + juce::Point<int> (tabs.getWidth() * 3 / 10, tabs.getHeight() / 2);
    auto& cutoff = *filter->getKnob (params::filter::cutoff);
    pointer.moveTo (lfo2);
    pointer.press();
    pointer.moveTo (Pointer::centreOf (cutoff) + juce::Point<int> (-4, 6), 30);
    runFor (700);
    if (! session.main().isDragAndDropActive())
        out.fail ("no drag is under way");
    out.capture (session, "modulation-drag.png");
    pointer.release();
    runFor (300);
    const bool routed = session.processor().getFirstVoice()->getModulationList().hasTarget (
        parameterToModulationTarget (params::filter::cutoff));
    note (routed ? "the drop routed the LFO to the cutoff" : "the drop made no routing");
}

void addRoutings (MorvelAudioProcessor& processor)
{
    using namespace modulation;
    const struct
    {
        int source, parameter;
        float amount;
    } voiceRoutes[] = { { lfo1, params::filter::cutoff, 0.4f },
                        { lfo2, params::oscillator::index (0, params::oscillator::pulseWidth), 0.25f },
                        { envelope2, params::filter::resonance, -0.3f },
                        { envelope3, params::oscillator::index (1, params::oscillator::volume), 0.6f },
                        { oscillator3, params::oscillator::index (0, params::oscillator::fineTune), 0.1f } };
    for (const auto& r : voiceRoutes)
        for (auto* voice : processor.getAllVoices())
            voice->getModulationList().addModulation (parameterToModulationTarget (r.parameter), r.source, r.amount);

    auto& handler = processor.getParameterHandler();
    const struct
    {
        int aux, parameter;
        float amount;
    } auxRoutes[] = { { 0, params::filter::overdrive, 0.5f },
                      { 1, params::echo::mix, -0.35f },
                      { modWheel - aux1, params::lfo::index (0, params::lfo::rate), 0.8f } };
    for (const auto& r : auxRoutes)
    {
        handler.addAuxParameterModulation (r.aux, r.parameter);
        handler.setAuxParameterModulationAmount (r.aux, r.parameter, r.amount);
    }
    processor.getEventAggregator()->postEvent (EventIds::modulationRoutingChanged, 0);
}

void routings (Output& out)
{
    EditorSession session;
    addRoutings (session.processor());
    session.openEditor();
    out.capture (session, "routings.png");
}

void lfoShape (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    auto* lfos = section<TabbedSplineEnvelopeGroup> (session, "splineEnvelopeGroup");
    auto* editor = lfos != nullptr ? lfos->getLfoEditor (lfos->getCurrentLfo()) : nullptr;
    auto* first = editor != nullptr ? editor->getPoints() : nullptr;
    if (first == nullptr || first->next == nullptr || first->next->next == nullptr || first->next->next->next == nullptr)
        return out.fail ("no LFO shape of four points");
    // A rectangle drawn round two points (from its lower right corner, inside the editor,
    // as the upper one may lie on the editor's edge), then the pointer resting on a third.
    auto* a = first->next;
    auto* b = a->next;
    const auto at = [editor] (double x, double y)
    {
        return editor->localPointToGlobal (juce::Point<int> (juce::jlimit (0, editor->getWidth() - 1, (int) x),
                                                             juce::jlimit (0, editor->getHeight() - 1, (int) y)));
    };
    pointer.drag (at (juce::jmax (a->x, b->x) + 14, juce::jmax (a->y, b->y) + 14),
                  at (juce::jmin (a->x, b->x) - 14, juce::jmin (a->y, b->y) - 14) - juce::Point<int> (0, 14));
    const auto marking = editor->getMarking();
    note (juce::String (marking != nullptr ? marking->countSelected() : 0) + " coordinates taken by the rectangle");
    pointer.moveTo (at (b->next->x, b->next->y), 6);
    out.capture (session, "lfo-shape.png");
}

void effectsUnfolded (Output& out)
{
    EditorSession session;
    session.openEditor();
    auto* effects = section<EffectsGuiGroup> (session, "effectsGuiGroup");
    if (effects == nullptr)
        return out.fail ("no effects strip");
    for (auto& entry : effects->foldEntries)
        session.processor().getFoldStates().setValue (EffectsGuiGroup::foldStateKey (*entry.section), true);
    session.openEditor();
    Pointer pointer;
    pointer.moveTo ({ 1, 1 });
    effects = section<EffectsGuiGroup> (session, "effectsGuiGroup");
    for (auto& entry : effects->foldEntries)
        if (! isReachable (*entry.section, *session.editor()))
            note (entry.section->getName() + " stands partly outside the window: " + entry.section->getScreenBounds().toString());
    out.capture (session, "effects-unfolded.png");
}

void preset (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    if (loadPresetInBrowser (pointer, session, richPresetName) == nullptr)
        return out.fail ("no preset loaded");
    out.capture (session, "preset-browser.png");
    closeBrowser (pointer, session);
    pointer.moveTo ({ 1, 1 });
    out.capture (session, "preset-loaded.png");
}

//==============================================================================
// Sets the oscillators' types with clicks on their type choices, as a user does: osc 1
// classic, osc 2 wave table, osc 3 spline (the choice steps classic, spline, wave table).
void chooseOscillatorKinds (Pointer& pointer, EditorSession& session)
{
    const int clicks[] = { 0, 2, 1 };
    for (int o = 0; o < 3; ++o)
        for (int k = 0; k < clicks[o]; ++k)
            if (auto* panel = dynamic_cast<OscillatorGuiGroup*> (session.main().getOscillatorPanel (o)))
            {
                auto& choice = panel->getTypeChoice();
                pointer.click (choice.localPointToGlobal (juce::Point<int> (choice.getWidth() * 3 / 4, choice.getHeight() / 2)));
                // The main component exchanges the panel at its next tick.
                runFor (400);
            }
    const char* names[] = { "classic", "spline", "wave table" };
    for (int o = 0; o < 3; ++o)
    {
        const int type = session.main().getOscillatorPanelType (o);
        note ("osc " + juce::String (o + 1) + ": " + (type >= 0 && type < 3 ? names[type] : "no panel"));
    }
}

void oscillators (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    chooseOscillatorKinds (pointer, session);
    session.playNote();
    pointer.moveTo ({ 1, 1 });
    out.capture (session, "oscillators.png");
}

// The three kinds again with no audio device: no block ever comes, and the editor draws the
// spline's and the wave table's previews itself.
void previewsWithoutSound (Output& out)
{
    EditorSession session (false);
    session.openEditor();
    Pointer pointer;
    chooseOscillatorKinds (pointer, session);
    pointer.moveTo ({ 1, 1 });
    out.capture (session, "previews-without-sound.png");
}

// The wave-table menu of osc 2 with its formulas, then "enter expression" and a formula.
void formulaEditor (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    chooseOscillatorKinds (pointer, session);
    auto* panel = dynamic_cast<WaveTableOscillatorGuiGroup*> (session.main().getOscillatorPanel (1));
    auto* menuButton = panel != nullptr ? dynamic_cast<TeskTextButton*> (findNamed (*panel, "menu")) : nullptr;
    if (menuButton == nullptr)
        return out.fail ("osc 2 shows no wave-table panel with a \"menu\" button");
    pointer.click (Pointer::centreOf (*menuButton));
    runFor (500);
    auto windows = menuWindows (session);
    if (windows.isEmpty())
    {
        return out.fail ("the wave-table menu did not open");
    }
    // The factory formulas' sub-menu is the last item.
    auto* menu = windows.getLast();
    if (auto* formulas = menu->getChildComponent (menu->getNumChildComponents() - 1))
        pointer.moveTo (Pointer::centreOf (*formulas), 6);
    runFor (600);
    out.capture (session, "wavetable-menu.png", 200);

    if (auto* enter = menu->getChildComponent (0))
    {
        pointer.moveTo (Pointer::centreOf (*enter), 6);
        runFor (300);
        pointer.click (Pointer::centreOf (*enter));
    }
    runFor (settleMs);
    auto* overlay = session.main().getPopUpOverlay();
    auto* editor = overlay != nullptr ? dynamic_cast<WaveTableEditor*> (overlay->getPopUp()) : nullptr;
    if (editor == nullptr || editor->getTextEditor() == nullptr)
    {
        return out.fail ("\"enter expression\" opened no formula editor");
    }
    auto& text = *editor->getTextEditor();
    pointer.click (Pointer::centreOf (text));
    // As typed: every edit is checked and, when it holds, played at once.
    text.setText ("sin(w*pi)*tfold(x*(1+z*6))", juce::sendNotification);
    note ("formula editor says \"" + editor->getStatusLabel().getText() + "\"");
    out.capture (session, "formula-editor.png");
}

// A long formula with a slip in it: the status line keeps the start of the error on one line,
// the label under the formula holds all of it as its tip.
void formulaError (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    chooseOscillatorKinds (pointer, session);
    session.main().onEditExpression (1);
    runFor (settleMs);
    auto* overlay = session.main().getPopUpOverlay();
    auto* editor = overlay != nullptr ? dynamic_cast<WaveTableEditor*> (overlay->getPopUp()) : nullptr;
    if (editor == nullptr || editor->getTextEditor() == nullptr)
        return out.fail ("no formula editor");
    auto& text = *editor->getTextEditor();
    pointer.click (Pointer::centreOf (text));
    text.setText ("sin(w*pi)*tfold(x*(1+z*6)) + 0.5 saw(w*3) + 0.25*sqr(w*5)*(1-z) + 0.125*tri(w*7)", juce::sendNotification);
    runFor (150);
    note ("status line \"" + session.main().getStatusLine().getDrawnText() + "\"");
    out.capture (session, "formula-error.png", 50);
    pointer.moveTo (Pointer::centreOf (editor->getStatusLabel()), 4);
    out.capture (session, "formula-error-tip.png", 800);
}

void splinePopUp (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    chooseOscillatorKinds (pointer, session);
    auto* panel = dynamic_cast<SplineOscillatorGuiGroup*> (session.main().getOscillatorPanel (2));
    auto* preview = panel != nullptr ? findComponent<SplineOscillatorShapePreview> (*panel) : nullptr;
    if (preview == nullptr)
        return out.fail ("osc 3 shows no spline panel with a preview");
    pointer.click (Pointer::centreOf (*preview));
    runFor (settleMs);
    if (session.main().getSplineEditor() == nullptr)
    {
        return out.fail ("a click on the spline preview opened no pop-up");
    }
    session.playNote();
    pointer.moveTo ({ 1, 1 });
    out.capture (session, "spline-popup.png");
}

// A new user's pass: open, a knob in every section, a factory preset, the effects unfolded,
// the window closed and opened again.
void newUser (Output& out)
{
    EditorSession session;
    session.openEditor();
    Pointer pointer;
    out.capture (session, "new-user-1-open.png");
    // A key held on the keyboard: the meter and the LFO's position move.
    session.playNote();

    for (const auto* name : { "osc 1", "osc 2", "osc 3", "TabbedEnvelopeGuiGroup", "filter", "splineEnvelopeGroup", "auxGuiGroup",
                              "modulationListGuiComponent", "miscGuiGroup", "effectsGuiGroup" })
    {
        auto* area = findNamed (session.main(), name);
        auto* knob = area != nullptr ? reachableKnob (session, *area) : nullptr;
        if (knob == nullptr)
            note (juce::String (name) + ": no knob to move");
        else
            moveKnob (pointer, session, *knob, 40, name);
    }
    // Soon after the last move, while the status line still shows its value.
    out.capture (session, "new-user-2-knobs.png", 150);

    if (loadPresetInBrowser (pointer, session, richPresetName) == nullptr)
        out.fail ("no preset loaded");
    closeBrowser (pointer, session);
    pointer.moveTo ({ 1, 1 });
    out.capture (session, "new-user-3-preset.png");

    unfoldEffects (pointer, session);
    if (auto* effects = section<EffectsGuiGroup> (session, "effectsGuiGroup"))
        for (auto& entry : effects->foldEntries)
            if (auto* knob = reachableKnob (session, *entry.section))
                moveKnob (pointer, session, *knob, 30, entry.section->getName());
    out.capture (session, "new-user-4-effects.png", 150);

    session.closeEditor();
    session.openEditor();
    out.capture (session, "new-user-5-reopened.png");
}

struct Scene
{
    void (*run) (Output&);
    bool byDefault;
};

const std::map<juce::String, Scene>& allScenes()
{
    static const std::map<juce::String, Scene> scenes {
        { "schemes", { schemes, true } },
        { "every-scheme", { everyScheme, false } },
        { "settings-menu", { settingsMenu, true } },
        { "modulation-drag", { modulationDrag, true } },
        { "routings", { routings, true } },
        { "lfo-shape", { lfoShape, true } },
        { "effects-unfolded", { effectsUnfolded, true } },
        { "preset", { preset, true } },
        { "new-user", { newUser, true } },
        { "oscillators", { oscillators, true } },
        { "previews-without-sound", { previewsWithoutSound, true } },
        { "formula-editor", { formulaEditor, true } },
        { "formula-error", { formulaError, true } },
        { "spline-popup", { splinePopUp, true } },
    };
    return scenes;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s out-folder [scene...]\nscenes (* only when named):", argv[0]);
        for (const auto& [name, scene] : allScenes())
            std::fprintf (stderr, " %s%s", name.toRawUTF8(), scene.byDefault ? "" : "*");
        std::fprintf (stderr, "\n");
        return 2;
    }
    Output out { juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]) };
    juce::StringArray chosen;
    for (int i = 2; i < argc; ++i)
        chosen.add (argv[i]);
    for (const auto& name : chosen)
        if (allScenes().count (name) == 0)
        {
            std::fprintf (stderr, "unknown scene %s\n", name.toRawUTF8());
            return 2;
        }

    // The user's settings are never touched: every file the editor writes lands here.
    morvel::test::TemporaryHome home;
    if (! home.isReady())
    {
        std::fprintf (stderr, "could not make a temporary HOME\n");
        return 1;
    }
    {
        juce::ScopedJuceInitialiser_GUI gui;
        logXErrors();
        if (! Pointer().isReady())
        {
            std::fprintf (stderr, "no X display (run under xvfb-run)\n");
            return 1;
        }
        for (const auto& [name, scene] : allScenes())
            if (chosen.isEmpty() ? scene.byDefault : chosen.contains (name))
            {
                std::printf ("%s\n", name.toRawUTF8());
                scene.run (out);
            }
        reportXErrors();
    }
    return out.failures == 0 ? 0 : 1;
}
