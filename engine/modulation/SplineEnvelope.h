// Renders one spline shape into a table: the processor's five LFO tables (8,192 samples,
// refreshed when the shape changes: in real time on the processor's table worker and taken up
// by the audio thread at its next block, offline on the audio thread itself) and the editor's
// shape previews (their own objects on the message thread). Table, points and flags are open
// to the owner; renders run under the envelope's lock, which the audio thread never waits for
// in real time.
#pragma once

#include "engine/oscillators/SplineOscillator.h"
#include "engine/shapes/SplinePoint.h"
#include "services/RankedLock.h"
#include "services/ZeroedArray.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <vector>

class SplineEnvelope
{
public:
    // Renders are limited to this many samples, so the table never holds more.
    static constexpr int maxTableLength = SplineOscillator::maxSamplesPerCall;
    static constexpr int lfoTableLength = 8192;
    // Curve evaluations per sample: the processor's LFO tables are rendered on the audio
    // thread; the editor's previews use 100.
    static constexpr int lfoSubSteps = 3;

    explicit SplineEnvelope (int subSteps = lfoSubSteps);

    // Whether the shape in splineTable, rendered with n samples, differs from the table's
    // render: first use, forced, another internal rate, other points or another length.
    // Unpacking the shape to compare it raises the change count. Call under getLock().
    bool needsRender (const double* splineTable, int n);
    // One cycle of the points into the table's first n samples (n up to maxTableLength).
    void renderTable (int n);

    // The refresh of an LFO table from a spline table that editors write under tableLock: a
    // snapshot taken under a try-lock, then needsRender and renderTable, here and now (an
    // offline render on the audio thread). False, with nothing done, while a writer holds the
    // lock: try again next block.
    bool refreshFromTable (const double* splineTable, int n, SplineShapeLock* tableLock);

    //==== The same in real time, in three steps that never make the audio thread wait,
    // render or free: the audio thread queues the refresh, the worker does it into a table of
    // its own and publishes it, and the audio thread takes it up at a later block, playing the
    // previous table until then. The spline table and its lock outlive the envelope.
    // Audio thread: false, with nothing queued, while the previous request is still running.
    bool requestRefresh (const double* splineTable, int n, SplineShapeLock* tableLock, float internalRate);
    // Worker thread: runs a queued request; true when there was one.
    bool runQueuedRefresh();
    // Audio thread, before it reads the table: makes a published table the one played.
    void takePublishedTable();
    // A request is queued or running, or its table not taken up yet.
    bool isRefreshPending() const
    {
        return requestState.load (std::memory_order_acquire) != idle || (ready.load (std::memory_order_acquire) & readyIsNew) != 0;
    }

    RankedLock& getLock() { return lock; }
    const float* getTable() const { return tables[(size_t) front.load (std::memory_order_relaxed)].data(); }
    float* getTable() { return tables[(size_t) front.load (std::memory_order_relaxed)].data(); }
    int getTableLength() const { return lengths[(size_t) front.load (std::memory_order_relaxed)].load (std::memory_order_acquire); }

    bool isUnipolar() const { return unipolar.load(); }
    // A change of polarity renders the table again at the next check.
    void setUnipolar (bool shouldBeUnipolar)
    {
        if (unipolar.exchange (shouldBeUnipolar) != shouldBeUnipolar)
            forceRender = true;
    }

    // The shape the table was rendered from.
    SplinePointSet points {};
    SplinePointSetInfo info;
    // 1 - y (0..1) instead of 1 - 2y (-1..1); the editor's polarity control.
    std::atomic<bool> unipolar { false };
    // The next needsRender answers true.
    std::atomic<bool> forceRender { false };

private:
    bool needsRenderAt (const double* splineTable, int n, float internalRate);
    void renderInto (int table, int n, float internalRate);

    RankedLock lock { LockRank::splineEnvelope };
    SplineOscillator renderer;
    // Three tables: the one played (front, the audio thread's), the one published last and
    // not taken up yet (ready, with readyIsNew), and the worker's (back). A synchronous
    // render writes the front one.
    static constexpr int readyIsNew = 4;
    std::array<ZeroedArray<float>, 3> tables;
    std::array<std::atomic<int>, 3> lengths {};
    std::atomic<int> front { 0 };
    std::atomic<int> ready { 1 };
    int back = 2;
    int renderedLength = 0; // of the newest render, under the lock
    float renderRate = 0.0f;
    bool firstUseDone = false;
    SplinePointSet comparePoints {};
    // Written only where the LFO is in use: its pages stay untouched otherwise.
    ZeroedArray<double> snapshot { (size_t) SplineTable::size };

    // The queued request: written by the audio thread before it sets queued.
    enum RequestState : int { idle = 0, queued, running };
    std::atomic<int> requestState { idle };
    const double* requestTable = nullptr;
    SplineShapeLock* requestLock = nullptr;
    int requestLength = 0;
    float requestRate = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (SplineEnvelope)
};
