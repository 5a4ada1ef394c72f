// The spline table layout: unpacking into point records, integer reading and point
// equality.
#include "../SplineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace splinetest;

// Point 1 carries four control values, and the raw writes below fill one modulation block by hand.
// This checks each kind of field at its table position.
TEST (SplineTable, UnpacksEveryFieldOfAKnownTable)
{
    using namespace SplineTable;
    auto t = emptyTable();
    setPoint (t, 0, 0.0, 0.25, SplineSegmentKind::start);
    setPoint (t, 1, 0.5, 0.75, SplineSegmentKind::cubic, 0.1, 0.2, 0.3, 0.4);
    setPoint (t, 2, 1.0, 0.25, SplineSegmentKind::jump);
    // Block 2 of point 1: mode 2, then the reals and integers in their table order.
    const int base = index (1, firstModulationValue + 5);
    t[(size_t) base + 0] = 0.02;
    t[(size_t) base + 1] = 0.125; // first real
    t[(size_t) base + 2] = 0.07; // middle integer
    t[(size_t) base + 3] = 0.49751243; // second real
    // The integer fields are hundredths, so 0.07 and 0.03 unpack as 7 and 3.
    t[(size_t) base + 4] = 0.03; // last integer
    t[(size_t) index (1, discontinuityValue)] = -2.0;
    t[(size_t) index (1, discontinuityKindValue)] = 1.0;

    SplinePointSet points {};
    SplinePointSetInfo info;
    // Each unpack with an info record raises changeCount by one (41, then 42, then 43) and sets
    // anyModulated from the blocks' modes.
    info.changeCount = 41;
    unpackSplinePoints (points.data(), t.data(), &info);

    const auto& p = points[1];
    EXPECT_EQ (p.x, 0.5f);
    EXPECT_EQ (p.y, 0.75f);
    EXPECT_EQ (p.control1X, 0.1f);
    EXPECT_EQ (p.control1Y, 0.2f);
    EXPECT_EQ (p.control2X, 0.3f);
    EXPECT_EQ (p.control2Y, 0.4f);
    EXPECT_EQ (p.kind, SplineSegmentKind::cubic);
    EXPECT_EQ (p.modulation[1].mode, 2);
    EXPECT_EQ (p.modulation[1].firstReal, 0.125f);
    EXPECT_EQ (p.modulation[1].middleInteger, 7);
    EXPECT_EQ (p.modulation[1].secondReal, 0.49751243f);
    EXPECT_EQ (p.modulation[1].lastInteger, 3);
    EXPECT_EQ (p.modulation[0].mode, 0);
    EXPECT_EQ (p.discontinuity, -2.0f);
    EXPECT_TRUE (p.discontinuityIsStep);
    EXPECT_EQ (points[0].kind, SplineSegmentKind::start);
    EXPECT_EQ (points[2].kind, SplineSegmentKind::jump);
    // Points the table never set stay none.
    EXPECT_EQ (points[15].kind, SplineSegmentKind::none);

    EXPECT_EQ (info.changeCount, 42);
    EXPECT_TRUE (info.anyModulated);

    // Clearing the only nonzero mode turns anyModulated off. The count still advances even though
    // nothing else changed.
    t[(size_t) base] = 0.0;
    unpackSplinePoints (points.data(), t.data(), &info);
    EXPECT_EQ (info.changeCount, 43);
    EXPECT_FALSE (info.anyModulated);
}

TEST (SplineTable, NullTableOrPointsChangeNothing)
{
    const auto t = emptyTable();
    SplinePointSet points {};
    points[3].x = 0.5f;
    SplinePointSetInfo info;
    // With a null table or null points, unpacking returns without touching the points or
    // changeCount.
    unpackSplinePoints (points.data(), nullptr, &info);
    unpackSplinePoints (nullptr, t.data(), &info);
    EXPECT_EQ (info.changeCount, 0);
    EXPECT_EQ (points[3].x, 0.5f);
}

