// Band-limiting of wave tables: the filter that makes levels 1-9 of a frame, and the
// per-processor workers that run it in the background. Loaders (message, host and loader
// threads) enqueue new tables; one LowPassingThread per oscillator number takes them in
// turn and spreads the frames of a table over a few helper threads. Oscillators on the
// audio thread keep reading the table meanwhile and see each frame's levels only once
// they are complete.
#pragma once

#include "engine/wavetables/WaveTable.h"
#include "services/RankedLock.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace bandlimit
{
inline constexpr int numTaps = 301;
inline constexpr int kernelCentre = 150;

// The process-wide window of numTaps points, made on first use by whichever thread needs it.
const float* window();
// Cutoff of level l (1-9): 1 / 2^(l - 0.5) in single precision (lowPassFrame limits it to 0.5).
float levelCutoff (int level);
} // namespace bandlimit

// Windowed-sinc low-pass of one periodic 2,048-sample frame. The kernel is centred half a
// sample after the destination index, so every level lies half a sample later than the one
// it was made from. source and destination must not overlap.
void lowPassFrame (const float* source, float* destination, float cutoff);

// Writes levels 1-9 of the frame from its level 0 and publishes them. A frame that is
// already published is left alone (readers may be reading it); one that another job is
// filtering is waited for.
void bandLimitFrame (WaveTable& table, int frame);

// Copies frames (frame-major, 2,048 samples each) into level 0 and band-limits every frame
// on the calling thread; returns when all levels are written. For a table that no other
// thread reads yet, such as a converter's own table.
void bandLimitWaveTable (const float* frames, const std::shared_ptr<WaveTable>& table);

// The frames of one table, shared out between its worker and the helper threads. Each
// taker stops at its own exit flag, and the first one that stops cancels the batch for all,
// so a stopping pool waits for at most the frames in progress.
class FrameBatch
{
public:
    // The worker is notified when the last helper has finished (may be null).
    FrameBatch (std::shared_ptr<WaveTable> table, juce::Thread* worker);

    // Filters frames until none is left, the batch is cancelled or shouldStop answers true
    // (which cancels it). Returns how many frames this call filtered.
    int work (const std::function<bool()>& shouldStop);
    void cancel() { cancelled = true; }
    bool isCancelled() const { return cancelled.load(); }

    void expectHelpers (int count) { helpersLeft = count; }
    void helperFinished();
    bool helpersFinished() const { return helpersLeft.load() <= 0; }

private:
    const std::shared_ptr<WaveTable> table;
    juce::Thread* const worker;
    std::atomic<int> next { 0 };
    std::atomic<int> helpersLeft { 0 };
    std::atomic<bool> cancelled { false };
};

class FrameHelpers;

class LowPassingThread : public juce::Thread
{
public:
    explicit LowPassingThread (FrameHelpers& helpers);
    // Joins the thread (never kills it): the pool has normally stopped it already.
    ~LowPassingThread() override;

    // Queues the table. Nothing is dropped while anyone else still holds it: the newest table
    // goes first, and older ones are filtered after it unless they were let go meanwhile.
    void post (std::shared_ptr<WaveTable> table);
    bool isIdle() const;

    void run() override;

private:
    std::shared_ptr<WaveTable> takeNextJob();
    void bandLimit (const std::shared_ptr<WaveTable>& table);

    FrameHelpers& helpers;
    mutable RankedLock lock { LockRank::bandLimitingQueue };
    std::shared_ptr<WaveTable> currentJob;
    std::vector<std::shared_ptr<WaveTable>> pendingJobs; // oldest first

    JUCE_DECLARE_NON_COPYABLE (LowPassingThread)
};

// The three band-limiting workers of one processor, slot k serving oscillator number k of
// every voice and preview. Workers start on the first table of their slot and stop with
// the pool.
class LowPassingThreadPool
{
public:
    static constexpr int numSlots = 3;

    LowPassingThreadPool();
    // Asks every worker and helper to stop, then joins them all: each stops after the frame
    // it is filtering, and none is ever killed.
    ~LowPassingThreadPool();

    // Copies frames (when not null) into level 0 of the table, then hands the table to worker
    // index (0-2). Pass null frames when level 0 is already written. Only a table that no
    // reader sees yet may be given frames.
    void enqueue (const float* frames, std::shared_ptr<WaveTable> table, int index);

    // For tests and benchmarks: waits until every worker is idle.
    bool waitUntilIdle (int timeoutMs) const;
    bool isSlotRunning (int index) const;

private:
    std::unique_ptr<FrameHelpers> helpers; // made with the first worker
    std::array<std::unique_ptr<LowPassingThread>, numSlots> slots;

    JUCE_DECLARE_NON_COPYABLE (LowPassingThreadPool)
};
