// The wave tables of one processor by name (a file path, "expression_" + a formula, or a
// spline converter's "spline_to_wave_osc_" + oscillator number), shared with the oscillators
// that play them. The process-wide waveTableStoreLock guards the map but is held only to
// look up, insert or remove: files are searched and read and formulas computed outside it,
// on the calling message or host thread, or on the store's loader thread for tables the
// audio thread asks for. The audio thread never loads, computes or waits.
#pragma once

#include "engine/wavetables/FormulaTables.h"
#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/wavetables/WaveTable.h"
#include "services/Events.h"
#include "services/RankedLock.h"
#include "services/WakeUpSignal.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvel
{
// Folders always searched after the user's wave-table folders: (path, display name), in
// order. Both lie under the user's home folder; they need not exist.
std::vector<std::pair<std::string, std::string>> fixedWaveTableFolders();
} // namespace morvel

class WaveTableStore
{
public:
    static constexpr int expressionFrames = formulatable::frames;
    // Beyond this many entries a table change removes the oldest table nobody plays.
    static constexpr size_t pruneThreshold = 15;
    // The formula every oscillator starts with.
    static const std::string defaultFormula;

    // The pool must outlive the store, and the store every oscillator that uses it.
    WaveTableStore (LowPassingThreadPool& lowPassingPool, std::shared_ptr<EventAggregator> aggregator);
    ~WaveTableStore();

    // The folders searched for a file name that is not found as it stands: the processor's
    // folder list, the user's folders followed by the fixed ones. Any thread.
    void setFolders (std::vector<std::string> folderPaths);
    std::vector<std::string> getFolders() const;

    // A table read from its file or computed from its formula, and not yet stored: what a
    // state restore prepares before it takes the state lock, and installs under it.
    struct PreparedWaveTable
    {
        std::string name;
        // Null when the name gives no table.
        std::shared_ptr<WaveTable> table;
        // The table was found in the store: it is neither stored nor band-limited again.
        bool stored = false;
        // What loading the table sets the oscillator's frame interpolation to; empty when it
        // stays as it is.
        std::optional<bool> frameInterpolation;
        // Why a formula gave no table.
        std::string error;
    };

    //==== Not on the audio thread: these may read files or compute formulas.
    // Finds the stored table, or reads the file or computes the formula of the name, holding
    // waveTableStoreLock only for the look-up and changing nothing; spline names are left to
    // their converters. frameInterpolation is the oscillator's current value, which a file
    // without a marker keeps.
    PreparedWaveTable prepareWaveTable (const std::string& name, bool frameInterpolation) const;
    // The table stored under the prepared name, or else the prepared table, now stored and
    // handed to the oscillator's band-limiting worker; frameInterpolation is set as the
    // prepared table says unless the store already held one. Empty when neither exists.
    // Reads and computes nothing.
    std::shared_ptr<WaveTable> installPreparedWaveTable (const PreparedWaveTable& prepared, int oscillator, bool& frameInterpolation);
    // The stored table; otherwise, unless the name is a formula or spline name, the table
    // read from the file that locateWaveTableFile finds, stored under the name and handed to
    // the oscillator's band-limiting worker. frameInterpolation changes only when a file is read.
    std::shared_ptr<WaveTable> getOrLoadWaveTable (const std::string& name, int oscillator, bool& frameInterpolation);
    // Sets frameInterpolation, obtains the formula's 256-frame table (computed once for the
    // whole process), stores it under "expression_" + formula (replacing an entry of that name)
    // and hands it to the worker. Empty when the formula fails; nothing is stored then.
    std::shared_ptr<WaveTable> buildExpressionWaveTable (const std::string& formula, int oscillator, bool& frameInterpolation);
    juce::String locateWaveTableFile (const juce::String& name) const;
    // Makes sure the default formula table is stored; the processor calls it while it is
    // built, so that oscillators made later find it.
    std::shared_ptr<WaveTable> loadDefaultFormulaTable();
    // Frees removed tables that nobody plays any more (tables are never freed on the audio thread).
    // True while retired tables are still held elsewhere.
    bool releaseRetiredTables();

