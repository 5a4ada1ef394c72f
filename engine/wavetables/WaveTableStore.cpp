/*
 * Keeps the processor's wave tables in a map keyed by name. Oscillators share each table through
 * shared_ptr, and missing tables are loaded from files or formulas off the audio thread. Non-audio
 * callers prepare a table outside waveTableStoreLock and install it under that lock, so a table
 * another thread stored in the meantime wins, and a new table goes to the low-passing pool once.
 * The audio thread only try-locks: it reads with tryFind, inserts prebuilt map nodes, and files
 * requests in a fixed array of slots that the Loader thread drains. Replaced or pruned tables move
 * to a retired list under the same lock, and the loader frees each one only once that list holds
 * its last reference.
 */
#include "engine/wavetables/WaveTableStore.h"

#include "engine/wavetables/WaveTableFile.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>

namespace morvel
{
std::vector<std::pair<std::string, std::string>> fixedWaveTableFolders()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Each path gets a trailing "/" appended; the second element of each pair is the folder's
    // display name.
    return { { home.getChildFile ("Morvel/Tables").getFullPathName().toStdString() + "/", "tables" },
             { home.getChildFile ("Morvel/Extra Tables").getFullPathName().toStdString() + "/", "extra tables" } };
}
} // namespace morvel

//==============================================================================
// Serves the audio thread's requests, woken by them (a post that never blocks). It sleeps
// while there is nothing to do, and looks again every so often while retired tables wait for
// the oscillators that still play them.
class WaveTableStore::Loader : public juce::Thread
{
public:
    explicit Loader (WaveTableStore& s) : juce::Thread ("WaveTableLoader"), store (s) {}
    // A load in progress is bounded (formula caps, checked files): wait for it rather than
    // kill the thread in the middle of the store's work.
    ~Loader() override
    {
        // The post wakes a loader blocked in a wait with no timeout, so it sees the exit flag; the
        // destructor then waits with no time limit.
        signalThreadShouldExit();
        store.loaderWakeUp.post();
        waitForThreadToExit (-1);
    }

    void run() override
    {
        bool retiredLeft = false;
        while (! threadShouldExit())
        {
            // With no retired tables left, the wait has no timeout and only a post wakes the
            // thread. Otherwise the thread wakes at least every 50 ms to retry freeing tables that
            // oscillators still hold.
            store.loaderWakeUp.wait (retiredLeft ? retiredPollMs : -1);
            // Checked again because the destructor's post also ends the wait, and no work should
            // start after that.
            if (threadShouldExit())
                break;
            store.serveRequests();
            retiredLeft = store.releaseRetiredTables();
        }
    }

private:
    static constexpr int retiredPollMs = 50;
    WaveTableStore& store;
};

const std::string WaveTableStore::defaultFormula
    = "tfold(window3*(tri(w*(1.5+z*4))+0.2*saw(w*(3+(1-z)*8)))+0.2*square(w*(1+z)*4))";

WaveTableStore::WaveTableStore (LowPassingThreadPool& pool, std::shared_ptr<EventAggregator> events)
    : lowPassingPool (pool), aggregator (std::move (events))
{
    // Each slot's name buffer is reserved once here, so requestWaveTable can copy a name of up to
    // 4096 characters without allocating on the audio thread.
    for (auto& request : requests)
        request.name.reserve (requestNameCapacity);
    retired.reserve (32);
}

WaveTableStore::~WaveTableStore()
{
    // The loader is taken out and shuttingDown is set under loaderLock, so a concurrent
    // startLoader cannot create a replacement thread.
    std::unique_ptr<Loader> stopping;
    {
        const RankedLock::ScopedLockType sl (loaderLock);
        shuttingDown = true;
        stopping = std::move (loader);
    }
    stopping.reset(); // outside loaderLock: the loader may be inside a load that takes it
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    // This drops only the store's references: a table an oscillator still holds lives on until
    // that holder lets it go.
    tables.clear();
    retired.clear();
}

std::string WaveTableStore::loadFailureMessage (int oscillator, const std::string& reason)
{
    // For example, oscillator 0 reads as "osc 1"; with the reason "bad header", the message ends
    // in ": bad header".
    const auto message = "failed to load wavetable for osc " + std::to_string (oscillator + 1);
    return reason.empty() ? message : message + ": " + reason;
}

