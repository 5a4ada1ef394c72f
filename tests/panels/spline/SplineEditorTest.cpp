// The spline shape editor component: building its chain from the processor's table, mouse
// editing, rectangle selection, keys, the write-back timer, menus by state, the grid lock
// and the drop protocol. Menus are recorded instead of shown (a shown menu needs a display).
#include "SplineEditorTestSupport.h"

#include "engine/shapes/BuiltInShapes.h"
#include "services/SharedObjects.h"

#include <chrono>

using namespace morvel::test;

namespace
{
using namespace SplineSegmentKind;
using SplineEditor = SplineEditorFixture;

// Fills the processor's raw table directly: every value is zeroed, every point slot marked kind
// none, then the given points are written in order from slot 0.
struct TableSetter
{
    // Points as fractions: { kind, x, y, c1x, c1y, c2x, c2y }.
    struct P
    {
        int kind;
        double x, y, c1x = 0, c1y = 0, c2x = 0, c2y = 0;
    };
    static void set (double* t, const std::vector<P>& points)
    {
        std::fill (t, t + SplineTable::size, 0.0);
        for (int k = 0; k < SplineTable::numPoints; ++k)
            t[SplineTable::index (k, SplineTable::kindValue)] = none / 100.0;
        for (size_t k = 0; k < points.size(); ++k)
        {
            const auto& p = points[k];
            // Written to seven consecutive slots starting at xValue, so this order must match the
            // table layout, with the kind last; kinds are stored divided by 100.
            const double values[] { p.x, p.y, p.c1x, p.c1y, p.c2x, p.c2y, p.kind / 100.0 };
            for (int v = 0; v < 7; ++v)
                t[SplineTable::index ((int) k, SplineTable::xValue + v)] = values[v];
        }
    }
};
using P = TableSetter::P;

// In a 600 x 300 editor: start (0, 150), quadratic (200, 100) with control (100, 50), cubic
// (400, 200) with controls (250, 20) and (350, 280), linear end (600, 150).
const std::vector<P> fourPoints { { start, 0, 0.5 },
                                  { quadratic, 200.0 / 600, 100.0 / 300, 100.0 / 600, 50.0 / 300 },
                                  { cubic, 400.0 / 600, 200.0 / 300, 250.0 / 600, 20.0 / 300, 350.0 / 600, 280.0 / 300 },
                                  { linear, 1, 0.5 } };

SplineEditorPoint* nodeAt (SplineOscillatorEditor& e, int i)
{
    // Index 0 is the start; an index past the chain yields nullptr instead of walking off it.
    auto* n = e.getPoints();
    for (int k = 0; k < i && n != nullptr; ++k)
        n = n->next;
    return n;
}

std::vector<int> typesOf (SplineOscillatorEditor& e)
{
    std::vector<int> types;
    e.getPoints()->forEachInChain ([&] (SplineEditorPoint& n) { types.push_back (n.type); });
    return types;
}

const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

void press (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = left)
{
    // Moving first sets the hover state to the press position, which is what the press selects.
    c.mouseMove (mouseEvent (c, at, 1, juce::ModifierKeys()));
    c.mouseDown (mouseEvent (c, at, 1, mods));
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    // Every drag event carries the original press position, so each step is measured from there
    // and not from the previous step.
    c.mouseDrag (mouseEvent (c, to, 1, left, from, true));
}

void release (juce::Component& c, juce::Point<float> at)
{
    c.mouseUp (mouseEvent (c, at, 1, juce::ModifierKeys()));
}

//==============================================================================
TEST_F (SplineEditor, AnEmptyTableGetsTheDefaultShapeWrittenAtOnce)
{
    // An all-zero table makes the editor build its default three-point shape and write it back
    // once; slot 3, past those points, holds 0.1, the same value the fixture uses for unused
    // slots.
    std::fill (table(), table() + SplineTable::size, 0.0);
    auto editor = makeEditor();
    EXPECT_EQ (typesOf (*editor), (std::vector<int> { start, linear, cubic }));
    EXPECT_EQ (at (1, SplineTable::xValue), 0.5);
    EXPECT_EQ (at (3, SplineTable::kindValue), 0.1);
    EXPECT_EQ (pointsChanged, 1);
}

TEST_F (SplineEditor, OpeningAShapeWithAValueOutOfRangeKeepsItAndWritesNothing)
{
    TableSetter::set (table(), fourPoints);
    // A y of 1.7 lies above the range; the editor clamps it to 1.0, which is 300 in a
    // 300-pixel-tall editor.
    at (2, SplineTable::yValue) = 1.7;
    std::vector<double> before (table(), table() + SplineTable::size);
    auto editor = makeEditor();
    EXPECT_EQ (typesOf (*editor), (std::vector<int> { start, quadratic, cubic, linear }));
    EXPECT_EQ (nodeAt (*editor, 2)->y, 300);
    EXPECT_EQ (pointsChanged, 0);
    // Afterwards the table equals its first state except that slot, which holds the clamped 1.0,
    // with no announcement and no timed write queued.
    before[(size_t) SplineTable::index (2, SplineTable::yValue)] = 1.0;
    EXPECT_EQ (std::vector<double> (table(), table() + SplineTable::size), before);
    EXPECT_TRUE (juce::String (getStatusMessage()).contains ("clamped"));
    EXPECT_FALSE (editor->isWritePending());
}

TEST_F (SplineEditor, NoChainBeforeTheEditorHasASize)
{
    // Built at zero size, the editor has no chain, and the mouse events below run against that
    // state; a chain appears only once a size is set and initialisePoints is called again.
    auto editor = makeEditor (0, 0);
    EXPECT_EQ (editor->getChain(), nullptr);
    editor->mouseDown (mouseEvent (*editor, { 10, 10 }));
    editor->mouseDrag (mouseEvent (*editor, { 20, 20 }, 1, left, { 10, 10 }, true));
    editor->setSize (600, 300);
    editor->initialisePoints();
    EXPECT_NE (editor->getChain(), nullptr);
}

//==============================================================================
TEST_F (SplineEditor, EveryDragStepWritesTheTableAtOnceAndAnnouncesIt)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    // (200, 100) is the quadratic point, 200/600 and 100/300 of the table; selected[0] is the
    // point's own coordinate.
    press (*editor, { 200, 100 });
    EXPECT_TRUE (nodeAt (*editor, 1)->selected[0]);
    const int before = pointsChanged;
    // A single drag step writes the table and announces it once, yet a timed write is still
    // queued.
    drag (*editor, { 200, 100 }, { 210, 60 });
    EXPECT_EQ (at (1, SplineTable::xValue), 210.0 / 600);
    EXPECT_EQ (at (1, SplineTable::yValue), 60.0 / 300);
    EXPECT_EQ (pointsChanged, before + 1);
    EXPECT_TRUE (editor->isWritePending());
    // Measured again from the press at (200, 100), so this step lands on x = 220.
    drag (*editor, { 200, 100 }, { 220, 60 });
    EXPECT_EQ (at (1, SplineTable::xValue), 220.0 / 600);
    EXPECT_EQ (pointsChanged, before + 2);
    release (*editor, { 220, 60 });
}

