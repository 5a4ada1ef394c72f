// Every write of the 423 parameter values passes through here (host automation, editor,
// state restore, engine), and everything between a stored value and the value the engine
// uses: block ramps of the smoothed parameters, per-parameter callbacks and the aux
// routings. Host and message threads write values and edit routings; the audio thread
// runs the block's ramps, reads modulated values and sets the mod wheel. On an audio
// callback's thread nothing here waits for another thread: callbacks are read without a
// lock, and a push of aux amounts that finds another push running is left to that push or
// to the next block.
#pragma once

#include "services/Events.h"
#include "services/ParameterLayout.h"
#include "services/ParameterTable.h"
#include "services/RankedLock.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class VoiceModulationTargets;

// An aux controller (0-3) or the mod wheel (4) moving a parameter.
struct AuxParameterModulation
{
    int auxSource = 0;
    int moddedParam = 0;
    float amount = 1.0f;
};

// The aux controllers scaling one route (target, source) of the voices' modulation lists.
struct SlotAuxModulation
{
    std::array<bool, 5> isModulating {};
    std::array<float, 5> modulation {};
};

class ParameterHandler : public EventListener
{
public:
    static constexpr int numParameters = params::numParameters;
    static constexpr int numAuxSources = params::aux::numSources;
    static constexpr int firstAuxParameter = params::aux::base;
    static constexpr int modWheelParameter = params::aux::modWheel;
    // Values queued for these are ramped over the next block; the aux values 360-363 are
    // listed but always take the aux path.
    static constexpr auto smoothedParameters = params::smoothedParameters;

    using SlotKey = std::pair<int, int>; // (modulation target id, modulation source id)

    ParameterHandler (double* values, std::shared_ptr<EventAggregator> aggregator);

    // How an aux change re-applies a parameter it moves: the owner writes the parameter
    // again (its callbacks, parameterChanged, the host). Without one the handler stores it itself.
    void setReapplyParameter (std::function<void (int index)> reapply);
    ~ParameterHandler() override;

    // modulationRoutingChanged: drops the aux scalings whose route is gone, and announces that.
    void onEvent (int eventId, int value) override;

    static bool isSmoothedParameter (int index);
    // Aux routings may move any parameter but the aux values themselves: a routing onto
    // 360-364 would make setAuxValue re-enter itself without end.
    static bool isAuxRoutingTarget (int parameter);
    // Whether some aux routing moves the parameter: one bit test, safe on the audio thread.
    bool isAuxModulated (int parameter) const;

    //==== Values
    // Values are held to 0..1 on the way in (NaN becomes 0).
    void setParameter (int index, double value);
    void setAuxValue (int aux, double value);
    void setModWheel (float value);
    double getAuxValue (int aux) const;
    // The value the engine uses: the stored value plus the aux routings, clamped to 0..1.
    double getModulatedValue (int index) const;
    // The same over other stored values (all 423): what a restore will find once it has
    // stored a document's values.
    double getModulatedValue (int index, const double* storedValues) const;
    // The stored value without aux routings or queued values (what effects read raw).
    double getStoredValue (int index) const;
    // The queued value when one is pending, else the stored value (what hosts read back).
    double getNewestValue (int index) const;
    // Choice parameters store choice / 100.
    int getValuePercent (int index) const;
    int getOscillatorType (int oscillator) const;
    int getOscillatorType (int oscillator, const double* storedValues) const;
    void setOscillatorType (int oscillator, int type);
    bool canQueueSmoothedValues() const;

    //==== Block ramps
    // Sizes the ramp rows for blocks of up to maxInternalSamples, so that startRamps never
    // allocates. Call only while no block runs (prepareToPlay, or the audio thread before
    // startRamps). A block longer than the rows gets no ramps: its values jump at the commit.
    void prepareRamps (int maxInternalSamples);
    int getRampCapacity (int index) const;

    void setRampsEnabled (bool enabled);
    bool areRampsEnabled() const;
    void startRamps (int numSamples);
    void commitPendingValues();
    bool hasPendingValue (int index) const;
    int getRampLength() const;
    // The parameter's ramp from offset on (a voice chunk's start in the block; 0 its start),
    // relative to its stored value, or null when it has none in this block. A row holds at
    // least 256 values past any offset up to the ramp length. The offset comes with each
    // chunk, so readers share no cursor. Audio thread, between startRamps and
    // commitPendingValues.
    const float* getRamp (int index, int offset = 0) const;
    bool hasRamp (int index) const;

    //==== Callbacks (run on the writing thread). Once these return, no call of a callback
    // they replaced is still running.
    void setParameterCallback (std::function<void()> callback, int index);
    void clearParameterCallbacks();

    //==== Aux-to-parameter routings (message thread; a state restore on a host thread)
    // False when the routing is refused (aux or parameter out of range, or an aux value).
    bool addAuxParameterModulation (int aux, int parameter);
    void removeAuxParameterModulation (int aux, int parameter);
    // A non-finite amount is stored as 0, as a state's unreadable one is.
    void setAuxParameterModulationAmount (int aux, int parameter, float amount);
    float getAuxParameterModulationAmount (int aux, int parameter) const;
    std::vector<AuxParameterModulation> getAuxParameterModulations (int parameter) const;
    std::vector<int> getAuxModulatedParameters() const;

