/*
 * Band-limits wavetables in the background. Level 0 of each frame holds the source, and each
 * higher level is low-passed from the level below it. enqueue copies the source frames into level
 * 0 on the caller's thread and posts the table to a per-slot LowPassingThread, created on demand
 * together with one shared low-priority ThreadPool. Each worker takes the newest table that
 * someone else still holds and splits its frames with pool helpers through a FrameBatch counter.
 * Slots and pool are guarded by a global lock; waitUntilIdle polls the slots.
 */
#include "engine/LowPassingThreadPool.h"

#include "engine/BlackmanHarrisWindow.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>

namespace bandlimit
{
const float* window()
{
    // Function-local static: made once, whichever worker asks first.
    static const std::array<float, numTaps> table = [] {
        std::array<float, numTaps> w {};
        blackmanHarrisWindow (numTaps, w.data());
        return w;
    }();
    return table.data();
}

float levelCutoff (int level)
{
    // Level 1 gives about 0.707 (clamped to 0.5 below), level 2 about 0.354 and level 3 about
    // 0.177.
    return 1.0f / std::pow (2.0f, (float) level - 0.5f);
}
} // namespace bandlimit

void lowPassFrame (const float* source, float* destination, float cutoff)
{
    using namespace bandlimit;
    constexpr int n = WaveTable::frameLength;
    // Cutoffs above 0.5 are clamped to 0.5.
    const float c = std::min (cutoff, 0.5f);
    const float* w = window();

    float kernel[numTaps];
    float sum = 0.0f;
    for (int k = 0; k < numTaps; ++k)
    {
        // Equals c*(k - numTaps/2), so the sinc peaks at the kernel's middle, where t is 0 and h
        // stays 1.
        const float t = ((float) k / (float) numTaps - 0.5f) * (c * (float) numTaps);
        float h = 1.0f;
        if (t != 0.0f)
        {
            const float pt = (float) (M_PI * (double) t);
            h = std::sin (pt) / pt;
        }
        kernel[k] = h * w[k];
        sum += kernel[k];
    }
    // Normalising the taps to sum 1 gives unit gain at DC.
    const float scale = 1.0f / sum;
    for (auto& h : kernel)
        h *= scale;

    // The frame is periodic: unroll it so that every tap reads a contiguous run.
    float extended[n + numTaps - 1];
    // The index wraps into 0..n-1: i 0 reads source[n - kernelCentre], so output m sums from
    // kernelCentre samples before it.
    for (int i = 0; i < n + numTaps - 1; ++i)
        extended[i] = source[((i - kernelCentre) % n + n) % n];

    // Tap by tap over the whole frame keeps each output's sum in tap order and vectorises.
    float accumulator[n] {};
    for (int k = 0; k < numTaps; ++k)
    {
        const float h = kernel[k];
        const float* s = extended + k;
        for (int m = 0; m < n; ++m)
            accumulator[m] += s[m] * h;
    }
    // The destination is written only after every tap has been summed.
    std::copy (accumulator, accumulator + n, destination);
}

void bandLimitFrame (WaveTable& table, int frame)
{
    // Frames already marked filtered are skipped; the mark is set only after every level is
    // written.
    if (table.isFiltered (frame))
        return;
    // A cascade: each level reads the level just written below it.
    for (int level = 1; level < WaveTable::numLevels; ++level)
        lowPassFrame (table.getLevelForWriting (frame, level - 1), table.getLevelForWriting (frame, level),
                      bandlimit::levelCutoff (level));
    table.publishFiltered (frame);
}

void bandLimitWaveTable (const float* frames, const std::shared_ptr<WaveTable>& table)
{
    if (table == nullptr)
        return;
    // Clearing the marks forces every frame to be redone; with null frames, the existing level 0
    // is filtered again.
    table->clearFiltered();
    for (int f = 0; f < table->frames; ++f)
    {
        if (frames != nullptr)
            std::copy (frames + (size_t) f * WaveTable::frameLength, frames + (size_t) (f + 1) * WaveTable::frameLength,
                       table->getLevelForWriting (f, 0));
        bandLimitFrame (*table, f);
    }
}

//==============================================================================
namespace
{
// The frames of one table, shared between its worker and the pool jobs that help it.
struct FrameBatch
{
    explicit FrameBatch (std::shared_ptr<WaveTable> t) : table (std::move (t)) {}

    void work()
    {
        // fetch_add hands each frame to exactly one thread, and cancellation is checked between
        // frames.
        for (int f = next.fetch_add (1); f < table->frames && ! cancelled.load(); f = next.fetch_add (1))
            bandLimitFrame (*table, f);
    }

    std::shared_ptr<WaveTable> table;
    std::atomic<int> next { 0 };
    std::atomic<int> helpersLeft { 0 };
    std::atomic<bool> cancelled { false };
    // A manual-reset event: once signalled it stays signalled for every later wait.
    juce::WaitableEvent helpersDone { true };
};
} // namespace

LowPassingThread::LowPassingThread (juce::ThreadPool& pool)
    : juce::Thread ("LowPassingThread"), framePool (pool)
{
}

LowPassingThread::~LowPassingThread()
{
    stopThread (LowPassingThreadPool::stopTimeoutMs);
}