TEST_F (SplineEditor, DraggingTheStartMovesTheTiedEndButNeverItsX)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    press (*editor, { 0, 150 });
    // The start keeps x = 0, and the tied end takes its y: 60 pixels, stored as 60/300 = 0.2.
    drag (*editor, { 0, 150 }, { 40, 60 });
    EXPECT_EQ (nodeAt (*editor, 0)->x, 0);
    EXPECT_EQ (nodeAt (*editor, 0)->y, 60);
    EXPECT_EQ (nodeAt (*editor, 3)->y, 60);
    EXPECT_EQ (at (3, SplineTable::yValue), 0.2);
}

TEST_F (SplineEditor, DraggingAJumpSidewaysMovesItsPreviousPointAndTheJump)
{
    // The linear point stands at (150, 60) and the jump at (150, 240); pressing the jump and
    // moving it 100 pixels right carries both to x = 250, and the jump's y stays at 240.
    TableSetter::set (table(), { { start, 0, 0.5 }, { linear, 0.25, 0.2 }, { jump, 0.25, 0.8 }, { linear, 1, 0.5 } });
    auto editor = makeEditor();
    press (*editor, { 150, 240 });
    drag (*editor, { 150, 240 }, { 250, 240 });
    EXPECT_EQ (nodeAt (*editor, 1)->x, 250);
    EXPECT_EQ (nodeAt (*editor, 2)->x, 250);
    EXPECT_EQ (nodeAt (*editor, 2)->y, 240);
}

