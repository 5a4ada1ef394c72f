/*
 * Holds the synth's normalised parameter values in an array it does not own, plus the aux routings
 * that modulate them, and hands both to the audio engine and to the voices' modulation lists. A
 * smoothed parameter written outside an audio block is queued; startRamps takes the queue into
 * per-parameter ramp rows, and commitTakenRamps or commitPendingValues writes the targets back at
 * block end unless a direct write came later. Aux values go through setAuxValue, which pushes
 * combined slot amounts to every voice list and re-applies the routed parameters. Routings are
 * copy-on-write tables: editRouting edits a copy under routingEditLock, and publish sorts it,
 * stamps a generation and swaps the shared pointer that readers copy through currentRouting.
 * Callbacks use a table swapped the same way, freed once no call is running.
 */
#include "services/ParameterHandler.h"

#include "services/ModulationIds.h"
#include "services/ModulationTargets.h"
#include "services/ParameterLayout.h"
#include "services/XmlNumbers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// The value array belongs to the processor and is read by the engine without a lock; the
// handler's own accesses are atomic (8-byte loads and stores, lock-free on every target).
// Release and acquire: a reader that sees a directly stored value also sees its direct bit.
double loadValue (const double* p)
{
    double v;
    __atomic_load (p, &v, __ATOMIC_ACQUIRE);
    return v;
}

void storeValue (double* p, double v)
{
    __atomic_store (p, &v, __ATOMIC_RELEASE);
}

