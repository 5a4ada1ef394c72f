// Plays a wave table: one of its ten band-limited levels chosen from the pitch, one frame
// or a cross-fade of two chosen from the wave-table position, read with linear
// interpolation at a phase that one of eight warps may bend. Owned by an oscillator slot of
// a voice or by a wave-table preview. renderBlock and selectStoredWaveTable run on the audio
// thread (a preview's also on the message thread, while no block comes) and never wait or
// load. setWaveTable, for the default table, runs on the thread that builds the oscillator and
// setPreparedWaveTable on the one that installs a table (message, host or the formula editor's
// builder); neither runs on the audio thread in play.
#pragma once

#include "engine/modulation/ModulationList.h"
#include "engine/wavetables/WaveTable.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/ParameterLayout.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>

class ParameterHandler;
struct SyncEventList;

class WaveTableOscillator
{
public:
    static constexpr int maxBlockSize = params::chunkSize;
    // Parameters of the oscillator's block, relative to its first parameter.
    static constexpr int warpAmountOffset = params::oscillator::mod;
    static constexpr int positionOffset = params::oscillator::tablePosition;
    static constexpr int warpModeOffset = params::oscillator::warpMode;
    // Blocks of smoothed per-sample position after the position stopped being modulated.
    static constexpr int smoothingBlocks = 256;

    // syncList may be null; modulationList may be null (nothing is modulated then). The store
    // outlives the oscillator. Starts with the default formula table, which the first
    // oscillator of a store computes and every later one finds.
    WaveTableOscillator (SyncEventList* syncList, ParameterHandler* parameterHandler, int parameterBase, int oscillatorNumber,
                         ModulationList* modulationList, WaveTableStore* store, bool withDefaultTable = true);
    ~WaveTableOscillator();

    void loadDefaultExpressionTable();

    // Message or host thread. Finds the table in the store, or reads its file, or computes
    // its formula; a name that gives no table and is no formula posts the status message
    // "failed to load wavetable for osc " + number and changes nothing. After a change the
    // store is pruned and waveTableChanged (value -1) is posted, never under the store lock.
    void setWaveTable (const std::string& name);
    // As setWaveTable, with the table already read or computed (WaveTableStore::prepareWaveTable):
    // reads and computes nothing. Without announce, posting is left to the caller (one
    // waveTableChanged or one failure message for all the voices), which the answer tells.
    enum class TableChange { none, taken, failed };
    TableChange setPreparedWaveTable (const WaveTableStore::PreparedWaveTable& prepared, bool announce = true);

    // A voice's spline slot on the audio thread, or a preview's display callback (audio
    // thread, or message thread while no block comes). As setWaveTable, but only with what
    // the store holds: a missing table is requested from the store's loader and picked up by
    // a later call with the same name. A busy store lock leaves everything as it is for this
    // call. A new name posts waveTableChanged unless announce is false (a preview, which
    // copies the first voice's name); a new table under the current name (a converter's
    // publish) posts nothing.
    void selectStoredWaveTable (const std::string& name, bool announce = true);
    // Takes other's table, name and frame interpolation, posting and loading nothing: a
    // sub-voice built later plays what its master plays. Not on the audio thread.
    void adoptTableOf (const WaveTableOscillator& other);

    // Audio thread: n (at most 256) samples into out, which is cleared first; out is left as
    // it is while there is no table. increment is the phase step per sample at the internal
    // rate; pitchModulation, when given, multiplies sample i's step by 8^pitchModulation[i].
    // recordSync records cycle starts into the sync list. rampOffset: where the block's
    // ramps are read for this chunk (its start in the block).
    void renderBlock (int n, float* out, float increment, const float* pitchModulation, bool recordSync, int rampOffset = 0);

    // renderBlock in two steps, so that the oscillators of a unison voice can run their
    // samples side by side: makePlan does everything before the samples (table, level,
    // parameters, modulation blocks) and renderPlan the samples. The modulation list's lock
    // must be held from makePlan to the end of the render (the blocks belong to the list).
    struct Plan
    {
        enum class Positions { fixed, modulated, held };

        float* out = nullptr;
        int n = 0; // 0: nothing to render
        float increment = 0.0f;
        const float* pitch = nullptr;
        bool recording = false;
        const WaveTable* table = nullptr;
        int level = 0;
        bool interpolate = true;
        float position = 0.0f; // the position parameter
        // No pitch modulation, no warp, one frame for the chunk: each sample reads the phase
        // before its step. Otherwise each reads the phase after it.
        bool plain = false;
        int warpMode = 0;
        float warpAmount = 0.0f;
        bool warpModulated = false;
        const float* warpBlock = nullptr;
        // How the frame position moves per sample when not plain: fixed for the chunk, from
        // the position's modulation (its block, or none), or held while the smoother settles.
        Positions positions = Positions::fixed;
        const float* positionBlock = nullptr;
        bool smooth = false;
    };
    // leaderPlan and leaderList, when given, are the plan made before in the same chunk by the
    // master's oscillator of this sub-voice's one, and the master's list: a modulation block
    // this list computes alike is taken from that plan.
    void makePlan (Plan& plan, int n, float* out, float increment, const float* pitchModulation, bool recordSync, int rampOffset,
                   const Plan* leaderPlan = nullptr, ModulationList* leaderList = nullptr);
    void renderPlan (const Plan& plan);
    // What a unison family's side-by-side render works in: every lane's steps, phases and
    // positions for a chunk, and the powers of the pitch blocks it met in the chunk, shared
    // by blocks with the same values (a family modulated alike). Owned by a master voice,
    // used on the audio thread; clear it when a new chunk starts.
    class Workspace
    {
    public:
        static constexpr int maxLanes = 16;

