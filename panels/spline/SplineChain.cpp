/*
 * Owns a chain of SplineEditorPoint nodes linked by next and previous, starting at start. The
 * start node carries the chain's width, height, table, lock and owner. The chain is built from a
 * default shape, from the table, or from random positions. Editing inserts at a click or rescales
 * the vertical extent, after which the nodes write back into the table and the owner is told to
 * repaint or that the points changed. Every node is heap-allocated here and deleted in
 * deleteNodes, which the destructor and each rebuild call.
 */
#include "panels/spline/SplineChain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
// Only the first numPoints × valuesPerPoint doubles count; a table that is zero throughout them
// holds no shape.
bool isAllZero (const double* table)
{
    constexpr int used = SplineTable::numPoints * SplineTable::valuesPerPoint;
    return std::all_of (table, table + used, [] (double v) { return v == 0.0; });
}

double verticalHalf (const SplineEditorPoint& n, int coordinate)
{
    // Only vertical-mode modulation widens a node's vertical extent, by its half swing; other
    // modes add 0.
    return n.modulation[(size_t) coordinate].mode == SplineModulationMode::vertical ? n.halfSwing (coordinate) : 0.0;
}
} // namespace

SplineChain::SplineChain (double w, double h, double* t, SplineShapeLock* l, SplineChainOwner* o)
    : width (w), height (h), table (t), tableLock (l), owner (o)
{
}

SplineChain::~SplineChain()
{
    deleteNodes();
}

void SplineChain::deleteNodes()
{
    for (auto* n = start; n != nullptr;)
    {
        // The next link is saved before the node is deleted.
        auto* following = n->next;
        delete n;
        n = following;
    }
    start = nullptr;
}

SplineEditorPoint* SplineChain::makeStart()
{
    auto* s = new SplineEditorPoint (SplineSegmentKind::start, nullptr, nullptr);
    s->width = width;
    s->height = height;
    s->table = table;
    s->tableLock = tableLock;
    s->editor = owner;
    return s;
}

bool SplineChain::contains (const SplineEditorPoint* node) const
{
    // The guard stops the walk after maxPoints + 1 nodes, even if the links never reach null.
    int guard = 0;
    for (auto* n = start; n != nullptr && guard <= SplineEditorPoint::maxPoints; n = n->next, ++guard)
        if (n == node)
            return true;
    return false;
}

bool SplineChain::holdsShape (const double* t, SplineShapeLock* lock)
{
    if (t == nullptr)
        return false;
    std::optional<SplineShapeLock::ScopedLockType> locked;
    if (lock != nullptr)
        locked.emplace (*lock);
    return ! isAllZero (t);
}

bool SplineChain::isTableValid (double* t, SplineShapeLock* lock)
{
    if (t == nullptr)
        return false;
    std::optional<SplineShapeLock::ScopedLockType> locked;
    if (lock != nullptr)
        locked.emplace (*lock);
    bool valid = true;
    constexpr int used = SplineTable::numPoints * SplineTable::valuesPerPoint;
    const bool allZero = isAllZero (t);
    // The discontinuity slot is skipped. Other values outside 0 to 1 are repaired in place: NaN
    // becomes 0, 1.3 becomes 1.0 and -0.2 becomes 0.0, and the table is then reported invalid.
    // All-zero is measured before the repair, and an all-zero table is also invalid.
    for (int i = 0; i < used; ++i)
    {
        if (i % SplineTable::valuesPerPoint == SplineTable::discontinuityValue)
            continue;
        const double v = t[i];
        if (! (v >= 0.0 && v <= 1.0))
        {
            t[i] = std::isnan (v) ? 0.0 : std::clamp (v, 0.0, 1.0);
            valid = false;
        }
    }
    return valid && ! allZero;
}

void SplineChain::createDefaultPoints()
{
    deleteNodes();
    start = makeStart();
    // The default shape: a linear point at half width, 5% down from the top, then a cubic end at
    // full width and at the start's height.
    auto* middle = new SplineEditorPoint (SplineSegmentKind::linear, start, start);
    middle->x = width * 0.5;
    middle->y = height * 0.05;
    auto* end = new SplineEditorPoint (SplineSegmentKind::cubic, middle, start);
    end->x = width;
    end->y = start->y;
    end->control1X = 0.7 * width;
    end->control1Y = 0.1 * height;
    end->control2X = 0.8 * width;
    end->control2Y = 0.95 * height;
    start->refreshChain();
    start->writeToTable();
}

void SplineChain::createPointsFromTable()
{
    deleteNodes();
    start = makeStart();
    // An unreadable table gets random points. A chain with fewer than two nodes is replaced by the
    // default shape, which also writes the table.
    if (! start->readFromTable())
        randomizePoints();
    else if (start->countChain() < 2)
    {
        createDefaultPoints();
        return;
    }
    start->refreshChain();
    start->forEachInChain ([] (SplineEditorPoint& n) { n.checkModulationRanges(); });
}