bool WaveTableStore::isSplineName (const std::string& name)
{
    // rfind starting at position 0 can only match at the start, which makes this a prefix test.
    return name.rfind ("spline_to_wave_osc", 0) == 0;
}

bool WaveTableStore::isExpressionName (const std::string& name)
{
    return name.rfind (morvel::expressionPrefix, 0) == 0;
}

void WaveTableStore::setFolders (std::vector<std::string> folderPaths)
{
    const RankedLock::ScopedLockType sl (folderLock);
    folders = std::move (folderPaths);
}

std::vector<std::string> WaveTableStore::getFolders() const
{
    const RankedLock::ScopedLockType sl (folderLock);
    return folders;
}

void WaveTableStore::startLoader()
{
    const RankedLock::ScopedLockType sl (loaderLock);
    // After the destructor sets shuttingDown, calls stop creating threads that nothing would stop.
    if (loader == nullptr && ! shuttingDown)
    {
        loader = std::make_unique<Loader> (*this);
        loader->startThread (juce::Thread::Priority::low);
    }
}

//==============================================================================
std::shared_ptr<WaveTable> WaveTableStore::find (const std::string& name) const
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    const auto it = tables.find (name);
    return it != tables.end() ? it->second : nullptr;
}

bool WaveTableStore::holds (const std::string& name, const WaveTable* table) const
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    const auto it = tables.find (name);
    return it != tables.end() && it->second.get() == table;
}

bool WaveTableStore::tryFind (const std::string& name, std::shared_ptr<WaveTable>& table) const
{
    // A try-lock, so the audio thread never waits. On success, table is either assigned or reset,
    // so no stale value from the caller survives.
    const RankedLock::ScopedTryLockType sl (morvel::waveTableStoreLock());
    if (! sl.isLocked())
        return false;
    const auto it = tables.find (name);
    if (it != tables.end())
        table = it->second;
    else
        table.reset();
    return true;
}

WaveTableStore::PreparedEntry WaveTableStore::prepareEntry (const std::string& name, std::shared_ptr<WaveTable> table)
{
    // The node is allocated in a temporary map on the calling thread and then extracted, so the
    // audio thread only has to relink it.
    std::map<std::string, std::shared_ptr<WaveTable>> holder;
    holder.emplace (name, std::move (table));
    return holder.extract (holder.begin());
}

bool WaveTableStore::tryInsertIfAbsent (PreparedEntry& entry)
{
    if (entry.empty())
        return false;
    const RankedLock::ScopedTryLockType sl (morvel::waveTableStoreLock());
    if (! sl.isLocked())
        return false;
    // When the name is already stored, the entry stays unused in the caller's hands and the result
    // is still true.
    if (tables.find (entry.key()) == tables.end())
        tables.insert (std::move (entry)); // the node is moved in whole: nothing is allocated
    return true;
}

void WaveTableStore::retire (std::shared_ptr<WaveTable> table)
{
    if (table != nullptr)
    {
        retired.push_back (std::move (table));
        // The post makes the loader start polling, so it frees this table once oscillators release
        // it.
        loaderWakeUp.post();
    }
}

void WaveTableStore::insert (const std::string& name, std::shared_ptr<WaveTable> table)
{
    if (table == nullptr)
        return;
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    // For a new name, operator[] creates an empty entry; retire then ignores that null value.
    auto& entry = tables[name];
    if (entry == table)
        return; // a shared formula table asked for again
    retire (std::move (entry));
    entry = std::move (table);
}

size_t WaveTableStore::size() const
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    return tables.size();
}

std::vector<std::string> WaveTableStore::getNames() const
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    std::vector<std::string> names;
    for (const auto& entry : tables)
        names.push_back (entry.first);
    return names;
}

bool WaveTableStore::releaseRetiredTables()
{
    bool left = false;
    std::vector<std::shared_ptr<WaveTable>> unused;
    {
        const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
        // A retired table is in no map, so once only this list holds it nobody can take it again.
        for (auto it = retired.begin(); it != retired.end();)
            if (it->use_count() == 1)
            {
                unused.push_back (std::move (*it));
                it = retired.erase (it);
            }
            else
                ++it;
        left = ! retired.empty();
    }
    // unused is freed here, outside the lock.
    return left;
}

