// Spline shapes as the engine sees them: the 1,024-double spline table the editor, the
// state and shape files write, and the 16 point records unpacked from it for rendering.
// Pure data and functions; whoever owns a table or a point set guards it (see
// SplineShapeLock).
#pragma once

#include "services/RankedLock.h"

#include <juce_core/juce_core.h>
#include <array>

namespace SplineSegmentKind
{
// The kind of the segment that ends at a point.
enum : int
{
    start = 0, // point 0: no incoming segment
    linear = 1,
    quadratic = 2, // Bézier through the end point's first control point
    cubic = 3, // Bézier through the end point's two control points
    jump = 4, // vertical step at the predecessor's x
    none = 10 // not part of the shape
};
} // namespace SplineSegmentKind

namespace SplineTable
{
inline constexpr int size = 1024;
inline constexpr int numPoints = 16;
inline constexpr int valuesPerPoint = 30;
// Offsets inside a point's group of 30 values.
inline constexpr int xValue = 1;
inline constexpr int yValue = 2;
inline constexpr int control1XValue = 3;
inline constexpr int control1YValue = 4;
inline constexpr int control2XValue = 5;
inline constexpr int control2YValue = 6;
inline constexpr int kindValue = 7;
inline constexpr int firstModulationValue = 8; // three blocks of five values
inline constexpr int discontinuityValue = 23;
inline constexpr int discontinuityKindValue = 24;

inline constexpr int index (int point, int value) { return point * valuesPerPoint + value; }

// Integers (kinds, modes) are stored divided by 100. Values that are not finite or far out
// of range read as the fallback, so a broken file never turns into an undefined cast.
int readInteger (double stored, int fallback = 0);
} // namespace SplineTable

// One of a point's three modulation blocks. The shape editor writes and interprets them;
// the engine carries them, compares them and reports whether any is switched on.
struct SplinePointModulation
{
    int mode = 0; // 0 off, 1 horizontal, 2 vertical
    float firstReal = 0.0f; // value +1 (not compared)
    float secondReal = 0.0f; // value +3
    int lastInteger = 0; // value +4
    int middleInteger = 0; // value +2
};

struct SplinePoint
{
    float x = 0.0f;
    float control1X = 0.0f;
    float control2X = 0.0f;
    float y = 0.0f; // 0 at the top of the editor, the highest output
    float control1Y = 0.0f;
    float control2Y = 0.0f;
    int kind = SplineSegmentKind::none;
    std::array<SplinePointModulation, 3> modulation {};
    float discontinuity = 0.0f; // written by the editor, not used for rendering
    bool discontinuityIsStep = false;
};

// Coordinates, the compared parts of the modulation blocks and the kind; NaN never equals.
bool operator== (const SplinePoint& a, const SplinePoint& b);
bool operator!= (const SplinePoint& a, const SplinePoint& b);

struct SplinePointSetInfo
{
    int changeCount = 0; // raised by every unpack
    bool anyModulated = false;
};

using SplinePointSet = std::array<SplinePoint, SplineTable::numPoints>;

// Fills the 16 records from a spline table, raises info's change count and sets its
// anyModulated flag. Nothing happens when points or table is null; a null info is skipped.
void unpackSplinePoints (SplinePoint* points, const double* table, SplinePointSetInfo* info);

// Guards one spline table and the point set unpacked from it. Editors and the state restore
// hold it while they write the table or unpack it (it is recursive, so a writer may unpack
// while it holds it); the audio thread only try-locks it and tries again at the next block,
// so it never waits for a writer and never keeps a half-written shape.
class SplineShapeLock : public RankedLock
{
public:
    SplineShapeLock() : RankedLock (LockRank::shape) {}
};

// Copies a point set and its info under the shape's lock; false, with nothing copied, when a
// writer holds the lock. A null lock copies without one.
bool tryCopySplinePoints (const SplinePoint* source, const SplinePointSetInfo& sourceInfo, SplineShapeLock* lock,
                          SplinePoint* destination, SplinePointSetInfo& destinationInfo);
// The same for a whole spline table.
bool tryCopySplineTable (const double* source, SplineShapeLock* lock, double* destination);
