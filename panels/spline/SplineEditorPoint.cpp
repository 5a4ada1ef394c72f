/*
 * Holds one node of a spline chain. Each node is a doubly linked list entry that also keeps
 * pointers to its chain's first and last nodes and its own index; refreshChain renews these after
 * any relinking. Setters move a point or control point only when the result keeps the x order and
 * each horizontal swing clear of its neighbours, and they snap to a 32 by 16 grid while the shared
 * grid lock is on. Structural edits relink nodes, validateChain then repairs values, and
 * writeToTable stores every node as a group of normalised values in the shared table under its
 * lock; readFromTable rebuilds a chain from that table. The grid-lock flag and a small linear
 * congruential random generator are shared by every editor.
 */
#include "panels/spline/SplineEditorPoint.h"

#include "panels/spline/SplineChain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

using namespace SplineSegmentKind;

namespace
{
// There is one flag for all editors, so locking the grid in one editor locks it in every other.
std::atomic<bool> gridLocked { false };
// Message thread only, like every editor that draws from it.
std::uint32_t randomState = 1;

bool inRange (double v, double low, double high)
{
    return v >= low && v <= high;
}

bool hasControls (int type)
{
    return type == quadratic || type == cubic;
}

// A step with dx of zero or less gives slope 0, which avoids dividing by zero on vertical or
// backward steps.
float slopeOf (double dx, double dy)
{
    return dx > 0.0 ? (float) (dy / dx) : 0.0f;
}

// Holds a table's shape lock when there is one.
struct OptionalLock
{
    // Enters the lock on construction and exits it on destruction, so every return path inside the
    // scope releases the lock.
    explicit OptionalLock (SplineShapeLock* l) : lock (l)
    {
        if (lock != nullptr)
            lock->enter();
    }
    ~OptionalLock()
    {
        if (lock != nullptr)
            lock->exit();
    }
    SplineShapeLock* lock;
};
} // namespace

bool isSplineGridLocked()
{
    return gridLocked.load();
}

void setSplineGridLocked (bool locked)
{
    gridLocked = locked;
}

int nextSplineRandom15()
{
    // This is a linear congruential step. Bits 16 to 30 are kept, giving a value from 0 to 32767.
    randomState = randomState * 1103515245u + 12345u;
    return (int) ((randomState >> 16) & 0x7fffu);
}

double splineRandomBetween (double a, double b)
{
    // Scales a draw from 0..32767 onto the range a..b. For example, with a = 0 and b = 10, a draw
    // of 16383 gives 16383 / 3276.7 ≈ 5.0. When b is below a, the result lies between b and a.
    return a + (double) nextSplineRandom15() / (32767.0 / (b - a));
}

//==============================================================================
SplineEditorPoint::SplineEditorPoint (int t, SplineEditorPoint* after, SplineEditorPoint* chainStart) : type (t)
{
    // A start node, or a node with no predecessor, forms a chain of one. Its size, editor and
    // table are left as they were.
    if (t == start || after == nullptr)
    {
        index = 0;
        first = this;
        last = this;
        return;
    }
    // A new node takes size, editor and table from the chain's start. chainStart, when given, is
    // used instead of after's first pointer.
    auto* f = chainStart != nullptr ? chainStart : after->first;
    width = f->width;
    height = f->height;
    editor = f->editor;
    table = f->table;
    tableLock = f->tableLock;
    first = f;
    previous = after;
    // Splices the node in between after and after's old successor. refreshChain then renumbers
    // every node from the start.
    next = after->next;
    after->next = this;
    if (next != nullptr)
        next->previous = this;
    index = after->index + 1;
    f->refreshChain();
}

void SplineEditorPoint::refreshChain()
{
    // Renumbers the chain from its start, sets each node's first pointer, and makes the final node
    // reached every node's last. At most maxPoints + 1 nodes are visited, so a looped list cannot
    // hang here.
    auto* s = first != nullptr ? first : this;
    SplineEditorPoint* tail = s;
    int i = 0;
    for (auto* n = s; n != nullptr && i <= maxPoints; n = n->next, ++i)
    {
        n->index = i;
        n->first = s;
        tail = n;
    }
    for (auto* n = s; n != nullptr; n = n->next)
    {
        n->last = tail;
        if (n == tail)
            break;
    }
}

