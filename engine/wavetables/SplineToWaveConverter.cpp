#include "engine/wavetables/SplineToWaveConverter.h"

#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/wavetables/WaveTable.h"
#include "engine/wavetables/WaveTableStore.h"

#include <algorithm>

SplineToWaveWorker::SplineToWaveWorker()
    : juce::Thread ("SplineToWaveWorker")
{
    startThread (juce::Thread::Priority::low);
}

SplineToWaveWorker::~SplineToWaveWorker()
{
    // A job ends by itself within a frame's work: the thread is joined, never killed.
    signalThreadShouldExit();
    wakeUp.post();
    waitForThreadToExit (-1);
}

void SplineToWaveWorker::add (SplineToWaveConverter* converter)
{
    const RankedLock::ScopedLockType sl (lock);
    converters.push_back (converter);
}

void SplineToWaveWorker::remove (SplineToWaveConverter* converter)
{
    const RankedLock::ScopedLockType sl (lock);
    converters.erase (std::remove (converters.begin(), converters.end(), converter), converters.end());
}

void SplineToWaveWorker::setOtherWork (std::function<void()> work)
{
    const RankedLock::ScopedLockType sl (lock);
    otherWork = std::move (work);
}

void SplineToWaveWorker::requestWork()
{
    // One wake-up per round: the worker clears the request before it looks for jobs.
    if (! workRequested.exchange (true, std::memory_order_acq_rel))
        wakeUp.post();
}

void SplineToWaveWorker::run()
{
    for (;;)
    {
        wakeUp.wait();
        if (threadShouldExit())
            break;
        workRequested.exchange (false, std::memory_order_acq_rel);

        struct Publish
        {
            std::shared_ptr<EventAggregator> events;
            int oscillator;
        };
        std::vector<Publish> published;
        {
            const RankedLock::ScopedLockType sl (lock);
            for (auto* converter : converters)
                if (converter->state.load (std::memory_order_acquire) == SplineToWaveConverter::queued)
                {
                    converter->renderJob();
                    published.push_back ({ converter->store.getEventAggregator(), converter->oscillatorNumber });
                    converter->state.store (SplineToWaveConverter::finished, std::memory_order_release);
                }
            if (otherWork)
                otherWork();
        }
        // Once per published table, and outside the lock: a handler may take other locks.
        for (const auto& p : published)
            if (p.events != nullptr)
                p.events->postEvent (EventIds::waveTableChanged, p.oscillator);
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
    placeholder = WaveTableStore::prepareEntry (tableName, std::make_shared<WaveTable> (1)); // silent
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
    if (sourcePoints == nullptr || sourceInfo == nullptr || ! takeFinishedJob())
        return;

    // Until the first shape is ready the oscillator plays silence, not its previous table.
    if (! placeholderStored)
        placeholderStored = store.tryInsertIfAbsent (placeholder);

    // A busy shape lock means the editor is writing the shape: the next block copies it whole.
    if (copyChangedShape() != Copy::changed)
        return;
    ++jobCount;
    state.store (queued, std::memory_order_release);
    worker.requestWork();
}

bool SplineToWaveConverter::convertNow()
{
    if (sourcePoints == nullptr || sourceInfo == nullptr)
        return true;
    if (! takeFinishedJob())
        return false;
    const auto copy = copyChangedShape();
    if (copy == Copy::changed)
    {
        // Idle, the worker leaves this converter alone: the job is done here.
        ++jobCount;
        renderJob();
    }
    return copy != Copy::busy;
}

bool SplineToWaveConverter::takeFinishedJob()
{
    const int current = state.load (std::memory_order_acquire);
    if (current == queued)
        return false;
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
    return true;
}

SplineToWaveConverter::Copy SplineToWaveConverter::copyChangedShape()
{
    // The points and info are ours until a job is queued.
    SplinePointSetInfo latest;
    if (sourceLock != nullptr && ! sourceLock->tryEnter())
        return Copy::busy;
    const bool changed = sourceInfo->changeCount != completedGeneration.load (std::memory_order_relaxed);
    if (changed)
    {
        std::copy (sourcePoints, sourcePoints + SplineTable::numPoints, points.begin());
        latest = *sourceInfo;
    }
    if (sourceLock != nullptr)
        sourceLock->exit();
    if (! changed)
        return Copy::unchanged;
    info = latest;
    return Copy::changed;
}

bool SplineToWaveConverter::isCurrent() const
{
    if (sourcePoints == nullptr || sourceInfo == nullptr)
        return true;
    if (state.load (std::memory_order_acquire) != idle)
        return false;
    if (sourceLock != nullptr && ! sourceLock->tryEnter())
        return false;
    const bool current = sourceInfo->changeCount == completedGeneration.load (std::memory_order_acquire);
    if (sourceLock != nullptr)
        sourceLock->exit();
    return current;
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
