// Turns an oscillator's spline shape into a one-frame wave table: the audio thread notices
// a changed shape once per block and hands a copy to a background worker, which renders
// one 2,048-sample cycle, removes its offset, band-limits it, publishes it in the store
// as "spline_to_wave_osc_" + oscillator number and announces it with waveTableChanged; the
// voices' wave-table oscillators pick it up from there. While no block comes, the editor
// converts on the message thread instead (convertNow). The audio thread never waits,
// allocates or starts a thread here.
#pragma once

#include "engine/oscillators/SplineOscillator.h"
#include "engine/shapes/SplinePoint.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/RankedLock.h"
#include "services/WakeUpSignal.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SplineToWaveConverter;

// The one background thread that runs the table work of a processor: its converters'
// conversions and its LFO tables' renders. It is started when it is built (never from the
// audio thread) and sleeps until a job is queued; the audio thread wakes it without taking
// any lock.
class SplineToWaveWorker : private juce::Thread
{
public:
    SplineToWaveWorker();
    ~SplineToWaveWorker() override;

    // Converters add themselves when built and remove themselves when destroyed; removal
    // waits for a job of that converter that is running.
    void add (SplineToWaveConverter* converter);
    void remove (SplineToWaveConverter* converter);
    // Other work, run at every wake-up after the conversions (it looks for what was queued
    // itself). Set before the first request; whatever it reaches outlives the worker.
    void setOtherWork (std::function<void()> work);

    // Makes the worker look for queued jobs. Any thread, the audio thread included: it never
    // blocks or allocates.
    void requestWork();

private:
    void run() override;

    RankedLock lock { LockRank::tableWorker }; // held while a job runs
    std::vector<SplineToWaveConverter*> converters;
    std::function<void()> otherWork;
    WakeUpSignal wakeUp;
    std::atomic<bool> workRequested { false };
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
    // While no block comes (the processor keeps update out meanwhile): what update and the
    // worker do, done here at once, on the calling thread. False when it could not be done
    // now: the worker holds a job, or the shape is being written. Never on the audio thread.
    bool convertNow();
    // Any thread: whether the store holds the table of the shape as it is now (nothing queued
    // or unseen, the shape unchanged since). False while the editor writes the shape. An
    // offline render waits for it before a block.
    bool isCurrent() const;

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
    // update's steps: takes a finished job (false while one is queued), and copies the shape
    // when it changed since the last table.
    bool takeFinishedJob();
    enum class Copy { unchanged, changed, busy };
    Copy copyChangedShape();

    const int oscillatorNumber;
    const std::string tableName;
    // The silent one-frame table a new oscillator plays until the first shape is ready,
    // made here so that the audio thread only has to store it.
    WaveTableStore::PreparedEntry placeholder;
    bool placeholderStored = false; // audio thread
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