void SplineEditorPoint::forEachInChain (const std::function<void (SplineEditorPoint&)>& visit)
{
    int guard = 0;
    for (auto* n = first; n != nullptr && guard <= maxPoints; n = n->next, ++guard)
    {
        // isLast is read before the visit, because the visitor may change the chain's last
        // pointer.
        const bool wasLast = n->isLast();
        visit (*n);
        if (wasLast)
            break;
    }
}

int SplineEditorPoint::countChain() const
{
    int count = 0;
    // Counts nodes from first up to the one marked last, stopping after maxPoints + 1 nodes.
    for (const auto* n = first; n != nullptr && count <= maxPoints; n = n->next)
    {
        ++count;
        if (n == last)
            break;
    }
    return count;
}

//==============================================================================
double SplineEditorPoint::halfSwing (int coordinate) const
{
    // range is the full swing as a fraction of width or height, and this returns half of it. For
    // example, range 0.2 on a width of 400 gives 40. A coordinate with modulation off gives 0.
    const auto& block = modulation[(size_t) coordinate];
    if (block.mode == SplineModulationMode::horizontal)
        return (double) block.range * width * 0.5;
    if (block.mode == SplineModulationMode::vertical)
        return (double) block.range * height * 0.5;
    return 0.0;
}

namespace
{
double horizontalHalf (const SplineEditorPoint& n, int coordinate)
{
    return n.modulation[(size_t) coordinate].mode == SplineModulationMode::horizontal ? n.halfSwing (coordinate) : 0.0;
}

bool isHorizontal (const SplineEditorPoint& n, int coordinate)
{
    return n.modulation[(size_t) coordinate].mode == SplineModulationMode::horizontal;
}
} // namespace

double SplineEditorPoint::rightExtent() const
{
    // A point's right edge is its x plus any horizontal half swing. Neighbouring setters refuse to
    // cross this edge.
    return x + horizontalHalf (*this, point);
}

double SplineEditorPoint::leftExtent() const
{
    // A segment's left edge is its first control point, less that control's swing, when it has
    // controls; otherwise it is its point less the point's swing.
    if (hasControls (type))
        return control1X - horizontalHalf (*this, control1);
    return x - horizontalHalf (*this, point);
}

double SplineEditorPoint::coordinateX (int coordinate) const
{
    return coordinate == control1 ? control1X : coordinate == control2 ? control2X : x;
}

double SplineEditorPoint::coordinateY (int coordinate) const
{
    return coordinate == control1 ? control1Y : coordinate == control2 ? control2Y : y;
}

bool SplineEditorPoint::hasControl (int coordinate) const
{
    return coordinate == point || (coordinate == control1 && hasControls (type)) || (coordinate == control2 && type == cubic);
}

double SplineEditorPoint::snapX (double value) const
{
    // Rounds to the nearest of 32 columns. For example, with width 320 the step is 10, and 47
    // becomes floor(5.2) * 10 = 50. The value is left alone when the grid is unlocked, the width
    // is zero or the value is not finite.
    const double step = width / 32.0;
    if (! isSplineGridLocked() || ! (step > 0.0) || ! std::isfinite (value))
        return value;
    return std::floor (value / step + 0.5) * step;
}

double SplineEditorPoint::snapY (double value) const
{
    const double step = height / 16.0;
    if (! isSplineGridLocked() || ! (step > 0.0) || ! std::isfinite (value))
        return value;
    return std::floor (value / step + 0.5) * step;
}

bool SplineEditorPoint::endsTied() const
{
    return editor != nullptr && ! editor->areEndsIndependent();
}

//==============================================================================
void SplineEditorPoint::setY (double value)
{
    // A value outside 0..height is ignored rather than clamped. When the ends are tied, moving
    // either end moves the other.
    if (! inRange (value, 0.0, height))
        return;
    value = snapY (value);
    y = value;
    if (isStart())
    {
        if (endsTied() && last != nullptr && last != this)
            last->y = value;
    }
    else if (isLast() && endsTied())
    {
        first->y = value;
    }
}

