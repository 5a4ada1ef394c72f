// The spline editor's rectangle selection: collects the coordinates inside a rectangle,
// snaps it to them when drawn, and moves or resizes them together by mapping them from the
// old rectangle to the new one, within bounds set by the neighbouring coordinates. No
// display; message thread only, under the spline-editor lock.
#pragma once

#include "panels/spline/SplineEditorPoint.h"

#include <array>
#include <vector>

class SquareMarking
{
public:
    struct Entry
    {
        SplineEditorPoint* node;
        std::array<bool, 3> coordinate;
    };

    // A new rectangle of zero size at the press, being drawn.
    SquareMarking (SplineEditorPoint* start, double atX, double atY);

    // Edges count as inside.
    bool contains (double atX, double atY) const;
    // Selects the coordinates inside the rectangle, or inside its horizontal span when
    // fullHeight is set.
    void collect (bool fullHeight = false);
    int countSelected() const;
    bool holdsPointOf (const SplineEditorPoint* node) const;

    // While drawing: the box spanned by the anchor and the mouse.
    void drawTo (double atX, double atY);
    // The mouse-up that ends drawing: two or more coordinates make the rectangle their
    // bounding box (plus a pixel) over the full height of the coordinates below it, and set
    // the bounds it may be moved in.
    void finishDrawing();

    // The corner handle (0 top left, 1 top right, 2 bottom left, 3 bottom right) under a
    // point, or -1.
    int handleAt (double atX, double atY) const;
    static constexpr double handleSize = 15.0;
    void resizeTo (double atX, double atY);
    // firstStep records the grab offset and applies the rectangle where it stands.
    void moveTo (double atX, double atY, bool firstStep);

    // Removes the selected control points, then the selected points (never the start or
    // the last). The entries are no use afterwards.
    void deleteSelection();
    // Drops entries whose nodes left the chain.
    void forgetMissingNodes();

    double x, y, w = 0.0, h = 0.0;
    bool drawing = true;
    double boundsX = 0.0, boundsY = 0.0, boundsW = 0.0, boundsH = 0.0;
    double anchorX, anchorY;
    SplineEditorPoint* points;
    bool handleGrabbed = false, moving = false;
    double grabOffsetX = 0.0, grabOffsetY = 0.0;
    int handle = 0;
    std::vector<Entry> entries;

private:
    struct Box
    {
        double x, y, w, h;
    };
    void apply (const Box& from, const Box& to);
    bool insideBounds (const Box& box) const;
    double chainWidth() const;
    double chainHeight() const;
};
