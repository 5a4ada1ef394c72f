/*
 * Converts the flat spline table of doubles into SplinePoint records, compares points, and copies
 * point sets or tables under an optional try-lock. unpackSplinePoints reads every field of each
 * point and turns the stored kind and modulation integers back through readInteger. It then bumps
 * the info's change count so that holders of a copy can see new data. The try-copy functions give
 * up instead of waiting when the lock is taken, and report false then.
 */
#include "engine/shapes/SplinePoint.h"

#include <algorithm>
#include <cmath>

int SplineTable::readInteger (double stored, int fallback)
{
    // s x 100 in double, narrowed to float, + 0.5 in float, truncated: 0.01 reads as 1 even
    // though 0.01 x 100 is not exactly 1.
    const float scaled = (float) (stored * 100.0);
    // A non-finite value or one beyond a million in size gives the fallback, so the int conversion
    // below stays in range.
    if (! std::isfinite (scaled) || std::abs (scaled) > 1.0e6f)
        return fallback;
    return (int) (scaled + 0.5f);
}

bool operator== (const SplinePoint& a, const SplinePoint& b)
{
    // Exact float comparison. discontinuity, discontinuityIsStep and each block's firstReal are
    // not compared, so points that differ only there count as equal.
    if (! (a.x == b.x && a.control1X == b.control1X && a.control2X == b.control2X && a.y == b.y
           && a.control1Y == b.control1Y && a.control2Y == b.control2Y && a.kind == b.kind))
        return false;
    for (size_t i = 0; i < a.modulation.size(); ++i)
    {
        const auto& ma = a.modulation[i];
        const auto& mb = b.modulation[i];
        if (! (ma.mode == mb.mode && ma.secondReal == mb.secondReal && ma.lastInteger == mb.lastInteger
               && ma.middleInteger == mb.middleInteger))
            return false;
    }
    return true;
}

bool operator!= (const SplinePoint& a, const SplinePoint& b)
{
    return ! (a == b);
}

void unpackSplinePoints (SplinePoint* points, const double* table, SplinePointSetInfo* info)
{
    if (points == nullptr || table == nullptr)
        return;

    using namespace SplineTable;
    bool anyModulated = false;
    for (int k = 0; k < numPoints; ++k)
    {
        const double* g = table + k * valuesPerPoint;
        auto& p = points[k];
        p.x = (float) g[xValue];
        p.y = (float) g[yValue];
        p.control1X = (float) g[control1XValue];
        p.control1Y = (float) g[control1YValue];
        p.control2X = (float) g[control2XValue];
        p.control2Y = (float) g[control2YValue];
        // A kind that is not a number is no part of the shape.
        p.kind = readInteger (g[kindValue], SplineSegmentKind::none);
        for (int b = 0; b < 3; ++b)
        {
            // Three five-value blocks per point, in the order mode, firstReal, middleInteger,
            // secondReal, lastInteger.
            const double* block = g + firstModulationValue + 5 * b;
            auto& m = p.modulation[(size_t) b];
            m.mode = readInteger (block[0]);
            m.firstReal = (float) block[1];
            m.middleInteger = readInteger (block[2]);
            m.secondReal = (float) block[3];
            m.lastInteger = readInteger (block[4]);
            // One nonzero mode in any block of any point sets the flag for the whole set.
            anyModulated = anyModulated || m.mode != 0;
        }
        p.discontinuity = (float) g[discontinuityValue];
        p.discontinuityIsStep = g[discontinuityKindValue] != 0.0;
    }

    if (info != nullptr)
    {
        // Counted on every unpack, even when the values did not change.
        ++info->changeCount;
        info->anyModulated = anyModulated;
    }
}

bool tryCopySplinePoints (const SplinePoint* source, const SplinePointSetInfo& sourceInfo, SplineShapeLock* lock,
                          SplinePoint* destination, SplinePointSetInfo& destinationInfo)
{
    if (source == nullptr || destination == nullptr)
        return false;
    // A failed tryEnter returns before touching the destination, which keeps its previous contents
    // and info.
    if (lock != nullptr && ! lock->tryEnter())
        return false;
    std::copy (source, source + SplineTable::numPoints, destination);
    destinationInfo = sourceInfo;
    if (lock != nullptr)
        lock->exit();
    return true;
}

bool tryCopySplineTable (const double* source, SplineShapeLock* lock, double* destination)
{
    if (source == nullptr || destination == nullptr)
        return false;
    if (lock != nullptr && ! lock->tryEnter())
        return false;
    std::copy (source, source + SplineTable::size, destination);
    if (lock != nullptr)
        lock->exit();
    return true;
}