void SplineEditorPoint::setX (double value)
{
    value = snapX (value);
    const double half = horizontalHalf (*this, point);
    const double left = value - half;
    const double right = value + half;
    // Moves that would push the swing outside 0..width are refused, and the two ends never move
    // sideways.
    if (left < 0.0 || right > width || isStart() || isLast() || previous == nullptr)
        return;
    if (type == jump)
    {
        // A jump sits at the previous node's right edge whatever value is asked for.
        x = previous->rightExtent();
        return;
    }
    if (previous->x >= left)
        return;
    if (hasControls (type))
    {
        if (control1X >= left)
            return;
        for (int k = control1; k <= control2; ++k)
            if (isHorizontal (*this, k) && control1X + halfSwing (k) >= left)
                return;
    }
    if (type == cubic && control2X >= left)
        return;
    // A following jump sits on this node's right edge, so the real bound is the segment after the
    // jump.
    const auto* bound = next != nullptr && next->type == jump ? next->next : next;
    if (bound != nullptr && right >= bound->leftExtent())
        return;
    if (previous->rightExtent() >= left)
        return;
    x = value;
    // Keeps a following jump attached to this point's new right edge.
    if (next != nullptr && next->type == jump && ! isLast())
        next->x = rightExtent();
}

void SplineEditorPoint::setControl1X (double value)
{
    value = snapX (value);
    const double half = horizontalHalf (*this, control1);
    const double left = value - half;
    const double right = value + half;
    // The first control point, with its swing, must stay after the previous node's point and
    // before this node's own point.
    if (previous == nullptr || left < 0.0 || right > width || right >= x || previous->x >= left)
        return;
    if (type == cubic && (right >= control2X || (isHorizontal (*this, control2) && right >= control2X - halfSwing (control2))))
        return;
    if (isHorizontal (*this, point) && right >= x - halfSwing (point))
        return;
    if (previous->rightExtent() >= left)
        return;
    if (next != nullptr)
    {
        // The control point must also stay left of the next segment's controls and point.
        if (next->type == cubic && right >= next->control2X)
            return;
        if (hasControls (next->type) && right >= next->control1X)
            return;
        if (right >= next->x && ! isLast())
            return;
    }
    control1X = value;
    validateChain();
}

void SplineEditorPoint::setControl2X (double value)
{
    value = snapX (value);
    // The second control point must stay right of the first control point's swing.
    if (isHorizontal (*this, control1) && value < control1X + halfSwing (control1))
        return;
    const double half = horizontalHalf (*this, control2);
    const double left = value - half;
    const double right = value + half;
    if (left < 0.0 || right > width || right >= x || control1X >= left)
        return;
    control2X = value;
    validateChain();
}

void SplineEditorPoint::setControl1Y (double value)
{
    // Out-of-range values are ignored. After a change, validateChain runs from this node to the
    // end of the chain.
    if (! inRange (value, 0.0, height))
        return;
    control1Y = snapY (value);
    validateChain();
}

void SplineEditorPoint::setControl2Y (double value)
{
    if (! inRange (value, 0.0, height))
        return;
    control2Y = snapY (value);
    validateChain();
}

void SplineEditorPoint::setCoordinateX (double value, int coordinate)
{
    if (coordinate == control1)
        setControl1X (value);
    else if (coordinate == control2)
        setControl2X (value);
    else
        setX (value);
}

void SplineEditorPoint::setCoordinateY (double value, int coordinate)
{
    if (coordinate == control1)
        setControl1Y (value);
    else if (coordinate == control2)
        setControl2Y (value);
    else
        setY (value);
}

