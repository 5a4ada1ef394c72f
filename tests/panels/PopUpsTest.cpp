// The pop-ups over the main component: the formula and folder editors on their grey layer,
// the spline oscillator pop-up and its toggle, and what the spline pop-up builds and does.
#include "oscillators/OscillatorTestSupport.h"

#include "window/MainGui.h"
#include "panels/oscillators/EditWaveTablePathsGui.h"
#include "panels/oscillators/OscillatorPanelParts.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/oscillators/SplineOscillatorGui.h"
#include "panels/oscillators/WaveTableEditor.h"
#include "panels/presets/PresetsBrowser.h"
#include "../editor/HeadlessDesktop.h"

#include <gtest/gtest.h>

using namespace morvel::test;
namespace osc = params::oscillator;

namespace
{
// Settings are reset on both construction and destruction, so stored editor settings neither
// affect a test nor outlast it.
class PopUps : public ::testing::Test, public EditorFixture
{
protected:
    // main refers to the editor's MainGui, so it is usable only while editor is alive.
    PopUps() : main (*editor->getMainGui()) { resetEditorSettings (processor->getSettings()); }
    ~PopUps() override { resetEditorSettings (processor->getSettings()); }

    // Calls the timer callback directly, so deferred opening and closing of pop-ups happen exactly
    // where a test asks for them.
    void tick() { main.timerCallback(); }
    void setType (int oscillator, double value)
    {
        // The type is set through the parameter handler, then the change event is posted and a
        // tick runs, so the oscillator panel is rebuilt before setType returns.
        processor->getParameterHandler().setParameter (osc::index (oscillator, osc::type), value);
        events()->postEvent (EventIds::oscillatorTypeChanged, 0);
        tick();
    }
    // Presses at local point (2, 2), near the top left corner of c.
    void clickOn (juce::Component& c) { c.mouseDown (mouseEvent (c, { 2.0f, 2.0f })); }

    MainGui& main;
};
} // namespace

TEST_F (PopUps, FormulaEditorOpensOverAGreyLayerAndGoesOnAClickBesideIt)
{
    // With 0.02, oscillator 2's panel becomes a WaveTableOscillatorGuiGroup, which the cast below
    // requires.
    setType (0, 0.02);
    setType (2, 0.02);
    auto* panel = dynamic_cast<WaveTableOscillatorGuiGroup*> (main.getOscillatorPanel (2));
    ASSERT_NE (panel, nullptr);
    // The menu's "enter expression" asks; the next tick opens.
    panel->createWaveTableMenu();
    // Result 1 is fed straight to the handler without showing the menu; nothing opens until the
    // following tick.
    WaveTableOscillatorGuiGroup::handleWaveTableMenuResult (1, panel);
    EXPECT_EQ (main.getPopUpOverlay(), nullptr);
    tick();
    auto* overlay = main.getPopUpOverlay();
    ASSERT_NE (overlay, nullptr);
    // The layer covers the whole main component, and its higher child index puts it above the
    // panel.
    EXPECT_EQ (overlay->getBounds(), main.getLocalBounds());
    EXPECT_GT (main.getIndexOfChildComponent (overlay), main.getIndexOfChildComponent (panel));
    auto* formulaEditor = dynamic_cast<WaveTableEditor*> (overlay->getPopUp());
    ASSERT_NE (formulaEditor, nullptr);
    EXPECT_EQ (formulaEditor->getName(), "waveTableEditor");
    EXPECT_EQ (formulaEditor->getOscillator(), 2);
    // The formula editor gets fixed bounds inside the layer.
    EXPECT_EQ (formulaEditor->getBounds(), juce::Rectangle<int> (150, 160, 640, 200));
    EXPECT_TRUE (formulaEditor->isVisible());

    // Another oscillator's editor replaces it.
    main.onEditExpression (0);
    tick();
    ASSERT_NE (main.getPopUpOverlay(), nullptr);
    EXPECT_EQ (dynamic_cast<WaveTableEditor*> (main.getPopUpOverlay()->getPopUp())->getOscillator(), 0);

    // The layer's point (2, 2) lies outside the editor's bounds, which start at (150, 160), so the
    // click lands beside the editor.
    clickOn (*main.getPopUpOverlay());
    EXPECT_EQ (main.getPopUpOverlay()->getPopUp(), nullptr); // the editor is gone at once
    tick();
    EXPECT_EQ (main.getPopUpOverlay(), nullptr); // the layer at the next tick
}

