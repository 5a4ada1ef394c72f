/*
 * Keeps a voice's modulation routes as one slot per target (a map from target id to
 * ModulationSlot), each slot holding one entry per source with its amount, optional override and a
 * pointer to that source's output block. Edits take the RankedLock, change the slots and then call
 * routesChangedUnderLock, which rebuilds a target bitmask and a direct slot table and bumps
 * routesVersion, the value that SumsLikeAnswer caches against. Rendering calls getModulationBlock,
 * whose slot's computeBlock sums each source times its amount plus the target parameter's ramp
 * into the slot's own block. A restore reads routes from XML, builds new slots outside the lock in
 * prepareRoutes, swaps them in under the lock in installRoutes and announces them afterwards;
 * usedSources is an atomic bitmask of the voice sources any slot uses.
 */
#include "engine/modulation/ModulationList.h"

#include "engine/modulation/ModulationSources.h"
#include "engine/simd/LaneMath.h"
#include "services/Events.h"
#include "services/ExtendedTimer.h"
#include "services/ModulationIds.h"
#include "services/ParameterHandler.h"
#include "services/XmlNumbers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Names that are empty or "unknown" count as unknown; addRouteUnderLock and readRoutes drop any
// route with such a target or source name.
bool isKnownName (const std::string& name)
{
    return ! name.empty() && name != "unknown";
}

// A target without a parameter (negative id from the mapping) or a missing handler gives no ramp;
// otherwise the handler's ramp for that parameter, starting at rampOffset.
const float* rampOfParameter (const ParameterHandler* handler, int target, int rampOffset)
{
    const int parameter = modulationTargetToParameter (target);
    if (handler == nullptr || parameter < 0)
        return nullptr;
    return handler->getRamp (parameter, rampOffset);
}

