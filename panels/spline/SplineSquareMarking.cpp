/*
 * Implements the spline editor's rectangle selection over a chain reached from its start node. The
 * constructor fixes the anchor, drawTo spans the box and collects coordinates again while the
 * mouse is dragged, and finishDrawing snaps the box to the selected coordinates and works out the
 * bounds it may travel in. After that, moveTo and resizeTo turn mouse positions into a new box,
 * check it against those bounds and pass the old and new box to apply. apply maps every selected
 * coordinate and writes the chain back to its table. Entries hold raw node pointers, so
 * forgetMissingNodes or deleteSelection must run when nodes leave the chain.
 */
#include "panels/spline/SplineSquareMarking.h"

#include <algorithm>
#include <limits>

namespace
{
// Walks the whole chain from start and compares addresses, so each call costs one pass. It tells
// whether a stored entry still points at a node that is linked in.
bool isInChain (SplineEditorPoint* start, const SplineEditorPoint* node)
{
    bool found = false;
    start->forEachInChain ([&] (SplineEditorPoint& n) { found = found || &n == node; });
    return found;
}

// Every coordinate the chain draws.
template <typename Visit>
void forEachCoordinate (SplineEditorPoint* start, Visit visit)
{
    // Index 0 is the point itself, as holdsPointOf and deleteSelection treat it; 1 and 2 are the
    // controls. Only the coordinates a node actually has are visited.
    start->forEachInChain ([&] (SplineEditorPoint& n) {
        for (int c = 0; c < 3; ++c)
            if (n.hasControl (c))
                visit (n, c, n.coordinateX (c), n.coordinateY (c));
    });
}
} // namespace

// The bounds start as the whole chain area, with boundsX and boundsY at 0 and the size read from
// the chain. With no chain, that size is zero.
SquareMarking::SquareMarking (SplineEditorPoint* start, double atX, double atY)
    : x (atX), y (atY), anchorX (atX), anchorY (atY), points (start)
{
    boundsW = chainWidth();
    boundsH = chainHeight();
}

double SquareMarking::chainWidth() const
{
    return points != nullptr ? points->width : 0.0;
}

double SquareMarking::chainHeight() const
{
    return points != nullptr ? points->height : 0.0;
}

bool SquareMarking::contains (double atX, double atY) const
{
    return atX >= x && atX <= x + w && atY >= y && atY <= y + h;
}

// Replaces the previous selection entirely. A node gets an entry only when at least one of its
// coordinates falls inside, and edges count as inside.
void SquareMarking::collect (bool fullHeight)
{
    entries.clear();
    if (points == nullptr)
        return;
    // With fullHeight, the vertical test runs from 0 to the chain height, so only the rectangle's
    // horizontal span decides.
    const double top = fullHeight ? 0.0 : y;
    const double bottom = fullHeight ? chainHeight() : y + h;
    points->forEachInChain ([&] (SplineEditorPoint& n) {
        Entry entry { &n, { false, false, false } };
        bool any = false;
        for (int c = 0; c < 3; ++c)
        {
            const double cx = n.coordinateX (c), cy = n.coordinateY (c);
            if (n.hasControl (c) && cx >= x && cx <= x + w && cy >= top && cy <= bottom)
                any = entry.coordinate[(size_t) c] = true;
        }
        if (any)
            entries.push_back (entry);
    });
}

// Counts coordinates, not nodes: one node with its point and both controls selected counts as 3.
int SquareMarking::countSelected() const
{
    int count = 0;
    for (const auto& e : entries)
        count += (int) e.coordinate[0] + (int) e.coordinate[1] + (int) e.coordinate[2];
    return count;
}

bool SquareMarking::holdsPointOf (const SplineEditorPoint* node) const
{
    return std::any_of (entries.begin(), entries.end(), [node] (const Entry& e) { return e.node == node && e.coordinate[0]; });
}

// Normalises the box whichever way the mouse went. For example, anchor (100, 50) and mouse (60,
// 80) give x 60, y 50, w 40 and h 30.
void SquareMarking::drawTo (double atX, double atY)
{
    x = std::min (anchorX, atX);
    y = std::min (anchorY, atY);
    w = std::abs (atX - anchorX);
    h = std::abs (atY - anchorY);
    collect();
}