void SplineChain::insertAtClick (int atX, int atY)
{
    // Nothing happens without a valid chain, or when the chain already holds maxPoints.
    if (start == nullptr || ! start->validateChain() || getNumPoints() >= SplineEditorPoint::maxPoints)
        return;
    SplineEditorPoint* target = nullptr;
    // The target is the first node whose x is at or right of the click, so the segment that ends
    // there takes the click.
    start->forEachInChain ([&] (SplineEditorPoint& n) {
        if (target == nullptr && n.x >= atX)
            target = &n;
    });
    if (target == nullptr || ! target->validateChain())
        return;

    using namespace SplineSegmentKind;
    const double cx = atX, cy = atY;
    bool changed = false;
    auto& t = *target;
    // Each click adds one control or one node. Linear becomes quadratic with the click as
    // control1. Quadratic becomes cubic with the controls kept in x order: if control1X is 30 and
    // the click is at 50, the click becomes control2; a click at 20 moves the old control to
    // control2 instead.
    if (t.type == linear)
    {
        t.type = quadratic;
        t.control1X = cx;
        t.control1Y = cy;
        changed = true;
    }
    else if (t.type == quadratic)
    {
        if (t.control1X < cx)
        {
            t.setControl2X (cx);
            t.setControl2Y (cy);
        }
        else
        {
            t.control2X = t.control1X;
            t.control2Y = t.control1Y;
            t.control1X = cx;
            t.control1Y = cy;
        }
        t.type = cubic;
        changed = true;
    }
    else if (t.type == cubic && t.previous != nullptr)
    {
        auto placeAtClick = [&] (int newType) -> SplineEditorPoint* {
            auto* node = t.previous->insertPointAfter (newType);
            if (node != nullptr)
            {
                node->x = cx;
                node->y = cy;
            }
            return node;
        };
        // On a cubic there are three cases. Right of control2, a new cubic node at the click takes
        // both controls, and the target turns linear. Between the controls, a new quadratic node
        // takes control1, and the target keeps control2 as a quadratic. Left of control1, a linear
        // node is inserted.
        if (cx > t.control2X)
        {
            if (auto* node = placeAtClick (cubic))
            {
                node->control1X = t.control1X;
                node->control1Y = t.control1Y;
                node->control2X = t.control2X;
                node->control2Y = t.control2Y;
                t.type = linear;
                changed = true;
            }
        }
        else if (t.control1X < cx)
        {
            if (auto* node = placeAtClick (quadratic))
            {
                node->control1X = t.control1X;
                node->control1Y = t.control1Y;
                t.type = quadratic;
                t.control1X = t.control2X;
                t.control1Y = t.control2Y;
                changed = true;
            }
        }
        else if (cx < t.control1X)
        {
            changed = placeAtClick (linear) != nullptr;
        }
    }
    // The chain is validated even when nothing changed; the owner is told only about a real
    // change.
    start->validateChain();
    if (changed && owner != nullptr)
        owner->notifyPointsChanged();
}

void SplineChain::normalize()
{
    if (start == nullptr)
        return;
    // The flag is set for the whole pass and cleared on both the early and the full path.
    normalizing = true;
    auto findExtent = [this] (double& top, double& bottom) {
        top = std::numeric_limits<double>::infinity();
        bottom = -std::numeric_limits<double>::infinity();
        start->forEachInChain ([&] (SplineEditorPoint& n) {
            auto take = [&] (double v, double half) {
                top = std::min (top, v - half);
                bottom = std::max (bottom, v + half);
            };
            // A jump node counts only as the value 0 in the extent.
            if (n.type == SplineSegmentKind::jump)
            {
                take (0.0, 0.0);
                return;
            }
            take (n.y, verticalHalf (n, SplineEditorPoint::point));
            if (n.hasControl (SplineEditorPoint::control1))
                take (n.control1Y, verticalHalf (n, SplineEditorPoint::control1));
            if (n.hasControl (SplineEditorPoint::control2))
                take (n.control2Y, verticalHalf (n, SplineEditorPoint::control2));
        });
    };

    double top, bottom;
    findExtent (top, bottom);
    // A flat or empty extent is left alone, since it would give a division by zero or an infinite
    // scale.
    if (top != bottom && std::isfinite (top) && std::isfinite (bottom))
    {
        // The extent is measured again after scaling, because scaling moves the top. For example,
        // top 20 and bottom 70 with height 100 give scale 2; the top becomes 40 and the bottom
        // 140, and subtracting 40 gives 0 to 100.
        const double scale = height / (bottom - top);
        start->forEachInChain ([scale] (SplineEditorPoint& n) {
            n.y *= scale;
            n.control1Y *= scale;
            n.control2Y *= scale;
            for (auto& block : n.modulation)
                if (block.mode == SplineModulationMode::vertical)
                    block.range = (float) (block.range * scale);
        });
        findExtent (top, bottom);
        start->forEachInChain ([top] (SplineEditorPoint& n) {
            n.y -= top;
            n.control1Y -= top;
            n.control2Y -= top;
        });
        start->validateChain();
        start->writeToTable();
        if (owner != nullptr)
            owner->repaintChain();
    }
    normalizing = false;
}

void SplineChain::randomizePoints()
{
    if (start == nullptr)
        return;
    start->forEachInChain ([] (SplineEditorPoint& n) { n.randomizePosition(); });
    // Normalizing fits the random positions into the height before the modulation ranges are
    // checked against them.
    normalize();
    start->forEachInChain ([] (SplineEditorPoint& n) { n.checkModulationRanges(); });
}
