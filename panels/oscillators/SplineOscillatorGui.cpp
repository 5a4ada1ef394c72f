/*
 * Builds and rebuilds the pop-up that edits one oscillator's spline shape. Each showing runs
 * buildEditor, placePreviewStrip, refreshStrip and buildControls in that order; the strip, grid
 * and reflectors take their bounds from the shape editor, so the editor has to exist first. A
 * shape loaded from the editor's dialogs or from the strip goes through loadShape, which writes
 * the table and builds a new editor. Each point edit repaints the reflectors and has the
 * processor's splines unpack the oscillator's points for the engine.
 */
#include "panels/oscillators/SplineOscillatorGui.h"

#include "editor/EditorServices.h"
#include "panels/oscillators/OscillatorPanelParts.h"
#include "panels/spline/ShapeLibrary.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"

namespace
{
namespace osc = params::oscillator;
}

// The strip's first two callbacks send a thumbnail's id to loadShapeFromStrip and deleteShapeFile;
// the third runs when a shape drag starts.
SplineOscillatorGui::SplineOscillatorGui (const juce::String& name, const GuiPage& parent, ParameterHandler* handler, int oscillator)
    : GuiGroup (name, parent, handler, params::oscillator::index (oscillator, 0), params::oscillator::size),
      oscillatorIndex (oscillator),
      previewStrip ("presetPreviewComponentForSplineEnvelope", parent.getEventAggregator(),
                    [this] (std::string id) { loadShapeFromStrip (id); }, [this] (std::string id) { deleteShapeFile (id); },
                    [this]
                    {
                        // A shape drag is no modulation source.
                        if (editor != nullptr)
                            editor->setSelectedModulationSource (-1);
                    })
{
    // Kept so that each editor buildEditor makes shares the parent's repaint timer.
    repaintTimer = parent.getRepaintTimer();
}

SplineOscillatorGui::~SplineOscillatorGui()
{
    stopListening();
    clearCallbacks();
    // Any of these may still be null when the pop-up was never shown at a usable size.
    for (auto* c : std::initializer_list<juce::Component*> { shapeEditor.get(), gridOverlay.get(), leftReflector.get(),
                                                             rightReflector.get(), &previewStrip })
        if (c != nullptr)
            removeChildComponent (c);
}

void SplineOscillatorGui::visibilityChanged()
{
    // Every showing starts from the oscillator's table as it is now.
    if (! isVisible() || processor == nullptr)
        return;
    buildEditor();
    placePreviewStrip();
    refreshStrip();
    buildControls();
}

void SplineOscillatorGui::buildEditor()
{
    // Oscillators above 2 fall back to table 0: oscillator 3 edits table 0, oscillator 2 edits
    // table 2.
    const int table = oscillatorIndex > 2 ? 0 : oscillatorIndex;
    auto fresh = std::make_shared<SplineOscillatorEditor> ("spline editor", *processor, aggregator, SplineOscillatorEditor::oscillatorTable, table,
                                                           repaintTimer);
    if (shapeEditor != nullptr)
        removeChildComponent (shapeEditor.get());
    shapeEditor = fresh;
    // The reflectors show the new editor: made again below.
    for (auto* reflector : { &leftReflector, &rightReflector })
        if (*reflector != nullptr)
        {
            // The reflectors were made from the old editor, so they are dropped; buildReflectors
            // makes new ones only when a reflector is null.
            removeChildComponent (reflector->get());
            reflector->reset();
        }

    shapeEditor->endsIndependent = false;
    // The dialogs answer later, and the pop-up may be gone by then; each callback checks this
    // pointer first.
    juce::Component::SafePointer<SplineOscillatorGui> safeThis (this);
    shapeEditor->saveShape = [safeThis]
    {
        if (safeThis != nullptr)
            showSaveShapeDialog (*safeThis, *safeThis->processor, safeThis->oscillatorIndex, false, [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->refreshStrip();
            });
    };
    shapeEditor->loadShape = [safeThis]
    {
        if (safeThis != nullptr)
            showLoadShapeDialog (*safeThis, *safeThis->processor, [safeThis] (std::string id)
            {
                if (safeThis != nullptr)
                    safeThis->loadShape (id);
            });
    };
    // Called by the editor only after its own callbacks have returned: it may be replaced here.
    shapeEditor->loadShapeByName = [safeThis] (std::string id)
    {
        if (safeThis != nullptr)
            safeThis->loadShape (id);
    };
    shapeEditor->onGridLockChanged = [this] (bool) { processor->getSettings().save(); };

    // Without a width the new editor is kept but neither placed nor shown, and no reflectors are
    // made.
    if (getWidth() <= 0)
        return;
    // For an 800 by 600 pop-up the editor spans x 100 to 700 and y 50 to 430, leaving room below
    // for the strip and the knob row.
    shapeEditor->setBounds (100, 50, getWidth() - 200, getHeight() - 220);
    shapeEditor->initialisePoints();
    if (gridOverlay != nullptr)
        removeChildComponent (gridOverlay.get());
    // The grid is added before the editor, so the editor lies on top of it.
    gridOverlay = std::make_shared<GridOverlay>();
    gridOverlay->setBounds (shapeEditor->getBounds());
    addAndMakeVisible (gridOverlay.get());
    addAndMakeVisible (shapeEditor.get());
    // The reflectors repaint at once and again 100 ms later under reflectorDelayId, so they also
    // pick up the editor's later repaint.
    shapeEditor->onPointsChanged = [this] (double*)
    {
        buildReflectors();
        callAfterDelay ([this] { buildReflectors(); }, 100, reflectorDelayId, this);
        // The engine renders the edited shape.
        processor->getSplines().unpackOscillatorSplinePoints (oscillatorIndex);
    };
    shapeEditor->listShapeFiles = [this] { return listShapeFiles (*processor); };
    if (auto* points = shapeEditor->getPoints())
        points->validateChain();
    buildReflectors();
}