TEST_F (SplineEditor, ADoubleClickOnEmptySpaceAddsAControlAndAFullChainTakesNone)
{
    TableSetter::set (table(), { { start, 0, 0.5 }, { linear, 0.5, 0.5 }, { linear, 1, 0.5 } });
    auto editor = makeEditor();
    const int before = pointsChanged;
    // A double-click at (150, 50) over the flat middle segment turns the second point into a
    // quadratic whose control lies under the mouse.
    editor->mouseDoubleClick (mouseEvent (*editor, { 150, 50 }, 2));
    EXPECT_EQ (typesOf (*editor), (std::vector<int> { start, quadratic, linear }));
    EXPECT_EQ (nodeAt (*editor, 1)->control1X, 150);
    EXPECT_GT (pointsChanged, before);
    EXPECT_TRUE (editor->isWritePending());

    // One start, fourteen points at k/16 and an end make sixteen points, which the editor refuses
    // to exceed, so the double-click adds nothing.
    std::vector<P> sixteen { { start, 0, 0 } };
    for (int k = 1; k < 15; ++k)
        sixteen.push_back ({ linear, k / 16.0, 0.5 });
    sixteen.push_back ({ linear, 1, 0 });
    TableSetter::set (table(), sixteen);
    auto full = makeEditor();
    full->mouseDoubleClick (mouseEvent (*full, { 20, 250 }, 2));
    EXPECT_EQ (full->getChain()->getNumPoints(), 16);
    EXPECT_EQ (nodeAt (*full, 1)->type, linear);
}

TEST_F (SplineEditor, ADoubleClickOnAControlPointMakesItAPoint)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    // The hover on the quadratic's control at (100, 50) is what the double-click acts on; the
    // control becomes a linear point of its own and the quadratic becomes linear.
    editor->mouseMove (mouseEvent (*editor, { 100, 50 }, 1, juce::ModifierKeys()));
    editor->mouseDoubleClick (mouseEvent (*editor, { 100, 50 }, 2));
    EXPECT_EQ (typesOf (*editor), (std::vector<int> { start, linear, linear, cubic, linear }));
    EXPECT_EQ (nodeAt (*editor, 1)->x, 100);
}

//==============================================================================
TEST_F (SplineEditor, TheTimerWritesASecondAfterTheFirstRequestThenEveryHalfSecond)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> writes;
    // Replaces the fixture's counter, so only the times of the writes are recorded.
    editor->onPointsChanged = [&] (double*) { writes.push_back (Clock::now()); };
    const auto start = Clock::now();
    editor->requestWrite();
    // The two requests yield two writes, and no third one follows in the 800 ms wait below.
    editor->requestWrite(); // a second request while the first waits: one more write
    ASSERT_TRUE (runMessageLoopUntil ([&] { return writes.size() >= 2; }, 4000));
    const auto ms = [] (Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds> (d).count(); };
    // Only lower bounds are checked, so a slow machine still passes.
    EXPECT_GE (ms (writes[0] - start), 900);
    EXPECT_GE (ms (writes[1] - writes[0]), 450);
    // A predicate that never holds makes this a plain wait of 800 ms.
    runMessageLoopUntil ([] { return false; }, 800);
    EXPECT_EQ (writes.size(), 2u);
    EXPECT_FALSE (editor->isWritePending());
}

TEST_F (SplineEditor, AHiddenEditorWritesNothingWhenTheTimerFires)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    // The timer of a hidden editor writes nothing; once visible it writes its own chain over the
    // table, restoring 200/600 rather than reading the outside change back.
    at (1, SplineTable::xValue) = 0.3; // changed behind the editor's back
    editor->setVisible (false);
    editor->requestWrite();
    runMessageLoopUntil ([&] { return ! editor->isWritePending(); }, 3000);
    EXPECT_EQ (at (1, SplineTable::xValue), 0.3);
    editor->setVisible (true);
    editor->requestWrite();
    runMessageLoopUntil ([&] { return ! editor->isWritePending(); }, 3000);
    EXPECT_EQ (at (1, SplineTable::xValue), 200.0 / 600);
}

