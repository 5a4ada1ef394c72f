#include "engine/wavetables/LowPassingThreadPool.h"

#include "engine/wavetables/BlackmanHarrisWindow.h"
#include "services/RankedLock.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>
#include <deque>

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
    return 1.0f / std::pow (2.0f, (float) level - 0.5f);
}
} // namespace bandlimit

void lowPassFrame (const float* source, float* destination, float cutoff)
{
    using namespace bandlimit;
    constexpr int n = WaveTable::frameLength;
    const float c = std::min (cutoff, 0.5f);
    const float* w = window();

    float kernel[numTaps];
    float sum = 0.0f;
    for (int k = 0; k < numTaps; ++k)
    {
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
    const float scale = 1.0f / sum;
    for (auto& h : kernel)
        h *= scale;

    // The frame is periodic: unroll it so that every tap reads a contiguous run.
    float extended[n + numTaps - 1];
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
    std::copy (accumulator, accumulator + n, destination);
}

void bandLimitFrame (WaveTable& table, int frame)
{
    if (table.isFiltered (frame))
        return;
    if (! table.claimFiltering (frame))
    {
        // Another instance's worker is filtering this frame of a shared table, and a job
        // always finishes the frame it has taken: wait for it, so that an idle worker's
        // tables are complete.
        while (! table.isFiltered (frame))
            juce::Thread::sleep (1);
        return;
    }
    for (int level = 1; level < WaveTable::numLevels; ++level)
        lowPassFrame (table.getLevelForWriting (frame, level - 1), table.getLevelForWriting (frame, level),
                      bandlimit::levelCutoff (level));
    table.publishFiltered (frame);
}

void bandLimitWaveTable (const float* frames, const std::shared_ptr<WaveTable>& table)
{
    if (table == nullptr)
        return;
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
FrameBatch::FrameBatch (std::shared_ptr<WaveTable> t, juce::Thread* workerToNotify)
    : table (std::move (t)), worker (workerToNotify)
{
}

int FrameBatch::work (const std::function<bool()>& shouldStop)
{
    int done = 0;
    while (! cancelled.load())
    {
        if (shouldStop != nullptr && shouldStop())
        {
            cancelled = true;
            break;
        }
        const int f = next.fetch_add (1);
        if (f >= table->frames)
            break;
        bandLimitFrame (*table, f);
        ++done;
    }
    return done;
}

void FrameBatch::helperFinished()
{
    if (helpersLeft.fetch_sub (1) == 1 && worker != nullptr)
        worker->notify();
}

//==============================================================================
// Threads that take frames of the workers' batches. Stopped by asking all of them first and
// then joining them; never killed, so none can die holding a lock or a table.
class FrameHelpers
{
public:
    explicit FrameHelpers (int numThreads)
    {
        for (int i = 0; i < numThreads; ++i)
            threads.push_back (std::make_unique<Helper> (*this));
        for (auto& t : threads)
            t->startThread (juce::Thread::Priority::low);
    }

    ~FrameHelpers()
    {
        signalStop();
        for (auto& t : threads)
            t->waitForThreadToExit (-1);
        // Batches still queued were cancelled by their workers; they go with the queue.
        const RankedLock::ScopedLockType sl (lock);
        queue.clear();
    }

    int size() const { return (int) threads.size(); }

    void signalStop()
    {
        for (auto& t : threads)
        {
            t->signalThreadShouldExit();
            t->notify();
        }
    }

    // count helpers each take frames of the batch until it is done.
    void add (const std::shared_ptr<FrameBatch>& batch, int count)
    {
        {
            const RankedLock::ScopedLockType sl (lock);
            for (int i = 0; i < count; ++i)
                queue.push_back (batch);
        }
        for (auto& t : threads)
            t->notify();
    }

private:
    class Helper : public juce::Thread
    {
    public:
        explicit Helper (FrameHelpers& h) : juce::Thread ("LowPassingHelper"), owner (h) {}
        ~Helper() override { waitForThreadToExit (-1); }

        void run() override
        {
            while (! threadShouldExit())
            {
                auto batch = owner.take();
                if (batch == nullptr)
                {
                    wait (-1);
                    continue;
                }
                batch->work ([this] { return threadShouldExit(); });
                batch->helperFinished();
            }
        }

    private:
        FrameHelpers& owner;
    };

    std::shared_ptr<FrameBatch> take()
    {
        const RankedLock::ScopedLockType sl (lock);
        if (queue.empty())
            return {};
        auto batch = std::move (queue.front());
        queue.pop_front();
        return batch;
    }

    RankedLock lock { LockRank::bandLimitingHelpers };
    std::deque<std::shared_ptr<FrameBatch>> queue;
    std::vector<std::unique_ptr<Helper>> threads;
};

//==============================================================================
LowPassingThread::LowPassingThread (FrameHelpers& h)
    : juce::Thread ("LowPassingThread"), helpers (h)
{
}

LowPassingThread::~LowPassingThread()
{
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void LowPassingThread::post (std::shared_ptr<WaveTable> table)
{
    if (table == nullptr)
        return;
    {
        const RankedLock::ScopedLockType sl (lock);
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
    const RankedLock::ScopedLockType sl (lock);
    return currentJob == nullptr && pendingJobs.empty();
}

std::shared_ptr<WaveTable> LowPassingThread::takeNextJob()
{
    std::vector<std::shared_ptr<WaveTable>> unused;
    const RankedLock::ScopedLockType sl (lock);
    currentJob.reset();
    while (! pendingJobs.empty())
    {
        // The newest first: it is the one a player asked for last.
        auto job = std::move (pendingJobs.back());
        pendingJobs.pop_back();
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
            wait (-1);
            continue;
        }
        bandLimit (job);
        job.reset();
    }
    const RankedLock::ScopedLockType sl (lock);
    currentJob.reset();
}

void LowPassingThread::bandLimit (const std::shared_ptr<WaveTable>& table)
{
    auto batch = std::make_shared<FrameBatch> (table, this);
    const int count = std::min (table->frames - 1, helpers.size());
    batch->expectHelpers (count);
    if (count > 0)
        helpers.add (batch, count);

    // The worker takes frames too, so busy helpers only slow it down.
    const auto shouldStop = [this] { return threadShouldExit(); };
    batch->work (shouldStop);
    // The helpers finish their frames; a stop cancels the rest, and the helpers let the
    // batch go when they are done with it.
    while (! batch->helpersFinished() && ! batch->isCancelled())
    {
        if (shouldStop())
        {
            batch->cancel();
            return;
        }
        wait (-1); // the last helper notifies, and so does a stop
    }
}

//==============================================================================
LowPassingThreadPool::LowPassingThreadPool() = default;

LowPassingThreadPool::~LowPassingThreadPool()
{
    std::array<std::unique_ptr<LowPassingThread>, numSlots> workers;
    std::unique_ptr<FrameHelpers> frameHelpers;
    {
        const RankedLock::ScopedLockType sl (morvel::lowPassingThreadSlotsLock());
        workers = std::move (slots);
        frameHelpers = std::move (helpers);
    }
    // Everyone is asked first, so the stops overlap instead of adding up; then the joins.
    for (auto& worker : workers)
        if (worker != nullptr)
        {
            worker->signalThreadShouldExit();
            worker->notify();
        }
    if (frameHelpers != nullptr)
        frameHelpers->signalStop();
    for (auto& worker : workers)
        if (worker != nullptr)
            worker->waitForThreadToExit (-1);
    // A helper may still notify its batch's worker: the workers go last.
    frameHelpers.reset();
    for (auto& worker : workers)
        worker.reset();
}

void LowPassingThreadPool::enqueue (const float* frames, std::shared_ptr<WaveTable> table, int index)
{
    if (table == nullptr)
        return;
    jassert (index >= 0 && index < numSlots);
    index = juce::jlimit (0, numSlots - 1, index);

    // No thread is started for a table that is band-limited already.
    if (frames == nullptr && table->isEveryFrameFiltered())
        return;
    if (frames != nullptr)
        for (int f = 0; f < table->frames; ++f)
            std::copy (frames + (size_t) f * WaveTable::frameLength, frames + (size_t) (f + 1) * WaveTable::frameLength,
                       table->getLevelForWriting (f, 0));

    const RankedLock::ScopedLockType sl (morvel::lowPassingThreadSlotsLock());
    auto& slot = slots[(size_t) index];
    if (slot == nullptr)
    {
        if (helpers == nullptr)
            helpers = std::make_unique<FrameHelpers> (juce::jlimit (1, 4, juce::SystemStats::getNumCpus() - 1));
        slot = std::make_unique<LowPassingThread> (*helpers);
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
            const RankedLock::ScopedLockType sl (morvel::lowPassingThreadSlotsLock());
            for (auto& slot : slots)
                if (slot != nullptr && ! slot->isIdle())
                    idle = false;
        }
        if (idle)
            return true;
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
}

bool LowPassingThreadPool::isSlotRunning (int index) const
{
    const RankedLock::ScopedLockType sl (morvel::lowPassingThreadSlotsLock());
    return index >= 0 && index < numSlots && slots[(size_t) index] != nullptr && slots[(size_t) index]->isThreadRunning();
}
