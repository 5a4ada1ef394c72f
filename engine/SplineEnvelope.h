// Renders one spline shape into a table: the processor's five LFO tables (8,192 samples,
// refreshed on the audio thread when the shape changes) and the editor's shape previews
// (their own objects on the message thread). Table, points and flags are open to the
// owner; renders run under the envelope's lock.
#pragma once

#include "engine/SplineOscillator.h"
#include "engine/SplinePoint.h"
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

    // The audio thread's refresh of an LFO table from a spline table that editors write
    // under tableLock: a snapshot taken under a try-lock, then needsRender and renderTable.
    // False, with nothing done, while a writer holds the lock: try again next block.
    bool refreshFromTable (const double* splineTable, int n, SplineShapeLock* tableLock);

    juce::CriticalSection& getLock() { return lock; }
    const float* getTable() const { return table.data(); }
    float* getTable() { return table.data(); }
    int getTableLength() const { return tableLength.load (std::memory_order_acquire); }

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
    juce::CriticalSection lock;
    SplineOscillator renderer;
    ZeroedArray<float> table;
    std::atomic<int> tableLength { 0 };
    float renderRate = 0.0f;
    bool firstUseDone = false;
    SplinePointSet comparePoints {};
    std::array<double, SplineTable::size> snapshot {};

    JUCE_DECLARE_NON_COPYABLE (SplineEnvelope)
};