//==============================================================================
TEST_F (SplineEditor, ARectangleSnapsToTheCoordinatesItHoldsAndSetsItsBounds)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    // The press on empty space creates the rectangle at once, before any drag.
    press (*editor, { 180, 5 });
    ASSERT_NE (editor->getMarking(), nullptr);
    drag (*editor, { 180, 5 }, { 420, 220 });
    // The dragged box (180, 5) to (420, 220) holds (200, 100), the control (250, 20) and (400,
    // 200).
    EXPECT_EQ (editor->getMarking()->countSelected(), 3);
    release (*editor, { 420, 220 });
    auto m = editor->getMarking();
    ASSERT_NE (m, nullptr);
    // The box of (200, 100), (250, 20) and (400, 200) plus a pixel, over (350, 280) below it.
    EXPECT_EQ (std::vector<double> ({ m->x, m->y, m->w, m->h }), std::vector<double> ({ 199, 19, 202, 262 }));
    // The bounds run from 99 to 601, wider than the box, which spans 199 to 401.
    EXPECT_EQ (std::vector<double> ({ m->boundsX, m->boundsW }), std::vector<double> ({ 99, 502 }));
    EXPECT_EQ (m->countSelected(), 4);

    // Moved by the mouse: every selected coordinate follows.
    press (*editor, { 300, 150 });
    EXPECT_TRUE (m->moving);
    drag (*editor, { 300, 150 }, { 310, 150 });
    release (*editor, { 310, 150 });
    EXPECT_EQ (nodeAt (*editor, 1)->x, 210);
    EXPECT_EQ (nodeAt (*editor, 2)->control1X, 260);
    EXPECT_EQ (nodeAt (*editor, 2)->x, 410);
    EXPECT_EQ (at (2, SplineTable::xValue), 410.0 / 600);
    // The quadratic's control at (100, 50) lies outside the selection and stays where it is.
    EXPECT_EQ (nodeAt (*editor, 1)->control1X, 100);
}

TEST_F (SplineEditor, ARectangleAroundOneCoordinateDisappearsAtMouseUp)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    // The box from (190, 90) to (215, 115) holds only the point (200, 100).
    press (*editor, { 190, 90 });
    drag (*editor, { 190, 90 }, { 215, 115 });
    release (*editor, { 215, 115 });
    EXPECT_EQ (editor->getMarking(), nullptr);
}

TEST_F (SplineEditor, DeleteKeysAreConsumedAndKeepTheEndsOfASelection)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    // Both delete keys are reported as handled even with nothing selected, and no point is
    // removed; other keys are passed on.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (editor->getChain()->getNumPoints(), 4);

    press (*editor, { 0, 0 });
    // The box covering the whole editor selects every coordinate, but the delete below keeps the
    // start and the end.
    drag (*editor, { 0, 0 }, { 600, 300 });
    release (*editor, { 600, 300 });
    ASSERT_NE (editor->getMarking(), nullptr);
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_EQ (editor->getMarking(), nullptr);
    EXPECT_EQ (typesOf (*editor), (std::vector<int> { start, linear }));
    // Slot 2 now holds the value of an unused slot, so the deletion was written to the table at
    // once.
    EXPECT_EQ (at (2, SplineTable::kindValue), 0.1);
}

TEST_F (SplineEditor, ARightClickOnEmptySpaceOpensTheEditorMenuAndAZeroSizeRectangle)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    // A right-click on empty space records one editor menu and also starts a rectangle of zero
    // width, which the release removes.
    press (*editor, { 500, 40 }, right);
    ASSERT_EQ (editor->shownMenus.size(), 1u);
    EXPECT_EQ (editor->shownMenus[0].back().text, "Grid lock");
    ASSERT_NE (editor->getMarking(), nullptr);
    EXPECT_EQ (editor->getMarking()->w, 0);
    release (*editor, { 500, 40 });
    EXPECT_EQ (editor->getMarking(), nullptr);
}

