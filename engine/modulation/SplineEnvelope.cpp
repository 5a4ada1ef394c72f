/*
 * Keeps one spline shape rendered as a table, either synchronously into the played table or
 * through a worker and a three-table handoff. Both paths compare the shape against the newest
 * render with needsRenderAt and then render with renderInto under the envelope's lock. The
 * asynchronous path passes a request from requestRefresh to runQueuedRefresh through requestState,
 * and passes the finished table back through the ready index, which takePublishedTable swaps into
 * front.
 */
#include "engine/modulation/SplineEnvelope.h"

#include "services/HostTiming.h"

#include <algorithm>

namespace
{
// The rate a render is made for; a change of it makes the next check render again.
float currentInternalRate()
{
    return (float) HostTiming::internalRateFactor * HostTiming::hostSampleRate.load();
}
} // namespace

SplineEnvelope::SplineEnvelope (int subSteps)
    : renderer (subSteps),
      tables { ZeroedArray<float> ((size_t) maxTableLength), ZeroedArray<float> ((size_t) maxTableLength),
               ZeroedArray<float> ((size_t) maxTableLength) }
{
    // The renderer reads its points from points, so unpacking a new shape into points changes what
    // the next render draws.
    renderer.attachChangeCounter (&info.changeCount);
    renderer.setPointSource (points.data());
}

bool SplineEnvelope::needsRender (const double* splineTable, int n)
{
    return needsRenderAt (splineTable, n, currentInternalRate());
}

bool SplineEnvelope::needsRenderAt (const double* splineTable, int n, float internalRate)
{
    const RankedLock::ScopedLockType sl (lock);
    if (splineTable == nullptr)
        return false;
    // The first check renders even when the shape matches the zeroed points.
    if (! firstUseDone)
    {
        firstUseDone = true;
        return true;
    }
    if (forceRender.exchange (false))
        return true;
    if (renderRate != internalRate)
        return true;

    unpackSplinePoints (comparePoints.data(), splineTable, &info);
    // Unpacking into comparePoints leaves points, the shape of the newest render, untouched for
    // this comparison.
    if (! std::equal (comparePoints.begin(), comparePoints.end(), points.begin()))
        return true;
    return n != renderedLength;
}

void SplineEnvelope::renderTable (int n)
{
    // A length out of range renders nothing, and the table keeps its previous contents.
    if (n < 1 || n > maxTableLength)
        return;
    const RankedLock::ScopedLockType sl (lock);
    renderInto (front.load (std::memory_order_relaxed), n, currentInternalRate());
}

void SplineEnvelope::renderInto (int index, int n, float internalRate)
{
    // Under the lock.
    auto& table = tables[(size_t) index];
    std::fill (table.begin(), table.begin() + n, 0.0f);
    info.changeCount = 1;
    renderer.reset();
    renderer.renderCycle (n, table.data(), unipolar.load());
    // Released after the samples are written, so a reader that acquires the length also sees them.
    lengths[(size_t) index].store (n, std::memory_order_release);
    renderedLength = n;
    renderRate = internalRate;
}

bool SplineEnvelope::refreshFromTable (const double* splineTable, int n, SplineShapeLock* tableLock)
{
    if (splineTable == nullptr)
        return true;
    // Waits for a render of the worker; what it published is played from now on, so that
    // this render (if one is needed) is the newest.
    const RankedLock::ScopedLockType sl (lock);
    // Taking up the worker's table first means that a render here goes into the newest table and
    // is not replaced by an older one.
    takePublishedTable();
    if (! tryCopySplineTable (splineTable, tableLock, snapshot.data()))
        return false;
    if (needsRender (snapshot.data(), n))
    {
        unpackSplinePoints (points.data(), snapshot.data(), &info);
        renderTable (n);
    }
    return true;
}

bool SplineEnvelope::requestRefresh (const double* splineTable, int n, SplineShapeLock* tableLock, float internalRate)
{
    if (splineTable == nullptr || n < 1 || n > maxTableLength)
        return true;
    // The request fields are rewritten only while idle; storing queued with release makes them
    // visible to the worker's acquire.
    if (requestState.load (std::memory_order_acquire) != idle)
        return false;
    requestTable = splineTable;
    requestLock = tableLock;
    requestLength = n;
    requestRate = internalRate;
    requestState.store (queued, std::memory_order_release);
    return true;
}

bool SplineEnvelope::runQueuedRefresh()
{
    int expected = queued;
    if (! requestState.compare_exchange_strong (expected, running, std::memory_order_acquire))
        return false;
    {
        const RankedLock::ScopedLockType sl (lock);
        // The worker may wait for an editor that writes the shape.
        if (requestLock != nullptr)
            requestLock->enter();
        std::copy (requestTable, requestTable + SplineTable::size, snapshot.data());
        if (requestLock != nullptr)
            requestLock->exit();
        if (needsRenderAt (snapshot.data(), requestLength, requestRate))
        {
            unpackSplinePoints (points.data(), snapshot.data(), &info);
            renderInto (back, requestLength, requestRate);
            // With back 2 and ready 1, ready becomes 6 (2 with readyIsNew) and back becomes 1. A
            // table that was published but not yet taken up becomes the next back.
            back = ready.exchange (back | readyIsNew, std::memory_order_acq_rel) & ~readyIsNew;
        }
    }
    requestState.store (idle, std::memory_order_release);
    return true;
}

void SplineEnvelope::takePublishedTable()
{
    if ((ready.load (std::memory_order_acquire) & readyIsNew) == 0)
        return;
    const int previous = front.load (std::memory_order_relaxed);
    // With front 0 and ready 6, front becomes 2 and ready becomes 0 without the flag, so the same
    // table is not taken up twice.
    front.store (ready.exchange (previous, std::memory_order_acq_rel) & ~readyIsNew, std::memory_order_relaxed);
}