void SplineOscillatorGui::loadShape (const std::string& shapeId)
{
    // A shape that cannot be read is reported and changes nothing.
    if (! loadShapeIntoTable (*processor, shapeId, oscillatorIndex, false))
        return;
    // A new editor shows the table just loaded; the strip follows the new editor's bounds.
    buildEditor();
    placePreviewStrip();
    processor->getSplines().unpackOscillatorSplinePoints (oscillatorIndex);
}

void SplineOscillatorGui::placePreviewStrip()
{
    if (shapeEditor == nullptr)
        return;
    const auto area = shapeEditor->getBounds();
    // Two pixels under the editor, as wide as it and 48 high: for an editor ending at y 430 the
    // strip covers y 432 to 480.
    previewStrip.setBounds (area.getX(), area.getBottom() + 2, area.getWidth(), 48);
    addAndMakeVisible (previewStrip);
    previewStrip.repaint();
}

void SplineOscillatorGui::refreshStrip()
{
    // At the pop-up's next tick: a shape save returns before its file is listed.
    callAsync ([this] { previewStrip.setShapeFiles (listShapeFiles (*processor)); });
}

void SplineOscillatorGui::buildControls()
{
    // The row ends 10 above the bottom: knobs, their labels and, under the "mod" label, the
    // warp choice.
    const int y = getHeight() - 70 - choiceHeight;
    // A drop takes the source as the oscillator panels' knobs do.
    oscillatorpanel::addKnobs (*this, firstParameter, oscillatorIndex, oscillatorpanel::splineKnobPlaces(), y, [this] (int parameter)
    {
        if (editor != nullptr)
            editor->addModulationFromSelectedSource (parameter);
    });
    // Taken before the voice check, so refreshes can reach the mod knob even when the rest of the
    // row is not built.
    modKnob = getKnob (osc::mod);
    // With no voice, the knobs are added but not spread out, and no status text, warp choice or
    // reflectors are added.
    if (processor->getFirstVoice() == nullptr)
        return;
    distributeKnobs ({ osc::tune, osc::fineTune, osc::volume, osc::mod });
    for (int index : { osc::tune, osc::fineTune, osc::volume, osc::mod })
        oscillatorpanel::attachStatusText (*this, index);
    warpChoice = oscillatorpanel::addWarpChoice (*this, firstParameter, "modTypeMultiChoice_splineOscillatorGui", {});
    buildReflectors();
}

void SplineOscillatorGui::buildReflectors()
{
    if (shapeEditor == nullptr)
        return;
    // New reflectors are made only when either one is missing; otherwise both are just repainted.
    if (leftReflector == nullptr || rightReflector == nullptr)
    {
        const auto area = shapeEditor->getBounds();
        // Each reflector copies the editor into a 50-pixel strip, the left one just before the
        // editor's left edge and the right one just after its right edge.
        leftReflector = std::make_unique<ComponentReflector> (*shapeEditor);
        leftReflector->showLeftEdge = false;
        leftReflector->setBounds (area.getX() - 50, area.getY(), 50, area.getHeight());
        rightReflector = std::make_unique<ComponentReflector> (*shapeEditor);
        rightReflector->showLeftEdge = true;
        rightReflector->setBounds (area.getRight(), area.getY(), 50, area.getHeight());
        for (auto* reflector : { leftReflector.get(), rightReflector.get() })
        {
            reflector->setAlpha (0.5f);
            // Neither reflector takes clicks, so they never catch the mouse.
            reflector->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (reflector);
        }
    }
    leftReflector->repaint();
    rightReflector->repaint();
}

void SplineOscillatorGui::loadShapeFromStrip (const std::string& shapeId)
{
    // Going through the editor's callback leads to loadShape; without an editor only the points
    // are unpacked.
    if (shapeEditor != nullptr && shapeEditor->loadShapeByName != nullptr)
        shapeEditor->loadShapeByName (shapeId);
    processor->getSplines().unpackOscillatorSplinePoints (oscillatorIndex);
}

void SplineOscillatorGui::deleteShapeFile (const std::string& shapeId)
{
    // Only a file of the library: the id comes from a thumbnail, never a path typed elsewhere.
    const juce::String path (shapeId);
    // Deletes only when the id is an absolute path not starting with "~", names an existing file
    // with the library's extension, and lies directly in the shapes folder; any other id deletes
    // nothing.
    if (juce::File::isAbsolutePath (path) && ! path.startsWith ("~"))
    {
        const juce::File file (path);
        if (file.existsAsFile() && file.hasFileExtension (ShapeLibrary::fileExtension)
            && file.getParentDirectory() == ShapeLibrary::getShapesFolder (*processor))
            file.deleteFile();
    }
    // The strip is listed again even when nothing was deleted.
    refreshStrip();
    repaint();
}

void SplineOscillatorGui::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // The title counts from one: oscillator index 0 is shown as "osc 1".
    drawSectionBox (g, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 3.0f, "osc " + juce::String (oscillatorIndex + 1), 0.0f,
                    juce::Colours::pink);
}
