// The five LFOs of a voice: each reads its SplineEnvelope's table at the LFO's rate and cycle
// mode into a 256-sample block (modulation sources 0-4). A master voice owns one wrapper and
// shares it with its sub-voices; one SharedSplineEnvelopeWrapperState per processor carries
// the cycle modes, the LFOs in use and the phases of the free-running LFOs. Rendering,
// retriggering and playPositionJumpedBack run on the audio thread; cycle-mode updates come from the
// message thread and host threads.
#pragma once

#include "services/Events.h"
#include "services/ParameterLayout.h"

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <vector>

class ModulationList;
class SplineEnvelope;

namespace SplineEnvelopeCycleMode
{
enum : int
{
    hostSynced = 0,
    noteTriggeredLoop = 1,
    noteTriggeredOneShot = 2,
    freeRunning = 3
};
// Labels of the editor's choice, long and short.
const char* getName (int mode);
const char* getShortName (int mode);
// Modes from a state document may be anything: unknown ones loop like a note-triggered LFO.
int sanitise (int mode);
} // namespace SplineEnvelopeCycleMode

// What the LFOs read from their owner (the processor). Called on the audio thread, so
// implementations must not block for long.
class SplineEnvelopeHost
{
public:
    static constexpr int numLfos = 5;

    virtual ~SplineEnvelopeHost() = default;
    virtual SplineEnvelope* getSplineEnvelope (int lfo) = 0;
    // True for an LFO that some route of the first voice's modulation list uses.
    virtual std::array<bool, numLfos> getUsedLfos() = 0;
    virtual int getSplineEnvelopeCycleMode (int lfo) = 0;
    virtual bool isSplineEnvelopeFreeRate (int lfo) = 0;
    // The LFO's rate value r (0..1), its parameter 310 + 10 x lfo.
    virtual double getLfoRateValue (int lfo) = 0;
};

// An LFO's rate in Hz and its cycle length in beats at the current host tempo.
double getLfoFrequency (SplineEnvelopeHost& host, int lfo);
double getLfoCycleBeats (SplineEnvelopeHost& host, int lfo);

class SharedSplineEnvelopeWrapperState
{
public:
    static constexpr int numLfos = SplineEnvelopeHost::numLfos;

    explicit SharedSplineEnvelopeWrapperState (SplineEnvelopeHost* host);

    // Sizes the phase buffers for internal blocks of up to maxInternalBlock samples. Call
    // while no block runs (prepareToPlay): advance never allocates.
    void prepare (int maxInternalBlock);
    int getCapacity() const { return capacity; }

    // Moves the free-running LFOs on by one internal block of n samples (audio thread,
    // before the voices render).
    void advance (int n);
    // The free-running phase of an LFO at a sample of the current block; samples past the
    // buffers (a block longer than prepared for) are computed from the last one.
    float getFreeRunningPhase (int lfo, int sampleIndex) const;
    // The phases of samples first to first + n - 1 where the buffers hold them all, else nullptr.
    const float* getFreeRunningPhases (int lfo, int first, int n) const;
    // Where the free-running LFO stands now, for the editor's position display.
    float getCurrentPhase (int lfo) const;

    std::array<std::atomic<int>, numLfos> cycleModes;
    std::array<std::atomic<bool>, numLfos> inUse;

private:
    SplineEnvelopeHost* host;
    std::array<std::vector<float>, numLfos> phaseBuffers;
    int capacity = 0;
    std::array<float, numLfos> phases {};
    std::array<double, numLfos> increments {};
    std::array<std::atomic<float>, numLfos> displayPhases;
};

class SplineEnvelopeWrapper : public EventListener
{
public:
    static constexpr int numLfos = SplineEnvelopeHost::numLfos;
    static constexpr int blockSize = params::chunkSize;

    // blockStorage, when given, is where the LFOs' blocks lie (numLfos × blockSize zeros that
    // the owner keeps for the wrapper's life); else the wrapper holds its own.
    SplineEnvelopeWrapper (SplineEnvelopeHost* host, std::shared_ptr<EventAggregator> aggregator, ModulationList* list,
                           float* blockStorage = nullptr);
    ~SplineEnvelopeWrapper() override;

    // playPositionJumpedBack (the host position moved backwards): every LFO syncs again.
    void onEvent (int eventId, int value) override;

    void setSharedState (std::shared_ptr<SharedSplineEnvelopeWrapperState> state);
    std::shared_ptr<SharedSplineEnvelopeWrapperState> getSharedState() const { return shared; }

    // Copies the owner's cycle modes and LFO usage into this wrapper and the shared state.
    void updateCycleModes();
    // A note starts afresh.
    void retrigger();
    // Where the voice's current chunk starts within the internal block.
    void setSampleOffset (int offset) { sampleOffset = offset; }
    // Fills the first n (up to 256) samples of the blocks of the LFOs in use.
    void processBlock (int n);

    const float* getOutputBlock (int lfo) const { return blockOf (lfo); }
    // For the editor's position display.
    float getPhase (int lfo) const { return lfos[(size_t) lfo].displayPhase.load (std::memory_order_relaxed); }
    int getCycleMode (int lfo) const { return lfos[(size_t) lfo].cycleMode.load (std::memory_order_relaxed); }

private:
    struct Lfo
    {
        float phase = 0.0f;
        float cycleBeats = 1.0f;
        std::atomic<bool> syncPending { false };
        bool oneShotDone = false;
        float heldValue = 0.0f;
        std::atomic<int> cycleMode { SplineEnvelopeCycleMode::noteTriggeredLoop };
        std::atomic<float> displayPhase { 0.0f };
        // The step per sample and what it was worked out from (audio thread only): every
        // chunk asks for it, and the rate, tempo and sample rate seldom change.
        double increment = 0.0;
        double incrementRate = std::numeric_limits<double>::quiet_NaN(), incrementTempo = 0.0, incrementSampleRate = 0.0;
        bool incrementFreeRate = false;
    };

    // A looping LFO of this chunk: its table, step and rate modulation.
    struct Looping
    {
        int lfo;
        const float* table;
        int tableLength;
        double increment;
        const float* rateModulation;
    };

    void syncToHost (int lfo);
    double incrementOf (int lfo);
    void runLfo (int lfo, int n, const float* table, int tableLength, double increment, const float* rateModulation);
    void runLoopingLfos (const Looping* looping, int count, int n);

    SplineEnvelopeHost* host;
    ModulationList* modulationList;
    std::shared_ptr<SharedSplineEnvelopeWrapperState> shared;
    float* blockOf (int lfo) const { return blocks + (size_t) lfo * (size_t) blockSize; }
    std::unique_ptr<float[]> ownBlocks;
    float* const blocks;
    std::array<Lfo, numLfos> lfos;
    int sampleOffset = 0;
};