void LowPassingThread::post (std::shared_ptr<WaveTable> table)
{
    if (table == nullptr)
        return;
    {
        const juce::ScopedLock sl (lock);
        // Tables that only this queue still holds are gone for everyone else: skip them.
        pendingJobs.erase (std::remove_if (pendingJobs.begin(), pendingJobs.end(),
                                           [] (const auto& job) { return job.use_count() == 1; }),
                           pendingJobs.end());
        pendingJobs.push_back (std::move (table));
    }
    notify();
}

bool LowPassingThread::isIdle() const
{
    const juce::ScopedLock sl (lock);
    // Idle needs both no running table and an empty queue.
    return currentJob == nullptr && pendingJobs.empty();
}

std::shared_ptr<WaveTable> LowPassingThread::takeNextJob()
{
    // Declared before the lock, so the dropped tables are destroyed after the lock is released.
    std::vector<std::shared_ptr<WaveTable>> unused;
    const juce::ScopedLock sl (lock);
    currentJob.reset();
    while (! pendingJobs.empty())
    {
        // The newest first: it is the one a player asked for last.
        auto job = std::move (pendingJobs.back());
        pendingJobs.pop_back();
        // Above 1 means a holder outside this thread still wants the table.
        if (job.use_count() > 1)
        {
            currentJob = job;
            return job;
        }
        unused.push_back (std::move (job)); // freed after the lock is left
    }
    return {};
}

void LowPassingThread::run()
{
    while (! threadShouldExit())
    {
        auto job = takeNextJob();
        if (job == nullptr)
        {
            // Sleeps until post's notify or a stop request wakes it.
            wait (-1);
            continue;
        }
        bandLimit (job);
        job.reset();
    }
    const juce::ScopedLock sl (lock);
    // Cleared on exit so that isIdle reports true.
    currentJob.reset();
}

void LowPassingThread::bandLimit (const std::shared_ptr<WaveTable>& table)
{
    auto batch = std::make_shared<FrameBatch> (table);
    // For 8 frames and 3 pool threads there are 3 helpers. A single frame gets none, so the event
    // is signalled at once and the wait below returns immediately.
    const int helpers = std::min (table->frames - 1, framePool.getNumThreads());
    batch->helpersLeft = helpers;
    if (helpers == 0)
        batch->helpersDone.signal();
    for (int i = 0; i < helpers; ++i)
        framePool.addJob ([batch] {
            batch->work();
            // The last helper to finish signals the event.
            if (batch->helpersLeft.fetch_sub (1) == 1)
                batch->helpersDone.signal();
        });

    batch->work(); // the worker takes frames too, so a busy pool only slows it down
    // Polls every 50 ms so that a stop request is seen while helpers still run.
    while (! batch->helpersDone.wait (50))
        if (threadShouldExit())
        {
            // The helpers hold the batch; they stop after their current frame.
            batch->cancelled = true;
            return;
        }
}

//==============================================================================
LowPassingThreadPool::LowPassingThreadPool() = default;

LowPassingThreadPool::~LowPassingThreadPool()
{
    const juce::ScopedLock sl (morvel::lowPassingThreadSlotsLock());
    for (auto& slot : slots)
        if (slot != nullptr)
        {
            if (slot->isThreadRunning())
                slot->stopThread (stopTimeoutMs);
            slot.reset();
        }
    // Runs after every worker has stopped, removing any helper jobs still queued or running.
    if (framePool != nullptr)
        framePool->removeAllJobs (true, stopTimeoutMs);
    framePool.reset();
}

void LowPassingThreadPool::enqueue (const float* frames, std::shared_ptr<WaveTable> table, int index)
{
    if (table == nullptr)
        return;
    jassert (index >= 0 && index < numSlots);
    // Release builds clamp a bad index into the valid slots.
    index = juce::jlimit (0, numSlots - 1, index);

    if (frames != nullptr)
        for (int f = 0; f < table->frames; ++f)
            std::copy (frames + (size_t) f * WaveTable::frameLength, frames + (size_t) (f + 1) * WaveTable::frameLength,
                       table->getLevelForWriting (f, 0));

    const juce::ScopedLock sl (morvel::lowPassingThreadSlotsLock());
    auto& slot = slots[(size_t) index];
    if (slot == nullptr)
    {
        if (framePool == nullptr)
            framePool = std::make_unique<juce::ThreadPool> (juce::jlimit (1, 4, juce::SystemStats::getNumCpus() - 1), 0,
                                                            juce::Thread::Priority::low);
        slot = std::make_unique<LowPassingThread> (*framePool);
        slot->startThread (juce::Thread::Priority::low);
    }
    slot->post (std::move (table));
}

bool LowPassingThreadPool::waitUntilIdle (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        bool idle = true;
        {
            const juce::ScopedLock sl (morvel::lowPassingThreadSlotsLock());
            for (auto& slot : slots)
                if (slot != nullptr && ! slot->isIdle())
                    idle = false;
        }
        if (idle)
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        // Polls every 2 ms until idle or until the deadline passes.
        juce::Thread::sleep (2);
    }
}

bool LowPassingThreadPool::isSlotRunning (int index) const
{
    const juce::ScopedLock sl (morvel::lowPassingThreadSlotsLock());
    return index >= 0 && index < numSlots && slots[(size_t) index] != nullptr && slots[(size_t) index]->isThreadRunning();
}