//==============================================================================
void SplineEditorPoint::randomizePosition()
{
    // The ends keep their x. Other points draw x between the previous x and the next segment's
    // left edge. Cubic controls are drawn as control2X in low..x and then control1X in
    // low..control2X, which keeps them ordered. y goes through setY, so tied ends and grid lock
    // apply.
    if (! isStart() && ! isLast())
    {
        const double low = previous != nullptr ? previous->x : 0.0;
        const double high = next != nullptr ? next->leftExtent() : width;
        x = splineRandomBetween (low, high);
        if (type == cubic)
        {
            control2X = splineRandomBetween (low, x);
            control1X = splineRandomBetween (low, control2X);
        }
        else if (type == quadratic)
        {
            control1X = splineRandomBetween (low, x);
        }
    }
    setY (splineRandomBetween (0.0, height));
    control2Y = splineRandomBetween (0.0, height);
    control1Y = splineRandomBetween (0.0, height);
}

SplineEditorPoint* SplineEditorPoint::insertPointAfter (int newType)
{
    // Refuses kinds outside linear..jump, insertion after the last node, and a full chain.
    if (newType < linear || newType > jump || isLast() || next == nullptr || countChain() >= maxPoints)
        return nullptr;
    auto* node = new SplineEditorPoint (newType, this, first);
    node->randomizePosition();
    first->refreshChain();
    // The new random position can crowd existing swings, so every node's ranges are narrowed
    // before the chain is validated.
    first->forEachInChain ([] (SplineEditorPoint& n) { n.checkModulationRanges(); });
    first->validateChain();
    // For a jump, setX ignores the value and places the jump at this node's right edge.
    if (newType == jump)
        node->setX (rightExtent());
    return node;
}

void SplineEditorPoint::unlink()
{
    if (previous != nullptr)
        previous->next = next;
    if (next != nullptr)
        next->previous = previous;
    // The start is read before the reset; afterwards the node stands alone as a chain of one.
    auto* chainStart = first;
    previous = next = nullptr;
    first = last = this;
    chainStart->refreshChain();
}

bool SplineEditorPoint::removeCoordinate (int coordinate)
{
    // The last point can never be removed.
    if (isLast() && coordinate == point)
        return false;

    bool deleteThis = false;
    auto& block1 = modulation[(size_t) control1];
    auto& block2 = modulation[(size_t) control2];
    switch (type)
    {
        case linear:
        case jump:
            if (coordinate == point)
            {
                // A linear or jump point is deleted only when it has nodes on both sides.
                if (previous != nullptr && next != nullptr)
                {
                    modulation[(size_t) point].mode = SplineModulationMode::off;
                    deleteThis = true;
                }
            }
            else
            {
                block1.mode = block2.mode = SplineModulationMode::off;
            }
            break;

        case quadratic:
            if (coordinate == point && previous != nullptr && next != nullptr)
            {
                // Removing a quadratic point folds its control into the next segment. A next
                // quadratic becomes a cubic whose first control is this control; a next linear
                // becomes a quadratic.
                if (next->type == quadratic)
                {
                    next->type = cubic;
                    next->control2X = next->control1X;
                    next->control2Y = next->control1Y;
                    next->control1X = control1X;
                    next->control1Y = control1Y;
                    deleteThis = true;
                }
                else if (next->type == linear)
                {
                    next->type = quadratic;
                    next->control1X = control1X;
                    next->control1Y = control1Y;
                    deleteThis = true;
                }
                else if (next->type == cubic)
                {
                    // Deleting would need a third control point on the next segment: the
                    // point moves onto its control point instead.
                    type = linear;
                    x = control1X;
                    y = control1Y;
                }
            }
            else if (coordinate == control1)
            {
                type = linear;
            }
            block1.mode = block2.mode = SplineModulationMode::off;
            break;

        case cubic:
            if (coordinate == control1)
            {
                // Removing the first control of a cubic makes the second control the only one.
                control1X = control2X;
                control1Y = control2Y;
                type = quadratic;
            }
            else if (coordinate == control2)
            {
                type = quadratic;
            }
            else if (previous != nullptr && next != nullptr && next->type == linear)
            {
                next->type = cubic;
                next->control1X = control1X;
                next->control1Y = control1Y;
                next->control2X = control2X;
                next->control2Y = control2Y;
                deleteThis = true;
            }
            else
            {
                type = quadratic;
                x = control2X;
                y = control2Y;
            }
            block2.mode = SplineModulationMode::off;
            break;

        default:
            break;
    }

    // The start and editor are captured before unlink clears the node's links. The node is deleted
    // only after the notifications, and nothing reads its members after the delete.
    auto* chainStart = first;
    auto* owner = editor;
    if (deleteThis)
        unlink();
    chainStart->validateChain();
    chainStart->writeToTable();
    chainStart->refreshChain();
    if (owner != nullptr)
    {
        owner->repaintChain();
        owner->notifyPointsChanged();
    }
    if (deleteThis)
        delete this;
    return deleteThis;
}

