// A voice's modulation matrix: per target, the routes from sources 0-12 (LFOs, envelopes,
// oscillators) and, once per chunk, their summed block. The editor adds and removes routes
// on the message thread, state save and restore run on host threads, the parameter handler
// pushes aux overrides from any thread, and the audio thread reads the blocks.
//
// Lock order: event dispatch before a list's lock, a master's list before its sub-voices'
// lists. A list's slots are reached only through the list, under its lock. No event or
// status message is posted under a list lock.
#pragma once

#include "services/ModulationIds.h"
#include "services/ModulationTargets.h"
#include "services/ParameterLayout.h"
#include "services/RankedLock.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class EventAggregator;
class ModulationSources;
class ParameterHandler;

// One route into a slot.
struct ModulationEntry
{
    int source = 0;
    float amount = 0.0f;
    const float* sourceData = nullptr; // the source's block in the owning voice
    std::string sourceName;
    // The combined aux amount the parameter handler pushes; a copy keeps it, so growing the
    // slot's storage never drops another route's aux scaling.
    bool override = false;
    float overrideAmount = 0.0f;

    float getEffectiveAmount() const;
};

// The routes into one target. Only its list uses it, under the list's lock.
class ModulationSlot
{
public:
    static constexpr int maxBlockSize = params::chunkSize;

    ModulationSlot (int target, ParameterHandler* handler);

    // Adds a route from a known source (its block and name given) or sets the amount of the
    // one there is; slotName, the target's name, names a slot that has none yet.
    void addOrSetEntry (int source, float amount, const float* sourceData, const std::string& sourceName, const std::string& slotName);
    void reserve (int routes);
    void removeEntry (int source);
    void setOverride (int source, float amount);
    void clearOverride (int source);
    // The sum of the routes plus the target parameter's ramp read from rampOffset, or null
    // when the slot has no routes. n is at most maxBlockSize.
    const float* computeBlock (int n, bool clip, int rampOffset);
    bool hasSource (int source) const;
    bool isEmpty() const;
    // Whether this slot sums the same blocks (the same memory) with the same amounts in the
    // same order as other, so that both compute the same block.
    bool sumsLike (const ModulationSlot& other) const;
    int getTarget() const { return target; }
    std::string getName() const;
    std::vector<ModulationEntry> getEntries() const;
    template <typename Visit>
    void forEachEntry (Visit&& visit) const
    {
        for (const auto& entry : entries)
            visit (entry);
    }

private:
    // After any change of the entries: the routes computeBlock reads.
    void refreshRoutes();

    int target;
    ParameterHandler* handler;
    std::vector<ModulationEntry> entries; // in the order the routes were added
    // The entries' source blocks and effective amounts, in their order, kept in the slot so
    // that a chunk's sum reads no more than the slot's first lines and the blocks.
    static constexpr int maxRoutes = modulation::numVoiceSources; // one route per source
    int numRoutes = 0;
    const float* routeSources[maxRoutes] {};
    float routeAmounts[maxRoutes] {};
    std::string name { "noname" };
    float block[maxBlockSize] {};
};

class ModulationList;

// One target's sumsLikeUnderLock between a list and another (a sub-voice's and its
// master's), asked again only once either list's routes changed. Both locks held, as for
// sumsLikeUnderLock. Audio thread.
class SumsLikeAnswer
{
public:
    bool get (const ModulationList& list, int target, const ModulationList& other);

private:
    const ModulationList* askedList = nullptr;
    const ModulationList* askedOther = nullptr;
    int askedTarget = -1;
    std::uint64_t listVersion = 0, otherVersion = 0;
    bool answer = false;
};

class ModulationList : public ModulationTargets
{
public:
    struct Route
    {
        int target;
        int source;
        float amount;
        std::string sourceName;
    };

    // A route as a "ModulationList" element stores it, with the names a list shows for it.
    struct StoredRoute
    {
        int target;
        int source;
        float amount;
        std::string targetName;
        std::string sourceName;
    };

    // sources: where the owning voice's source blocks are; handler: for the parameters' ramps.
    ModulationList (std::shared_ptr<EventAggregator> aggregator, const ModulationSources* sources, ParameterHandler* handler);
    ~ModulationList() override;

    bool hasTarget (int target) override;
    bool isSourceUsed (int source) override;
    bool hasRoute (int target, int source);
    bool hasAnySlot();

    // Adds a route, or sets the amount of the one that exists. Routes that cannot be made
    // (no block for the source in this voice, an unnamed or out-of-range target, an amount
    // that is not finite) are silently not added. A new route is announced in the status line,
    // so the caller holds no list lock (nor any lock after the event-dispatch lock).
    void addModulation (int target, int source, float amount);
    // The same without the announcement: what addModulation would post (empty when nothing
    // was added), for a caller that adds to many lists and posts once, after its locks.
    std::string addModulationUnannounced (int target, int source, float amount);
    // Sets the amount of the route there is, adding none (one removed meanwhile stays
    // removed) and announcing nothing; false when there is no such route. A caller may hold
    // the list's master's lock.
    bool setRouteAmount (int target, int source, float amount);
    // Removes a route, erases the first slot left without routes, and announces
    // modulationRoutingChanged on the message thread through the shared timer.
    void removeModulation (int target, int source);

    void setOverrideAmount (int target, int source, float amount) override;
    void clearOverrideAmount (int target, int source) override;

