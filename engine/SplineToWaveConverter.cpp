#include "engine/SplineToWaveConverter.h"

#include "engine/LowPassingThreadPool.h"
#include "engine/WaveTable.h"
#include "engine/WaveTableStore.h"

#include <algorithm>

namespace
{
// How often the worker looks for queued jobs: quickly while shapes are being edited, more
// slowly once nothing has happened for a while.
constexpr int busyPollMs = 5;
constexpr int idlePollMs = 40;
constexpr juce::int64 busyPeriodMs = 2000;
} // namespace

SplineToWaveWorker::SplineToWaveWorker()
    : juce::Thread ("SplineToWaveWorker")
{
    startThread (juce::Thread::Priority::low);
}

SplineToWaveWorker::~SplineToWaveWorker()
{
    signalThreadShouldExit();
    notify();
    stopThread (10000);
}

void SplineToWaveWorker::add (SplineToWaveConverter* converter)
{
    const juce::ScopedLock sl (lock);
    converters.push_back (converter);
}

void SplineToWaveWorker::remove (SplineToWaveConverter* converter)
{
    const juce::ScopedLock sl (lock);
    converters.erase (std::remove (converters.begin(), converters.end(), converter), converters.end());
}

void SplineToWaveWorker::run()
{
    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock sl (lock);
            for (auto* converter : converters)
                if (converter->state.load (std::memory_order_acquire) == SplineToWaveConverter::queued)
                {
                    converter->renderJob();
                    converter->state.store (SplineToWaveConverter::finished, std::memory_order_release);
                    lastJobTime = juce::Time::currentTimeMillis();
                }
        }
        const bool busy = juce::Time::currentTimeMillis() - lastJobTime.load() < busyPeriodMs;
        wait (busy ? busyPollMs : idlePollMs);
    }
}

//==============================================================================
SplineToWaveConverter::SplineToWaveConverter (int number, const SplinePoint* points_, const SplinePointSetInfo* info_,
                                              SplineShapeLock* lock_, WaveTableStore& store_, SplineToWaveWorker& worker_)
    : oscillatorNumber (number),
      tableName ("spline_to_wave_osc_" + std::to_string (number)),
      sourcePoints (points_),
      sourceInfo (info_),
      sourceLock (lock_),
      store (store_),
      worker (worker_),
      frame ((size_t) frameLength, 0.0f)
{
    renderer.attachChangeCounter (&info.changeCount);
    renderer.setPointSource (points.data());
    worker.add (this);
}

SplineToWaveConverter::~SplineToWaveConverter()
{
    worker.remove (this);
}

void SplineToWaveConverter::update()
{
    if (sourcePoints == nullptr || sourceInfo == nullptr)
        return;

    const int current = state.load (std::memory_order_acquire);
    if (current == queued)
        return;
    if (current == finished)
    {
        const int completed = completedGeneration.load (std::memory_order_acquire);
        if (completed != copiedGeneration)
        {
            copiedGeneration = completed;
            updated.store (true);
        }
        state.store (idle, std::memory_order_relaxed);
    }

    // The points and info are ours until the job is queued. A busy shape lock means the
    // editor is writing the shape: the next block copies it whole.
    SplinePointSetInfo latest;
    if (sourceLock != nullptr && ! sourceLock->tryEnter())
        return;
    const bool changed = sourceInfo->changeCount != completedGeneration.load (std::memory_order_relaxed);
    if (changed)
    {
        std::copy (sourcePoints, sourcePoints + SplineTable::numPoints, points.begin());
        latest = *sourceInfo;
    }
    if (sourceLock != nullptr)
        sourceLock->exit();
    if (! changed)
        return;

    info = latest;
    ++jobCount;
    state.store (queued, std::memory_order_release);
}

void SplineToWaveConverter::renderJob()
{
    renderer.copyPoints();
    renderer.reset();
    std::fill (frame.begin(), frame.end(), 0.0f);
    renderer.render (frameLength, frame.data(), 1.0f / (float) frameLength);

    double sum = 0.0;
    for (auto& s : frame)
    {
        s = -s;
        sum += s;
    }
    // No offset: a constant shape is silence.
    const float mean = (float) (sum * (1.0 / frameLength));
    for (auto& s : frame)
        s -= mean;

    // Band-limited here on the worker: never queued behind other jobs on a shared pool.
    auto table = std::make_shared<WaveTable> (1);
    bandLimitWaveTable (frame.data(), table);
    store.insert (tableName, std::move (table));
    // The version this one replaced is freed here, once no oscillator plays it any more.
    store.releaseRetiredTables();
    completedGeneration.store (info.changeCount, std::memory_order_release);
}