TEST_F (PopUps, FolderEditorOpensFromTheSettingsRequest)
{
    main.showWaveTablePathsEditor();
    tick();
    ASSERT_NE (main.getPopUpOverlay(), nullptr);
    auto* folders = dynamic_cast<EditWaveTablePathsGui*> (main.getPopUpOverlay()->getPopUp());
    ASSERT_NE (folders, nullptr);
    EXPECT_EQ (folders->getName(), "editWaveTablePathsGui");
    // The folder editor gets the same 20, 20, 875, 505 bounds as the spline pop-up.
    EXPECT_EQ (folders->getBounds(), juce::Rectangle<int> (20, 20, 875, 505));
    clickOn (*main.getPopUpOverlay());
    tick();
    EXPECT_EQ (main.getPopUpOverlay(), nullptr);
}

// Opened in a window, the formula field and the preset list have the keyboard at once:
// typing and the arrow keys reach them without a click first.
// A host may take the editor's window off the screen before it deletes the editor: the
// keyboard, still in the formula field, must not be handed to an editor that no longer shows.
TEST_F (PopUps, AnEditorTakenOffTheScreenWithTheKeyboardInItIsDeletedQuietly)
{
    // Puts the editor in a window so keyboard focus can actually be granted.
    HeadlessWindow window (*editor);
    // Loading an expression first means the formula field opens holding "sin(2*pi*w)".
    ASSERT_TRUE (processor->getWaveTables().loadExpressionWaveTable (0, "sin(2*pi*w)"));
    main.onEditExpression (0);
    tick();
    auto* formulaEditor = main.getPopUpOverlay() != nullptr ? dynamic_cast<WaveTableEditor*> (main.getPopUpOverlay()->getPopUp()) : nullptr;
    ASSERT_NE (formulaEditor, nullptr);
    ASSERT_TRUE (formulaEditor->getTextEditor()->hasKeyboardFocus (false));
    // The window goes first and the editor is deleted afterwards, while the formula field still
    // holds the focus.
    window.close();
    editor.reset(); // the test's main fails it on any JUCE assertion
}

TEST_F (PopUps, TheFormulaFieldAndThePresetListTakeTheKeyboardWhenTheyOpen)
{
    HeadlessWindow window (*editor);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    ASSERT_TRUE (processor->getWaveTables().loadExpressionWaveTable (0, "sin(2*pi*w)"));
    main.onEditExpression (0);
    tick();
    ASSERT_NE (main.getPopUpOverlay(), nullptr);
    auto* formulaEditor = dynamic_cast<WaveTableEditor*> (main.getPopUpOverlay()->getPopUp());
    ASSERT_NE (formulaEditor, nullptr);
    auto& field = *formulaEditor->getTextEditor();
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    for (auto c : juce::String ("*0.5"))
        peer->handleKeyPress (juce::KeyPress (c, {}, c));
    EXPECT_EQ (field.getText(), "sin(2*pi*w)*0.5");
    clickOn (*main.getPopUpOverlay());
    tick();

    events()->postEvent (EventIds::presetBrowserShown, 0);
    tick();
    auto* browser = dynamic_cast<PresetsBrowser*> (main.getPresetsBrowser());
    ASSERT_NE (browser, nullptr);
    // More than two presets guarantees a row below the selection for the down key to reach.
    ASSERT_GT (browser->getPresets().size(), 2u);
    auto& table = browser->getTable();
    // Passing true counts focus held by a child of the table as well.
    EXPECT_TRUE (table.hasKeyboardFocus (true));
    const int before = table.getSelectedRow();
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::downKey));
    // One down key press must move the selection exactly one row.
    EXPECT_EQ (table.getSelectedRow(), before + 1);
    events()->postEvent (EventIds::presetBrowserShown, 0);
    tick();
    window.close();
}

TEST_F (PopUps, EditWavetablePathsOpensTheFolderEditorFromEveryPage)
{
    setType (0, 0.0);
    setType (1, 0.01);
    setType (2, 0.02);
    // SafePointer makes a page deleted during the loop show up as null at the assertion below,
    // instead of being dereferenced.
    std::vector<juce::Component::SafePointer<GuiPage>> pages;
    // Held in a std::function so the lambda can call itself for each child; it walks the whole
    // tree under main, depth first.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* page = dynamic_cast<GuiPage*> (&c))
            pages.emplace_back (page);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (main);
    // The main component, the three kinds of oscillator panel, the envelope, LFO, aux,
    // modulation-row, voice-settings and effect panels.
    ASSERT_GT (pages.size(), 20u);

    for (auto& page : pages)
    {
        ASSERT_NE (page.getComponent(), nullptr);
        SCOPED_TRACE (page->getName());
        // The same settings menu result is fed for each page in turn. The folder editor must open
        // and then close fully before the next page, so each page starts with no overlay.
        GuiPage::handleSettingsMenuResult (24, page.getComponent());
        tick();
        ASSERT_NE (main.getPopUpOverlay(), nullptr);
        EXPECT_NE (dynamic_cast<EditWaveTablePathsGui*> (main.getPopUpOverlay()->getPopUp()), nullptr);
        clickOn (*main.getPopUpOverlay());
        tick();
        ASSERT_EQ (main.getPopUpOverlay(), nullptr);
    }
}