        void clear() { powersUsed = 0; }
        // The powers 8^pitch[i] of n values, found or computed now; valid until the next call.
        const float* powersOf (const float* pitch, int n);

    private:
        friend class WaveTableOscillator;
        static constexpr int powerCapacity = 3;
        float steps[maxLanes][maxBlockSize];
        float phases[maxLanes][maxBlockSize];
        float positions[maxLanes][maxBlockSize];
        float pitchValues[powerCapacity + 1][maxBlockSize];
        float powers[powerCapacity + 1][maxBlockSize];
        int powerLengths[powerCapacity + 1] {};
        int powersUsed = 0;
    };

    // Renders the plans of these oscillators (each at most once, at most maxLanes), every
    // sample as renderPlan gives it: plans of one kind run their recursions side by side in
    // vector lanes, with one pitch power where their pitch modulation is the same. Others run
    // alone.
    static void renderPlans (WaveTableOscillator* const* oscillators, const Plan* plans, int count, Workspace& workspace);

    // Audio thread, at a note start: phase 0, the position smoother at the last frame read.
    void resetPhase();
    // The editor's previews switch the per-sample smoothing of the position off.
    void setPositionSmoothing (bool shouldSmooth) { positionSmoothing = shouldSmooth; }

    std::string getCurrentName() const;
    // Audio thread: the current name into out without allocating while out's capacity holds
    // it; false (out unchanged) when the store's lock is busy.
    bool copyCurrentName (std::string& out) const;
    // Room for names this long, so that selectStoredWaveTable takes them without allocating
    // (a preview follows formula names of any length). Not on the audio thread.
    void reserveNameCapacity (size_t length);
    std::shared_ptr<WaveTable> getCurrentTable() const;
    bool getFrameInterpolation() const { return frameInterpolation.load(); }
    float getPhase() const { return phase; }
    int getLastFrame() const { return lastFrame; }
    int getOscillatorNumber() const { return oscillatorNumber; }

    // Band-limited level for a note of this many Hz: 0 below 20 Hz, then one level per
    // octave up to 9 from 5,120 Hz on.
    static int levelForFrequency (float hz);

    // Phase steps of a pitch-modulated block: steps[i] = increment × 8^pitchModulation[i],
    // with the power correctly rounded (powf's value but for its rare last-bit slips).
    // Any thread.
    static void pitchedSteps (const float* pitchModulation, float increment, float* steps, int n);
    // The powers 8^pitchModulation[i] of those steps, before the increment scales them.
    static void pitchPowers (const float* pitchModulation, float* powers, int n);

private:
    struct PositionSmoother
    {
        float stage1 = 0.0f, stage2 = 0.0f, coefficient = 0.0f;

        float process (float input)
        {
            stage1 -= (stage1 - input) * coefficient;
            stage2 -= (stage2 - stage1) * coefficient;
            return stage2;
        }
        void set (float value) { stage1 = stage2 = value; }
    };

    // Whether the oscillator plays the store's table of this name.
    bool isPlaying (const std::string& name) const;
    // Under waveTableStoreLock: frame position and interpolation for the table just set.
    void startTableUnderLock();
    void takeCurrentTable();
    bool isTargetModulated (int target, int parameter) const;
    const float* modulationBlock (int target, int n, int rampOffset) const;
    float readParameter (int offset) const;
    int readWarpMode() const;

    // The samples of a plan from its phases (and, when not plain or fixed, its smoothed
    // frame positions).
    void readPlan (const Plan& plan, const float* phases, const float* positions);
    void readPerSample (const WaveTable& table, int level, bool interpolate, const float* positions, const float* phases, int n,
                        float* out);
    void readFixed (const WaveTable& table, int level, bool interpolate, float c, const float* phases, int n, float* out);
    // The plan's frame positions before smoothing.
    void fillPositions (const Plan& plan, float* positions) const;
    // renderPlans' side-by-side render of plans of one kind.
    static void renderLanes (WaveTableOscillator* const* oscillators, const Plan* const* plans, int count, Workspace& workspace);
    // renderLanes' way for plans with per-sample positions and no warp where the processor
    // has AVX2: every lane's phases, smoothing and frame reads in one pass. False when the
    // plans or the processor do not allow it (nothing rendered then).
    static bool renderFamilyLanes (WaveTableOscillator* const* oscillators, const Plan* const* plans, int count,
                                   Workspace& workspace);

    PositionSmoother positionSmoother;
    int smoothingCountdown = 0;
    // Whether a sub-voice's position routes sum like its master's.
    SumsLikeAnswer positionLikeLeader;
    std::atomic<bool> positionSmoothing { true };
    const int oscillatorNumber;
    ModulationList* modulationList;
    SyncEventList* syncList;
    ParameterHandler* parameterHandler;
    const int parameterBase;
    float phase = 0.0f;
    std::string currentName;                 // under waveTableStoreLock
    std::shared_ptr<WaveTable> currentTable; // under waveTableStoreLock
    std::atomic<bool> frameInterpolation { true };
    WaveTableStore* store;
    int lastFrame = 0;

    // Audio thread's own reference, taken from currentTable whenever the lock is free, so a
    // busy lock never stops the sound.
    std::shared_ptr<WaveTable> playingTable;
    // Frame position for the smoother, set with a new table and taken with it (-1: none).
    int pendingFrame = -1; // under waveTableStoreLock
    // Counts the changes of the table or its frame (under waveTableStoreLock), so that the
    // audio thread takes the lock only after one; the count it took last.
    std::atomic<unsigned> tableVersion { 0 };
    unsigned takenVersion = ~0u;

    JUCE_DECLARE_NON_COPYABLE (WaveTableOscillator)
};