void SquareMarking::finishDrawing()
{
    // With fewer than two selected coordinates, the rectangle and its bounds stay as drawn.
    if (points == nullptr || countSelected() < 2)
        return;
    double minX = std::numeric_limits<double>::max(), maxX = -minX, minY = minX, maxY = -minX;
    for (const auto& e : entries)
        for (int c = 0; c < 3; ++c)
            if (e.coordinate[(size_t) c])
            {
                minX = std::min (minX, e.node->coordinateX (c));
                maxX = std::max (maxX, e.node->coordinateX (c));
                minY = std::min (minY, e.node->coordinateY (c));
                maxY = std::max (maxY, e.node->coordinateY (c));
            }
    // Adds a one-pixel margin on each side. Selected x from 50 to 80 gives x 49 and w 32.
    x = minX - 1.0;
    w = maxX - minX + 2.0;
    double top = minY - 1.0, bottom = maxY + 1.0;
    const double height = chainHeight();
    // Grows the rectangle vertically to cover every coordinate in its column, selected or not. For
    // example, a point at y 10 under a selection spanning y 40 to 60 moves the top to 9.
    // collect(true) then selects that same set.
    forEachCoordinate (points, [&] (SplineEditorPoint&, int, double cx, double cy) {
        if (cx >= x && cx <= x + w && cy >= 0.0 && cy <= height)
        {
            top = std::min (top, cy - 1.0);
            bottom = std::max (bottom, cy + 1.0);
        }
    });
    y = top;
    h = bottom - top;

    boundsX = 0.0;
    boundsY = 0.0;
    boundsW = chainWidth();
    boundsH = height;
    // Finds the nearest coordinate at or left of the left edge and at or right of the right edge.
    // These become the limits of the move.
    double leftNeighbour = -std::numeric_limits<double>::max();
    double rightNeighbour = std::numeric_limits<double>::max();
    forEachCoordinate (points, [&] (SplineEditorPoint&, int, double cx, double) {
        if (cx <= x)
            leftNeighbour = std::max (leftNeighbour, cx);
        if (cx >= x + w)
            rightNeighbour = std::min (rightNeighbour, cx);
    });
    // With a left neighbour at 30, boundsX is 29. The rectangle's left edge may then travel to one
    // pixel left of that coordinate.
    if (leftNeighbour > -std::numeric_limits<double>::max())
        boundsX = leftNeighbour - 1.0;
    // Without a coordinate to its right the rectangle may reach the right edge, no further.
    boundsW = rightNeighbour < std::numeric_limits<double>::max() ? rightNeighbour + 1.0 - boundsX : chainWidth() - boundsX;
    // Reselects over the full height, so the entries match the grown rectangle.
    collect (true);
}

int SquareMarking::handleAt (double atX, double atY) const
{
    // Each handle is a handleSize square just outside a corner. Top left spans x - 15 to x, top
    // right spans x + w to x + w + 15, and likewise for the bottom row. The first match in this
    // order wins.
    const double corners[4][2] { { x - handleSize, y - handleSize }, { x + w, y - handleSize }, { x - handleSize, y + h }, { x + w, y + h } };
    for (int i = 0; i < 4; ++i)
        if (atX >= corners[i][0] && atX <= corners[i][0] + handleSize && atY >= corners[i][1] && atY <= corners[i][1] + handleSize)
            return i;
    return -1;
}

bool SquareMarking::insideBounds (const Box& b) const
{
    return b.x >= boundsX && b.y >= boundsY && b.x + b.w <= boundsX + boundsW && b.y + b.h <= boundsY + boundsH;
}

void SquareMarking::resizeTo (double atX, double atY)
{
    // The mouse is pulled into the bounds first, so a drag past them still resizes up to the edge.
    atX = std::clamp (atX, boundsX, boundsX + boundsW);
    atY = std::clamp (atY, boundsY, boundsY + boundsH);
    const Box from { x, y, w, h };
    Box to = from;
    const double left = x, right = x + w, top = y, bottom = y + h;
    // Handles 0 and 1 move the top edge and 2 and 3 the bottom; handles 1 and 3 move the right
    // edge and 0 and 2 the left. A step that would leave a side shorter than handleSize is dropped
    // whole. For example, with the bottom at 100, the top handle accepts only atY up to 85.
    if (handle == 0 || handle == 1)
    {
        if (atY > bottom - handleSize)
            return;
        to.y = atY;
        to.h = bottom - atY;
    }
    else
    {
        if (atY < top + handleSize)
            return;
        to.h = atY - top;
    }
    if (handle == 1 || handle == 3)
    {
        if (atX < left + handleSize)
            return;
        to.w = atX - left;
    }
    else
    {
        if (atX > right - handleSize)
            return;
        to.x = atX;
        to.w = right - atX;
    }
    if (! insideBounds (to))
        return;
    // apply needs the old box as well as the new one, so the fields are updated only after it has
    // run.
    apply (from, to);
    x = to.x;
    y = to.y;
    w = to.w;
    h = to.h;
}