TEST_F (PopUps, SplinePopUpTogglesAtTheTickAndAClickBesideItClosesIt)
{
    setType (1, 0.01);
    auto* panel = dynamic_cast<SplineOscillatorGuiGroup*> (main.getOscillatorPanel (1));
    ASSERT_NE (panel, nullptr);
    // Two clicks on the shape before a tick open it once.
    clickOn (panel->getShapePreview());
    clickOn (panel->getShapePreview());
    tick();
    auto* popUp = main.getSplineEditor();
    ASSERT_NE (popUp, nullptr);
    EXPECT_EQ (popUp->getName(), "SplineOscillatorGui");
    EXPECT_EQ (popUp->getOscillatorIndex(), 1);
    // The pop-up gets the same bounds the main component gives the folder editor.
    EXPECT_EQ (popUp->getBounds(), juce::Rectangle<int> (20, 20, 875, 505));
    // A click on the next tick closes it.
    clickOn (panel->getShapePreview());
    tick();
    EXPECT_EQ (main.getSplineEditor(), nullptr);

    clickOn (panel->getShapePreview());
    tick();
    ASSERT_NE (main.getSplineEditor(), nullptr);
    // Beside it: the grey layer under it takes the click; the next tick closes both.
    auto* layer = main.getSplineEditor()->getParentComponent()->getComponentAt (5, 5);
    ASSERT_NE (layer, nullptr);
    EXPECT_NE (dynamic_cast<OverLayComponent*> (layer), nullptr);
    clickOn (*layer);
    tick();
    EXPECT_EQ (main.getSplineEditor(), nullptr);
    // After closing, no OverLayComponent remains among main's children.
    for (auto* child : main.getChildren())
        EXPECT_EQ (dynamic_cast<OverLayComponent*> (child), nullptr);
}

//==============================================================================
namespace
{
// Builds the spline pop-up on its own, against PanelFixture's page and parameter handler, with no
// MainGui involved.
class SplinePopUp : public ::testing::Test, public PanelFixture
{
protected:
    std::unique_ptr<SplineOscillatorGui> open (int oscillator)
    {
        auto popUp = std::make_unique<SplineOscillatorGui> ("SplineOscillatorGui", *page, &processor->getParameterHandler(), oscillator);
        // These are the same bounds the main component uses, so the layout checks below match the
        // pop-up as opened there.
        popUp->setBounds (20, 20, 875, 505);
        popUp->setVisible (true);
        return popUp;
    }
};
} // namespace

TEST_F (SplinePopUp, BuildsEditorGridReflectorsStripAndKnobsAnewEachTimeItIsShown)
{
    auto popUp = open (2);
    auto* first = popUp->getShapeEditor();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "spline editor");
    // The shape editor spans x 100 to 775. The reflectors are 50 wide on either side, from 50 to
    // 100 and from 775 to 825.
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (100, 50, 675, 285));
    EXPECT_EQ (first->getTable(), processor->getSplines().getOscillatorSplineTable (2));
    EXPECT_FALSE (first->endsIndependent);
    EXPECT_EQ (popUp->getGridOverlay()->getBounds(), first->getBounds());
    // The grid overlay shares the editor's bounds, and its lower child index places it beneath the
    // editor.
    EXPECT_LT (popUp->getIndexOfChildComponent (popUp->getGridOverlay()), popUp->getIndexOfChildComponent (first));
    EXPECT_EQ (popUp->getLeftReflector()->getBounds(), juce::Rectangle<int> (50, 50, 50, 285));
    EXPECT_EQ (popUp->getRightReflector()->getBounds(), juce::Rectangle<int> (775, 50, 50, 285));
    bool clicks = true, childClicks = true;
    // Neither the right reflector nor its children take mouse clicks.
    popUp->getRightReflector()->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);
    EXPECT_EQ (popUp->getPreviewStrip().getBounds(), juce::Rectangle<int> (100, 337, 675, 48));
    EXPECT_TRUE (popUp->getPreviewStrip().getName().startsWith ("presetPreviewComponentForSplineEnvelope"));
    EXPECT_EQ (popUp->getWarpChoice()->getName(), "modTypeMultiChoice_splineOscillatorGui");
    // The knobs of the panel, named as there; the warp choice under the "mod" label.
    for (const auto& place : oscillatorpanel::splineKnobPlaces())
    {
        ASSERT_NE (popUp->getKnob (place.index), nullptr) << place.index;
        ASSERT_NE (popUp->getKnobLabel (place.index), nullptr) << place.index;
        EXPECT_EQ (popUp->getKnobLabel (place.index)->getText(), place.label);
    }
    // The tune knob sits 84 above the pop-up's 505 bottom. The warp choice runs from the bottom of
    // the mod label to 10 above the bottom.
    EXPECT_EQ (popUp->getKnob (osc::tune)->getY(), 505 - 84);
    EXPECT_EQ (popUp->getWarpChoice()->getY(), popUp->getKnobLabel (osc::mod)->getBottom());
    EXPECT_EQ (popUp->getWarpChoice()->getBottom(), 505 - 10);
    // The strip fills at the pop-up's next tick.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! popUp->getPreviewStrip().getStrip().getPreviews().empty(); }, 2000));

    // Hiding and showing rebuilds the contents: the new editor is a different object, and the left
    // reflector still ends where it starts.
    popUp->setVisible (false);
    popUp->setVisible (true);
    EXPECT_NE (popUp->getShapeEditor(), first);
    EXPECT_EQ (popUp->getLeftReflector()->getBounds().getRight(), popUp->getShapeEditor()->getX());
}

