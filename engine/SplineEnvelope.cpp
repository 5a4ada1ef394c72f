/*
 * Keeps a rendered table in step with a spline shape: refreshFromTable snapshots the shared spline
 * table, needsRender compares the snapshot with the last render, and renderTable draws one cycle
 * under the envelope's lock.
 */
#include "engine/SplineEnvelope.h"

#include "services/HostTiming.h"

#include <algorithm>

namespace
{
// A render is tied to this rate, so needsRender asks for a new render once the host sample rate
// changes.
float currentInternalRate()
{
    return (float) HostTiming::internalRateFactor * HostTiming::hostSampleRate.load();
}
} // namespace

SplineEnvelope::SplineEnvelope (int subSteps)
    : renderer (subSteps),
      table ((size_t) maxTableLength)
{
    renderer.attachChangeCounter (&info.changeCount);
    renderer.setPointSource (points.data());
}

bool SplineEnvelope::needsRender (const double* splineTable, int n)
{
    const juce::ScopedLock sl (lock);
    if (splineTable == nullptr)
        return false;
    if (! firstUseDone)
    {
        firstUseDone = true;
        return true;
    }
    if (forceRender.exchange (false))
        return true;
    if (renderRate != currentInternalRate())
        return true;

    unpackSplinePoints (comparePoints.data(), splineTable, &info);
    if (! std::equal (comparePoints.begin(), comparePoints.end(), points.begin()))
        return true;
    return n != tableLength.load();
}

void SplineEnvelope::renderTable (int n)
{
    if (n < 1 || n > maxTableLength)
        return;
    const juce::ScopedLock sl (lock);
    std::fill (table.begin(), table.begin() + n, 0.0f);
    info.changeCount = 1;
    renderer.reset();
    renderer.renderCycle (n, table.data(), unipolar.load());
    // Release pairs with getTableLength's acquire, so a reader that sees n also sees the table's
    // new samples.
    tableLength.store (n, std::memory_order_release);
    renderRate = currentInternalRate();
}

bool SplineEnvelope::refreshFromTable (const double* splineTable, int n, SplineShapeLock* tableLock)
{
    if (splineTable == nullptr)
        return true;
    // The lock is re-entrant, so needsRender and renderTable take it again here without deadlock.
    const juce::ScopedLock sl (lock);
    if (! tryCopySplineTable (splineTable, tableLock, snapshot.data()))
        return false;
    if (needsRender (snapshot.data(), n))
    {
        unpackSplinePoints (points.data(), snapshot.data(), &info);
        renderTable (n);
    }
    return true;
}
