// The spline editor's point model without a display: the limits of every move as tables of
// accepted and refused moves, grid snap, insert, remove and split, the exact mapping to and
// from the spline table, the default shape and the repairing validity check.
#include "../../engine/SplineTestSupport.h"

#include "engine/shapes/BuiltInShapes.h"
#include "panels/spline/SplineChain.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using namespace SplineSegmentKind;
using splinetest::Table;

// Exercises the spline chain through its node objects, in a 600 × 300 pixel area given by W and H.
// Each test builds a table from pixel points with tableOf, which divides by W and H. A
// ChainFixture then reads that table into a linked chain of SplineEditorPoint nodes, and the chain
// writes back into the same table. TestOwner counts the chain's notifications and repaints and
// records menu requests, so tests can check when a change was announced. Most tests run a list of
// cases under SCOPED_TRACE with a fresh fixture per case, and GridLock switches grid snapping off
// again at scope end.
constexpr double W = 600.0;
constexpr double H = 300.0;

// Records each callback the chain makes to its owner: counts of notifications and repaints, and
// the nodes that asked for a menu. The answer to areEndsIndependent comes from a field the fixture
// sets.
struct TestOwner : SplineChainOwner
{
    // When false, the tests expect a y change on either end of the chain to be copied to the other
    // end.
    bool independent = false;
    int notifications = 0;
    int repaints = 0;
    // Holds raw node pointers, which are only meaningful while the chain that owns those nodes
    // exists.
    std::vector<SplineEditorPoint*> menus;

    bool areEndsIndependent() const override { return independent; }
    void notifyPointsChanged() override { ++notifications; }
    void repaintChain() override { ++repaints; }
    void showPointMenu (SplineEditorPoint* node) override { menus.push_back (node); }
};

// Grid snapping is switched by a free function. The destructor turns it off, so a test that turned
// it on cannot leave later tests snapping.
struct GridLock
{
    explicit GridLock (bool on) { setSplineGridLocked (on); }
    ~GridLock() { setSplineGridLocked (false); }
};

// A point in pixels of a W x H editor.
struct P
{
    // One of the SplineSegmentKind values. The control coordinates default to 0 and are written to
    // the table whatever the kind, so reading back as quadratic or cubic finds them in place.
    int type;
    double x, y, c1x = 0, c1y = 0, c2x = 0, c2y = 0;
};

// Converts pixels to fractions of the area, point k into slot k. For example, { quadratic, 200,
// 100, 100, 50 } becomes x 1/3, y 1/3, control 1 at 1/6 and 1/6. Slots past the given points keep
// what emptyTable put there.
Table tableOf (const std::vector<P>& points)
{
    auto t = splinetest::emptyTable();
    for (size_t k = 0; k < points.size(); ++k)
    {
        const auto& p = points[k];
        splinetest::setPoint (t, (int) k, p.x / W, p.y / H, p.type, p.c1x / W, p.c1y / H, p.c2x / W, p.c2y / H);
    }
    return t;
}

// A chain read from a table of the given points, as the editor builds it.
struct ChainFixture
{
    // The member order matters: table, owner and lock are declared before chain, so the chain's
    // constructor receives an already filled table and live pointers. Independence is set before
    // the table is read.
    explicit ChainFixture (const std::vector<P>& points, bool independent = false)
        : table (tableOf (points))
    {
        owner.independent = independent;
        chain.createPointsFromTable();
    }

    // Walks i next links from the start. An index past the end is reported as a test failure by
    // the EXPECT.
    SplineEditorPoint& node (int i)
    {
        auto* n = chain.getStart();
        for (int k = 0; k < i && n != nullptr; ++k)
            n = n->next;
        EXPECT_NE (n, nullptr);
        return *n;
    }

    // Kinds in chain order from the start, used to compare whole chain shapes after an edit.
    std::vector<int> types()
    {
        std::vector<int> result;
        chain.getStart()->forEachInChain ([&] (SplineEditorPoint& n) { result.push_back (n.type); });
        return result;
    }

    // A writable reference to one entry of the table, so tests can plant values for the chain to
    // read or inspect what it wrote.
    double& at (int point, int value) { return table[(size_t) SplineTable::index (point, value)]; }

    Table table;
    TestOwner owner;
    SplineShapeLock lock;
    // Built last, from members above it. The chain reads and writes table.data() directly, so
    // later edits to table are seen by createPointsFromTable.
    SplineChain chain { W, H, table.data(), &lock, &owner };
};

// start, quadratic, cubic, linear end: room on both sides of every coordinate.
const std::vector<P> fourPoints {
    { start, 0, 150 },
    { quadratic, 200, 100, 100, 50 },
    { cubic, 400, 200, 250, 20, 350, 280 },
    { linear, 600, 150 },
};

