// The spline shape editor's model: a doubly linked chain of at most 16 points in the
// editor's pixel coordinates, every edit checked against the ordering limits, a grid snap,
// and the exact mapping to and from the processor's 1,024-double spline table. No display:
// the editor (or a test) is told about writes and repaints through SplineChainOwner.
// Message thread only; the table is written under its shape lock, which the audio thread
// only try-locks, so the engine never copies half a shape.
#pragma once

#include "engine/shapes/SplinePoint.h"

#include <array>
#include <cstdint>
#include <functional>

class SplineEditorPoint;

// What the chain needs of the component that shows it.
class SplineChainOwner
{
public:
    virtual ~SplineChainOwner() = default;
    // False: the last point's y follows the start's y (the shape is a cycle).
    virtual bool areEndsIndependent() const = 0;
    // After each complete write of the chain into its table.
    virtual void notifyPointsChanged() = 0;
    virtual void repaintChain() = 0;
    // A right click on a selected coordinate's swing handle.
    virtual void showPointMenu (SplineEditorPoint* node) = 0;
};

// The grid lock is one flag for every spline editor of the process.
bool isSplineGridLocked();
void setSplineGridLocked (bool locked);

// New points are placed at random: a 15-bit generator of the process (0..32767), never
// seeded by the editor, so that placements do not depend on the C library's generator.
int nextSplineRandom15();
// a + random / (32767 / (b - a)): a value between a and b.
double splineRandomBetween (double a, double b);

namespace SplineModulationMode
{
enum : int
{
    off = 0,
    horizontal = 1,
    vertical = 2
};
} // namespace SplineModulationMode

// One swing of a coordinate. shape, speed and speedMode come from loaded shapes; the engine
// gives them their meaning.
struct ModulationBlock
{
    int mode = SplineModulationMode::off;
    int shape = 0;
    float range = 0.0f; // full swing as a fraction of the width (horizontal) or height (vertical)
    float speed = 0.0f;
    int speedMode = 0;
    bool grabbed = false;
};

class SplineEditorPoint
{
public:
    // Coordinates of a node: its point and its two control points.
    enum Coordinate : int
    {
        point = 0,
        control1 = 1,
        control2 = 2
    };

    static constexpr int maxPoints = SplineTable::numPoints;
    // Block 1's speed written for a speed of exactly 0.
    static constexpr float defaultBlock1Speed = 0.49751243f;

    // Type 0 makes a chain start. Any other type is linked in after `after` and takes the
    // chain's size, owner, table and lock from `first`.
    SplineEditorPoint (int type, SplineEditorPoint* after, SplineEditorPoint* first);

    // Moves under the limits; a move that breaks one is ignored.
    void setX (double value);
    void setY (double value);
    void setControl1X (double value);
    void setControl1Y (double value);
    void setControl2X (double value);
    void setControl2Y (double value);
    void setCoordinateX (double value, int coordinate);
    void setCoordinateY (double value, int coordinate);

    // A new node of the type after this one at a random place between its neighbours. Null,
    // with nothing changed, after the last node or when the chain is full.
    SplineEditorPoint* insertPointAfter (int type);
    // Coordinate 0 deletes the node (never the start or the last one); 1 or 2 removes that
    // control point. The chain is then validated and written. True when this node was
    // deleted: it must not be touched afterwards.
    bool removeCoordinate (int coordinate);
    // Turns a control point into a point of its own (coordinate 0 removes the point).
    void splitAtControlPoint (int coordinate, double atX, double atY);

    bool hitTest (double atX, double atY);
    bool hitSwingHandle (double atX, double atY, bool popup, int coordinate);
    void dragSwing (double atX, double atY, int coordinate);
    // Narrows horizontal swings that leave their interval; true when all fitted at once.
    bool checkModulationRanges();

    // One correction step from this node: false right after a correction, true when the
    // last node was reached without one.
    bool validateChain();
    // On the start: writes the whole chain under the table's lock; the table's validity.
    bool writeToTable();
    // On the start: builds the chain from the table; false when it holds no shape.
    bool readFromTable();
    void randomizePosition();

    // Derived values of the limits.
    double halfSwing (int coordinate) const;
    double rightExtent() const;
    double leftExtent() const;
    double coordinateX (int coordinate) const;
    double coordinateY (int coordinate) const;
    bool isStart() const { return this == first; }
    bool isLast() const { return this == last; }
    bool hasControl (int coordinate) const;

    // Nodes from the start to the last one, in order.
    void forEachInChain (const std::function<void (SplineEditorPoint&)>& visit);
    int countChain() const;
    // Every node's first and last references and indices, from the start.
    void refreshChain();

    std::array<bool, 3> hovered { false, false, false };
    std::array<bool, 3> selected { false, false, false };
    int type = SplineSegmentKind::start;
    SplineEditorPoint* previous = nullptr;
    SplineEditorPoint* next = nullptr;
    SplineEditorPoint* first = nullptr;
    SplineEditorPoint* last = nullptr;
    std::array<ModulationBlock, 3> modulation {};
    double x = 0.0, y = 0.0;
    double control1X = 0.0, control1Y = 0.0, control2X = 0.0, control2Y = 0.0;
    double width = 999.0, height = 999.0;
    int index = -1;
    SplineChainOwner* editor = nullptr;
    double* table = nullptr;
    SplineShapeLock* tableLock = nullptr;

private:
    double snapX (double value) const;
    double snapY (double value) const;
    bool endsTied() const;
    void unlink();
    void writeGroup();
    double slopeJump() const;
    float startSlope() const;
    float endSlope() const;
    void readGroup();
};