TEST_F (SplineEditor, RightClicksOnTheLastPointOpenNoMenuAndOnItsControlOnlyDelete)
{
    // The last point is a quadratic at (600, 150) with its control at (450, 30).
    TableSetter::set (table(), { { start, 0, 0.5 }, { linear, 0.5, 0.5 }, { quadratic, 1, 0.5, 0.75, 0.1 } });
    auto editor = makeEditor();
    press (*editor, { 600, 150 }, right);
    EXPECT_TRUE (editor->shownMenus.empty());
    press (*editor, { 450, 30 }, right);
    ASSERT_EQ (editor->shownMenus.size(), 1u);
    EXPECT_EQ (editor->shownMenus[0], (std::vector<MenuItem> { { 4, "Delete", true, false } }));
}

//==============================================================================
TEST_F (SplineEditor, PointMenusOfferWhatTheNodeAllows)
{
    // coordinate selects what the node hovers: 0 the point, 1 its first control, 2 its second.
    struct Case
    {
        const char* what;
        std::vector<P> points;
        int node, coordinate;
        std::vector<int> ids;
    };
    std::vector<P> sixteen { { start, 0, 0 } };
    for (int k = 1; k < 15; ++k)
        sixteen.push_back ({ linear, k / 16.0, 0.5 });
    sixteen.push_back ({ linear, 1, 0 });
    const std::vector<P> jumpAfterStart { { start, 0, 0.5 }, { jump, 0, 0.1 }, { linear, 0.5, 0.5 }, { linear, 1, 0.5 } };
    const Case cases[] {
        { "a middle point", fourPoints, 1, 0, { 4, 1000, 1001, 1002, 1003 } },
        { "a control point", fourPoints, 2, 2, { 4, 1000, 1001, 1002, 1003 } },
        { "the start", fourPoints, 0, 0, { 1000, 1001, 1002, 1003 } },
        { "the last point", fourPoints, 3, 0, {} },
        { "the start before a jump", jumpAfterStart, 0, 0, { 1000, 1001, 1002 } },
        { "a jump", jumpAfterStart, 1, 0, { 4, 1000, 1001, 1002 } },
        { "sixteen points", sixteen, 5, 0, { 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TableSetter::set (table(), c.points);
        auto editor = makeEditor();
        auto* node = nodeAt (*editor, c.node);
        node->hovered = { c.coordinate == 0, c.coordinate == 1, c.coordinate == 2 };
        EXPECT_EQ (idsOf (editor->createPointMenu (node)), c.ids);
    }
    // Called at once, building an editor of its own to read the item texts.
    const auto menu = [this] {
        TableSetter::set (table(), fourPoints);
        auto editor = makeEditor();
        return itemsOf (editor->createPointMenu (nodeAt (*editor, 1)));
    }();
    EXPECT_EQ (menu[1].text, "Add Linear after");
    // Item 1 holds id 1000 and item 4 holds id 1003, so 1003 is the discontinuity that jumps and
    // their neighbours lack.
    EXPECT_EQ (menu[4].text, "Add Discontinuity after");
}

TEST_F (SplineEditor, TheEditorMenuOffersWhatTheHostSet)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    // With no host callbacks set, only Grid lock is offered, enabled and unticked.
    EXPECT_EQ (itemsOf (editor->createEditorMenu()), (std::vector<MenuItem> { { 2005, "Grid lock", true, false } }));

    editor->saveShape = [] {};
    editor->loadShape = [] {};
    editor->loadShapeByName = [] (std::string) {};
    editor->listShapeFiles = [] { return std::vector<std::string> { "/home/u/shapes/bass.ostrovikshape", "/x/lead.ostrovikshape" }; };
    setSplineGridLocked (true);
    // Each listed file gets an id from 3000 upward and is named without its folder or extension;
    // Grid lock is ticked because the lock was turned on.
    EXPECT_EQ (itemsOf (editor->createEditorMenu()),
               (std::vector<MenuItem> { { 2003, "Save shape", true, false },
                                        { 2004, "Load shape", true, false },
                                        { 3000, "bass", true, false },
                                        { 3001, "lead", true, false },
                                        { 2005, "Grid lock", true, true } }));
    editor->listShapeFiles = [] { return std::vector<std::string>(); };
    // An empty file list leaves out the file items but keeps Save and Load.
    EXPECT_EQ (idsOf (editor->createEditorMenu()), (std::vector<int> { 2003, 2004, 2005 }));
}

TEST_F (SplineEditor, MenuResultsEditTheNodeTheMenuOpenedFor)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    auto* node = nodeAt (*editor, 1);
    // Creating the menu records node 1 as the node that later results act on.
    editor->createPointMenu (node);
    editor->handleMenuResult (SplineOscillatorEditor::addCubicItem);
    EXPECT_EQ (typesOf (*editor), (std::vector<int> { start, quadratic, cubic, cubic, linear }));
    const auto* added = nodeAt (*editor, 2);
    // The new cubic lies between node 1 at x = 200 and x = 250, with its first control at or after
    // 200.
    EXPECT_GE (added->control1X, 200);
    EXPECT_LE (added->x, 250);
    EXPECT_EQ (at (2, SplineTable::kindValue), 0.03);
    // Slot 5, past the five points, holds the value of an unused slot.
    EXPECT_EQ (at (5, SplineTable::kindValue), 0.1);

    // A point added after node 1 and deleted again through its own menu.
    editor->createPointMenu (nodeAt (*editor, 1));
    editor->handleMenuResult (SplineOscillatorEditor::addLinearItem);
    EXPECT_EQ (typesOf (*editor), (std::vector<int> { start, quadratic, linear, cubic, cubic, linear }));
    editor->createPointMenu (nodeAt (*editor, 2));
    editor->handleMenuResult (SplineOscillatorEditor::deleteItem);
    EXPECT_EQ (typesOf (*editor), (std::vector<int> { start, quadratic, cubic, cubic, linear }));
    // A second result, for a node that is gone, changes nothing.
    editor->handleMenuResult (SplineOscillatorEditor::deleteItem);
    EXPECT_EQ (editor->getChain()->getNumPoints(), 5);
    // A result of 0, a dismissed menu, changes nothing.
    editor->handleMenuResult (0);
    EXPECT_EQ (editor->getChain()->getNumPoints(), 5);
}