//==============================================================================
juce::String WaveTableStore::locateWaveTableFile (const juce::String& name) const
{
    return wavetablefile::locateWaveTableFile (name, getFolders());
}

std::shared_ptr<WaveTable> WaveTableStore::computeFormulaTable (const std::string& formula, std::string& error)
{
    // Shared by every instance that asks for the same formula; the default one stays.
    return formulatable::obtain (formula, formula == defaultFormula, &error);
}

WaveTableStore::PreparedWaveTable WaveTableStore::prepareWaveTable (const std::string& name, bool frameInterpolation) const
{
    PreparedWaveTable prepared;
    prepared.name = name;
    // A stored hit is marked so that installPreparedWaveTable neither stores it nor band-limits it
    // again.
    if ((prepared.table = find (name)) != nullptr)
    {
        prepared.stored = true;
        return prepared;
    }
    // Spline names return an empty table with frameInterpolation unset, leaving the oscillator
    // unchanged.
    if (isSplineName (name))
        return prepared;
    if (isExpressionName (name))
    {
        // Set whether or not the formula gives a table.
        prepared.frameInterpolation = true;
        prepared.table = computeFormulaTable (name.substr (morvel::expressionPrefix.size()), prepared.error);
        return prepared;
    }

    const auto path = locateWaveTableFile (juce::String (name));
    wavetablefile::Frames frames;
    // A copy of the oscillator's value that readWaveTableFile may change; it is reported only
    // after a successful read.
    bool interpolation = frameInterpolation;
    // With no path found or a failed read, the result has no table and no frameInterpolation.
    if (path.isEmpty() || ! wavetablefile::readWaveTableFile (path, frames, interpolation))
        return prepared;
    prepared.table = std::make_shared<WaveTable> (frames.frames);
    // Frame f's samples start at offset f * frameLength in the flat buffer and go to level 0 of
    // that frame; for example, frame 2 starts at 2 * frameLength.
    for (int f = 0; f < frames.frames; ++f)
        std::copy_n (frames.samples.data() + (size_t) f * WaveTable::frameLength, WaveTable::frameLength,
                     prepared.table->getLevelForWriting (f, 0));
    prepared.frameInterpolation = interpolation;
    return prepared;
}

std::shared_ptr<WaveTable> WaveTableStore::installPreparedWaveTable (const PreparedWaveTable& prepared, int oscillator, bool& frameInterpolation)
{
    // A new table goes to the band-limiting.
    lockorder::mightTake (morvel::lowPassingThreadSlotsLock());
    startLoader();
    {
        const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
        // Another thread may have loaded the same name meanwhile: everyone shares the first.
        const auto it = tables.find (prepared.name);
        // Returning early here skips both the frameInterpolation update and the enqueue, so the
        // first stored table is band-limited only once.
        if (it != tables.end())
            return it->second;
        // A null prepared table stores nothing, and the null pointer is returned further down.
        if (prepared.table != nullptr)
            tables.emplace (prepared.name, prepared.table);
    }
    if (prepared.frameInterpolation.has_value())
        frameInterpolation = *prepared.frameInterpolation;
    // A stored table that was pruned meanwhile comes back as it is: it was band-limited already.
    if (prepared.table != nullptr && ! prepared.stored)
        lowPassingPool.enqueue (nullptr, prepared.table, oscillator);
    return prepared.table;
}

std::shared_ptr<WaveTable> WaveTableStore::getOrLoadWaveTable (const std::string& name, int oscillator, bool& frameInterpolation)
{
    startLoader();
    if (auto table = find (name))
        return table;
    // Formula names are built by buildExpressionWaveTable, and spline names by their converters,
    // so neither is read as a file here.
    if (isSplineName (name) || isExpressionName (name))
        return {};
    return installPreparedWaveTable (prepareWaveTable (name, frameInterpolation), oscillator, frameInterpolation);
}

std::shared_ptr<WaveTable> WaveTableStore::buildExpressionWaveTable (const std::string& formula, int oscillator, bool& frameInterpolation)
{
    // A formula that gives a table is stored and band-limited.
    lockorder::mightTake (morvel::waveTableStoreLock());
    lockorder::mightTake (morvel::lowPassingThreadSlotsLock());
    startLoader();
    // Set before the formula is computed, so a failing formula still switches the oscillator to
    // frame interpolation.
    frameInterpolation = true;
    std::string error;
    auto table = computeFormulaTable (formula, error);
    if (table == nullptr)
        return {};
    // Because the formula table is shared process-wide, insert may find this same pointer already
    // stored and then leaves the entry alone.
    insert (morvel::expressionPrefix + formula, table);
    lowPassingPool.enqueue (nullptr, table, oscillator);
    return table;
}