    //==== Aux-to-route scaling
    // False when the key or the aux is out of range.
    bool addSlotAuxModulation (int target, int source, int aux);
    void setSlotAuxAmount (SlotKey key, int aux, float amount);
    // Stops the aux's scaling of the route at once in every voice.
    void removeSlotAuxModulation (SlotKey key, int aux);
    float getSlotAuxAmount (SlotKey key, int aux) const;
    // Empty for a key without an entry.
    std::vector<int> getSlotAuxSources (SlotKey key) const;
    std::vector<SlotKey> getSlotsWithAuxModulation() const;
    // Pushes every route's combined aux amount to every voice. On an audio callback's thread,
    // while another thread pushes, the push is left to that thread and to retryDeferredPush.
    void updateSlotAuxModulation();
    // The audio callback, before each block: a push it had to leave, when no other took it.
    void retryDeferredPush();
    // Held by every push; tests hold it to show that the audio thread never waits for it.
    RankedLock& getPushLock() { return pushLock; }
    bool pruneSlotAuxModulations();
    void resetAuxModulations();

    // Where the voices' modulation lists are reached; null while there are none. Waits for
    // a push in progress, so after setModulationTargets (nullptr) the old lists are unused.
    void setModulationTargets (VoiceModulationTargets* targets);

    //==== Persistence
    // Records a stored routing table may bring: twice the distinct routings there can be
    // (5 x 418 aux-to-parameter, 160 x 13 aux-to-route).
    static constexpr int maxStoredRecords = 8192;
    static const std::string tooManyRecordsMessage;

    std::unique_ptr<juce::XmlElement> createXml (const std::string& tagName) const;
    // Replaces both routing tables; entries out of range are skipped. Aux-to-parameter records
    // of one pair act as one record with the summed amount. False when the element held more
    // than maxStoredRecords records: those beyond were not read.
    bool loadFromXml (const juce::XmlElement& element);
    // loadFromXml in two steps: readRoutingXml reads the element on any thread without a lock
    // (a restore does it before it takes the state lock); installRouting puts it in force.
    struct StoredRouting
    {
        std::vector<AuxParameterModulation> records;
        std::map<SlotKey, SlotAuxModulation> slots;
        bool complete = true;
    };
    static StoredRouting readRoutingXml (const juce::XmlElement& element);
    bool installRouting (StoredRouting stored);

private:
    static constexpr int numWords = (numParameters + 31) / 32;
    using Bits = std::array<std::atomic<std::uint32_t>, numWords>;

    // Immutable once published: the audio thread reads it while the editor builds the next.
    struct Routing
    {
        std::vector<AuxParameterModulation> records; // by moddedParam, then auxSource
        std::map<SlotKey, SlotAuxModulation> slots;
        // Keys whose scaling was removed: pushing clears their overrides, so a removed
        // scaling stops acting even when its removal was never pushed on its own.
        std::vector<SlotKey> clearedKeys;
        std::uint64_t generation = 0;
    };

    std::shared_ptr<const Routing> currentRouting() const;
    void publish (std::shared_ptr<Routing> next);
    template <typename Edit>
    bool editRouting (Edit&& edit);
    void pushOverrides (const Routing& routing);
    void reapplyTargetsOf (int aux, const Routing& routing);
    void storeDirect (int index, double value);
    void commitTakenRamps();

    static bool testBit (const Bits& bits, int index);
    static void setBit (Bits& bits, int index);
    static void clearBit (Bits& bits, int index);

    double* values;
    std::function<void (int)> reapplyParameter; // set before any aux value moves
    std::atomic<bool> inBlock { false };
    std::atomic<bool> rampsEnabled { false };

    // Replaced whole under callbacksLock and read without a lock: a writer frees the old
    // table once no call is running (callbackCalls counts the calls in progress).
    struct CallbackTable
    {
        std::array<std::function<void()>, numParameters> callbacks;
    };
    void replaceCallbacks (std::unique_ptr<CallbackTable> next);
    void runCallback (int index);
    RankedLock callbacksLock { LockRank::parameterCallbacks };
    std::unique_ptr<CallbackTable> ownedCallbacks; // under callbacksLock
    std::atomic<const CallbackTable*> callbacks { nullptr };
    std::atomic<int> callbackCalls { 0 };

    // Queued values of smoothed parameters, not yet taken by a block.
    std::array<std::atomic<float>, numParameters> pendingValues {};
    Bits pendingBits {};
    // Taken by the running block: its targets and the stored values its ramps start from.
    Bits rampBits {};
    std::array<std::atomic<float>, numParameters> rampTargets {};
    std::array<double, numParameters> rampFrom {};
    // Rows filled for the running block.
    Bits rowReady {};
    // Stored directly during the running block: the later write wins over the ramp.
    Bits directBits {};
    std::atomic<int> rampLength { 0 };
    std::array<std::vector<float>, numParameters> ramps;
    std::array<int, numParameters> rampCapacity {};

    mutable RankedSpinLock routingPointerLock { LockRank::routingPointer }; // held only to copy or swap the pointer
    std::shared_ptr<const Routing> routing;
    RankedLock routingEditLock { LockRank::routingEdit };
    std::vector<std::shared_ptr<const Routing>> retiredRoutings; // freed here, never on a reader
    Bits auxModulatedBits {};
    std::uint64_t routingGeneration = 0; // under routingEditLock

    RankedLock pushLock { LockRank::push };
    std::atomic<bool> pushDeferred { false };
    VoiceModulationTargets* modulationTargets = nullptr;
    std::uint64_t clearsPushedGeneration = 0; // under pushLock

    JUCE_DECLARE_NON_COPYABLE (ParameterHandler)
};
