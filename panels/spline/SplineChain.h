// The chain of points one spline editor edits: owns the nodes, builds them from the table or
// as the default shape, and runs the operations on the whole chain (insert at a click,
// normalise, randomise). Message thread only; the table is read and written under its lock.
#pragma once

#include "panels/spline/SplineEditorPoint.h"

// The chain an editor edits: owns its nodes and runs the operations on the whole chain.
class SplineChain
{
public:
    SplineChain (double width, double height, double* table, SplineShapeLock* tableLock, SplineChainOwner* owner);
    ~SplineChain();

    // Start (0, 0), a linear point at (w/2, 0.05 h) and a cubic last point at (w, 0) with
    // controls (0.7 w, 0.1 h) and (0.8 w, 0.95 h), written to the table.
    void createDefaultPoints();
    // The chain read from the table; written nowhere, so merely opening an editor never
    // changes a shape. A table that holds no shape gives random points. A table whose chain
    // ends at its start (no segment follows it) leaves nothing to edit: it gets the default
    // chain, written at once, as an empty table does in the editor.
    void createPointsFromTable();
    // Whether entries 0-479 hold anything; a null table holds nothing. Takes lock when given:
    // a restore may be writing the table.
    static bool holdsShape (const double* table, SplineShapeLock* lock = nullptr);
    // Checks entries 0-479 and repairs them: values outside 0..1 are clamped (entry 23 of a
    // group may hold anything). False when something was clamped or all are 0. Null: false.
    static bool isTableValid (double* table, SplineShapeLock* lock);
    // A double click on empty space (integer pixels): a control point or a point is added
    // to the segment under the click.
    void insertAtClick (int atX, int atY);
    // Stretches the curve vertically over the whole height.
    void normalize();
    void randomizePoints();

    SplineEditorPoint* getStart() const { return start; }
    int getNumPoints() const { return start != nullptr ? start->countChain() : 0; }
    // Whether node is (still) one of the chain's nodes.
    bool contains (const SplineEditorPoint* node) const;
    bool isNormalizing() const { return normalizing; }

private:
    void deleteNodes();
    SplineEditorPoint* makeStart();

    double width, height;
    double* table;
    SplineShapeLock* tableLock;
    SplineChainOwner* owner;
    SplineEditorPoint* start = nullptr;
    bool normalizing = false;
};