    // Whether the consumer of a target has modulation to add this chunk: a route, or a ramp of
    // the target's parameter.
    bool isTargetModulated (int target);
    // The target's modulation for this chunk (n at most 256, its ramps read from rampOffset,
    // the chunk's start in the block), or null when there is none; null reads as zeros. The
    // block belongs to the list: hold getLock() while reading it when another thread may
    // remove routes meanwhile.
    const float* getModulationBlock (int target, int n, bool clip, int rampOffset = 0);
    // Whether target's block here is computed as in other (a sub-voice's list and its
    // master's: they share their LFOs' and envelopes' blocks), so that one computation serves
    // both for the same chunk. Both lists' locks held by the caller.
    bool sumsLike (int target, ModulationList& other);

    // Whether the target's parameter ramps in this block (any thread the handler allows),
    // and whether other reads the same parameters, and so finds the same ramps.
    bool hasRamp (int target) const { return rampOf (target, 0) != nullptr; }
    bool readsParametersOf (const ModulationList& other) const { return handler == other.handler; }

    // The same four for a caller that holds getLock() (and other's for sumsLike) already: the
    // audio thread renders a voice's oscillators under its list's lock and asks each of them
    // many times per chunk.
    bool hasTargetUnderLock (int target) const;
    bool isTargetModulatedUnderLock (int target) const;
    const float* getModulationBlockUnderLock (int target, int n, bool clip, int rampOffset = 0);
    bool sumsLikeUnderLock (int target, const ModulationList& other) const;
    // Counts every change of the routes or their amounts (overrides included), under the lock:
    // an answer about the routes taken at one count holds while the count stays.
    std::uint64_t getRoutesVersionUnderLock() const { return routesVersion; }

    void writeToXml (juce::XmlElement& parent);
    // Replaces every route with the element's routes and posts modulationRoutingChanged.
    void readFromXml (const juce::XmlElement& element);
    // The routes of a "ModulationList" element that a list may hold, with their names, in
    // document order; a route read again keeps its place and takes the later amount, as
    // adding it again does. A state restore reads them once for all its voices. Any thread.
    static std::vector<StoredRoute> readRoutes (const juce::XmlElement& element);
    // Replaces every route with routes (those this voice can make), as readFromXml does.
    void setRoutes (const std::vector<StoredRoute>& routes);
    // The same without announcing, and without making a text per route: when announcements
    // is given, what adding each route would have said is appended to it, so that a restore
    // filling every voice's list with one set of routes describes and announces it once.
    void replaceRoutes (const std::vector<StoredRoute>& routes, std::vector<std::string>* announcements = nullptr);

    // replaceRoutes in two steps, so that the lock is held only to swap: prepareRoutes builds
    // the list's new slots without the lock (any thread; a restore does it before it takes the
    // state lock), installRoutes swaps them in and leaves the old ones in prepared, to be
    // freed once no lock is held.
    class PreparedRoutes
    {
    private:
        friend class ModulationList;
        std::map<int, ModulationSlot> slots;
        std::uint32_t usedSources = 0;
    };
    PreparedRoutes prepareRoutes (const std::vector<StoredRoute>& routes, std::vector<std::string>* announcements = nullptr) const;
    void installRoutes (PreparedRoutes& prepared);
    static void announceRoutes (const std::shared_ptr<EventAggregator>& events, const std::vector<std::string>& messages);

    // Every route by target, then in the order added (for the editor's rows).
    std::vector<Route> getRoutes();
    // The same with their slots' names, as replaceRoutes takes them (a sub-voice built later
    // takes its master's routes).
    std::vector<StoredRoute> getStoredRoutes();
    std::string getSlotName (int target);

    RankedLock& getLock() { return lock; }

    // Holds a list's lock for a scope; without a list there is nothing to hold. For consumers
    // that may run with no list (tests, a slot not yet wired).
    struct ScopedListLock
    {
        explicit ScopedListLock (ModulationList* list) : lock (list != nullptr ? &list->getLock() : nullptr)
        {
            if (lock != nullptr)
                lock->enter();
        }
        ~ScopedListLock()
        {
            if (lock != nullptr)
                lock->exit();
        }

    private:
        RankedLock* const lock;

        JUCE_DECLARE_NON_COPYABLE (ScopedListLock)
    };

private:
    // Adds under the lock; the status text to post afterwards, empty when nothing was added.
    std::string addUnderLock (int target, int source, float amount);
    // As addUnderLock, for a caller that holds the lock and updates the used sources itself.
    std::string addRouteUnderLock (int target, int source, float amount);
    void updateUsedSources();
    // After any change of the slots or their entries, under the lock.
    void routesChangedUnderLock();
    static std::uint32_t usedSourcesOf (const std::map<int, ModulationSlot>& slots);
    const float* rampOf (int target, int rampOffset) const;

    std::map<int, ModulationSlot> slots;
    std::shared_ptr<EventAggregator> aggregator;
    const ModulationSources* sources;
    RankedLock lock { LockRank::voiceList };
    ParameterHandler* handler;
    // Bit s set when a route comes from source s; updated under the lock, read anywhere.
    std::atomic<std::uint32_t> usedSources { 0 };
    // Under the lock: bit t set when slots holds target t, so that the many questions per
    // chunk about unrouted targets need no search of the map.
    std::uint64_t targetsWithSlots[(modulation::numTargets + 63) / 64] {};
    // Under the lock: each target's slot in slots, or null, so that the blocks asked for every
    // chunk need no search of the map either.
    ModulationSlot* slotOfTarget[modulation::numTargets] {};
    std::uint64_t routesVersion = 0;

    JUCE_DECLARE_NON_COPYABLE (ModulationList)
};
