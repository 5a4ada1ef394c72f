// Plays a wave table: one of its ten band-limited levels chosen from the pitch, one frame
// or a cross-fade of two chosen from the wave-table position, read with linear
// interpolation at a phase that one of eight warps may bend. Owned by an oscillator slot of
// a voice or by a wave-table preview. renderBlock and selectStoredWaveTable run on the audio
// thread and never wait or load; setWaveTable runs on the message or a host thread and may
// read a file or compute a formula there, outside every lock.
#pragma once

#include "engine/WaveTable.h"
#include "services/ParameterLayout.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>

class ModulationList;
class ParameterHandler;
class WaveTableStore;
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
                         ModulationList* modulationList, WaveTableStore* store);
    ~WaveTableOscillator();

    void loadDefaultExpressionTable();

    // Message or host thread. Finds the table in the store, or reads its file, or computes
    // its formula; a name that gives no table and is no formula posts the status message
    // "failed to load wavetable for osc " + number and changes nothing. After a change the
    // store is pruned and event 1011 (value -1) is posted, never under the store lock.
    void setWaveTable (const std::string& name);

    // Audio thread. As setWaveTable, but only with what the store holds: a missing table is
    // requested from the store's loader and picked up by a later call with the same name. A
    // busy store lock leaves everything as it is for this call. A new table under the current
    // name (a converter's publish) is taken up without posting 1011.
    void selectStoredWaveTable (const std::string& name);

    // Audio thread: n (at most 256) samples into out, which is cleared first; out is left as
    // it is while there is no table. increment is the phase step per sample at the internal
    // rate; pitchModulation, when given, multiplies sample i's step by 8^pitchModulation[i].
    // recordSync records cycle starts into the sync list. rampOffset: where the block's
    // ramps are read for this chunk (its start in the block).
    void renderBlock (int n, float* out, float increment, const float* pitchModulation, bool recordSync, int rampOffset = 0);

    // Audio thread, at a note start: phase 0, the position smoother at the last frame read.
    void resetPhase();
    // The editor's previews switch the per-sample smoothing of the position off.
    void setPositionSmoothing (bool shouldSmooth) { positionSmoothing = shouldSmooth; }

    std::string getCurrentName() const;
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

    // Under waveTableStoreLock: frame position and interpolation for the table just set.
    void startTableUnderLock();
    void takeCurrentTable();
    bool isTargetModulated (int target, int parameter) const;
    const float* modulationBlock (int target, int n, int rampOffset) const;
    float readParameter (int offset) const;
    int readWarpMode() const;

    // Reads frame data d at the running phase into out with weight w, advancing the phase.
    void readAdvancing (const float* d, float w, int n, float* out, float increment, bool recording);
    void readPerSample (const WaveTable& table, int level, const float* positions, const float* phases, int n, float* out);
    void readFixed (const WaveTable& table, int level, float c, const float* phases, int n, float* out);

    PositionSmoother positionSmoother;
    int smoothingCountdown = 0;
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

    JUCE_DECLARE_NON_COPYABLE (WaveTableOscillator)
};