// Saturates rather than truncates: a parsed 4294967297 becomes INT_MAX, which then fails the
// validity checks, instead of wrapping to 1 and landing on a valid id.
int clampedInt (std::int64_t v)
{
    return (int) std::clamp<std::int64_t> (v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
} // namespace

//==============================================================================
float ModulationEntry::getEffectiveAmount() const
{
    // With an override the two amounts are added and clamped: amount 0.8 with override 0.5 gives
    // 1.0. Without one the stored amount is returned as is.
    return override ? std::clamp (amount + overrideAmount, -1.0f, 1.0f) : amount;
}

//==============================================================================
ModulationSlot::ModulationSlot (int slotTarget, ParameterHandler* parameterHandler)
    : target (slotTarget), handler (parameterHandler)
{
}

// Creating an entry requires sourceData; for an existing source only the amount changes, while its
// data pointer, source name and override are kept. The slot adopts slotName only while its own
// name is empty or "noname".
void ModulationSlot::addOrSetEntry (int source, float amount, const float* sourceData, const std::string& sourceName,
                                    const std::string& slotName)
{
    auto it = std::find_if (entries.begin(), entries.end(), [source] (const ModulationEntry& e) { return e.source == source; });
    if (it == entries.end())
    {
        if (sourceData == nullptr)
            return;
        ModulationEntry entry;
        entry.source = source;
        entry.amount = amount;
        entry.sourceData = sourceData;
        entry.sourceName = sourceName;
        entries.push_back (std::move (entry));
        // Re-derived after push_back, which may reallocate and invalidate earlier iterators.
        it = entries.end() - 1;
    }

    if ((name.empty() || name == "noname") && ! slotName.empty())
        name = slotName;
    it->amount = amount;
    refreshRoutes();
}

void ModulationSlot::reserve (int routes)
{
    entries.reserve ((size_t) routes);
}

// At most one entry per source exists, since addOrSetEntry never adds a second; the routes are
// rebuilt even when nothing was removed.
void ModulationSlot::removeEntry (int source)
{
    auto it = std::find_if (entries.begin(), entries.end(), [source] (const ModulationEntry& e) { return e.source == source; });
    if (it != entries.end())
        entries.erase (it);
    refreshRoutes();
}

// The override persists through later addOrSetEntry calls and lasts until clearOverride.
void ModulationSlot::setOverride (int source, float amount)
{
    for (auto& e : entries)
        if (e.source == source)
        {
            e.override = true;
            e.overrideAmount = amount;
        }
    refreshRoutes();
}

void ModulationSlot::clearOverride (int source)
{
    for (auto& e : entries)
        if (e.source == source)
        {
            e.override = false;
            e.overrideAmount = 0.0f;
        }
    refreshRoutes();
}

// Flattens the entries into the routeSources and routeAmounts arrays that computeBlock reads, in
// entry order, which is also the order of the sum. Entries without data are skipped, and at most
// maxRoutes routes are taken.
void ModulationSlot::refreshRoutes()
{
    // A slot holds one route per source, so they all fit.
    jassert (entries.size() <= (size_t) maxRoutes);
    numRoutes = 0;
    for (const auto& e : entries)
        if (e.sourceData != nullptr && numRoutes < maxRoutes)
        {
            routeSources[numRoutes] = e.sourceData;
            routeAmounts[numRoutes++] = e.getEffectiveAmount();
        }
}

namespace
{
// computeBlock's sum for samples from `from` to `to`, k steps of V at a time (of four samples
// in lanes, or of one): zero, each route's source times its amount added in route order, then
// the ramp and the clip.
template <typename V, int k, typename Load, typename Store, typename Clip>
void sumRoutes (float* block, int from, int to, const float* const* sources, const float* amounts, int routes, const float* ramp,
                Load&& load, Store&& store, Clip&& clip)
{
    // Samples per V: four for the lane type, one for float.
    constexpr int step = (int) (sizeof (V) / sizeof (float));
    constexpr size_t steps = k; // an array size: GCC takes a dependent int bound for a sign conversion
    // Only whole groups of k × step samples are done; with k = 4 and step = 4, samples 0..31 take
    // two passes of sixteen. Any remainder below `to` is left for the caller's next call.
    for (int i = from; i + k * step <= to; i += k * step)
    {
        V sum[steps];
        for (int j = 0; j < k; ++j)
            sum[j] = V (0.0f);
        // Every sample is summed route by route in the same order in each of the three calls, so
        // lane and scalar samples round alike.
        for (int e = 0; e < routes; ++e)
        {
            const V amount (amounts[e]);
            for (int j = 0; j < k; ++j)
                sum[j] = sum[j] + load (sources[e] + i + j * step) * amount;
        }
        if (ramp != nullptr)
            for (int j = 0; j < k; ++j)
                sum[j] = sum[j] + load (ramp + i + j * step);
        for (int j = 0; j < k; ++j)
            store (block + i + j * step, clip (sum[j]));
    }
}
} // namespace

// A slot without entries returns nullptr even where its target has a ramp.
const float* ModulationSlot::computeBlock (int n, bool clip, int rampOffset)
{
    if (entries.empty())
        return nullptr;

    // A negative n is treated as zero, so nothing is written.
    n = std::clamp (n, 0, maxBlockSize);
    const float* ramp = rampOfParameter (handler, target, rampOffset);
    // One pass over the block, with what clearing it, adding each route and the ramp and
    // clipping it one after another computed: the same sums in the same order, and the clip as
    // JUCE's, in lanes for whole fours from the start and sample by sample for the rest.
    const float* const* sources = routeSources;
    const float* amounts = routeAmounts;
    const int routes = numRoutes;

    int whole = 0;
#if defined(MORVEL_HAS_LANES)
    using lanemath::Lanes;
    // For n = 37: sixteens is 32 and whole is 36, so samples 0..31 go in groups of sixteen, 32..35
    // as one group of four and 36 alone. Without MORVEL_HAS_LANES, whole stays 0 and the scalar
    // call does every sample.
    whole = n / 4 * 4;
    const __m128 low = _mm_set1_ps (-1.0f), high = _mm_set1_ps (1.0f);
    const auto load = [] (const float* p) { return Lanes (_mm_loadu_ps (p)); };
    const auto store = [] (float* p, Lanes x) { _mm_storeu_ps (p, x.v); };
    const auto clipLanes = [low, high] (Lanes x) { return Lanes (_mm_max_ps (_mm_min_ps (x.v, high), low)); };
    const auto keep = [] (Lanes x) { return x; };
    // Sixteen samples at a time where they fit, the rest of the whole fours one by one.
    const int sixteens = n / 16 * 16;
    if (clip)
    {
        sumRoutes<Lanes, 4> (block, 0, sixteens, sources, amounts, routes, ramp, load, store, clipLanes);
        sumRoutes<Lanes, 1> (block, sixteens, whole, sources, amounts, routes, ramp, load, store, clipLanes);
    }
    else
    {
        sumRoutes<Lanes, 4> (block, 0, sixteens, sources, amounts, routes, ramp, load, store, keep);
        sumRoutes<Lanes, 1> (block, sixteens, whole, sources, amounts, routes, ramp, load, store, keep);
    }
#endif
    // The scalar remainder, from whole up to n, clipped the same way as the lanes when clip is
    // set.
    sumRoutes<float, 1> (block, whole, n, sources, amounts, routes, ramp, [] (const float* p) { return *p; },
                         [] (float* p, float x) { *p = x; },
                         [clip] (float x) { return clip ? juce::jmax (juce::jmin (x, 1.0f), -1.0f) : x; });
    // The slot's own buffer, overwritten by its next computeBlock.
    return block;
}

bool ModulationSlot::hasSource (int source) const
{
    return std::any_of (entries.begin(), entries.end(), [source] (const ModulationEntry& e) { return e.source == source; });
}

// Equal only when entry counts match and entries pair up in order with the same source data
// pointer and bit-identical effective amounts; memcmp tells 0.0 from -0.0, and since sums follow
// entry order, the same routes in another order do not count as alike.
bool ModulationSlot::sumsLike (const ModulationSlot& other) const
{
    if (entries.size() != other.entries.size())
        return false;
    for (size_t e = 0; e < entries.size(); ++e)
    {
        const float a = entries[e].getEffectiveAmount(), b = other.entries[e].getEffectiveAmount();
        if (entries[e].sourceData != other.entries[e].sourceData || std::memcmp (&a, &b, sizeof a) != 0)
            return false;
    }
    return true;
}

bool ModulationSlot::isEmpty() const
{
    return entries.empty();
}

std::string ModulationSlot::getName() const
{
    return name;
}

// Returns a copy of the entries.
std::vector<ModulationEntry> ModulationSlot::getEntries() const
{
    return entries;
}

//==============================================================================
ModulationList::ModulationList (std::shared_ptr<EventAggregator> agg, const ModulationSources* sourceTable, ParameterHandler* parameterHandler)
    : aggregator (std::move (agg)), sources (sourceTable), handler (parameterHandler)
{
}

// A scheduled callback is tied to this list's address as its key, so it is cancelled before that
// address can be reused.
ModulationList::~ModulationList()
{
    // A removal's pending announcement must not reach a list that is gone.
    ExtendedTimer::cancelSharedCallbacksOf (this);
}

bool ModulationList::hasTarget (int target)
{
    const RankedLock::ScopedLockType sl (lock);
    return hasTargetUnderLock (target);
}

// Valid targets are answered from the bitmask: target 70 is bit 6 of word 1. Other ids fall back
// to a search of the map.
bool ModulationList::hasTargetUnderLock (int target) const
{
    if (modulation::isValidTarget (target))
        return ((targetsWithSlots[target >> 6] >> (target & 63)) & 1u) != 0;
    return slots.count (target) != 0;
}

// Rebuilt from scratch after every change to the slots, because slotOfTarget points into map
// nodes: after an erase or a swap the old pointers would lead to gone or replaced slots. The
// version bump makes every SumsLikeAnswer cache recompute.
void ModulationList::routesChangedUnderLock()
{
    std::fill (std::begin (targetsWithSlots), std::end (targetsWithSlots), std::uint64_t { 0 });
    std::fill (std::begin (slotOfTarget), std::end (slotOfTarget), nullptr);
    for (auto& entry : slots)
        if (modulation::isValidTarget (entry.first))
        {
            targetsWithSlots[entry.first >> 6] |= std::uint64_t { 1 } << (entry.first & 63);
            slotOfTarget[entry.first] = &entry.second;
        }
    ++routesVersion;
}

// Non-voice sources are never reported; the acquire load pairs with the release stores in
// updateUsedSources and installRoutes.
bool ModulationList::isSourceUsed (int source)
{
    if (! modulation::isVoiceSource (source))
        return false;
    return (usedSources.load (std::memory_order_acquire) & (1u << source)) != 0;
}

bool ModulationList::hasRoute (int target, int source)
{
    const RankedLock::ScopedLockType sl (lock);
    auto it = slots.find (target);
    return it != slots.end() && it->second.hasSource (source);
}

bool ModulationList::hasAnySlot()
{
    const RankedLock::ScopedLockType sl (lock);
    return ! slots.empty();
}

// A status message is posted only when addUnderLock returns one, which happens only when the route
// was newly created.
void ModulationList::addModulation (int target, int source, float amount)
{
    // A new route is announced: as if it were new every time.
    mightPostStatusMessage();
    const auto message = addUnderLock (target, source, amount);
    if (! message.empty())
        postStatusMessage (aggregator, message, true);
}

// Same change as addModulation, but the message is returned for the caller to post.
std::string ModulationList::addModulationUnannounced (int target, int source, float amount)
{
    return addUnderLock (target, source, amount);
}

// Only changes the amount of a route that already exists; usedSources is left alone because the
// set of sources does not change.
bool ModulationList::setRouteAmount (int target, int source, float amount)
{
    const RankedLock::ScopedLockType sl (lock);
    const auto it = slots.find (target);
    if (it == slots.end() || ! it->second.hasSource (source))
        return false;
    addRouteUnderLock (target, source, amount);
    routesChangedUnderLock();
    return true;
}

// Takes the lock itself. usedSources is recomputed only when a route was created, which a
// non-empty message signals.
std::string ModulationList::addUnderLock (int target, int source, float amount)
{
    const RankedLock::ScopedLockType sl (lock);
    auto message = addRouteUnderLock (target, source, amount);
    if (! message.empty())
        updateUsedSources();
    // Also when only an amount changed.
    routesChangedUnderLock();
    return message;
}

// Returns an empty message for rejected input and for an amount change on an existing route, and
// "source -> target" for a new route. An amount of 3.0 is stored as 1.0; a NaN or infinite amount
// is dropped.
std::string ModulationList::addRouteUnderLock (int target, int source, float amount)
{
    // Ids past the target table would name envelopes that do not exist.
    if (! modulation::isValidTarget (target) || ! std::isfinite (amount))
        return {};
    // The editor's knobs give -1..1; a document may hold anything, which would scale a source
    // far beyond the range of its target.
    amount = std::clamp (amount, -1.0f, 1.0f);

    auto it = slots.find (target);
    if (it != slots.end() && it->second.hasSource (source))
    {
        // The entry exists, so no source data or names are needed.
        it->second.addOrSetEntry (source, amount, nullptr, {}, {});
        return {};
    }

    // A new route requires the source to have an output block and both names to be known, checked
    // in that order before any slot is created.
    const float* data = sources != nullptr ? sources->getModulationSourceOutput (source) : nullptr;
    if (data == nullptr)
        return {};
    const auto targetName = getModulationTargetName (target);
    if (! isKnownName (targetName))
        return {};
    const auto sourceName = getModulationSourceName (source);
    if (! isKnownName (sourceName))
        return {};

    if (it == slots.end())
        it = slots.emplace (std::piecewise_construct, std::forward_as_tuple (target), std::forward_as_tuple (target, handler)).first;
    it->second.addOrSetEntry (source, amount, data, sourceName, targetName);
    return sourceName + " -> " + targetName;
}

// The entry is removed only while isSourceUsed reports the source, so a non-voice source is never
// removed here. The routing-changed event is scheduled even when nothing changed; the callback
// holds its own copy of the aggregator and never touches this list.
void ModulationList::removeModulation (int target, int source)
{
    {
        const RankedLock::ScopedLockType sl (lock);
        auto it = slots.find (target);
        if (it != slots.end() && isSourceUsed (source))
            it->second.removeEntry (source);

        // At most one slot goes per call: the first one left without routes.
        for (auto s = slots.begin(); s != slots.end(); ++s)
            if (s->second.isEmpty())
            {
                slots.erase (s);
                break;
            }
        updateUsedSources();
        routesChangedUnderLock();
    }

    // Scheduled after the lock is left: the timer's lock is taken by the callbacks' thread
    // while it posts, and the post's handlers take list locks.
    ExtendedTimer::callAfterDelayShared (this, [agg = aggregator]
                                         {
                                             if (agg != nullptr)
                                                 agg->postEvent (EventIds::modulationRoutingChanged, 0);
                                         },
                                         0, 0);
}

// A target without a slot is left as is, but the version is still bumped.
void ModulationList::setOverrideAmount (int target, int source, float amount)
{
    const RankedLock::ScopedLockType sl (lock);
    auto it = slots.find (target);
    if (it != slots.end())
        it->second.setOverride (source, amount);
    routesChangedUnderLock();
}

void ModulationList::clearOverrideAmount (int target, int source)
{
    const RankedLock::ScopedLockType sl (lock);
    auto it = slots.find (target);
    if (it != slots.end())
        it->second.clearOverride (source);
    routesChangedUnderLock();
}

bool ModulationList::isTargetModulated (int target)
{
    const RankedLock::ScopedLockType sl (lock);
    return isTargetModulatedUnderLock (target);
}

// A target counts as modulated through a slot or through its parameter's ramp alone.
bool ModulationList::isTargetModulatedUnderLock (int target) const
{
    return hasTargetUnderLock (target) || rampOf (target, 0) != nullptr;
}

// Locks this list, then the other.
bool ModulationList::sumsLike (int target, ModulationList& other)
{
    const RankedLock::ScopedLockType sl (lock);
    const RankedLock::ScopedLockType otherLock (other.lock);
    return sumsLikeUnderLock (target, other);
}

// Both lists need a slot for the target, and the same handler, since the ramp added to the sum
// comes from it.
bool ModulationList::sumsLikeUnderLock (int target, const ModulationList& other) const
{
    if (! hasTargetUnderLock (target) || ! other.hasTargetUnderLock (target))
        return false;
    const auto mine = slots.find (target);
    const auto theirs = other.slots.find (target);
    return mine != slots.end() && theirs != other.slots.end() && handler == other.handler && mine->second.sumsLike (theirs->second);
}

// Recomputes only when either list, the target or either list's routes version differs from the
// last call; otherwise the cached answer stands. The caller holds both lists' locks, as the
// UnderLock calls require.
bool SumsLikeAnswer::get (const ModulationList& list, int target, const ModulationList& other)
{
    const auto version = list.getRoutesVersionUnderLock(), theirs = other.getRoutesVersionUnderLock();
    if (&list != askedList || &other != askedOther || target != askedTarget || version != listVersion || theirs != otherVersion)
    {
        answer = list.sumsLikeUnderLock (target, other);
        askedList = &list;
        askedOther = &other;
        askedTarget = target;
        listVersion = version;
        otherVersion = theirs;
    }
    return answer;
}

const float* ModulationList::getModulationBlock (int target, int n, bool clip, int rampOffset)
{
    const RankedLock::ScopedLockType sl (lock);
    return getModulationBlockUnderLock (target, n, clip, rampOffset);
}

// Valid targets use slotOfTarget, with no map search; a target without a slot returns its
// parameter's ramp, which may be nullptr.
const float* ModulationList::getModulationBlockUnderLock (int target, int n, bool clip, int rampOffset)
{
    if (modulation::isValidTarget (target))
    {
        ModulationSlot* slot = slotOfTarget[target];
        return slot != nullptr ? slot->computeBlock (n, clip, rampOffset) : rampOf (target, rampOffset);
    }
    if (! hasTargetUnderLock (target))
        return rampOf (target, rampOffset);
    auto it = slots.find (target);
    if (it != slots.end())
        return it->second.computeBlock (n, clip, rampOffset);
    return rampOf (target, rampOffset);
}

const float* ModulationList::rampOf (int target, int rampOffset) const
{
    return rampOfParameter (handler, target, rampOffset);
}

void ModulationList::updateUsedSources()
{
    usedSources.store (usedSourcesOf (slots), std::memory_order_release);
}

// Bit s is set for each voice source s that appears in any slot.
std::uint32_t ModulationList::usedSourcesOf (const std::map<int, ModulationSlot>& slotsToScan)
{
    std::uint32_t mask = 0;
    for (const auto& [target, slot] : slotsToScan)
        for (int s = 0; s < modulation::numVoiceSources; ++s)
            if (slot.hasSource (s))
                mask |= 1u << s;
    return mask;
}

// A row with source -1 opens a slot's element, and each slot's marker row comes before its
// entries, so slotElement is set before any source row. The stored amount is written, not the
// override.
void ModulationList::writeToXml (juce::XmlElement& parent)
{
    // Copied under the lock and written without it: the audio thread renders under it. A
    // slot starts with a row without a source (an empty slot is written too).
    struct Row
    {
        int target, source;
        float amount;
    };
    std::vector<Row> rows;
    {
        const RankedLock::ScopedLockType sl (lock);
        for (const auto& [target, slot] : slots)
        {
            rows.push_back ({ target, -1, 0.0f });
            slot.forEachEntry ([&, t = target] (const ModulationEntry& entry) { rows.push_back ({ t, entry.source, entry.amount }); });
        }
    }
    auto* listElement = parent.createNewChildElement ("ModulationList");
    juce::XmlElement* slotElement = nullptr;
    for (const auto& row : rows)
    {
        if (row.source < 0)
        {
            slotElement = listElement->createNewChildElement ("slot");
            slotElement->setAttribute ("target", row.target);
            continue;
        }
        auto* sourceElement = slotElement->createNewChildElement ("source");
        setNumberAttribute (*sourceElement, "amount", (double) row.amount);
        sourceElement->setAttribute ("sourceID", row.source);
    }
}

void ModulationList::readFromXml (const juce::XmlElement& element)
{
    setRoutes (readRoutes (element));
}

// A repeated target and source pair keeps its first place with the last amount: amounts 0.2 then
// 0.7 give one route at 0.7. A pair whose names are unknown is removed from places again, so a
// later copy of it is checked afresh.
std::vector<ModulationList::StoredRoute> ModulationList::readRoutes (const juce::XmlElement& element)
{
    std::vector<StoredRoute> routes;
    std::map<std::pair<int, int>, size_t> places;
    // Child tags are not examined; missing attributes read as 0.
    for (const auto* slotElement : element.getChildIterator())
    {
        const int target = clampedInt (parseLeadingInteger (slotElement->getStringAttribute ("target")));
        // No list holds a route to an id past the target table or from a source no voice has.
        if (! modulation::isValidTarget (target))
            continue;
        for (const auto* sourceElement : slotElement->getChildIterator())
        {
            const double amount = readNumberAttribute (*sourceElement, "amount");
            const int source = clampedInt (parseLeadingInteger (sourceElement->getStringAttribute ("sourceID")));
            // Beyond float range the amount is as unusable as a NaN.
            if (! modulation::isVoiceSource (source) || ! (std::abs (amount) <= (double) std::numeric_limits<float>::max()))
                continue;
            // As in addRouteUnderLock: the knobs give -1..1, a document may hold anything.
            const auto kept = (float) std::clamp (amount, -1.0, 1.0);
            const auto [place, added] = places.try_emplace ({ target, source }, routes.size());
            if (! added)
            {
                routes[place->second].amount = kept;
                continue;
            }
            // Named here once, not by each list that takes the route.
            auto targetName = getModulationTargetName (target);
            auto sourceName = getModulationSourceName (source);
            if (isKnownName (targetName) && isKnownName (sourceName))
                routes.push_back ({ target, source, kept, std::move (targetName), std::move (sourceName) });
            else
                places.erase (place);
        }
    }
    return routes;
}

void ModulationList::replaceRoutes (const std::vector<StoredRoute>& routes, std::vector<std::string>* announcements)
{
    auto prepared = prepareRoutes (routes, announcements);
    installRoutes (prepared);
}

// Builds the new slots without the lock, so the audio thread is not held up. route.target indexes
// the count array, so routes must carry valid targets, as readRoutes' do. Routes whose source has
// no output are skipped and not announced.
ModulationList::PreparedRoutes ModulationList::prepareRoutes (const std::vector<StoredRoute>& routes,
                                                              std::vector<std::string>* announcements) const
{
    // Each slot's routes get their room at once: a restore fills every voice's list.
    std::array<int, modulation::numTargets> routesPerTarget {};
    for (const auto& route : routes)
        ++routesPerTarget[(size_t) route.target];

    PreparedRoutes prepared;
    auto& newSlots = prepared.slots;
    for (const auto& route : routes)
    {
        const float* data = sources != nullptr ? sources->getModulationSourceOutput (route.source) : nullptr;
        if (data == nullptr)
            continue;
        auto it = newSlots.find (route.target);
        if (it == newSlots.end())
        {
            it = newSlots.emplace (std::piecewise_construct, std::forward_as_tuple (route.target), std::forward_as_tuple (route.target, handler)).first;
            it->second.reserve (routesPerTarget[(size_t) route.target]);
        }
        it->second.addOrSetEntry (route.source, route.amount, data, route.sourceName, route.targetName);
        if (announcements != nullptr)
            announcements->push_back (route.sourceName + " -> " + route.targetName);
    }
    prepared.usedSources = usedSourcesOf (newSlots);
    return prepared;
}

// Only the swap happens under the lock; the old slots end up in prepared and are freed by the
// caller after the lock is released.
void ModulationList::installRoutes (PreparedRoutes& prepared)
{
    const RankedLock::ScopedLockType sl (lock);
    slots.swap (prepared.slots);
    usedSources.store (prepared.usedSources, std::memory_order_release);
    routesChangedUnderLock();
}

// One status message per route, then a single routing-changed event.
void ModulationList::announceRoutes (const std::shared_ptr<EventAggregator>& events, const std::vector<std::string>& messages)
{
    mightPostStatusMessage();
    // Each route added is announced, as adding it alone would be.
    for (const auto& message : messages)
        postStatusMessage (events, message, true);
    if (events != nullptr)
        events->postEvent (EventIds::modulationRoutingChanged, 0);
}

// Announced after replaceRoutes has returned, with the lock released.
void ModulationList::setRoutes (const std::vector<StoredRoute>& routes)
{
    std::vector<std::string> announcements;
    replaceRoutes (routes, &announcements);
    announceRoutes (aggregator, announcements);
}

// Copied under the lock, so the caller can use the routes without holding it.
std::vector<ModulationList::Route> ModulationList::getRoutes()
{
    const RankedLock::ScopedLockType sl (lock);
    std::vector<Route> routes;
    for (const auto& [target, slot] : slots)
        slot.forEachEntry ([&, t = target] (const ModulationEntry& e) { routes.push_back ({ t, e.source, e.amount, e.sourceName }); });
    return routes;
}

// Each route's target name is its slot's name, the first name the slot adopted, rather than a
// lookup by id.
std::vector<ModulationList::StoredRoute> ModulationList::getStoredRoutes()
{
    const RankedLock::ScopedLockType sl (lock);
    std::vector<StoredRoute> routes;
    for (const auto& [target, slot] : slots)
        slot.forEachEntry ([&, t = target, name = slot.getName()] (const ModulationEntry& e)
                           { routes.push_back ({ t, e.source, e.amount, name, e.sourceName }); });
    return routes;
}

// An empty string for a target without a slot.
std::string ModulationList::getSlotName (int target)
{
    const RankedLock::ScopedLockType sl (lock);
    auto it = slots.find (target);
    return it != slots.end() ? it->second.getName() : std::string();
}