void SplineEditorPoint::splitAtControlPoint (int coordinate, double atX, double atY)
{
    forEachInChain ([] (SplineEditorPoint& n) { n.selected = { false, false, false }; });
    hovered = { false, false, false };
    // Removing a point, or touching the start, is not a split; removeCoordinate handles those
    // cases.
    if (coordinate == point || isStart())
    {
        removeCoordinate (coordinate);
        return;
    }
    if (previous == nullptr)
        return;
    // A full chain has no room for the new point: the control point stays as it is.
    if (countChain() >= maxPoints)
        return;
    auto* before = previous;
    if (coordinate == control1)
    {
        // The control point turns into a new linear point at the click, placed after the previous
        // node.
        removeCoordinate (control1);
        if (auto* node = before->insertPointAfter (linear))
        {
            node->setX (atX);
            node->setY (atY);
        }
    }
    else if (coordinate == control2 && type == cubic)
    {
        // For a cubic's second control, this segment becomes linear. A new quadratic before it
        // takes the old first control as its control and the old second control as its point.
        const double c1x = control1X, c1y = control1Y, c2x = control2X, c2y = control2Y;
        type = linear;
        if (auto* node = before->insertPointAfter (quadratic))
        {
            // The random control point could stand in the way of the move.
            node->control1X = before->x;
            node->setX (c2x);
            node->setY (c2y);
            // Once the point has moved, setControl1X can check the old first control against the
            // new position.
            node->setControl1X (c1x);
            node->setControl1Y (c1y);
        }
    }
}

//==============================================================================
bool SplineEditorPoint::hitTest (double atX, double atY)
{
    // The point answers within 5 pixels and control points within 4. The hovered flags written
    // here are what createPointMenu reads.
    hovered[point] = std::abs (atX - x) <= 5.0 && std::abs (atY - y) <= 5.0;
    hovered[control1] = hasControls (type) && std::abs (atX - control1X) <= 4.0 && std::abs (atY - control1Y) <= 4.0;
    hovered[control2] = type == cubic && std::abs (atX - control2X) <= 4.0 && std::abs (atY - control2Y) <= 4.0;
    return hovered[point] || hovered[control1] || hovered[control2];
}

bool SplineEditorPoint::hitSwingHandle (double atX, double atY, bool popup, int coordinate)
{
    auto& block = modulation[(size_t) coordinate];
    const double cx = coordinateX (coordinate);
    const double cy = coordinateY (coordinate);
    bool hit;
    // A horizontal handle answers within range * width on either side, a full range rather than
    // half, and within 5 pixels vertically. With modulation off, only the exact position answers.
    if (block.mode == SplineModulationMode::horizontal)
        hit = std::abs (atX - cx) <= (double) block.range * width && std::abs (atY - cy) <= 5.0;
    else if (block.mode == SplineModulationMode::vertical)
        hit = std::abs (atY - cy) <= (double) block.range * height && std::abs (atX - cx) <= 5.0;
    else
        hit = atX == cx && atY == cy;
    if (hit)
    {
        block.grabbed = true;
        if (popup && editor != nullptr)
            editor->showPointMenu (this);
    }
    return hit;
}

