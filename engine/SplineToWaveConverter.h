// Turns an oscillator's spline shape into a one-frame wave table: the audio thread notices
// a changed shape once per block and hands a copy to a background worker, which renders
// one 2,048-sample cycle, removes its offset, band-limits it and publishes it in the store
// as "spline_to_wave_osc_" + oscillator number; the voices' wave-table oscillators pick it
// up from there. The audio thread never waits, allocates or starts a thread here.
#pragma once

#include "engine/SplineOscillator.h"
#include "engine/SplinePoint.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <string>
#include <vector>

class SplineToWaveConverter;
class WaveTableStore;

// The one background thread that runs the conversions of a processor's converters. It is
// started when it is built (never from the audio thread) and looks for queued jobs every
// few milliseconds, so the audio thread queues a job without signalling anyone.
class SplineToWaveWorker : private juce::Thread
{
public:
    SplineToWaveWorker();
    ~SplineToWaveWorker() override;

    // Converters add themselves when built and remove themselves when destroyed; removal
    // waits for a job of that converter that is running.
    void add (SplineToWaveConverter* converter);
    void remove (SplineToWaveConverter* converter);

    // Makes the worker look for jobs now (any thread but the audio thread).
    void wake() { notify(); }

private:
    void run() override;

    juce::CriticalSection lock; // held while a job runs
    std::vector<SplineToWaveConverter*> converters;
    std::atomic<juce::int64> lastJobTime { 0 };
};

class SplineToWaveConverter
{
public:
    static constexpr int frameLength = 2048;
    static constexpr int subSteps = 4;

    // The source points and info belong to the processor and are written under sourceLock
    // (null: unguarded). Store and worker must outlive the converter.
    SplineToWaveConverter (int oscillatorNumber, const SplinePoint* sourcePoints, const SplinePointSetInfo* sourceInfo,
                           SplineShapeLock* sourceLock, WaveTableStore& store, SplineToWaveWorker& worker);
    ~SplineToWaveConverter();

    // Audio thread, once per block while the oscillator's type is spline.
    void update();

    // Set when a new table of this oscillator was published; the editor clears it when it
    // has refreshed the oscillator's panel.
    std::atomic<bool> updated { false };

    const std::string& getTableName() const { return tableName; }
    int getCompletedGeneration() const { return completedGeneration.load (std::memory_order_acquire); }
    // Jobs started so far (tests).
    int getJobCount() const { return jobCount.load(); }

private:
    friend class SplineToWaveWorker;
    enum JobState : int
    {
        idle = 0,
        queued, // the worker owns points, info and the oscillator
        finished
    };

    // Worker thread: renders, band-limits and publishes the queued shape.
    void renderJob();

    const int oscillatorNumber;
    const std::string tableName;
    const SplinePoint* sourcePoints;
    const SplinePointSetInfo* sourceInfo;
    SplineShapeLock* sourceLock;
    WaveTableStore& store;
    SplineToWaveWorker& worker;

    SplinePointSet points {};
    SplinePointSetInfo info;
    SplineOscillator renderer { subSteps };
    std::vector<float> frame;

    std::atomic<int> state { idle };
    std::atomic<int> completedGeneration { -1 };
    int copiedGeneration = -1;
    std::atomic<int> jobCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (SplineToWaveConverter)
};