void SquareMarking::moveTo (double atX, double atY, bool firstStep)
{
    if (points == nullptr)
        return;
    const Box from { x, y, w, h };
    Box to = from;
    // On the first step, to equals from, so apply maps every coordinate onto itself and writes the
    // table without moving anything.
    if (firstStep)
    {
        grabOffsetX = atX - x;
        grabOffsetY = atY - y;
    }
    else
    {
        // std::max keeps the upper limit from falling below the lower one when the bounds are
        // narrower than the rectangle. For example, boundsW 20 and w 30 pin x at boundsX.
        to.x = std::clamp (atX - grabOffsetX, boundsX, std::max (boundsX, boundsX + boundsW - w));
        to.y = std::clamp (atY - grabOffsetY, boundsY, std::max (boundsY, boundsY + boundsH - h));
    }
    // The start stays at the left edge and the last point at the right one: a selection
    // that holds either only moves up and down.
    if (holdsPointOf (points) || holdsPointOf (points->last))
        to.x = x;
    // A left neighbour at x 0 gives boundsX -1; this clamps the limit back to the chain's left
    // edge before the check.
    boundsX = std::max (boundsX, 0.0);
    if (! insideBounds (to))
        return;
    apply (from, to);
    x = to.x;
    y = to.y;
}

// First writes every selected field directly, then sets each moved coordinate again through
// setCoordinateX and setCoordinateY. The setters run only after all selected fields already hold
// their new values.
void SquareMarking::apply (const Box& from, const Box& to)
{
    struct Moved
    {
        SplineEditorPoint* node;
        int coordinate;
        double x, y;
    };
    std::vector<Moved> moved;
    for (const auto& e : entries)
        for (int c = 0; c < 3; ++c)
        {
            if (! e.coordinate[(size_t) c] || ! e.node->hasControl (c))
                continue;
            auto& n = *e.node;
            // Maps proportionally when the old box has a size, and otherwise translates. From x
            // 10, w 20 to x 10, w 40, a coordinate at 20 goes to (20 - 10) / 20 * 40 + 10 = 30. A
            // zero-width box just shifts by to.x - from.x.
            const double nx = from.w > 0.0 ? (n.coordinateX (c) - from.x) / from.w * to.w + to.x : n.coordinateX (c) + to.x - from.x;
            const double ny = from.h > 0.0 ? (n.coordinateY (c) - from.y) / from.h * to.h + to.y : n.coordinateY (c) + to.y - from.y;
            moved.push_back ({ &n, c, nx, ny });
            // The ends' x never moves, whatever the rectangle does.
            const bool fixedX = c == SplineEditorPoint::point && (n.isStart() || n.isLast());
            if (c == SplineEditorPoint::control1)
            {
                n.control1X = nx;
                n.control1Y = ny;
            }
            else if (c == SplineEditorPoint::control2)
            {
                n.control2X = nx;
                n.control2Y = ny;
            }
            else
            {
                if (! fixedX)
                    n.x = nx;
                n.y = ny;
            }
        }
    for (const auto& m : moved)
    {
        m.node->setCoordinateX (m.x, m.coordinate);
        m.node->setCoordinateY (m.y, m.coordinate);
    }
    // Every move or resize step writes the whole chain back to its table.
    points->writeToTable();
}

// Entries hold raw pointers, so this must run after any chain edit made outside the marking,
// before the entries are used again.
void SquareMarking::forgetMissingNodes()
{
    if (points == nullptr)
        return;
    entries.erase (std::remove_if (entries.begin(), entries.end(), [this] (const Entry& e) { return ! isInChain (points, e.node); }),
                   entries.end());
}

void SquareMarking::deleteSelection()
{
    if (points == nullptr)
        return;
    // Works from a copy and clears the entries first, so the marking never keeps pointers to
    // removed nodes.
    const auto selection = entries;
    entries.clear();
    for (const auto& e : selection)
    {
        // Controls go before points, the second control before the first. Chain membership is
        // checked again before each removal, so a node already gone is skipped.
        if (e.coordinate[2] && isInChain (points, e.node) && e.node->hasControl (2))
            e.node->removeCoordinate (2);
        if (e.coordinate[1] && isInChain (points, e.node) && e.node->hasControl (1))
            e.node->removeCoordinate (1);
    }
    for (const auto& e : selection)
        if (e.coordinate[0] && isInChain (points, e.node))
            e.node->removeCoordinate (0);
}