void SplineEditorPoint::dragSwing (double atX, double atY, int coordinate)
{
    auto& block = modulation[(size_t) coordinate];
    const double cx = coordinateX (coordinate);
    const double cy = coordinateY (coordinate);
    if (block.mode == SplineModulationMode::vertical)
    {
        // The full range is twice the drag distance over the height. For example, dragging 30
        // pixels on a height of 200 gives 0.3. The range is accepted only if the swing stays
        // within 0..height, and it never ends below 0.05.
        const double range = std::abs (atY - cy) * 2.0 / height;
        const double half = range * height * 0.5;
        if (cy - half >= 0.0 && cy + half <= height)
            block.range = (float) range;
        if (block.range < 0.05f)
            block.range = 0.05f;
    }
    else if (block.mode == SplineModulationMode::horizontal)
    {
        const double range = std::abs (atX - cx) * 2.0 / width;
        double low = 0.0, high = width;
        // The start's upper bound is 0, so any nonzero horizontal swing of the start is rejected.
        if (isStart())
        {
            high = 0.0;
        }
        else if (coordinate == point)
        {
            // The point's swing must stay between its last control, or the previous point, and the
            // next segment's left edge.
            low = type == cubic ? control2X : type == quadratic ? control1X : (previous != nullptr ? previous->x : 0.0);
            high = next != nullptr ? next->leftExtent() : width;
        }
        else if (coordinate == control1)
        {
            const double previousRight = previous != nullptr ? previous->rightExtent() : 0.0;
            if (type == cubic)
            {
                low = previousRight;
                high = control2X - horizontalHalf (*this, control2);
            }
            else if (type == quadratic)
            {
                low = previousRight;
                high = x - horizontalHalf (*this, point);
            }
        }
        else
        {
            low = control1X;
            high = x - (double) modulation[(size_t) point].range * width * 0.5;
        }
        const double half = range * width * 0.5;
        if (cx - half >= low && cx + half <= high)
            block.range = (float) range;
    }
}

bool SplineEditorPoint::checkModulationRanges()
{
    // Counts the coordinates this kind uses: the point, plus one control for quadratic or two for
    // cubic.
    const int used = type == quadratic ? 2 : type == cubic ? 3 : 1;
    auto fits = [this] (int c) {
        // The allowed span runs from the previous node's right edge to the next segment's left
        // edge. A control's span is narrowed further by its sibling coordinates' swings.
        double low = isStart() ? 0.0 : (previous != nullptr ? previous->rightExtent() : 0.0);
        double high = isStart() ? 0.0 : (next != nullptr ? next->leftExtent() : width);
        if (c == control1 && hasControls (type))
        {
            double f = type == quadratic ? x : control2X;
            if (isHorizontal (*this, point))
                f = x - halfSwing (point);
            if (type == cubic && isHorizontal (*this, control2))
                f = x - halfSwing (control2);
            high = std::min (high, f);
        }
        if (c == control2 && type == cubic)
            low = std::max (low, control1X + horizontalHalf (*this, control1));
        const double cx = coordinateX (c);
        const double half = halfSwing (c);
        return low <= cx - half && cx + half <= high;
    };

    bool allFitted = true;
    // Each narrowing shrinks a range by a fifth until it is switched off, so this ends.
    for (;;)
    {
        int failing = -1;
        for (int c = 0; c < used && failing < 0; ++c)
            if (isHorizontal (*this, c) && ! fits (c))
                failing = c;
        if (failing < 0)
            return allFitted;
        allFitted = false;
        auto& block = modulation[(size_t) failing];
        // A range below 0.001 or not finite switches modulation off. Otherwise the range shrinks
        // by a fifth, for example 0.5 to 0.4 to 0.32. The function returns true only when nothing
        // needed narrowing.
        if (! (block.range >= 0.001f) || ! std::isfinite (block.range))
            block.mode = SplineModulationMode::off;
        else
            block.range *= 0.8f;
    }
}