TEST_F (SplineEditor, GridLockIsASettingSharedByEveryEditor)
{
    // Set before the editor is made, yet the shared lock reads as on.
    processor->getSettings().setValue ("gridLocked", 1);
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    EXPECT_TRUE (isSplineGridLocked());
    std::vector<bool> told;
    editor->onGridLockChanged = [&] (bool on) { told.push_back (on); };
    // Each toggle flips the shared lock, stores it in the settings as 0 or 1 and calls
    // onGridLockChanged with the new state.
    editor->handleMenuResult (SplineOscillatorEditor::gridLockItem);
    EXPECT_FALSE (isSplineGridLocked());
    EXPECT_EQ (processor->getSettings().getIntValue ("gridLocked", -1), 0);
    editor->handleMenuResult (SplineOscillatorEditor::gridLockItem);
    EXPECT_TRUE (isSplineGridLocked());
    EXPECT_EQ (processor->getSettings().getIntValue ("gridLocked", -1), 1);
    EXPECT_EQ (told, (std::vector<bool> { false, true }));

    // Dragged with the grid on: 100 lands on 93.75 in a 600-pixel editor.
    press (*editor, { 200, 100 });
    // x = 100 snaps to 93.75, left of the control at x = 100, so the move is refused and the point
    // stays at 200.
    drag (*editor, { 200, 100 }, { 100, 100 });
    EXPECT_EQ (nodeAt (*editor, 1)->x, 200); // left of its own control: refused
    drag (*editor, { 200, 100 }, { 230, 100 });
    // x = 230 snaps to 225; both snapped values are multiples of 18.75, a thirty-second of 600.
    EXPECT_EQ (nodeAt (*editor, 1)->x, 225);
}