TEST (SplineTable, IntegersReadRoundedAndBrokenValuesFallBack)
{
    struct Case
    {
        double stored;
        int expected;
    };
    // Positive hundredths read as whole numbers: 0.01 gives 1 and 0.1 gives 10, while 0.0049 gives
    // 0 and 0.005 gives 1. NaN, the infinities and values of 1e300 in either sign give the
    // fallback argument, here 77.
    const Case cases[] = {
        { 0.01, 1 }, { 0.04, 4 }, { 0.1, 10 }, { 0.0049, 0 }, { 0.005, 1 }, { -0.01, 0 }, { -0.02, -1 },
        { std::numeric_limits<double>::quiet_NaN(), 77 }, { std::numeric_limits<double>::infinity(), 77 },
        { 1.0e300, 77 }, { -1.0e300, 77 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SplineTable::readInteger (c.stored, 77), c.expected) << c.stored;
}

TEST (SplineTable, BrokenKindsReadAsNone)
{
    auto t = emptyTable();
    // A NaN kind and one too large to be an integer both read as none, so a damaged table cannot
    // produce an undefined kind.
    t[(size_t) SplineTable::index (2, SplineTable::kindValue)] = std::numeric_limits<double>::quiet_NaN();
    t[(size_t) SplineTable::index (3, SplineTable::kindValue)] = 1.0e200;
    SplinePointSet points {};
    unpackSplinePoints (points.data(), t.data(), nullptr);
    EXPECT_EQ (points[2].kind, SplineSegmentKind::none);
    EXPECT_EQ (points[3].kind, SplineSegmentKind::none);
}

TEST (SplineTable, EqualityComparesCoordinatesKindAndBlocksButNotTheFirstReal)
{
    SplinePoint a;
    a.x = 0.5f;
    a.control2Y = 0.25f;
    a.kind = SplineSegmentKind::quadratic;
    a.modulation[2].mode = 1;
    SplinePoint b = a;
    // Equality looks at the coordinates, the kind and each block's mode, secondReal, middleInteger
    // and lastInteger. Changing firstReal or the discontinuity fields leaves two points equal.
    EXPECT_TRUE (a == b);

    b.modulation[2].firstReal = 9.0f;
    b.discontinuity = 3.0f;
    b.discontinuityIsStep = true;
    EXPECT_TRUE (a == b) << "first real and discontinuity are not compared";

    auto differs = [&] (auto change) {
        SplinePoint c = a;
        change (c);
        return a != c;
    };
    EXPECT_TRUE (differs ([] (SplinePoint& p) { p.control1X = 0.1f; }));
    EXPECT_TRUE (differs ([] (SplinePoint& p) { p.kind = SplineSegmentKind::cubic; }));
    EXPECT_TRUE (differs ([] (SplinePoint& p) { p.modulation[0].mode = 2; }));
    EXPECT_TRUE (differs ([] (SplinePoint& p) { p.modulation[1].secondReal = 0.5f; }));
    EXPECT_TRUE (differs ([] (SplinePoint& p) { p.modulation[1].lastInteger = 1; }));
    EXPECT_TRUE (differs ([] (SplinePoint& p) { p.modulation[1].middleInteger = 1; }));

    SplinePoint n = a;
    n.y = std::numeric_limits<float>::quiet_NaN();
    // Fields are compared with float ==, so a NaN in any compared field makes a point unequal even
    // to itself.
    EXPECT_FALSE (n == n) << "NaN never matches, not even itself";
}

TEST (SplineTable, CopiesUnderTheShapeLockOnlyWhenItIsFree)
{
    SplinePointSet source {};
    source[4].x = 0.75f;
    // The source info starts with changeCount 5, which the copy must carry over.
    SplinePointSetInfo sourceInfo { 5, true };
    SplinePointSet copy {};
    SplinePointSetInfo copyInfo;
    SplineShapeLock lock;
    {
        const WriterHoldingLock writer (lock);
        // While a writer holds the lock, the copy attempt returns false and leaves the destination
        // points as they were.
        EXPECT_FALSE (tryCopySplinePoints (source.data(), sourceInfo, &lock, copy.data(), copyInfo));
        EXPECT_EQ (copy[4].x, 0.0f);
    }
    // Once the writer's scope ends and the lock is free, both the points and the info record are
    // copied.
    EXPECT_TRUE (tryCopySplinePoints (source.data(), sourceInfo, &lock, copy.data(), copyInfo));
    EXPECT_EQ (copy[4].x, 0.75f);
    EXPECT_EQ (copyInfo.changeCount, 5);
}