//==============================================================================
bool SplineEditorPoint::validateChain()
{
    int guard = 0;
    // Walks forward from this node and stops at the first fault, often after repairing it,
    // returning false. It returns true only on reaching the last node with no fault found.
    for (auto* node = this; node != nullptr && guard <= maxPoints + 1; ++guard)
    {
        auto& n = *node;
        if (n.type > jump && n.type != none && n.index == 0 && n.previous == nullptr)
            n.type = start;
        for (double* v : { &n.x, &n.y, &n.control1X, &n.control1Y, &n.control2X, &n.control2Y })
            if (std::isnan (*v))
                *v = 0.0;
        if (n.isStart() && n.index != 0)
        {
            n.index = 0;
            return false;
        }
        // When the node marked last still has a segment after it, the links are refreshed and
        // validation starts again from here.
        if (n.isLast() && n.next != nullptr && n.next->type != none)
        {
            n.first->refreshChain();
            n.validateChain();
            return false;
        }
        // The last point is always pinned to the right edge.
        if (n.isLast() && n.x != n.width)
        {
            n.x = n.width;
            return false;
        }
        // x, y and the first control's x outside their ranges are reported but not repaired.
        if (! inRange (n.x, 0.0, n.width) || ! inRange (n.y, 0.0, n.height) || ! inRange (n.control1X, 0.0, n.width))
            return false;
        if (! inRange (n.control1Y, 0.0, n.height))
        {
            if (n.control1Y < 0.0)
                n.control1Y = 0.0;
            return false;
        }
        if (n.control1X > n.x)
        {
            n.control1X = n.x;
            return false;
        }
        // A cubic with misordered or out-of-range controls drops to quadratic.
        if (n.type == cubic && (n.control1X > n.control2X || ! inRange (n.control2X, 0.0, n.width)))
        {
            n.type = quadratic;
            return false;
        }
        if (! inRange (n.control2Y, 0.0, n.height))
        {
            n.control2Y = std::clamp (n.control2Y, 0.0, n.height);
            return false;
        }
        if (n.next == nullptr || n.isLast())
        {
            n.checkModulationRanges();
            // A pass over the whole chain ties the last point to the start again.
            if (isStart())
                setY (y);
            return true;
        }
        if (n.index > maxPoints || n.next->index != n.index + 1)
        {
            n.next->index = n.index + 1;
            return false;
        }
        if (n.x > n.next->x)
            return false;
        // A middle point sitting on the right edge moves halfway from the previous point to the
        // edge. For example, previous 300 and width 400 give 350.
        if (n.x == n.width && n.next->type != none && n.index > 0 && n.previous != nullptr)
        {
            n.x = (n.previous->x + n.width) / 2.0;
            return false;
        }
        node = n.next;
    }
    return false;
}

//==============================================================================
float SplineEditorPoint::startSlope() const
{
    // The start's incoming slope is measured from the last node, so the curve wraps round. A jump
    // has slope 0.
    const auto* prev = isStart() ? last : previous;
    if (prev == nullptr || type == jump)
        return 0.0f;
    if (hasControls (type))
        return slopeOf (control1X - prev->x, control1Y - prev->y);
    return slopeOf (x - prev->x, y - prev->y);
}

float SplineEditorPoint::endSlope() const
{
    if (type == cubic)
        return slopeOf (x - control2X, y - control2Y);
    if (type == quadratic)
        return slopeOf (x - control1X, y - control1Y);
    return startSlope();
}

double SplineEditorPoint::slopeJump() const
{
    if (previous == nullptr || ! (type == linear || type == quadratic || type == cubic))
        return 0.0;
    const auto* p = previous;
    if (p->type == jump && p->previous != nullptr)
        return 2.0 * (p->y - p->previous->y) / height;
    // Otherwise the result is half the difference between the incoming end slope and this
    // segment's start slope. The start's incoming end slope is the last node's.
    const auto* e = p->isStart() ? last : p;
    return (double) (0.5f * (e->endSlope() - startSlope()));
}

void SplineEditorPoint::writeGroup()
{
    using namespace SplineTable;
    // Each node owns valuesPerPoint entries from index * valuesPerPoint. Positions are stored as
    // fractions of width and height, and kinds and modes are stored divided by 100.
    double* g = table + index * valuesPerPoint;
    g[xValue] = x / width;
    g[yValue] = y / height;
    g[control1XValue] = control1X / width;
    g[control1YValue] = control1Y / height;
    g[control2XValue] = control2X / width;
    g[control2YValue] = control2Y / height;
    g[kindValue] = type / 100.0;
    for (int j = 0; j < 3; ++j)
    {
        auto& block = modulation[(size_t) j];
        // A first-control speed of 0 is replaced by the default when written.
        if (j == control1 && block.speed == 0.0f)
            block.speed = defaultBlock1Speed;
        double* b = g + firstModulationValue + 5 * j;
        b[0] = block.mode / 100.0;
        // Stored as half the range; readGroup doubles it back.
        b[1] = (double) block.range * 0.5;
        b[2] = block.speedMode / 100.0;
        b[3] = (double) block.speed;
        b[4] = block.shape / 100.0;
    }
    g[discontinuityValue] = slopeJump();
    // Set to 1 only when this node follows a jump that is not the start.
    g[discontinuityKindValue] = previous != nullptr && previous->type == jump && previous->previous != nullptr ? 1.0 : 0.0;
}