TEST_F (SplinePopUp, StripLoadsShapesAndDeletesOnlyLibraryFiles)
{
    auto popUp = open (0);
    // Copies the first 480 values of oscillator 0's spline table, so loading "init:sine" can be
    // shown to change them.
    const auto before = std::vector<double> (processor->getSplines().getOscillatorSplineTable (0), processor->getSplines().getOscillatorSplineTable (0) + 480);
    auto* oldEditor = popUp->getShapeEditor();
    popUp->loadShapeFromStrip ("init:sine");
    const auto after = std::vector<double> (processor->getSplines().getOscillatorSplineTable (0), processor->getSplines().getOscillatorSplineTable (0) + 480);
    EXPECT_NE (before, after);
    // Loading a shape also replaces the shape editor with a new one that has points.
    EXPECT_NE (popUp->getShapeEditor(), oldEditor);
    EXPECT_NE (popUp->getShapeEditor()->getPoints(), nullptr);

    // A library file goes; a built-in shape or a file elsewhere does not.
    const auto library = ShapeLibrary::getShapesFolder (*processor).getChildFile ("mine.ostrovikshape");
    // The library file is written into the shapes folder, while the other file sits in the temp
    // folder with the same extension.
    ASSERT_TRUE (writeShapeFile (*processor, 0, false, library));
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("other", ".ostrovikshape");
    ASSERT_TRUE (elsewhere.replaceWithText ("x"));
    // The built-in name and the outside path leave their files alone; only the path inside the
    // shapes folder is deleted.
    popUp->deleteShapeFile ("init:sine");
    popUp->deleteShapeFile (elsewhere.getFullPathName().toStdString());
    EXPECT_TRUE (elsewhere.existsAsFile());
    popUp->deleteShapeFile (library.getFullPathName().toStdString());
    EXPECT_FALSE (library.existsAsFile());
    // Removes the temp file the test created.
    elsewhere.deleteFile();
}

TEST_F (SplinePopUp, EditsReachTheEngineAndTheKnobsTakeModulationFromLowerOscillators)
{
    auto popUp = open (1);
    auto* shapeEditor = popUp->getShapeEditor();
    ASSERT_NE (shapeEditor->onPointsChanged, nullptr);
    // Calls the editor's callback with its own table, as an edit would, which leaves a reflector
    // refresh pending.
    shapeEditor->onPointsChanged (shapeEditor->getTable());
    EXPECT_TRUE (popUp->hasPendingCallbacks()); // the reflectors again after 100 ms

    auto* knob = popUp->getKnob (osc::volume);
    // With oscillator 1's pop-up open, modulation::oscillator1 is accepted as a drop source and
    // modulation::oscillator3 is refused.
    editor->setSelectedModulationSource (modulation::oscillator1);
    EXPECT_TRUE (knob->dropInterest());
    editor->setSelectedModulationSource (modulation::oscillator3);
    EXPECT_FALSE (knob->dropInterest());
    knob->setValue (0.25, juce::sendNotificationSync);
    // A synchronous change shows the value with three decimals in the status message.
    EXPECT_EQ (getStatusMessage(), "0.250");
}