std::shared_ptr<WaveTable> WaveTableStore::loadDefaultFormulaTable()
{
    // A hit skips the formula path, which would otherwise re-insert the table and enqueue it for
    // band-limiting again.
    if (auto table = find (morvel::expressionPrefix + defaultFormula))
        return table;
    bool frameInterpolation = true;
    return buildExpressionWaveTable (defaultFormula, 0, frameInterpolation);
}

//==============================================================================
void WaveTableStore::prune (const std::vector<std::string>& namesInUse)
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    // For example, with 15 entries nothing is removed; a 16th entry lets one call remove one
    // table.
    if (tables.size() <= pruneThreshold)
        return;
    auto oldest = tables.end();
    for (auto it = tables.begin(); it != tables.end(); ++it)
    {
        // Spline names are matched anywhere in the key, not just as a prefix.
        if (it->first.find (morvel::splineToWavePrefix) != std::string::npos
            || std::find (namesInUse.begin(), namesInUse.end(), it->first) != namesInUse.end())
            continue;
        if (oldest == tables.end() || it->second->id < oldest->second->id)
            oldest = it;
    }
    if (oldest == tables.end())
        return;
    // The table lives on while oscillators still play it.
    retire (std::move (oldest->second));
    tables.erase (oldest);
}

void WaveTableStore::setNamesInUseSource (NamesInUseSource source)
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    namesInUseSource = std::move (source);
}

void WaveTableStore::pruneWaveTableStore()
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    // Checked up front so the source is not called when no pruning could follow.
    if (tables.size() <= pruneThreshold || namesInUseSource == nullptr)
        return;
    std::vector<std::string> namesInUse;
    if (namesInUseSource (namesInUse))
        prune (namesInUse);
}

//==============================================================================
void WaveTableStore::requestWaveTable (const std::string& name, int oscillator)
{
    // Names longer than the reserved capacity are dropped, so the assign below never allocates.
    if (name.empty() || isSplineName (name) || name.size() > requestNameCapacity)
        return;
    // A busy lock drops the request; the caller asks again on its next attempt.
    const RankedSpinLock::ScopedTryLockType sl (requestLock);
    if (! sl.isLocked())
        return;
    Request* vacant = nullptr;
    for (auto& request : requests)
    {
        // A name that is already pending is not queued twice.
        if (request.used && request.name == name)
            return;
        if (! request.used && vacant == nullptr)
            vacant = &request;
    }
    if (vacant == nullptr)
        return;
    vacant->name.assign (name); // fits the reserved capacity: no allocation
    vacant->oscillator = oscillator;
    vacant->used = true;
    // The flag is set before the post, so the woken loader sees it.
    requestsWaiting.store (true);
    loaderWakeUp.post();
}

void WaveTableStore::serveRequests()
{
    // The flag is cleared before the slots are drained. A request filed after this sets it again
    // and posts, so the next loop pass serves it.
    if (! requestsWaiting.exchange (false))
        return;
    std::vector<std::pair<std::string, int>> taken;
    {
        const RankedSpinLock::ScopedLockType sl (requestLock);
        for (auto& request : requests)
            if (request.used)
            {
                // The names are copied on the loader thread, so the spin lock covers only this
                // copy and no load runs while it is held.
                taken.emplace_back (request.name, request.oscillator);
                request.name.clear(); // keeps the capacity
                request.used = false;
            }
    }
    for (const auto& [name, oscillator] : taken)
    {
        // Another path may have stored the table after the request was filed.
        if (find (name) != nullptr)
            continue;
        bool frameInterpolation = true;
        const auto table = isExpressionName (name)
                               ? buildExpressionWaveTable (name.substr (morvel::expressionPrefix.size()), oscillator, frameInterpolation)
                               : getOrLoadWaveTable (name, oscillator, frameInterpolation);
        if (table == nullptr)
            postStatusMessage (aggregator, loadFailureMessage (oscillator), false);
    }
    // Pruning runs only after requests were actually served.
    if (! taken.empty())
        pruneWaveTableStore();
}