// Writes desired only while the slot still holds expected. expected is a local copy, so a failed
// exchange changes nothing the caller sees. commitTakenRamps relies on this so a value stored
// after the ramp's start was read is not overwritten.
bool replaceValueIfUnchanged (double* p, double expected, double desired)
{
    return __atomic_compare_exchange (p, &expected, &desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Each ramp row is capacity + rampPadding floats, and the tail holds the full delta, so a reader
// at offset rampLength can still read a whole chunk inside the row.
constexpr int rampPadding = params::chunkSize; // one voice chunk past the ramp's end

// Smallest power of two at least n, capped at 2^30; for example 300 gives 512, 512 stays 512, and
// anything up to 1 gives 1.
int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// Rounds half up by adding 0.5 and truncating: 0.237 gives 23.7 + 0.5 = 24.2, so 24. A NaN fails
// both comparisons and, like anything outside int range, reads as 0.
int roundedPercent (float value)
{
    const float scaled = value * 100.0f + 0.5f;
    if (! (scaled > (float) INT_MIN && scaled < (float) INT_MAX))
        return 0;
    return (int) scaled;
}

bool isValidAux (int aux) { return aux >= 0 && aux < ParameterHandler::numAuxSources; }

// A slot key is (target, source); only valid targets with a voice source can carry aux amounts.
bool isValidSlotKey (ParameterHandler::SlotKey key)
{
    return modulation::isValidTarget (key.first) && modulation::isVoiceSource (key.second);
}

// Unreadable, missing and non-finite amounts all read as 0.
float finiteOrZero (double value)
{
    // The narrowing comes first, so a double beyond float range becomes infinite and reads as 0;
    // 1e39 gives 0, not the float maximum.
    const auto f = (float) value;
    return std::isfinite (f) ? f : 0.0f;
}

// Orders by parameter, then by aux. getModulatedValue's lower_bound depends on publish having
// sorted the records this way.
bool lessByParameter (const AuxParameterModulation& a, const AuxParameterModulation& b)
{
    return a.moddedParam != b.moddedParam ? a.moddedParam < b.moddedParam : a.auxSource < b.auxSource;
}

// Sums amount times the current aux value over the flagged auxes, in double, rounding to float
// after each term. Amounts 0.5 and -0.8 with aux values 1.0 and 0.5 give 0.5 - 0.4 = 0.1, and the
// total is held to -1..1.
float combinedAmount (const SlotAuxModulation& entry, const double* values)
{
    float x = 0.0f;
    for (int k = 0; k < ParameterHandler::numAuxSources; ++k)
        if (entry.isModulating[(size_t) k])
            x = (float) ((double) x + (double) entry.modulation[(size_t) k] * loadValue (values + ParameterHandler::firstAuxParameter + k));
    return std::clamp (x, -1.0f, 1.0f);
}

// Calls fn with base plus the position of each set bit, lowest first; word &= word - 1 drops the
// lowest set bit. Word 0b1010 with base 32 calls fn(33), then fn(35).
template <typename Fn>
void forEachBit (std::uint32_t word, int base, Fn&& fn)
{
    while (word != 0)
    {
        const int bit = __builtin_ctz (word);
        word &= word - 1;
        fn (base + bit);
    }
}

// Applied to each voice list in turn: resets the override of every cleared route, then sets every
// slot's combined amount. It keeps references, so it must not outlive the table and vector it was
// built from.
struct OverridePush : ModulationTargetVisitor
{
    OverridePush (const std::map<ParameterHandler::SlotKey, SlotAuxModulation>& s,
                  const std::vector<ParameterHandler::SlotKey>& c, const double* v)
        : slots (s), cleared (c), values (v) {}

    void visit (ModulationTargets& list) override
    {
        for (const auto& key : cleared)
            list.clearOverrideAmount (key.first, key.second);
        for (const auto& [key, entry] : slots)
            list.setOverrideAmount (key.first, key.second, combinedAmount (entry, values));
    }

    const std::map<ParameterHandler::SlotKey, SlotAuxModulation>& slots;
    const std::vector<ParameterHandler::SlotKey>& cleared;
    const double* values;
};
} // namespace

// Starts with an empty routing table. The subscription lets pruning run whenever the routing
// changes.
ParameterHandler::ParameterHandler (double* valueArray, std::shared_ptr<EventAggregator> agg)
    : EventListener (std::move (agg)), values (valueArray), routing (std::make_shared<Routing>())
{
    aggregator->subscribe (EventIds::modulationRoutingChanged, this);
}

void ParameterHandler::setReapplyParameter (std::function<void (int)> reapply)
{
    reapplyParameter = std::move (reapply);
}

ParameterHandler::~ParameterHandler()
{
    stopListening();
}

// Drops slot entries whose route the first voice's list no longer has. If any were erased, the
// event is posted again for other listeners; the re-run erases nothing for those keys, so the
// chain stops once a prune changes nothing.
void ParameterHandler::onEvent (int eventId, int)
{
    if (eventId != EventIds::modulationRoutingChanged)
        return;
    if (pruneSlotAuxModulations() && aggregator != nullptr)
        aggregator->postEvent (EventIds::modulationRoutingChanged, 0);
}

bool ParameterHandler::isSmoothedParameter (int index)
{
    return index >= 0 && index < numParameters && params::parameterTable[(size_t) index].smoothed;
}

// Any parameter outside the aux block firstAuxParameter..modWheelParameter, so no aux value is
// itself driven by an aux.
bool ParameterHandler::isAuxRoutingTarget (int parameter)
{
    return parameter >= 0 && parameter < numParameters && (parameter < firstAuxParameter || parameter > modWheelParameter);
}

// Word index >> 5, bit index & 31: parameter 37 is word 1, bit 5.
bool ParameterHandler::testBit (const Bits& bits, int index)
{
    return (bits[(size_t) (index >> 5)].load (std::memory_order_acquire) & (1u << (index & 31))) != 0;
}

void ParameterHandler::setBit (Bits& bits, int index)
{
    bits[(size_t) (index >> 5)].fetch_or (1u << (index & 31), std::memory_order_acq_rel);
}

void ParameterHandler::clearBit (Bits& bits, int index)
{
    bits[(size_t) (index >> 5)].fetch_and (~(1u << (index & 31)), std::memory_order_acq_rel);
}

//==============================================================================
void ParameterHandler::storeDirect (int index, double value)
{
    // A direct write is newer than any value queued or ramping for the same parameter.
    if (inBlock.load())
        setBit (directBits, index);
    // Dropping a queued value keeps the next startRamps or commit from writing it over this newer
    // one.
    clearBit (pendingBits, index);
    storeValue (values + index, value);
}

void ParameterHandler::setParameter (int index, double value)
{
    if (index < 0 || index >= numParameters)
        return;
    // Held to 0..1 here, where every writer passes: one NaN stored would reach every reader.
    value = params::clampNormalised (value);

    // The aux range always takes the aux path, in or out of a block, so the voice overrides and
    // routed targets follow every aux move.
    if (index >= firstAuxParameter && index <= modWheelParameter)
        setAuxValue (index - firstAuxParameter, value);
    else if (inBlock.load() || ! rampsEnabled.load())
        storeDirect (index, value);
    else if (isSmoothedParameter (index))
    {
        // Only the latest queued value is kept. The value is stored before the bit is set, so a
        // reader that sees the bit also sees the value.
        pendingValues[(size_t) index].store ((float) value, std::memory_order_relaxed);
        setBit (pendingBits, index);
    }
    else
        storeDirect (index, value);

    // Runs for every valid index, aux included, after the new value is visible.
    runCallback (index);
}

void ParameterHandler::runCallback (int index)
{
    // The count goes up before the table pointer is loaded. If it went up after, replaceCallbacks
    // could see zero and free a table this call was about to use.
    callbackCalls.fetch_add (1);
    if (const auto* table = callbacks.load())
        if (const auto& callback = table->callbacks[(size_t) index])
            callback();
    callbackCalls.fetch_sub (1);
}

void ParameterHandler::setAuxValue (int aux, double value)
{
    if (! isValidAux (aux))
        return;
    // Clamped again, because setModWheel and other callers reach this without going through
    // setParameter.
    storeValue (values + firstAuxParameter + aux, params::clampNormalised (value));
    updateSlotAuxModulation();
    // Uses the newest table, so a route added or removed a moment ago is honoured.
    reapplyTargetsOf (aux, *currentRouting());
}

void ParameterHandler::reapplyTargetsOf (int aux, const Routing& table)
{
    // The targets' stored values stay; writing them again runs their callbacks and tells
    // the editor (parameterChanged) that their effective values moved.
    for (const auto& record : table.records)
    {
        // Only routes from this aux. Aux-range targets are skipped, which prevents recursion
        // through setParameter.
        if (record.auxSource != aux || ! isAuxRoutingTarget (record.moddedParam))
            continue;
        if (reapplyParameter)
            reapplyParameter (record.moddedParam);
        else
            setParameter (record.moddedParam, (float) getNewestValue (record.moddedParam));
    }
}

void ParameterHandler::setModWheel (float value)
{
    value = (float) params::clampNormalised (value);
    // A repeated wheel position skips the push and re-apply, sparing the audio thread.
    if ((double) value != loadValue (values + modWheelParameter))
        setAuxValue (4, value);
}

double ParameterHandler::getAuxValue (int aux) const
{
    return isValidAux (aux) ? loadValue (values + firstAuxParameter + aux) : 0.0;
}

double ParameterHandler::getStoredValue (int index) const
{
    return index >= 0 && index < numParameters ? loadValue (values + index) : 0.0;
}

double ParameterHandler::getModulatedValue (int index) const
{
    return getModulatedValue (index, values);
}

// Takes a value array so a caller can evaluate another copy; the aux values are read from that
// same array. Stored 0.4 plus amount 0.5 times aux 0.6 gives 0.7; amount 1.0 times aux 0.9 gives
// 1.3, held to 1.0.
double ParameterHandler::getModulatedValue (int index, const double* storedValues) const
{
    if (index < 0 || index >= numParameters)
        return 0.0;
    const double stored = loadValue (storedValues + index);
    if (! testBit (auxModulatedBits, index))
        return stored;

    const auto table = currentRouting();
    double sum = 0.0;
    AuxParameterModulation probe;
    probe.moddedParam = index;
    // INT_MIN sorts before any aux, so lower_bound lands on the parameter's first record.
    probe.auxSource = INT_MIN;
    for (auto it = std::lower_bound (table->records.begin(), table->records.end(), probe, lessByParameter);
         it != table->records.end() && it->moddedParam == index; ++it)
        sum += (double) it->amount * loadValue (storedValues + firstAuxParameter + it->auxSource);

    const double result = stored + sum;
    // A NaN sum falls back to the stored value alone, or to 0 if that is NaN too.
    if (std::isnan (result))
        return std::isnan (stored) ? 0.0 : std::clamp (stored, 0.0, 1.0);
    return std::clamp (result, 0.0, 1.0);
}

// Priority: a queued value, then this block's ramp target unless a direct write overrode it, then
// the stored value.
double ParameterHandler::getNewestValue (int index) const
{
    if (index < 0 || index >= numParameters)
        return 0.0;
    if (testBit (pendingBits, index))
        return (double) pendingValues[(size_t) index].load (std::memory_order_relaxed);
    if (testBit (rampBits, index) && ! testBit (directBits, index))
        return (double) rampTargets[(size_t) index].load (std::memory_order_relaxed);
    return loadValue (values + index);
}

int ParameterHandler::getValuePercent (int index) const
{
    return roundedPercent ((float) getNewestValue (index));
}

int ParameterHandler::getOscillatorType (int oscillator) const
{
    return getOscillatorType (oscillator, values);
}

// Types are stored as type / 100 and read back from the modulated value, so type 3 is stored as
// 0.03, and 3.0 + 0.5 truncates to 3. Oscillators outside 0..2 read as type 0 and are ignored on
// write.
int ParameterHandler::getOscillatorType (int oscillator, const double* storedValues) const
{
    if (oscillator < 0 || oscillator > 2)
        return 0;
    return roundedPercent ((float) getModulatedValue (params::oscillator::index (oscillator, params::oscillator::type), storedValues));
}

void ParameterHandler::setOscillatorType (int oscillator, int type)
{
    if (oscillator < 0 || oscillator > 2)
        return;
    setParameter (params::oscillator::index (oscillator, params::oscillator::type), (float) type / 100.0f);
}

// True exactly when setParameter would queue a smoothed value rather than store it.
bool ParameterHandler::canQueueSmoothedValues() const
{
    return rampsEnabled.load() && ! inBlock.load();
}

//==============================================================================
void ParameterHandler::prepareRamps (int maxInternalSamples)
{
    // Rows only grow. A call asking for no more than the present capacity allocates nothing; a
    // request of 300 samples gives rows of 512 + chunkSize floats.
    const int capacity = nextPowerOfTwo (std::max (1, maxInternalSamples));
    for (const int index : smoothedParameters)
    {
        // Parameters from the first aux index on get no row.
        if (index >= firstAuxParameter || rampCapacity[(size_t) index] >= capacity)
            continue;
        ramps[(size_t) index].assign ((size_t) (capacity + rampPadding), 0.0f);
        rampCapacity[(size_t) index] = capacity;
    }
}

int ParameterHandler::getRampCapacity (int index) const
{
    return index >= 0 && index < numParameters ? rampCapacity[(size_t) index] : 0;
}

void ParameterHandler::setRampsEnabled (bool enabled) { rampsEnabled = enabled; }
bool ParameterHandler::areRampsEnabled() const { return rampsEnabled.load(); }

void ParameterHandler::startRamps (int numSamples)
{
    if (! rampsEnabled.load())
        return;
    // A block that was never committed has its ramps committed first, so their targets are not
    // lost.
    if (inBlock.load())
        commitTakenRamps();

    const int n = std::max (0, numSamples);
    for (auto& word : directBits)
        word.store (0);
    rampLength = n;
    // Set before the queued values are taken: a writer that still saw no block queues for
    // the next block, never into this one's rows.
    inBlock = true;

    for (int w = 0; w < numWords; ++w)
    {
        // Taking the bits with exchange leaves any value queued from here on for the next block.
        const auto taken = pendingBits[(size_t) w].exchange (0, std::memory_order_acq_rel);
        std::uint32_t ready = 0;
        forEachBit (taken, w * 32, [&] (int i)
        {
            const double from = loadValue (values + i);
            const float to = pendingValues[(size_t) i].load (std::memory_order_relaxed);
            rampFrom[(size_t) i] = from;
            rampTargets[(size_t) i].store (to, std::memory_order_relaxed);
            // Without a row (an empty block or too little capacity), the target is still recorded,
            // so getNewestValue reports it and the commit jumps to it at block end.
            if (n == 0 || rampCapacity[(size_t) i] < n)
                return;
            // Relative to the stored value, which keeps the old value until the commit.
            const float delta = to - (float) from;
            // From 0.2 to 0.6 over n = 4: step 0.1, row 0, 0.1, 0.2, 0.3, then the padding holds
            // 0.4.
            const float step = delta / (float) n;
            float* row = ramps[(size_t) i].data();
            row[0] = 0.0f;
            for (int k = 1; k < n; ++k)
                row[k] = row[k - 1] + step;
            std::fill (row + n, row + n + rampPadding, delta);
            ready |= 1u << (i & 31);
        });
        // rampBits marks every taken value for commit. rowReady, stored after it, marks only those
        // that got a row, and hasRamp tests rowReady.
        rampBits[(size_t) w].store (taken, std::memory_order_release);
        rowReady[(size_t) w].store (ready, std::memory_order_release);
    }
}

void ParameterHandler::commitTakenRamps()
{
    for (int w = 0; w < numWords; ++w)
    {
        // Clearing rowReady as the bits are taken means hasRamp is false once the targets are
        // written.
        const auto taken = rampBits[(size_t) w].exchange (0, std::memory_order_acq_rel);
        rowReady[(size_t) w].store (0, std::memory_order_relaxed);
        forEachBit (taken, w * 32, [&] (int i)
        {
            // A value stored directly during the block is the later write: it stays.
            if (testBit (directBits, i))
                return;
            // The target is written only while the stored value still equals the ramp's start.
            replaceValueIfUnchanged (values + i, rampFrom[(size_t) i], (double) rampTargets[(size_t) i].load (std::memory_order_relaxed));
        });
    }
}

// At block end, only the ramps are committed. Outside a block, queued values are stored at once
// with no ramp. Either way the block state is reset.
void ParameterHandler::commitPendingValues()
{
    if (! rampsEnabled.load())
        return;
    if (inBlock.load())
    {
        // Values queued while the block ran were not ramped: they wait for the next block.
        commitTakenRamps();
    }
    else
    {
        // Exchange clears each word as it is read, so a value queued during this loop waits for
        // the next call.
        for (int w = 0; w < numWords; ++w)
            forEachBit (pendingBits[(size_t) w].exchange (0, std::memory_order_acq_rel), w * 32, [&] (int i)
            {
                storeValue (values + i, (double) pendingValues[(size_t) i].load (std::memory_order_relaxed));
            });
    }
    for (auto& word : directBits)
        word.store (0);
    rampLength = 0;
    inBlock = false;
}

bool ParameterHandler::hasPendingValue (int index) const
{
    if (index < 0 || index >= numParameters)
        return false;
    // The same cases in which getNewestValue does not return the stored value.
    return testBit (pendingBits, index) || (testBit (rampBits, index) && ! testBit (directBits, index));
}

int ParameterHandler::getRampLength() const
{
    return rampLength.load();
}

bool ParameterHandler::hasRamp (int index) const
{
    return index >= 0 && index < numParameters && testBit (rowReady, index) && ! testBit (directBits, index);
}

const float* ParameterHandler::getRamp (int index, int offset) const
{
    if (! hasRamp (index))
        return nullptr;
    // Offsets are held to 0..rampLength. With n = 4 and offset 10, the pointer sits at 4, in the
    // padding that holds the full delta.
    return ramps[(size_t) index].data() + std::clamp (offset, 0, rampLength.load());
}

//==============================================================================
void ParameterHandler::setParameterCallback (std::function<void()> callback, int index)
{
    if (index < 0 || index >= numParameters)
        return;
    const RankedLock::ScopedLockType sl (callbacksLock);
    // The whole table is copied and one entry replaced, so a callback call never sees a table
    // being changed. Passing an empty function clears that entry.
    auto next = ownedCallbacks != nullptr ? std::make_unique<CallbackTable> (*ownedCallbacks) : std::make_unique<CallbackTable>();
    next->callbacks[(size_t) index] = std::move (callback);
    replaceCallbacks (std::move (next));
}

void ParameterHandler::clearParameterCallbacks()
{
    const RankedLock::ScopedLockType sl (callbacksLock);
    // With a null table, runCallback finds nothing and calls nothing.
    replaceCallbacks (nullptr);
}

void ParameterHandler::replaceCallbacks (std::unique_ptr<CallbackTable> next)
{
    // Caller holds callbacksLock. A call that began before the swap may still use the old
    // table: it is freed once no call runs. Calls are short (they set flags), and a writer
    // of callbacks is never itself inside one.
    callbacks.store (next.get());
    auto old = std::exchange (ownedCallbacks, std::move (next));
    // Spins until every call that might hold the old pointer has finished.
    while (callbackCalls.load() != 0)
        std::this_thread::yield();
    old.reset();
}

//==============================================================================
std::shared_ptr<const ParameterHandler::Routing> ParameterHandler::currentRouting() const
{
    // The copied shared pointer keeps the table alive for the caller even after a later publish
    // swaps it out.
    const RankedSpinLock::ScopedLockType sl (routingPointerLock);
    return routing;
}

void ParameterHandler::publish (std::shared_ptr<Routing> next)
{
    // Caller holds routingEditLock.
    std::sort (next->records.begin(), next->records.end(), lessByParameter);
    auto& cleared = next->clearedKeys;
    // A key re-added to slots is no longer cleared, so its new amount is not reset by the same
    // push.
    cleared.erase (std::remove_if (cleared.begin(), cleared.end(), [&] (const SlotKey& k) { return next->slots.count (k) != 0; }),
                   cleared.end());

    // A new generation makes the next pushOverrides send this table's clears once.
    next->generation = ++routingGeneration;

    // The bits are built before the swap, then stored after it.
    std::array<std::uint32_t, numWords> bits {};
    for (const auto& r : next->records)
        bits[(size_t) (r.moddedParam >> 5)] |= 1u << (r.moddedParam & 31);

    std::shared_ptr<const Routing> old;
    {
        const RankedSpinLock::ScopedLockType sl (routingPointerLock);
        old = std::exchange (routing, std::shared_ptr<const Routing> (std::move (next)));
    }
    for (int w = 0; w < numWords; ++w)
        auxModulatedBits[(size_t) w].store (bits[(size_t) w], std::memory_order_release);

    // A reader on the audio thread may still hold the old table; it is freed here once no
    // reader does, so the audio thread never frees one.
    retiredRoutings.push_back (std::move (old));
    // A use count of 1 means only this list still holds the table, so no reader is left.
    retiredRoutings.erase (std::remove_if (retiredRoutings.begin(), retiredRoutings.end(),
                                           [] (const auto& r) { return r.use_count() == 1; }),
                           retiredRoutings.end());
}

template <typename Edit>
bool ParameterHandler::editRouting (Edit&& edit)
{
    const RankedLock::ScopedLockType sl (routingEditLock);
    // routing is read here without the pointer lock, because only publish replaces it, and publish
    // runs under this same edit lock.
    auto next = std::make_shared<Routing> (*routing);
    // An edit that reports no change publishes nothing, so the generation, bits and voice
    // overrides stay as they were.
    if (! edit (*next))
        return false;
    publish (std::move (next));
    return true;
}

// Returns true for any valid pair, including one already routed. A duplicate is not added and
// keeps its amount; a new route starts at amount 1.0.
bool ParameterHandler::addAuxParameterModulation (int aux, int parameter)
{
    if (! isValidAux (aux) || ! isAuxRoutingTarget (parameter))
        return false;
    editRouting ([&] (Routing& r)
    {
        for (const auto& record : r.records)
            if (record.auxSource == aux && record.moddedParam == parameter)
                return false;
        r.records.push_back ({ aux, parameter, 1.0f });
        return true;
    });
    return true;
}

void ParameterHandler::removeAuxParameterModulation (int aux, int parameter)
{
    editRouting ([&] (Routing& r)
    {
        const auto it = std::find_if (r.records.begin(), r.records.end(), [&] (const AuxParameterModulation& m)
                                      { return m.auxSource == aux && m.moddedParam == parameter; });
        if (it == r.records.end())
            return false;
        r.records.erase (it);
        return true;
    });
}

void ParameterHandler::setAuxParameterModulationAmount (int aux, int parameter, float amount)
{
    // Non-finite amounts become 0. A pair with no record is left without one.
    amount = finiteOrZero (amount);
    editRouting ([&] (Routing& r)
    {
        for (auto& record : r.records)
            if (record.auxSource == aux && record.moddedParam == parameter)
            {
                record.amount = amount;
                return true;
            }
        return false;
    });
}

// A missing pair reads as 0, the same as a route whose amount is 0.
float ParameterHandler::getAuxParameterModulationAmount (int aux, int parameter) const
{
    const auto table = currentRouting();
    for (const auto& record : table->records)
        if (record.auxSource == aux && record.moddedParam == parameter)
            return record.amount;
    return 0.0f;
}

std::vector<AuxParameterModulation> ParameterHandler::getAuxParameterModulations (int parameter) const
{
    std::vector<AuxParameterModulation> result;
    const auto table = currentRouting();
    for (const auto& record : table->records)
        if (record.moddedParam == parameter)
            result.push_back (record);
    return result;
}

std::vector<int> ParameterHandler::getAuxModulatedParameters() const
{
    std::vector<int> result;
    // Ascending parameter order, read from the bits rather than the table.
    for (int i = 0; i < numParameters; ++i)
        if (testBit (auxModulatedBits, i))
            result.push_back (i);
    return result;
}

//==============================================================================
bool ParameterHandler::addSlotAuxModulation (int target, int source, int aux)
{
    const SlotKey key { target, source };
    if (! isValidSlotKey (key) || ! isValidAux (aux))
        return false;
    const bool changed = editRouting ([&] (Routing& r)
    {
        // operator[] creates an empty entry for a new key; each new aux starts at 0.5.
        auto& entry = r.slots[key];
        if (entry.isModulating[(size_t) aux])
            return false;
        entry.isModulating[(size_t) aux] = true;
        entry.modulation[(size_t) aux] = 0.5f;
        return true;
    });
    if (changed)
        updateSlotAuxModulation();
    // True for any valid input, even when that aux was already on; the voices are pushed only on a
    // change.
    return true;
}

void ParameterHandler::setSlotAuxAmount (SlotKey key, int aux, float amount)
{
    amount = finiteOrZero (amount);
    if (isValidAux (aux))
    {
        editRouting ([&] (Routing& r)
        {
            const auto it = r.slots.find (key);
            if (it == r.slots.end() || ! it->second.isModulating[(size_t) aux])
                return false;
            it->second.modulation[(size_t) aux] = amount;
            return true;
        });
    }
    // The push runs whether or not the edit changed anything.
    updateSlotAuxModulation();
}

void ParameterHandler::removeSlotAuxModulation (SlotKey key, int aux)
{
    if (! isValidAux (aux))
        return;
    const bool changed = editRouting ([&] (Routing& r)
    {
        const auto it = r.slots.find (key);
        if (it == r.slots.end() || ! it->second.isModulating[(size_t) aux])
            return false;
        it->second.isModulating[(size_t) aux] = false;
        const auto& flags = it->second.isModulating;
        // Once the last aux is off, the entry goes and its key is queued so the next push resets
        // the voices' override.
        if (std::none_of (flags.begin(), flags.end(), [] (bool b) { return b; }))
        {
            r.slots.erase (it);
            r.clearedKeys.push_back (key);
        }
        return true;
    });
    // The route's override must follow at once: the rest of its aux sum, or none at all.
    if (changed)
        updateSlotAuxModulation();
}

float ParameterHandler::getSlotAuxAmount (SlotKey key, int aux) const
{
    if (! isValidAux (aux))
        return 0.0f;
    const auto table = currentRouting();
    const auto it = table->slots.find (key);
    return it == table->slots.end() ? 0.0f : it->second.modulation[(size_t) aux];
}

std::vector<int> ParameterHandler::getSlotAuxSources (SlotKey key) const
{
    std::vector<int> result;
    const auto table = currentRouting();
    const auto it = table->slots.find (key);
    if (it != table->slots.end())
        for (int k = 0; k < numAuxSources; ++k)
            if (it->second.isModulating[(size_t) k])
                result.push_back (k);
    return result;
}

std::vector<ParameterHandler::SlotKey> ParameterHandler::getSlotsWithAuxModulation() const
{
    std::vector<SlotKey> result;
    const auto table = currentRouting();
    for (const auto& entry : table->slots)
        result.push_back (entry.first);
    return result;
}

void ParameterHandler::updateSlotAuxModulation()
{
    // Pushes are serialised and read the newest table and aux values inside the lock, so a
    // push with older ones never lands after a newer one.
    if (realtime::isCurrentThread())
    {
        // The audio thread never waits for a message-thread push.
        const RankedLock::ScopedTryLockType sl (pushLock);
        if (! sl.isLocked())
        {
            // The push running now, or the next block's retry, brings the newest amounts.
            pushDeferred = true;
            return;
        }
        pushDeferred = false;
        pushOverrides (*currentRouting());
        return;
    }
    const RankedLock::ScopedLockType sl (pushLock);
    pushDeferred = false;
    pushOverrides (*currentRouting());
    // The audio thread moved an aux value while this push ran.
    if (pushDeferred.exchange (false))
        pushOverrides (*currentRouting());
}

// Repeats a push that the audio thread had to skip; it does nothing otherwise.
void ParameterHandler::retryDeferredPush()
{
    if (pushDeferred.load())
        updateSlotAuxModulation();
}

void ParameterHandler::pushOverrides (const Routing& table)
{
    // Caller holds pushLock. The clears of a table are pushed once, not at every move of
    // the mod wheel.
    static const std::vector<SlotKey> noKeys;
    // A table whose generation was not yet pushed sends its clears. After setModulationTargets the
    // recorded generation is 0, so new lists get them too.
    const bool clear = table.generation != clearsPushedGeneration;
    // Nothing to set and no clears owed means the voices are not visited.
    if (modulationTargets == nullptr || (table.slots.empty() && ! clear))
        return;
    OverridePush push (table.slots, clear ? table.clearedKeys : noKeys, values);
    modulationTargets->visitAllLists (push);
    clearsPushedGeneration = table.generation;
}

bool ParameterHandler::pruneSlotAuxModulations()
{
    std::vector<SlotKey> gone;
    {
        // Holding pushLock keeps the lists from being swapped or pushed to while they are
        // inspected.
        const RankedLock::ScopedLockType sl (pushLock);
        if (modulationTargets == nullptr)
            return false;

        struct Finder : ModulationTargetVisitor
        {
            void visit (ModulationTargets& list) override
            {
                for (const auto& entry : table->slots)
                    if (! list.hasTarget (entry.first.first) || ! list.isSourceUsed (entry.first.second))
                        gone->push_back (entry.first);
            }
            const Routing* table;
            std::vector<SlotKey>* gone;
        };

        const auto table = currentRouting();
        Finder finder;
        finder.table = table.get();
        finder.gone = &gone;
        // False when there are no lists or no first voice; nothing is pruned then.
        if (! modulationTargets->visitFirstVoiceList (finder))
            return false;
    }
    // The edit runs after pushLock is released, so routingEditLock is not taken inside it here. A
    // key found more than once erases only once.
    if (gone.empty())
        return false;

    // The routes are gone from the lists, so their overrides need no clearing.
    return editRouting ([&] (Routing& r)
    {
        bool erased = false;
        for (const auto& key : gone)
            erased = r.slots.erase (key) != 0 || erased;
        return erased;
    });
}

void ParameterHandler::resetAuxModulations()
{
    // Every slot key is queued for clearing, so the next push resets the voices' overrides.
    editRouting ([] (Routing& r)
    {
        for (const auto& entry : r.slots)
            r.clearedKeys.push_back (entry.first);
        r.records.clear();
        r.slots.clear();
        return true;
    });
}

void ParameterHandler::setModulationTargets (VoiceModulationTargets* targets)
{
    const RankedLock::ScopedLockType sl (pushLock);
    // The pointer is not owned.
    modulationTargets = targets;
    clearsPushedGeneration = 0;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> ParameterHandler::createXml (const std::string& tagName) const
{
    auto element = std::make_unique<juce::XmlElement> (juce::String (tagName));
    const auto table = currentRouting();
    // One auxMod child per record and one slot child per entry, each carrying every aux flag and
    // amount.
    for (const auto& record : table->records)
    {
        auto* child = element->createNewChildElement ("auxMod");
        child->setAttribute ("auxSource", record.auxSource);
        child->setAttribute ("moddedParam", record.moddedParam);
        setNumberAttribute (*child, "amount", (double) record.amount);
    }
    for (const auto& [key, entry] : table->slots)
    {
        auto* child = element->createNewChildElement ("modulationSlotAuxModulation");
        child->setAttribute ("targetTarget", key.first);
        child->setAttribute ("targetSource", key.second);
        for (int k = 0; k < numAuxSources; ++k)
        {
            child->setAttribute ("isModulating_" + juce::String (k), entry.isModulating[(size_t) k] ? "1" : "0");
            setNumberAttribute (*child, "modulation_" + juce::String (k), (double) entry.modulation[(size_t) k]);
        }
    }
    return element;
}

const std::string ParameterHandler::tooManyRecordsMessage
    = "too many aux routings: only the first " + std::to_string (maxStoredRecords) + " were read";

bool ParameterHandler::loadFromXml (const juce::XmlElement& element)
{
    return installRouting (readRoutingXml (element));
}

// Only the two known tags count toward maxStoredRecords. Reading stops at the first one past it,
// and complete turns false.
ParameterHandler::StoredRouting ParameterHandler::readRoutingXml (const juce::XmlElement& element)
{
    auto readInt = [] (const juce::XmlElement& e, const char* name) { return parseLeadingInteger (e.getStringAttribute (name)); };

    // The modulated value is the sum over a pair's records, so one record with the summed
    // amount gives the same value, and an aux move re-applies its target once.
    std::map<std::pair<int, int>, double> amounts; // (parameter, aux)
    std::map<SlotKey, SlotAuxModulation> slots;
    int read = 0;
    bool complete = true;
    for (auto* child : element.getChildIterator())
    {
        const bool isRecord = child->hasTagName ("auxMod");
        if (! isRecord && ! child->hasTagName ("modulationSlotAuxModulation"))
            continue;
        if (++read > maxStoredRecords)
        {
            complete = false;
            break;
        }
        if (isRecord)
        {
            const auto aux = readInt (*child, "auxSource");
            const auto parameter = readInt (*child, "moddedParam");
            // Out of range, or onto an aux value: a file may ask for what the editor refuses.
            if (aux < 0 || aux >= numAuxSources || parameter < 0 || parameter >= numParameters
                || ! isAuxRoutingTarget ((int) parameter))
                continue;
            // Records for the same pair are summed: amounts 0.3 and 0.4 for (parameter 7, aux 1)
            // give one record of 0.7.
            amounts[{ (int) parameter, (int) aux }] += (double) finiteOrZero (readNumberAttribute (*child, "amount"));
        }
        else
        {
            const auto target = readInt (*child, "targetTarget");
            const auto source = readInt (*child, "targetSource");
            if (target < 0 || target >= modulation::numTargets || source < 0 || source >= modulation::numVoiceSources)
                continue;
            SlotAuxModulation entry;
            for (int k = 0; k < numAuxSources; ++k)
            {
                entry.isModulating[(size_t) k] = readInt (*child, ("isModulating_" + std::to_string (k)).c_str()) != 0;
                entry.modulation[(size_t) k] = finiteOrZero (readNumberAttribute (*child, "modulation_" + juce::String (k)));
            }
            // A later entry for the same key replaces an earlier one.
            slots[{ (int) target, (int) source }] = entry;
        }
    }

    StoredRouting stored;
    // The map is ordered by (parameter, aux), so records come out already in lessByParameter
    // order.
    for (const auto& [pair, amount] : amounts)
    {
        const double limit = std::numeric_limits<float>::max();
        // Summed amounts are held within float range before narrowing.
        stored.records.push_back ({ pair.second, pair.first, (float) std::clamp (amount, -limit, limit) });
    }
    stored.slots = std::move (slots);
    stored.complete = complete;
    return stored;
}

// Replaces both lists wholesale and always publishes. Keys that were routed before but are missing
// from the stored routing are queued for clearing; publish drops any that come back.
bool ParameterHandler::installRouting (StoredRouting stored)
{
    editRouting ([&] (Routing& r)
    {
        for (const auto& entry : r.slots)
            if (stored.slots.count (entry.first) == 0)
                r.clearedKeys.push_back (entry.first);
        r.records = std::move (stored.records);
        r.slots = std::move (stored.slots);
        return true;
    });
    return stored.complete;
}

bool ParameterHandler::isAuxModulated (int parameter) const
{
    // Reads only the bits, with no table lookup.
    return parameter >= 0 && parameter < numParameters && testBit (auxModulatedBits, parameter);
}
