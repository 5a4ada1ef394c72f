// The spline shape editor: shows the point chain of one spline table (an oscillator's or an
// LFO's) as a curve with point and control markers; the user drags points, controls and
// swings, selects coordinates with a rectangle, adds and deletes points by double click,
// keys and menus, and drops shapes from the library on it. Every change is written back into
// the processor's table under the table's shape lock (a drag step at once, and again by the
// write-back timer), and announced through onPointsChanged. Message thread only.
//
// For the hosts (the spline oscillator pop-up, the LFO panel):
//   auto editor = std::make_shared<SplineOscillatorEditor> ("spline editor", processor, page.getEventAggregator(),
//                                                           SplineOscillatorEditor::oscillatorTable, o, repaintTimer);
//   (SplineOscillatorEditor::lfoTable, l for LFO l.) Then add it, set its bounds,
//   endsIndependent = false, the callbacks below, and call initialisePoints().
//   - onPointsChanged (table): after each write; the host lets the engine read the shape
//     (processor.getSplines().unpackOscillatorSplinePoints (o) or markSplineEnvelopeDirty (l)).
//   - saveShape / loadShape: the dialogs of ShapeLibrary.h (showSaveShapeDialog with
//     getTableIndex() and isLfoTable(), showLoadShapeDialog with loadShapeByName).
//   - listShapeFiles: ShapeLibrary's listShapeFiles (processor), for "Quick load".
//   - loadShapeByName (shape id): loads the shape (loadShapeIntoTable) and may replace this
//     editor by a new one: the editor calls it only after its own callbacks have returned.
//   - onGridLockChanged: told the new state; the editor has already stored "gridLocked".
//   The grid lock is read from "gridLocked" when an editor is made and shared by all editors.
#pragma once

#include "editor/Colorable.h"
#include "editor/ComponentRepaintTimer.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/spline/SplineChain.h"
#include "panels/spline/SplineSquareMarking.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MorvelAudioProcessor;

class SplineOscillatorEditor : public Colorable,
                               public juce::DragAndDropTarget,
                               public SplineChainOwner
{
public:
    enum TableKind
    {
        oscillatorTable,
        lfoTable
    };

    // Edits oscillator spline table `index` (0-2) or LFO spline table `index` (0-4) of the
    // processor; an index out of range names table 0.
    // It listens through aggregator: the host's (its page's), so that the window that owns
    // the page stops it with the rest of its listeners.
    SplineOscillatorEditor (const juce::String& name, MorvelAudioProcessor& processor, std::shared_ptr<EventAggregator> aggregator,
                            TableKind kind, int index, std::shared_ptr<ComponentRepaintTimer> repaintTimer);
    ~SplineOscillatorEditor() override;

    // Builds the chain once the editor has a size: from the table (out-of-range values are
    // clamped, the shape kept, nothing written), or the default shape, written at once,
    // when the table holds none.
    void initialisePoints();
    // Calls onPointsChanged when the editor is visible and enabled.
    void notifyPointsChanged() override;

    bool endsIndependent = true;
    std::function<void (double*)> onPointsChanged;
    std::function<void()> saveShape;
    std::function<void()> loadShape;
    std::function<std::vector<std::string>()> listShapeFiles;
    std::function<void (std::string)> loadShapeByName;
    std::function<void (bool)> onGridLockChanged;
    // Drag sources whose name holds this are shape files.
    juce::String acceptedExtension { ShapeLibrary::fileExtension };

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    //==== Menus. The builders record the target and return what would be shown; an empty
    // menu is not shown. Results arrive through handleMenuResult.
    enum MenuId
    {
        deleteItem = 4,
        addLinearItem = 1000,
        addQuadraticItem = 1001,
        addCubicItem = 1002,
        addDiscontinuityItem = 1003,
        saveShapeItem = 2003,
        loadShapeItem = 2004,
        gridLockItem = 2005,
        firstQuickLoadItem = 3000
    };
    juce::PopupMenu createPointMenu (SplineEditorPoint* node);
    juce::PopupMenu createEditorMenu();
    void showPointMenu (SplineEditorPoint* node) override;
    void showEditorMenu();
    void handleMenuResult (int id);
    // Items that can be chosen (separators and headers left out).
    static int countMenuItems (const juce::PopupMenu& menu);

    // A write is due: 1,000 ms after the first request, then every 500 ms while requests
    // keep coming; only while the editor is visible.
    void requestWrite();
    bool isWritePending() const { return updateTimer.isTimerRunning(); }

    SplineChain* getChain() const { return chain.get(); }
    SplineEditorPoint* getPoints() const { return chain != nullptr ? chain->getStart() : nullptr; }
    std::shared_ptr<SquareMarking> getMarking() const { return marking; }
    double* getTable() const { return table; }
    int getTableIndex() const { return tableIndex; }
    bool isLfoTable() const { return kind == lfoTable; }
    bool isDragOver() const { return dragOver; }

    static constexpr int firstWriteDelayMs = 1000;
    static constexpr int repeatedWriteDelayMs = 500;
    static constexpr int blinkPeriodMs = 350;

protected:
    // Shows a built menu at the mouse; its result reaches handleMenuResult while the editor
    // exists.
    virtual void presentMenu (juce::PopupMenu menu);

private:
    class UpdateParamsFromPointsTimer : public juce::Timer
    {
    public:
        explicit UpdateParamsFromPointsTimer (SplineOscillatorEditor& e) : editor (e) {}
        void timerCallback() override;

        bool again = false;
        SplineEditorPoint* chain = nullptr;

    private:
        SplineOscillatorEditor& editor;
    };

    bool areEndsIndependent() const override { return endsIndependent; }
    void repaintChain() override { repaint(); }

    SplineEditorPoint* hitTestChain (double atX, double atY);
    void clearFlags (bool hoveredToo);
    bool anySwingGrabbed() const;
    // Hands a shape to loadShapeByName once the current callback has returned: the host
    // may destroy this editor inside that call.
    void requestShapeLoad (const std::string& shapeId);
    bool acceptsShapeName (const juce::String& name) const;
    void afterChainChanged();
    void setGridLock (bool locked);

    void paintSwings (juce::Graphics&, const ColourScheme&);
    void paintCurve (juce::Graphics&, const ColourScheme&);
    void paintHighlights (juce::Graphics&, const ColourScheme&);
    void paintMarking (juce::Graphics&, const ColourScheme&);
    void appendSegment (juce::Path&, juce::Graphics&, const SplineEditorPoint&, const ColourScheme&);
    double endY (const SplineEditorPoint& node) const;

    MorvelAudioProcessor& processor;
    TableKind kind;
    int tableIndex;
    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    bool dragOver = false;
    bool blinkOn = false;
    juce::Time lastBlink;
    UpdateParamsFromPointsTimer updateTimer { *this };
    bool mouseOver = false;
    std::unique_ptr<SplineChain> chain;
    double* table;
    SplineShapeLock* tableLock;
    bool initialised = false;
    std::shared_ptr<SquareMarking> marking;

    // What the open menu acts on.
    SplineEditorPoint* menuNode = nullptr;
    int menuCoordinate = 0;
    std::vector<std::string> quickLoadFiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplineOscillatorEditor)
};

// The grid under the oscillator host's editor: eight columns and four rows. Lets clicks pass.
class GridOverlay : public juce::Component
{
public:
    GridOverlay();
    void paint (juce::Graphics&) override;
};