//==============================================================================
TEST_F (SplineEditor, DropsAreTakenFromShapeFilesAndBuiltInShapesOnly)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    std::vector<std::string> loads;
    editor->loadShapeByName = [&] (std::string id) { loads.push_back (id); };
    juce::Component source;
    // The source component's name carries the dragged path or built-in id.
    auto details = [&] (const juce::String& name) {
        source.setName (name);
        return juce::DragAndDropTarget::SourceDetails (PresetWaveShower::dragDescription(), &source, { 5, 5 });
    };
    EXPECT_TRUE (editor->isInterestedInDragSource (details ("/x/pad.ostrovikshape")));
    EXPECT_TRUE (editor->isInterestedInDragSource (details ("init:" + juce::String (factorySplineShapeNames().front()))));
    // A name that is neither a shape file path nor an init: id is refused.
    EXPECT_FALSE (editor->isInterestedInDragSource (details ("knob")));

    EventCounter events (processor->getEventAggregator(), { EventIds::refreshDisplay });
    editor->itemDragEnter (details ("/x/pad.ostrovikshape"));
    EXPECT_TRUE (editor->isDragOver());
    // While a shape hovers, the editor is registered with the repaint timer; the exit unregisters
    // it and sends one refreshDisplay with value 1.
    EXPECT_TRUE (repaintTimer->contains (editor.get()));
    editor->itemDragExit (details ("/x/pad.ostrovikshape"));
    EXPECT_FALSE (editor->isDragOver());
    EXPECT_FALSE (repaintTimer->contains (editor.get()));
    EXPECT_EQ (events.valuesOf (EventIds::refreshDisplay), std::vector<int> { 1 });

    // A folder and a missing file are not loaded; the exit actions still happen.
    const auto folder = shapesFolder().getChildFile ("folder.ostrovikshape");
    folder.createDirectory();
    editor->itemDropped (details (folder.getFullPathName()));
    editor->itemDropped (details ("/nowhere/missing.ostrovikshape"));
    editor->itemDropped (details ("relative.ostrovikshape"));
    const auto builtIn = "init:" + factorySplineShapeNames().back();
    editor->itemDropped (details (builtIn));
    // The exit before sent one refreshDisplay and each of the four drops one more, whether or not
    // anything is loaded.
    EXPECT_EQ (events.count (EventIds::refreshDisplay), 5);
    EXPECT_TRUE (loads.empty()); // handed over after the drop has returned
    // The built-in shape is the only one handed over, and only once the message loop runs.
    runMessageLoopUntil ([&] { return ! loads.empty(); }, 1000);
    EXPECT_EQ (loads, std::vector<std::string> { builtIn });
}

TEST_F (SplineEditor, AShapeDraggedOverTheEditorMakesItsFrameBlink)
{
    TableSetter::set (table(), fourPoints);
    auto editor = makeEditor();
    juce::Component source ("/x/pad.ostrovikshape");
    editor->itemDragEnter ({ PresetWaveShower::dragDescription(), &source, { 5, 5 } });
    auto fillAt = [&] {
        editor->repaint();
        // (20, 290) lies in the fill near the lower left corner of the 600 x 300 editor.
        return pixelAt (*editor, 20, 290);
    };
    // Painted now and then for a second, the fill shows both phases.
    const auto first = fillAt();
    bool changed = false;
    // Up to twenty samples 50 ms apart, about a second in all, stopping at the first colour that
    // differs.
    for (int i = 0; i < 20 && ! changed; ++i)
    {
        runMessageLoopUntil ([] { return false; }, 50);
        changed = fillAt() != first;
    }
    EXPECT_TRUE (changed);
    editor->itemDragExit ({ PresetWaveShower::dragDescription(), &source, { 5, 5 } });
}

TEST_F (SplineEditor, MarkersAreFilledInTheSchemeAndHighlightedUnderTheMouse)
{
    TableSetter::set (table(), { { start, 0, 0.5 }, { linear, 0.5, 0.5 }, { linear, 1, 0.5 } });
    auto editor = makeEditor();
    // (302, 153) lies inside the marker of the point at (300, 150), filled with scheme colour 2
    // until the mouse hovers it.
    EXPECT_EQ (pixelAt (*editor, 302, 153), editor->getColourScheme()[2]);
    editor->mouseMove (mouseEvent (*editor, { 300, 150 }, 1, juce::ModifierKeys()));
    EXPECT_EQ (pixelAt (*editor, 302, 153), juce::Colour::fromRGB (200, 255, 200));

    GridOverlay grid;
    grid.setBounds (0, 0, 80, 40);
    bool clicks = true, childClicks = true;
    // The overlay takes no clicks for itself or its children, so the mouse reaches whatever lies
    // below it.
    grid.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
    const auto image = grid.createComponentSnapshot (grid.getLocalBounds());
    // In an 80 x 40 overlay the pixel at (10, 20) is drawn and the one at (15, 15) stays
    // transparent.
    EXPECT_GT (image.getPixelAt (10, 20).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (15, 15).getAlpha(), 0);
}
} // namespace