bool SplineEditorPoint::writeToTable()
{
    // Writing always runs from the start, whichever node it is called on.
    if (! isStart())
        return first->writeToTable();

    bool wrote = false;
    bool valid = false;
    {
        const OptionalLock lock (tableLock);
        int guard = 0;
        for (auto* node = this; node != nullptr && guard <= maxPoints; node = node->next, ++guard)
        {
            node->validateChain();
            // Writing stops at the first node with no table, an out-of-range index or an unusable
            // size. In that case wrote stays false and no change is reported.
            if (node->table == nullptr || node->index < 0 || node->index >= maxPoints || node->width == 0.0
                || node->height == 0.0 || std::isnan (node->width) || std::isnan (node->height))
                break;
            node->writeGroup();
            if (node->isLast())
            {
                // Slots after the last node are marked as holding no segment, so a reader stops
                // there.
                for (int slot = node->index + 1; slot < maxPoints; ++slot)
                    table[SplineTable::index (slot, SplineTable::kindValue)] = none / 100.0;
                wrote = true;
                break;
            }
        }
        // The lock is already held here, so no lock is passed to the check.
        valid = SplineChain::isTableValid (table, nullptr);
    }
    if (wrote && editor != nullptr)
    {
        // Notifications run after the lock is released, and only when the whole chain reached the
        // table.
        editor->notifyPointsChanged();
        editor->repaintChain();
    }
    return valid;
}

void SplineEditorPoint::readGroup()
{
    using namespace SplineTable;
    const double* g = table + index * valuesPerPoint;
    x = g[xValue] * width;
    y = g[yValue] * height;
    control1X = g[control1XValue] * width;
    control1Y = g[control1YValue] * height;
    control2X = g[control2XValue] * width;
    control2Y = g[control2YValue] * height;
    // An unreadable kind falls back to none.
    type = readInteger (g[kindValue], none);
    for (int j = 0; j < 3; ++j)
    {
        auto& block = modulation[(size_t) j];
        const double* b = g + firstModulationValue + 5 * j;
        block.mode = readInteger (b[0]);
        block.range = (float) (b[1] * 2.0);
        block.speedMode = readInteger (b[2]);
        block.speed = (float) b[3];
        block.shape = readInteger (b[4]);
    }
}

bool SplineEditorPoint::readFromTable()
{
    if (! isStart())
        return first->readFromTable();
    const OptionalLock lock (tableLock);
    // holdsShape is called without the lock, which is already held at this point.
    if (table == nullptr || index < 0 || index >= maxPoints || ! SplineChain::holdsShape (table))
        return false;

    readGroup();
    // The first group is always treated as the start, whatever kind it stores.
    type = start;
    // The chain ends at a point on the right edge, at the last slot, or before a slot that
    // holds no segment (as the engine reads it).
    auto* node = this;
    while (node->index + 1 < maxPoints && node->x / width < 1.0)
    {
        const int nextType = SplineTable::readInteger (table[SplineTable::index (node->index + 1, SplineTable::kindValue)], none);
        if (nextType < linear || nextType > jump)
            break;
        auto* added = new SplineEditorPoint (nextType, node, this);
        added->readGroup();
        added->type = nextType;
        node = added;
    }
    refreshChain();
    // Validation runs from the last node back to the start. The final pass, from the start,
    // therefore sees every later repair and ties the ends together.
    for (auto* n = last; n != nullptr; n = n->previous)
        n->validateChain();
    return true;
}