    //==== Any thread; waits only for other threads' map operations.
    std::shared_ptr<WaveTable> find (const std::string& name) const;
    // Whether the store holds exactly this table under the name.
    bool holds (const std::string& name, const WaveTable* table) const;
    // Stores the table under the name, replacing any entry of that name: how a converter
    // publishes a new version of its table, instead of rewriting one that oscillators read.
    void insert (const std::string& name, std::shared_ptr<WaveTable> table);
    size_t size() const;
    std::vector<std::string> getNames() const;

    // When more than pruneThreshold entries are stored, removes the one with the lowest id
    // whose name is no spline table and not in namesInUse; at most one per call.
    void prune (const std::vector<std::string>& namesInUse);
    // prune with the names from the names-in-use source; nothing without a source or when it
    // reports no first voice. Takes no lock but waveTableStoreLock.
    void pruneWaveTableStore();
    // Fills names with the first voice's three current table names; false when there is no
    // first voice. Called under waveTableStoreLock: it must take no other lock and post nothing.
    using NamesInUseSource = std::function<bool (std::vector<std::string>& names)>;
    void setNamesInUseSource (NamesInUseSource source);

    //==== Audio thread: never waits, never allocates.
    // False when the lock is busy; otherwise true, with table the stored one or empty.
    bool tryFind (const std::string& name, std::shared_ptr<WaveTable>& table) const;
    // An entry made ahead (on any other thread), so that the audio thread can store it.
    using PreparedEntry = std::map<std::string, std::shared_ptr<WaveTable>>::node_type;
    static PreparedEntry prepareEntry (const std::string& name, std::shared_ptr<WaveTable> table);
    // Stores the prepared entry unless its name is stored already; the entry is used up when
    // it is stored. False when the lock is busy; otherwise true: the store holds the name.
    bool tryInsertIfAbsent (PreparedEntry& entry);
    // Asks the loader thread to read or compute the table (a failure is reported in the status
    // line); a later tryFind finds it. Spline names are left to their converters. A request
    // that finds no free slot is dropped: the caller asks again on its next attempt.
    void requestWaveTable (const std::string& name, int oscillator);

    LowPassingThreadPool& getLowPassingThreadPool() { return lowPassingPool; }
    const std::shared_ptr<EventAggregator>& getEventAggregator() const { return aggregator; }

    // "failed to load wavetable for osc " + the oscillator's number counted from 1, then
    // ": " and the reason when one is given.
    static std::string loadFailureMessage (int oscillator, const std::string& reason = {});
    static bool isSplineName (const std::string& name);
    static bool isExpressionName (const std::string& name);

private:
    class Loader;
    struct Request
    {
        std::string name;
        int oscillator = 0;
        bool used = false;
    };
    static constexpr int maxRequests = 4;
    static constexpr size_t requestNameCapacity = 4096;

    void startLoader();
    void serveRequests();
    // A formula's 256 frames as a new table, or null (with the reason in error).
    static std::shared_ptr<WaveTable> computeFormulaTable (const std::string& formula, std::string& error);
    // Under waveTableStoreLock.
    void retire (std::shared_ptr<WaveTable> table);

    LowPassingThreadPool& lowPassingPool;
    std::shared_ptr<EventAggregator> aggregator;

    std::map<std::string, std::shared_ptr<WaveTable>> tables; // under waveTableStoreLock
    std::vector<std::shared_ptr<WaveTable>> retired;          // under waveTableStoreLock
    NamesInUseSource namesInUseSource;                        // under waveTableStoreLock

    mutable RankedLock folderLock { LockRank::storeFolders };
    std::vector<std::string> folders;

    RankedSpinLock requestLock { LockRank::storeRequests }; // the audio thread only try-locks it
    std::array<Request, maxRequests> requests;
    std::atomic<bool> requestsWaiting { false };
    // Wakes the loader: a request, a retired table, the end.
    WakeUpSignal loaderWakeUp;

    RankedLock loaderLock { LockRank::storeLoader };
    std::unique_ptr<Loader> loader;
    bool shuttingDown = false;

    JUCE_DECLARE_NON_COPYABLE (WaveTableStore)
};