//==============================================================================
TEST (SplinePointModel, MovesOfPointsAndControlsAreCheckedAgainstTheirLimits)
{
    // coordinate 0 is the point itself, 1 its control 1, 2 its control 2. horizontal picks x or y.
    struct Move
    {
        const char* what;
        int node, coordinate;
        bool horizontal;
        double value;
        bool accepted;
    };
    // Horizontal limits are strict and vertical ones inclusive. Landing exactly on a neighbouring
    // x (node 1 at 100 onto its control 1, or node 2 at 350 onto its control 2) is refused, while
    // 351 is accepted. Any y from 0 to 300 is accepted, but 300.5 and -0.5 are refused.
    const Move moves[] {
        { "start x never moves", 0, 0, true, 10, false },
        { "last x never moves", 3, 0, true, 590, false },
        { "point between its neighbours", 1, 0, true, 220, true },
        { "point onto its own control 1", 1, 0, true, 100, false },
        { "point left of control 1", 1, 0, true, 90, false },
        { "point onto next node's control 1", 1, 0, true, 250, false },
        { "cubic point onto its control 2", 2, 0, true, 350, false },
        { "cubic point right of control 2", 2, 0, true, 351, true },
        { "cubic point past the last node", 2, 0, true, 600, false },
        { "control 1 right of its point", 1, 1, true, 201, false },
        { "control 1 onto the previous x", 1, 1, true, 0, false },
        { "control 1 inside its segment", 1, 1, true, 150, true },
        { "cubic control 1 onto control 2", 2, 1, true, 350, false },
        { "cubic control 1 left of the previous point", 2, 1, true, 190, false },
        { "cubic control 1 inside", 2, 1, true, 300, true },
        { "control 2 left of control 1", 2, 2, true, 240, false },
        { "control 2 onto its point", 2, 2, true, 400, false },
        { "control 2 inside", 2, 2, true, 390, true },
        { "y inside", 1, 0, false, 0, true },
        { "y at the bottom", 1, 0, false, 300, true },
        { "y below the area", 1, 0, false, 300.5, false },
        { "y above the area", 1, 0, false, -0.5, false },
        { "control 1 y inside", 2, 1, false, 299, true },
        { "control 2 y outside", 2, 2, false, 301, false },
    };
    for (const auto& m : moves)
    {
        SCOPED_TRACE (m.what);
        // A fresh chain per row, so an accepted move in one row cannot shift the limits of the
        // next.
        ChainFixture f (fourPoints);
        auto& n = f.node (m.node);
        const double before = m.horizontal ? n.coordinateX (m.coordinate) : n.coordinateY (m.coordinate);
        if (m.horizontal)
            n.setCoordinateX (m.value, m.coordinate);
        else
            n.setCoordinateY (m.value, m.coordinate);
        const double after = m.horizontal ? n.coordinateX (m.coordinate) : n.coordinateY (m.coordinate);
        // Accepted values are stored exactly as given, so exact equality is safe. A refused move
        // leaves the coordinate as it was.
        EXPECT_EQ (after, m.accepted ? m.value : before);
    }
}

TEST (SplinePointModel, SwingsWidenThePointsThatLimitsCompare)
{
    // Node 1 swings 60 pixels each way: its left end must stay right of the start.
    ChainFixture f (fourPoints);
    auto& n = f.node (1);
    // A horizontal swing of range 0.2 spans 0.2 × 600 = 120 pixels in all, so the limits are
    // checked against x ± 60.
    n.modulation[0].mode = SplineModulationMode::horizontal;
    n.modulation[0].range = 0.2f; // half swing 60
    struct Move
    {
        double value;
        bool accepted;
    };
    for (const auto& m : { Move { 59, false }, Move { 61, true }, Move { 189, true }, Move { 191, false } })
    {
        SCOPED_TRACE (m.value);
        // Reset before each move. Control 1 at 0.5 pixel no longer limits the point from the left,
        // and a refused move can be compared against 120. Worked values: 59 − 60 = −1 leaves the
        // area and is refused, while 61 − 60 = 1 fits.
        n.x = 120;
        n.control1X = 0.5;
        n.setX (m.value);
        // 191 + 60 reaches the next node's control 1 at 250.
        EXPECT_EQ (n.x, m.accepted ? m.value : 120.0);
    }
}

// With tied ends, the second setY overwrites both ends again, so the start ends at 260. With
// independent ends, each end keeps its own value.
TEST (SplinePointModel, TiedEndsMoveTogetherAndIndependentOnesDoNot)
{
    for (bool independent : { false, true })
    {
        SCOPED_TRACE (independent);
        ChainFixture f (fourPoints, independent);
        f.node (0).setY (40);
        EXPECT_EQ (f.node (0).y, 40);
        EXPECT_EQ (f.node (3).y, independent ? 150 : 40);
        f.node (3).setY (260);
        EXPECT_EQ (f.node (0).y, independent ? 40 : 260);
    }
}

TEST (SplinePointModel, AJumpStandsAtItsPreviousPointAndFollowsIt)
{
    ChainFixture f ({ { start, 0, 100 }, { linear, 200, 100 }, { jump, 200, 250 }, { linear, 600, 100 } });
    auto& before = f.node (1);
    auto& step = f.node (2);
    // A jump's x is pinned to its previous point, so a direct move is ignored and x stays 200.
    step.setX (500);
    EXPECT_EQ (step.x, 200);
    // Moving the previous point drags the jump with it, so both end at 300.
    before.setX (300);
    EXPECT_EQ (before.x, 300);
    EXPECT_EQ (step.x, 300);
    // The limit is the point after the jump.
    before.setX (600);
    EXPECT_EQ (before.x, 300);
}

