// One oscillator of a voice: a classic and a wave-table oscillator behind one type switch
// (classic, spline, wave table), with the slot's modulation of pitch, pulse width, sync and
// volume, its band-limited step queue and its output as modulation source 10-12. Owned by a
// MorvelVoice and rendered by it on the audio thread; the editor and the state set the
// classic shape and the wave table from their threads.
#pragma once

#include "engine/oscillators/ClassicOscillator.h"
#include "engine/modulation/ModulationList.h"
#include "engine/oscillators/MinBlep.h"
#include "engine/wavetables/WaveTableOscillator.h"
#include "services/ParameterLayout.h"

#include <string>

class ParameterHandler;
class WaveTableStore;
struct SyncEventList;
struct VoiceChunk;

class OscillatorSlot
{
public:
    static constexpr int maxBlockSize = params::chunkSize;
    static constexpr int numSlots = 3;

    enum Type : int { classicType = 0, splineType = 1, waveTableType = 2 };

    // Parameter offsets in the oscillator's block.
    static constexpr int tuneOffset = params::oscillator::tune;
    static constexpr int fineOffset = params::oscillator::fineTune;
    static constexpr int volumeOffset = params::oscillator::volume;
    static constexpr int syncToFirstOffset = params::oscillator::syncToFirst;
    static constexpr int syncToSecondOffset = params::oscillator::syncToFirst + 1;
    static constexpr int syncOffset = params::oscillator::sync;
    static constexpr int typeOffset = params::oscillator::type;

    // The slot's blocks: its output, its source block, three scratch blocks and the classic
    // oscillator's increments, then the rows that hold its pending steps.
    static constexpr int blockRows = 6;
    static constexpr int stepRows = (int) ((MinBlepPool::storageBytes + maxBlockSize * sizeof (float) - 1) / (maxBlockSize * sizeof (float)));
    static constexpr int bufferRows = blockRows + stepRows;

    // syncOut: where this slot's cycle starts go when it sends sync; syncIn: the list it
    // restarts from when it receives sync. Either may be null. buffers: bufferRows blocks of
    // maxBlockSize zeros that the owner keeps for the slot's life (the voice places them so
    // that a voice that never sounds leaves their pages untouched).
    // withDefaultTable: whether the wave-table oscillator loads the default formula's table
    // (a sub-voice built later adopts its master's instead).
    OscillatorSlot (int index, ParameterHandler* handler, ModulationList* list, WaveTableStore* store,
                    SyncEventList* syncOut, SyncEventList* syncIn, float* buffers, bool withDefaultTable = true);

    static int parameterBaseOf (int index) { return params::oscillator::index (index, 0); }

    // The type from its (aux-modulated) parameter; out-of-range values are none of the three.
    int readType() const;

    // Renders the chunk (at most 256 samples) at frequency (cycles per internal sample).
    // glideBlock, when given, holds per-sample offsets of the voice's base frequency;
    // glideScale turns them into this slot's frequency (its tune, fine tune, detune and
    // bend). Audio thread.
    void render (const VoiceChunk& chunk, float frequency, int syncMode, const float* glideBlock, float glideScale);

    // render in steps, for a voice that renders its unison family's wave tables side by side:
    // selectType before the list's lock is taken (a spline slot takes up its converter's
    // table); start under the lock renders a classic slot, or leaves the wave-table
    // oscillator's plan for the caller to render (plan.n 0: nothing to render), and answers
    // whether the slot is active; finish, still under the lock, after the plan rendered,
    // adds the pending steps and applies the level.
    // leader, when given, is the master's slot of a sub-voice's slot, started before it in
    // the same chunk: a modulation block its list computes alike is taken from it.
    int selectType();
    // selectType for a sub-voice's slot, given its master's slot and the type it read: the
    // same parameter read once per family.
    int selectType (const OscillatorSlot& leader, int leaderType);
    bool start (const VoiceChunk& chunk, int type, float frequency, int syncMode, const float* glideBlock, float glideScale,
                WaveTableOscillator::Plan& plan, const OscillatorSlot* leader = nullptr, const WaveTableOscillator::Plan* leaderPlan = nullptr);
    void finish (const VoiceChunk& chunk);

    // A fresh note: the oscillators restart at startPhase (classic) and at 0 (wave table).
    void resetPhase (float increment, float startPhase);
    // The rate factor changed: pending steps dropped.
    void resetSteps() { minBlepPool.reset(); }

    // Set by the voice before render: volume x velocity, and the velocity alone.
    float level = 1.0f;
    float velocity = 1.0f;
    // Whether the slot rendered this chunk and is to be mixed.
    bool active = false;

    // The chunk's output, still to be scaled by getMixLevel() (1 where finish scaled it).
    const float* getOutput() const { return output; }
    float getMixLevel() const { return mixLevel; }
    const float* getSourceBuffer() const { return sourceBuffer; }
    int getIndex() const { return index; }

    ClassicOscillator& getClassicOscillator() { return classic; }
    WaveTableOscillator& getWaveTableOscillator() { return wavetable; }
    const WaveTableOscillator& getWaveTableOscillator() const { return wavetable; }

private:
    bool isActiveTarget (int target) const;
    const float* rampOf (int offset, int rampOffset) const;

    float* const output;
    float* const sourceBuffer;
    float* const scratch;
    float* const glideScratch;
    float* const levelScratch;

    const int index;
    const int parameterBase;
    ParameterHandler* handler;
    ModulationList* modulationList;
    // What every chunk reads and writes sits here, ahead of the oscillators, on the lines
    // the voice has just written the level to.
    const int tuneTarget, fineTarget, pulseWidthTarget, volumeTarget, syncTarget;
    const int sourceId;
    // Between start and finish.
    // Bit t - tuneTarget set where target t's parameter ramps in this block.
    unsigned rampedTargets = 0;
    bool volumeActive = false;
    bool isSource = false;
    // Whether the pool may hold steps: only the classic oscillator queues them, so a
    // wave-table slot leaves the pool's memory untouched.
    bool stepsQueued = false;
    float mixLevel = 1.0f;
    // The tune target's block of this chunk, when computed from the list.
    const float* chunkPitchBlock = nullptr;
    SumsLikeAnswer tuneLikeLeader;

    MinBlepPool minBlepPool;
    ClassicOscillator classic;
    WaveTableOscillator wavetable;
    // The converter's table name, made once so the audio thread never builds it.
    const std::string splineTableName;

    JUCE_DECLARE_NON_COPYABLE (OscillatorSlot)
};
