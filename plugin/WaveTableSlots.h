// The wave tables of the three oscillator slots: the store and its band-limiting pool, the
// folders tables are looked up in, and per oscillator the last formula and the last table
// that was no converter table.
// Threads: the message thread loads tables and edits the folders (the folder cache is its
// own); the formula editor's worker loads formula tables; host threads prepare and install
// tables for a restore (install under the processor's state lock). The remembered names are
// guarded by waveTableNamesLock, held only while they are copied. The audio thread calls
// nothing here: the voices' oscillators read the store themselves.
#pragma once

#include "engine/voice/MorvelVoice.h"
#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/Events.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"
#include "services/PropertyProxy.h"
#include "services/RankedLock.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class WaveTableSlots
{
public:
    static constexpr int numOscillators = params::oscillator::played;
    // The setting "WaveTablePaths" holds the folders, each followed by this separator.
    static constexpr const char* waveTablePathSeparator = "#####";

    // The owner builds the parameters, the settings and the voice lists after this object:
    // they are kept as references and reached only once the owner is built.
    WaveTableSlots (std::shared_ptr<EventAggregator> aggregator, ParameterHandler& parameters, PropertyProxy& settings,
                    const std::atomic<MorvelVoice*>& firstVoice, const std::vector<MorvelVoice*>& allVoices,
                    RankedLock& voiceSetLock);

    WaveTableStore& getStore() { return waveTableStore; }
    LowPassingThreadPool& getLowPassingThreadPool() { return lowPassingThreadPool; }
    // The store asks the first voice which tables are in use (under the store lock, reading
    // names only); detached before the voices go.
    void attachToVoices();
    void detachFromVoices();

    // Every voice's oscillator osc plays the table; an empty name changes nothing. A formula
    // that gives no table is reported in the status line.
    void loadWaveTable (int osc, const std::string& name);
    // As loadWaveTable with the formula's table; false, with nothing changed, when the formula
    // gives no table. Message thread or the formula editor's worker.
    bool loadExpressionWaveTable (int osc, const std::string& formula);
    // The type parameter; a switch to wave table plays the oscillator's remembered table.
    void setOscillatorType (int osc, int type);

    // The table read or computed once for every voice's oscillator osc (no lock held), and
    // set into each of them.
    WaveTableStore::PreparedWaveTable prepareWaveTable (int osc, const std::string& name);
    // Sets the table into every voice; posts waveTableChanged or the failure message once, unless
    // announce is false (then the answer says which to post).
    WaveTableOscillator::TableChange installWaveTable (int osc, const WaveTableStore::PreparedWaveTable& prepared, bool announce = true);
    void announceWaveTable (int osc, WaveTableOscillator::TableChange change);

    std::string getLastExpression (int osc);
    bool isExpressionWaveTable (int osc);
    juce::String getWaveTableExpression (int osc);
    // The last table name of the oscillator that was no converter table ("" for none).
    std::string getRememberedWaveTablePath (int osc);
    void setRememberedWaveTablePath (int osc, const std::string& name);

    //==== Folders (message thread)
    const std::vector<std::string>& getWaveTablePaths();
    void setWaveTablePaths (const std::vector<std::string>& paths);
    std::vector<std::pair<std::string, std::string>> getWaveTableFolders();
    std::vector<std::string> getWaveTableFolderPaths();
    static std::string getFolderDisplayName (const std::string& path);

private:
    std::shared_ptr<EventAggregator> aggregator;
    ParameterHandler& parameterHandler;
    PropertyProxy& settings;
    const std::atomic<MorvelVoice*>& firstVoice;
    const std::vector<MorvelVoice*>& allVoices;
    RankedLock& voiceSetLock; // held while allVoices is walked
    // The pool before the store: the store hands its band-limiting to the pool.
    LowPassingThreadPool lowPassingThreadPool;
    WaveTableStore waveTableStore;
    std::vector<std::string> waveTableFolderCache;
    bool waveTablePathsStale = true;
    RankedLock waveTableNamesLock { LockRank::waveTableNames };
    std::array<std::string, numOscillators> lastExpressions;
    std::array<std::string, numOscillators> rememberedWaveTablePaths;

    JUCE_DECLARE_NON_COPYABLE (WaveTableSlots)
};

// The parts of a text, each ended by the delimiter (text after the last one is no part: it
// yields one empty entry).
std::vector<std::string> splitString (const juce::String& text, const juce::String& delimiter);