TEST (SplinePointModel, GridSnapUsesThirtySecondsAcrossAndSixteenthsDown)
{
    // Both grids give 18.75-pixel steps, since 600 / 32 = 300 / 16.
    const GridLock grid (true);
    struct Case
    {
        bool horizontal;
        double value, expected;
    };
    // Values round to the nearest step with halves going up. For x, 100 / 18.75 = 5.33 gives 5
    // steps = 93.75. 103.125 is exactly 5.5 steps and gives 6 steps = 112.5, while 103.12 falls
    // back to 93.75. For y, 299 gives 16 steps = 300, the bottom edge.
    const Case cases[] {
        { true, 100, 93.75 }, { true, 103.125, 112.5 }, { true, 103.12, 93.75 }, { true, 250, 243.75 },
        { false, 100, 93.75 }, { false, 9.375, 18.75 }, { false, 9.37, 0 }, { false, 299, 300 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        // Node 1 sits at 300 between neighbours at 0 and 600, so every snapped target in the cases
        // is reachable. Independent ends keep the end ties out of the way.
        ChainFixture f ({ { start, 0, 150 }, { linear, 300, 150 }, { linear, 600, 150 } }, true);
        auto& n = f.node (1);
        if (c.horizontal)
            n.setX (c.value);
        else
            n.setY (c.value);
        EXPECT_EQ (c.horizontal ? n.x : n.y, c.expected);
    }
    // y is checked before it is snapped: -3 would snap to 0 but is refused.
    ChainFixture f ({ { start, 0, 150 }, { linear, 300, 150 }, { linear, 600, 150 } }, true);
    f.node (1).setY (-3);
    EXPECT_EQ (f.node (1).y, 150);
}

//==============================================================================
TEST (SplinePointModel, TheTableMappingIsExact)
{
    // Five points covering every kind, including a jump from y 30 to 270 at x 150. Point 3 is
    // quadratic with control 1 at (300, 0), and point 4 is cubic.
    ChainFixture f ({ { start, 0, 75 }, { linear, 150, 30 }, { jump, 150, 270 }, { quadratic, 450, 300, 300, 0 },
                      { cubic, 600, 75, 480, 150, 540, 60 } });
    // Sentinels where the editor never writes.
    f.at (0, 0) = 0.25;
    f.at (1, 27) = 0.5;
    // Entry 700 lies beyond the point groups, and entry 479 is point 15's value 29, the last entry
    // of the sixteen groups. Neither may change after a write.
    f.table[700] = 0.75;
    f.table[479] = 0.125;
    auto& q = f.node (3);
    // Block fields in brace order: mode, shape, range, speed, an integer written at offset 2 of
    // the block, and grabbed. Blocks start at values 8, 13 and 18.
    q.modulation[0] = { SplineModulationMode::vertical, 7, 0.3f, 0.0f, 2, false };
    q.modulation[1] = { SplineModulationMode::horizontal, 3, 0.05f, 0.0f, 1, false };
    q.modulation[2] = { SplineModulationMode::off, 0, 0.0f, 0.0f, 0, false };
    // writeToTable is called on the start node and writes the whole chain. It reports true here.
    EXPECT_TRUE (f.chain.getStart()->writeToTable());

    struct Entry
    {
        int point, value;
        double expected;
    };
    // Positions divide by W and H: point 3 at (450, 300) gives 0.75 and 1.0, and its control 1 at
    // (300, 0) gives 0.5 and 0.0. Kinds and small integers are stored as hundredths: linear 0.01,
    // quadratic 0.02, cubic 0.03, jump 0.04 and empty 0.1. Ranges are stored halved (0.3 → 0.15).
    // Block 0 on point 3 reads 0.02 for vertical, 0.02 for the integer 2 and 0.07 for shape 7.
    const Entry entries[] {
        { 1, 1, 150.0 / 600.0 }, { 1, 2, 30.0 / 300.0 }, { 1, 7, 0.01 }, { 2, 7, 0.04 },
        { 3, 1, 0.75 }, { 3, 2, 1.0 }, { 3, 3, 0.5 }, { 3, 4, 0.0 }, { 3, 7, 0.02 },
        { 3, 8, 0.02 }, { 3, 9, (double) 0.3f * 0.5 }, { 3, 10, 0.02 }, { 3, 11, 0.0 }, { 3, 12, 0.07 },
        // Block 1's zero speed is written as the editor's default, block 0's and 2's stay 0.
        { 3, 13, 0.01 }, { 3, 14, (double) 0.05f * 0.5 }, { 3, 15, 0.01 }, { 3, 16, (double) 0.49751243f }, { 3, 17, 0.03 },
        { 3, 21, 0.0 }, { 4, 5, 0.9 }, { 4, 6, 0.2 }, { 4, 7, 0.03 },
        // After a jump: 2 x its height; the flag marks the point after it.
        { 3, 23, 2.0 * (270.0 - 30.0) / 300.0 }, { 3, 24, 1.0 }, { 2, 24, 0.0 }, { 2, 23, 0.0 }, { 0, 23, 0.0 },
        // Unused slots are marked empty; nothing else of them is written.
        { 5, 7, 0.1 }, { 15, 7, 0.1 }, { 5, 1, 0.0 },
        // Entries the editor never touches.
        { 0, 0, 0.25 }, { 1, 27, 0.5 }, { 15, 29, 0.125 },
    };
    for (const auto& e : entries)
    {
        // Builds a readable label for each entry, so a failure names its point and value.
        SCOPED_TRACE (testing::Message() << "point " << e.point << " value " << e.value);
        EXPECT_EQ (f.at (e.point, e.value), e.expected);
    }
    EXPECT_EQ (f.table[700], 0.75);
    // The default speed is also stored back into the node, not only into the table.
    EXPECT_EQ (q.modulation[1].speed, 0.49751243f);
    EXPECT_EQ (q.modulation[0].speed, 0.0f);
}

TEST (SplinePointModel, AWholeChainIsWrittenUnderTheShapeLock)
{
    ChainFixture f (fourPoints);
    // The atomic flag makes the main thread wait until the holder really owns the lock before it
    // starts writing.
    std::atomic<bool> holding { false };
    double seenWhileHeld = -1.0;
    // Another holder of the lock (the state restore, or a reader) sees no write begin.
    std::thread holder ([&] {
        const SplineShapeLock::ScopedLockType sl (f.lock);
        holding = true;
        // Gives the main thread time to reach writeToTable while the lock is held. A write that
        // did not take the lock would show up as 210 / 600 in the read below.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        seenWhileHeld = f.at (1, SplineTable::xValue);
    });
    while (! holding)
        std::this_thread::yield();
    // Set directly rather than through setX, so no limit check or notification runs before the
    // write.
    f.node (1).x = 210;
    f.chain.getStart()->writeToTable();
    holder.join();
    EXPECT_EQ (seenWhileHeld, 200.0 / W);
    EXPECT_EQ (f.at (1, SplineTable::xValue), 210.0 / W);
}

TEST (SplinePointModel, SlopeJumpsAreHalfTheChangeOfSlopeInSinglePrecision)
{
    // y grows downwards; slopes are in pixels per pixel. The start's incoming segment is the last one.
    ChainFixture f ({ { start, 0, 0 }, { linear, 300, 300 }, { quadratic, 600, 0, 500, 100 } });
    // Entry 23 of each point holds the slope jump, computed in float and then widened to double,
    // which is why the expectations are built from float arithmetic.
    f.chain.getStart()->writeToTable();
    // Node 1: from the last segment's end slope (0 - 100) / (600 - 500) = -1 to its own 1.
    EXPECT_EQ (f.at (1, 23), (double) (0.5f * (-1.0f - 1.0f)));
    // Node 2: from 1 to its start slope (100 - 300) / (500 - 300) = -1.
    EXPECT_EQ (f.at (2, 23), (double) (0.5f * (1.0f - -1.0f)));
    // A third of a pixel: single precision shows.
    ChainFixture g ({ { start, 0, 0 }, { linear, 300, 100 }, { linear, 600, 0 } }, true);
    g.chain.getStart()->writeToTable();
    const float slope = (float) (100.0 / 300.0);
    EXPECT_EQ (g.at (1, 23), (double) (0.5f * (-slope - slope)));
}

TEST (SplinePointModel, StoredIntegersReadBackAsTheNearestInSinglePrecision)
{
    struct Case
    {
        double stored;
        int type;
    };
    // Kinds come back by rounding the stored hundredths, so 0.029999 and 0.0349 read as cubic (3).
    // The test expects 0.035 to read as jump.
    for (const auto& c : { Case { 0.01, linear }, Case { 0.02, quadratic }, Case { 0.029999, cubic }, Case { 0.0349, cubic },
                           Case { 0.035, jump }, Case { 0.04, jump } })
    {
        SCOPED_TRACE (c.stored);
        // Point 1 carries controls at (100, 0) and (200, 0), so it stays a well-formed segment
        // whichever kind it is read as.
        ChainFixture f ({ { start, 0, 0 }, { linear, 300, 100, 100, 0, 200, 0 }, { linear, 600, 0 } }, true);
        f.at (1, 7) = c.stored;
        f.chain.createPointsFromTable();
        EXPECT_EQ (f.node (1).type, c.type);
    }
    ChainFixture f (fourPoints);
    // Block 1 lies five entries after block 0. Reading undoes the write mapping: 0.02 gives
    // vertical, a stored range of 0.125 reads back doubled as 0.25, and shape 0.05 gives 5.
    f.at (2, 8 + 5) = 0.02;
    f.at (2, 9 + 5) = 0.125;
    f.at (2, 11 + 5) = 0.3;
    f.at (2, 12 + 5) = 0.05;
    f.chain.createPointsFromTable();
    const auto& block = f.node (2).modulation[1];
    EXPECT_EQ (block.mode, SplineModulationMode::vertical);
    EXPECT_EQ (block.range, 0.25f);
    EXPECT_EQ (block.speed, 0.3f);
    EXPECT_EQ (block.shape, 5);
}

TEST (SplinePointModel, WriteReadWriteGivesTheSameTable)
{
    // Sources are the four-point test shape plus every factory shape.
    std::vector<Table> sources { tableOf (fourPoints) };
    for (const auto& name : factorySplineShapeNames())
        sources.push_back (splinetest::factoryTable (name));
    for (size_t i = 0; i < sources.size(); ++i)
    {
        SCOPED_TRACE (i);
        Table first = sources[i];
        TestOwner owner;
        // The chain may run without a shape lock, since nullptr is passed.
        SplineChain a (W, H, first.data(), nullptr, &owner);
        a.createPointsFromTable();
        a.getStart()->writeToTable();

        // The first round trip may normalise the table. A second read and write of the result must
        // then reproduce it exactly.
        Table second = first;
        SplineChain b (W, H, second.data(), nullptr, &owner);
        b.createPointsFromTable();
        b.getStart()->writeToTable();
        // Only the first 480 entries, the sixteen point groups, are compared.
        for (int k = 0; k < 480; ++k)
            ASSERT_EQ (first[(size_t) k], second[(size_t) k]) << "entry " << k;
    }
}

// A loaded shape file whose second slot holds no segment: a start alone could not be edited.
TEST (SplinePointModel, ATableWhoseChainEndsAtItsStartGetsTheDefaultShape)
{
    for (const double kind : { 0.0, 0.05, 1.0 })
    {
        SCOPED_TRACE (kind);
        auto table = tableOf ({ { start, 0, 100 } });
        // Slot 1 holds a tiny x with each of the kinds 0, 0.05 and 1.0. holdsShape still accepts
        // the table, but reading it must not leave a lone start point.
        table[(size_t) SplineTable::index (1, SplineTable::kindValue)] = kind;
        table[(size_t) SplineTable::index (1, SplineTable::xValue)] = 0.0015;
        ASSERT_TRUE (SplineChain::holdsShape (table.data()));
        TestOwner owner;
        SplineChain chain (W, H, table.data(), nullptr, &owner);
        chain.createPointsFromTable();
        // The table is replaced by the three-point default shape: its last point at the right
        // edge, with slot 2 written as cubic (0.03).
        ASSERT_EQ (chain.getNumPoints(), 3);
        EXPECT_EQ (chain.getStart()->next->next->x, W);
        EXPECT_EQ (table[(size_t) SplineTable::index (2, SplineTable::kindValue)], 0.03);
    }
    EXPECT_FALSE (SplineChain::holdsShape (nullptr));
}

TEST (SplinePointModel, TheDefaultShapeIsThreePointsWrittenAtOnce)
{
    // An all-zero table fails the validity check, which is what makes the default shape necessary.
    Table table {};
    TestOwner owner;
    SplineChain chain (W, H, table.data(), nullptr, &owner);
    EXPECT_FALSE (SplineChain::isTableValid (table.data(), nullptr));
    chain.createDefaultPoints();
    ASSERT_EQ (chain.getNumPoints(), 3);
    // Three points but one notification, so the default shape is written and announced once rather
    // than once per point.
    EXPECT_EQ (owner.notifications, 1);
    const auto* s = chain.getStart();
    const auto* m = s->next;
    const auto* e = m->next;
    // The middle point's y of 15 is 0.05 of 300, matching the stored 0.05 below.
    EXPECT_EQ (std::vector<double> ({ s->x, s->y, m->x, m->y, e->x, e->y }), std::vector<double> ({ 0, 0, 300, 15, 600, 0 }));
    EXPECT_EQ (std::vector<double> ({ e->control1X, e->control1Y, e->control2X, e->control2Y }),
               std::vector<double> ({ 0.7 * W, 0.1 * H, 0.8 * W, 0.95 * H }));
    EXPECT_EQ (std::vector<int> ({ s->type, m->type, e->type }), std::vector<int> ({ start, linear, cubic }));
    using namespace SplineTable;
    EXPECT_EQ (table[(size_t) index (1, xValue)], 0.5);
    EXPECT_EQ (table[(size_t) index (1, yValue)], 0.05);
    EXPECT_EQ (table[(size_t) index (2, control1XValue)], 0.7 * W / W);
    EXPECT_EQ (table[(size_t) index (2, control2YValue)], 0.95 * H / H);
    EXPECT_EQ (table[(size_t) index (2, kindValue)], 0.03);
    // Slot 3, the first after the last point, is marked empty.
    EXPECT_EQ (table[(size_t) index (3, kindValue)], 0.1);
    EXPECT_TRUE (SplineChain::isTableValid (table.data(), nullptr));
}

//==============================================================================
TEST (SplinePointModel, TheValidityCheckRepairsOutOfRangeValues)
{
    struct Case
    {
        const char* what;
        int entry;
        double value, repaired;
        bool valid;
    };
    const double nan = std::nan ("");
    // Entries 32, 33 and 34 are point 1's y and control 1 x and y. Entry 53 is point 1's slope
    // jump, and entry 57 an unused value in point 1's group. Out-of-range values are clamped into
    // 0..1 and NaN becomes 0, in place. Any repair makes the check return false.
    const Case cases[] {
        { "in range", 32, 0.5, 0.5, true },
        { "y above 1", 32, 1.7, 1.0, false },
        { "below 0", 33, -0.25, 0.0, false },
        { "not a number", 34, nan, 0.0, false },
        { "slope jump may hold anything", 53, 1.7, 1.7, true },
        { "unused entry of a group", 57, 3.0, 1.0, false },
        { "beyond the 16 groups: not checked", 480, 5.0, 5.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Table t = tableOf (fourPoints);
        t[(size_t) c.entry] = c.value;
        EXPECT_EQ (SplineChain::isTableValid (t.data(), nullptr), c.valid);
        EXPECT_EQ (t[(size_t) c.entry], c.repaired);
    }
    Table zero {};
    // Both the all-zero table and a null table count as invalid.
    EXPECT_FALSE (SplineChain::isTableValid (zero.data(), nullptr));
    EXPECT_FALSE (SplineChain::isTableValid (nullptr, nullptr));
}

TEST (SplinePointModel, AShapeWithOneValueOutOfRangeIsKeptAndNotWritten)
{
    ChainFixture f (fourPoints);
    // Point 2's y is set above the top of the range.
    f.at (2, SplineTable::yValue) = 1.7;
    const Table before = f.table;
    // Here the check runs with the shape lock passed in. It clamps the planted 1.7 to 1.0 in the
    // table and reports the table invalid.
    EXPECT_FALSE (SplineChain::isTableValid (f.table.data(), &f.lock));
    f.chain.createPointsFromTable();
    // The chain keeps the loaded shape rather than falling back to the default, with point 2 on
    // the bottom edge.
    EXPECT_EQ (f.types(), (std::vector<int> { start, quadratic, cubic, linear }));
    EXPECT_EQ (f.node (2).y, H);
    EXPECT_EQ (f.node (1).x, 200);
    // Reading this shape sends no notification, and the loop below checks that no entry other than
    // the clamped y changed.
    EXPECT_EQ (f.owner.notifications, 0);
    for (int k = 0; k < SplineTable::size; ++k)
        if (k != SplineTable::index (2, SplineTable::yValue))
        {
            ASSERT_EQ (f.table[(size_t) k], before[(size_t) k]) << "entry " << k;
        }
}

TEST (SplinePointModel, ValidationCorrectsOneThingAtATime)
{
    struct Case
    {
        const char* what;
        std::function<void (ChainFixture&)> damage;
        std::function<bool (ChainFixture&)> repaired;
    };
    // Each case breaks a single rule by writing a node field directly, bypassing the move limits.
    // Worked numbers: control 1 at 210 passes its point at 200 and is pulled back onto it. Control
    // 2 at 240 lies left of control 1 at 250, so the cubic becomes quadratic. A middle point on
    // the right edge moves to (200 + 600) / 2 = 400, halfway from its previous point.
    const Case cases[] {
        { "a NaN x becomes 0", [] (ChainFixture& f) { f.node (1).x = std::nan (""); }, [] (ChainFixture& f) { return f.node (1).x == 0; } },
        { "the last point returns to the right edge", [] (ChainFixture& f) { f.node (3).x = 500; },
          [] (ChainFixture& f) { return f.node (3).x == W; } },
        { "control 1 right of its point moves onto it", [] (ChainFixture& f) { f.node (1).control1X = 210; },
          [] (ChainFixture& f) { return f.node (1).control1X == 200; } },
        { "crossed controls make a cubic quadratic", [] (ChainFixture& f) { f.node (2).control2X = 240; },
          [] (ChainFixture& f) { return f.node (2).type == quadratic; } },
        { "a negative control 1 y becomes 0", [] (ChainFixture& f) { f.node (2).control1Y = -4; },
          [] (ChainFixture& f) { return f.node (2).control1Y == 0; } },
        { "control 2 y is clamped", [] (ChainFixture& f) { f.node (2).control2Y = 340; },
          [] (ChainFixture& f) { return f.node (2).control2Y == H; } },
        { "a point on the right edge that is not the last moves halfway", [] (ChainFixture& f) { f.node (2).x = W; },
          [] (ChainFixture& f) { return f.node (2).x == (200 + W) / 2; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChainFixture f (fourPoints);
        c.damage (f);
        // validateChain returns false whenever it had to repair something. An untouched chain
        // returns true.
        EXPECT_FALSE (f.chain.getStart()->validateChain());
        EXPECT_TRUE (c.repaired (f));
    }
    ChainFixture f (fourPoints);
    EXPECT_TRUE (f.chain.getStart()->validateChain());
}

//==============================================================================
TEST (SplinePointModel, InsertedPointsLandBetweenTheirNeighbours)
{
    for (int round = 0; round < 200; ++round)
    {
        ChainFixture f (fourPoints);
        // Cycles through linear + 0..3 = linear, quadratic, cubic and jump, 50 rounds each. The
        // bounds must hold in every round.
        const int type = linear + round % 4;
        auto* added = f.node (0).insertPointAfter (type);
        ASSERT_NE (added, nullptr);
        ASSERT_EQ (f.chain.getNumPoints(), 5);
        EXPECT_EQ (added->index, 1);
        EXPECT_EQ (added->previous, &f.node (0));
        EXPECT_EQ (added->next->previous, added);
        EXPECT_EQ (f.node (4).isLast(), true);
        if (type == jump)
        {
            // A jump stands at the x of its previous point, here the start at 0.
            EXPECT_EQ (added->x, 0);
        }
        else
        {
            EXPECT_GE (added->x, 0);
            // After the insert, node 1's old control 1 at x 100 belongs to the node following the
            // new point, so it bounds the new point from the right.
            EXPECT_LE (added->x, 100); // the next node's control 1
        }
        if (type == cubic)
        {
            EXPECT_LE (added->control1X, added->control2X);
            EXPECT_LE (added->control2X, added->x);
        }
        EXPECT_GE (added->y, 0);
        EXPECT_LE (added->y, H);
    }
}

TEST (SplinePointModel, AFullChainTakesNoFurtherPoint)
{
    std::vector<P> points { { start, 0, 0 } };
    for (int k = 1; k < 15; ++k)
        points.push_back ({ linear, 40.0 * k, 10.0 * k });
    points.push_back ({ linear, 600, 0 });
    ChainFixture f (points, true);
    ASSERT_EQ (f.chain.getNumPoints(), 16);
    EXPECT_EQ (f.node (3).insertPointAfter (linear), nullptr);
    // The click at (60, 50) lies on the linear segment between x 40 and 80. A full chain does not
    // even take it as a control, so node 2 stays linear.
    f.chain.insertAtClick (60, 50);
    EXPECT_EQ (f.chain.getNumPoints(), 16);
    EXPECT_EQ (f.node (2).type, linear);
    ChainFixture g (fourPoints);
    // Nothing can be inserted after the last point, even in a chain far from full.
    EXPECT_EQ (g.node (3).insertPointAfter (linear), nullptr);
}

TEST (SplinePointModel, RemovingACoordinateDependsOnTheKindOfSegment)
{
    struct Case
    {
        const char* what;
        std::vector<P> points;
        int node, coordinate;
        std::vector<int> types;
        std::function<bool (ChainFixture&)> check;
    };
    const std::vector<P> linearMiddle { { start, 0, 0 }, { linear, 300, 100 }, { linear, 600, 0 } };
    const std::vector<P> quadBeforeQuad { { start, 0, 0 }, { quadratic, 300, 100, 150, 40 }, { quadratic, 600, 0, 450, 260 } };
    const std::vector<P> quadBeforeLinear { { start, 0, 0 }, { quadratic, 300, 100, 150, 40 }, { linear, 600, 0 } };
    // The last point and the start cannot be deleted. A quadratic point hands its control on to a
    // following quadratic (which becomes cubic) or to a following linear (which becomes
    // quadratic). Before a cubic it has nowhere to put its control, so it moves onto the control
    // and turns linear.
    const Case cases[] {
        { "a linear point is deleted", linearMiddle, 1, 0, { start, linear }, nullptr },
        { "the last point stays", linearMiddle, 2, 0, { start, linear, linear }, nullptr },
        { "the start stays", linearMiddle, 0, 0, { start, linear, linear }, nullptr },
        { "a quadratic point before a quadratic one gives it both controls", quadBeforeQuad, 1, 0, { start, cubic },
          [] (ChainFixture& f) {
              auto& n = f.node (1);
              return n.control1X == 150 && n.control1Y == 40 && n.control2X == 450 && n.control2Y == 260;
          } },
        { "a quadratic point before a linear one gives it its control", quadBeforeLinear, 1, 0, { start, quadratic },
          [] (ChainFixture& f) { return f.node (1).control1X == 150 && f.node (1).control1Y == 40; } },
        { "a quadratic point before a cubic one moves onto its control", fourPoints, 1, 0, { start, linear, cubic, linear },
          [] (ChainFixture& f) { return f.node (1).x == 100 && f.node (1).y == 50; } },
        { "a quadratic control makes the point linear", fourPoints, 1, 1, { start, linear, cubic, linear }, nullptr },
        { "a cubic control 1 takes control 2's place", fourPoints, 2, 1, { start, quadratic, quadratic, linear },
          [] (ChainFixture& f) { return f.node (2).control1X == 350 && f.node (2).control1Y == 280; } },
        { "a cubic control 2 is dropped", fourPoints, 2, 2, { start, quadratic, quadratic, linear },
          [] (ChainFixture& f) { return f.node (2).control1X == 250 && f.node (2).control1Y == 20; } },
        { "a cubic point before a linear one hands on both controls", fourPoints, 2, 0, { start, quadratic, cubic },
          [] (ChainFixture& f) {
              auto& n = f.node (2);
              return n.x == W && n.control1X == 250 && n.control2X == 350 && n.control2Y == 280;
          } },
        { "a control of the last point goes, the point stays", fourPoints, 3, 1, { start, quadratic, cubic, linear }, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChainFixture f (c.points, true);
        const int before = f.owner.notifications;
        const bool deleted = f.node (c.node).removeCoordinate (c.coordinate);
        // Removal reports true exactly when the number of points dropped.
        EXPECT_EQ (deleted, f.types().size() < c.points.size());
        EXPECT_EQ (f.types(), c.types);
        if (c.check)
        {
            EXPECT_TRUE (c.check (f));
        }
        // Every removal but that of the last point is written and announced.
        if (! (c.node == (int) c.points.size() - 1 && c.coordinate == 0))
        {
            EXPECT_GT (f.owner.notifications, before);
        }
        // After any removal, the slot just past the last point is marked empty (0.1), so a deleted
        // point's old slot is not read back as a segment.
        EXPECT_EQ (f.at ((int) f.types().size(), SplineTable::kindValue), 0.1);
    }
}

TEST (SplinePointModel, SplittingTurnsAControlPointIntoAPoint)
{
    {
        ChainFixture f (fourPoints);
        // Node 1's control at (100, 50) becomes a linear point of its own, and the old node 1 at
        // (200, 100) turns linear because its control is gone.
        f.node (1).splitAtControlPoint (1, 100, 50);
        EXPECT_EQ (f.types(), (std::vector<int> { start, linear, linear, cubic, linear }));
        EXPECT_EQ (f.node (1).x, 100);
        EXPECT_EQ (f.node (1).y, 50);
    }
    {
        ChainFixture f (fourPoints);
        // The new point at control 2 (350, 280) keeps control 1 (250, 20) and so is quadratic. The
        // old point at 400 is left with no control and turns linear.
        f.node (2).splitAtControlPoint (2, 350, 280);
        EXPECT_EQ (f.types(), (std::vector<int> { start, quadratic, quadratic, linear, linear }));
        auto& added = f.node (2);
        EXPECT_EQ (added.x, 350);
        EXPECT_EQ (added.y, 280);
        EXPECT_EQ (added.control1X, 250);
        EXPECT_EQ (added.control1Y, 20);
    }
}

TEST (SplinePointModel, ADoubleClickAddsAControlOrAPointToTheSegmentUnderIt)
{
    struct Case
    {
        const char* what;
        int x, y;
        std::vector<int> types;
        std::function<bool (ChainFixture&)> check;
    };
    // The clicks fall on node 1's quadratic segment (control at x 100), node 2's cubic segment
    // (controls at x 250 and 350) or node 3's linear segment. The side of each control the click
    // lies on decides the result. A click exactly on control 1 at x 250 changes nothing.
    const Case cases[] {
        { "a quadratic segment right of its control becomes cubic", 150, 60, { start, cubic, cubic, linear },
          [] (ChainFixture& f) { return f.node (1).control1X == 100 && f.node (1).control2X == 150 && f.node (1).control2Y == 60; } },
        { "left of its control the click becomes control 1", 50, 70, { start, cubic, cubic, linear },
          [] (ChainFixture& f) { return f.node (1).control1X == 50 && f.node (1).control2X == 100; } },
        { "a cubic segment right of control 2 splits with a cubic point", 370, 120, { start, quadratic, cubic, linear, linear },
          [] (ChainFixture& f) { return f.node (2).x == 370 && f.node (2).y == 120 && f.node (2).control2X == 350; } },
        { "between the controls the new point is quadratic", 300, 120, { start, quadratic, quadratic, quadratic, linear },
          [] (ChainFixture& f) { return f.node (2).x == 300 && f.node (2).control1X == 250 && f.node (3).control1X == 350; } },
        { "left of control 1 a linear point is added", 220, 120, { start, quadratic, linear, cubic, linear },
          [] (ChainFixture& f) { return f.node (2).x == 220 && f.node (2).y == 120; } },
        { "on control 1 nothing happens", 250, 120, { start, quadratic, cubic, linear }, nullptr },
        { "a linear segment takes the click as its control", 500, 20, { start, quadratic, cubic, quadratic },
          [] (ChainFixture& f) { return f.node (3).control1X == 500 && f.node (3).control1Y == 20; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChainFixture f (fourPoints);
        f.chain.insertAtClick (c.x, c.y);
        EXPECT_EQ (f.types(), c.types);
        if (c.check)
        {
            EXPECT_TRUE (c.check (f));
        }
    }
}

//==============================================================================
TEST (SplinePointModel, SwingsStayInsideTheirIntervals)
{
    ChainFixture f (fourPoints);
    auto& n = f.node (1);
    // Range 0.5 spans 300 pixels, 150 each way: 200 + 150 passes the limit of 250 and 200 − 150
    // passes the start.
    n.modulation[0] = { SplineModulationMode::horizontal, 0, 0.5f, 0.0f, 0, false }; // 150 each way: too wide
    EXPECT_FALSE (n.checkModulationRanges());
    // Narrowed by a fifth at a time until it fits between the start (0) and the next node's control 1 (250).
    EXPECT_LE (n.x + n.halfSwing (0), 250);
    // After four steps of 0.8 the half swing is 0.5 × 0.4096 × 300 ≈ 61 pixels, and 261 is still
    // past 250. After five it is about 49 and 249 fits, so exactly five steps leave the range at
    // 0.5 × 0.8⁵.
    EXPECT_GE (n.modulation[0].range, 0.5f * 0.8f * 0.8f * 0.8f * 0.8f * 0.8f - 1e-6f);
    EXPECT_TRUE (n.checkModulationRanges());
    // The start has no room: its horizontal swing is switched off.
    auto& s = f.node (0);
    s.modulation[0] = { SplineModulationMode::horizontal, 0, 0.1f, 0.0f, 0, false };
    // The start cannot move sideways at all, so any horizontal swing on it is switched off instead
    // of narrowed.
    EXPECT_FALSE (s.checkModulationRanges());
    EXPECT_EQ (s.modulation[0].mode, SplineModulationMode::off);

    auto& c = f.node (2);
    // Block 1 swings vertically around control 1 at (250, 20), only 20 pixels below the top.
    c.modulation[1].mode = SplineModulationMode::vertical;
    c.modulation[1].range = 0.1f;
    c.dragSwing (250, 20 + 60, 1); // 60 of 300 each way: 0.4, but it would leave the top
    EXPECT_EQ (c.modulation[1].range, 0.1f);
    // A drag of 15 each way gives 2 × 15 / 300 = 0.1, the same range as before.
    c.dragSwing (250, 20 + 15, 1);
    EXPECT_EQ (c.modulation[1].range, 0.1f);
    c.dragSwing (250, 20 + 3, 1); // 0.02, raised to the least swing
    EXPECT_EQ (c.modulation[1].range, 0.05f);
    // A hit with the third argument true grabs the swing and asks the owner for a menu for this
    // node. The call at (256, 20) with false misses.
    EXPECT_TRUE (c.hitSwingHandle (252, 20 + 14, true, 1));
    EXPECT_TRUE (c.modulation[1].grabbed);
    EXPECT_EQ (f.owner.menus, std::vector<SplineEditorPoint*> { &c });
    EXPECT_FALSE (c.hitSwingHandle (256, 20, false, 1));
}

TEST (SplinePointModel, HitTestsUseFivePixelsForPointsAndFourForControls)
{
    ChainFixture f (fourPoints);
    auto& n = f.node (2);
    struct Case
    {
        double x, y;
        bool point, c1, c2;
    };
    // Point 2 at (400, 200) is hit up to 5 pixels away on each axis, so 405 hits and 406 misses.
    // Control 1 at (250, 20) is hit up to 4 pixels away, so 254 hits and 255 misses. Control 2 at
    // (350, 280) is hit at 4 pixels on each axis.
    for (const auto& c : { Case { 405, 195, true, false, false }, Case { 406, 200, false, false, false },
                           Case { 254, 24, false, true, false }, Case { 255, 20, false, false, false },
                           Case { 346, 284, false, false, true } })
    {
        SCOPED_TRACE (testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ (n.hitTest (c.x, c.y), c.point || c.c1 || c.c2);
        // hovered records which of point, control 1 and control 2 the last test hit, in that
        // order.
        EXPECT_EQ (n.hovered, (std::array<bool, 3> { c.point, c.c1, c.c2 }));
    }
}

TEST (SplinePointModel, NormalizingStretchesTheCurveOverTheHeight)
{
    // The y values span only 100 to 200.
    ChainFixture f ({ { start, 0, 100 }, { linear, 300, 200 }, { linear, 600, 100 } });
    // normalize maps that span onto 0..300, so the ends go to the top and the middle point to the
    // bottom edge. The result is also written to the table, as 1.0.
    f.chain.normalize();
    EXPECT_EQ (f.node (0).y, 0);
    EXPECT_EQ (f.node (1).y, H);
    EXPECT_EQ (f.node (2).y, 0);
    EXPECT_EQ (f.at (1, SplineTable::yValue), 1.0);
}

TEST (SplinePointModel, RandomValuesStayBetweenTheirBounds)
{
    int lowest = 1 << 20, highest = -1;
    // A million draws are expected to reach both 0 and 32767, so nextSplineRandom15 covers the
    // full 15-bit range.
    for (int i = 0; i < 1000000; ++i)
    {
        const int r = nextSplineRandom15();
        lowest = std::min (lowest, r);
        highest = std::max (highest, r);
        // Every draw must stay within 20 to 30 inclusive.
        const double v = splineRandomBetween (20.0, 30.0);
        ASSERT_GE (v, 20.0);
        ASSERT_LE (v, 30.0);
    }
    EXPECT_EQ (lowest, 0);
    EXPECT_EQ (highest, 32767);
}

TEST (SplinePointModel, ATableWithoutShapeGivesRandomPointsInsideTheArea)
{
    TestOwner owner;
    // A chain with no table at all still yields one start point, with its y inside the area.
    SplineChain chain (W, H, nullptr, nullptr, &owner);
    chain.createPointsFromTable();
    ASSERT_EQ (chain.getNumPoints(), 1);
    EXPECT_GE (chain.getStart()->y, 0);
    EXPECT_LE (chain.getStart()->y, H);
}
} // namespace
