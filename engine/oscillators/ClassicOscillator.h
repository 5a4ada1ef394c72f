// The classic oscillator of an oscillator slot: sine, triangle, saw and square at the internal
// rate, with pulse-width modulation, self-sync and hard sync through reset-event lists. Every
// jump and corner goes to the slot's MinBlepPool, which the slot mixes in after the block.
// Audio thread only, but for `shape`, which the state reader and the editor set.
#pragma once

#include "engine/oscillators/MinBlep.h"
#include "engine/oscillators/SineRotator.h"
#include "engine/voice/SyncEventList.h"
#include "services/ParameterLayout.h"

#include <array>
#include <atomic>
#include <memory>

class ParameterHandler;

class ClassicOscillator
{
public:
    enum Shape { sine = 0, triangle = 1, saw = 2, square = 3 };
    enum SyncMode { noSync = 0, syncMaster = 1, syncSlave = 2, syncSlaveAndMaster = 3 };

    static constexpr int maxBlockSize = params::chunkSize;
    // Parameter offsets in the oscillator's block.
    static constexpr int pulseWidthOffset = params::oscillator::pulseWidth;
    static constexpr int syncOffset = params::oscillator::sync;
    // The triangle announces its slope change of 8x per sample as a corner of this times x.
    static constexpr float cornerScale = 0.0312f;

    // syncOut: the list this oscillator records its cycle starts into as a sync master;
    // syncIn: the master's list when it is a slave. Either may be null. incrementBlock:
    // maxBlockSize floats the owner keeps for the oscillator's life (written before they are
    // read), or null for the oscillator's own.
    ClassicOscillator (SyncEventList* syncOut, SyncEventList* syncIn, MinBlepPool* pool,
                       ParameterHandler* parameters, int parameterBase, float* incrementBlock = nullptr);

    // Writes count (1..256) samples to out. increment: cycles per internal sample; the
    // blocks are optional (null) and hold count values:
    //   syncModBlock   the "sync" modulation, used when syncModulated
    //   pitchModBlock  pitch in units of three octaves (x = increment * 8^value)
    //   pulseWidthBlock  added (halved) to the pulse width
    //   incrementOffsetBlock  added to the increment (glide)
    void renderBlock (int count, float* out, float increment, int syncMode, bool syncModulated,
                      const float* syncModBlock, const float* pitchModBlock, const float* pulseWidthBlock,
                      const float* incrementOffsetBlock);

    // Note start: the waveform restarts at startPhase (0..1).
    void resetPhase (float increment, float startPhase);

    // 0..3 (Shape); the state reader and the editor set it from their threads.
    std::atomic<int> shape { saw };

    // For the voice and tests.
    double getPhase() const { return phase; }
    const SyncEventList& getResetList() const { return resetList; }

private:
    struct Plan
    {
        const float* increments = nullptr; // per sample, or null for constantIncrement
        float constantIncrement = 0.0f;
        const SyncEventList* resets = nullptr;
        SyncEventList* record = nullptr;
        bool recordResets = false; // a slave that is also a master restarts its cycle at resets
    };

    template <int Shape, bool PerSample>
    void renderShape (int count, float* out, const Plan& plan);

    float pulseWidthAt (int j) const;
    void findNaturalCycleStarts (int count, float increment, const float* pitchModBlock);
    const float* fillIncrements (int count, float scale, const float* exponentA, const float* exponentB,
                                 const float* offset);

    // Steps and corners at the sample's band gain (see bandGain); none once it is silent.
    void addStep (int j, float height, float elapsed, float gain)
    {
        if (pool != nullptr && gain > 0.0f)
            pool->addStep (j, height * gain, elapsed, true);
    }
    void addCorner (int j, float height, float elapsed, float gain)
    {
        if (pool != nullptr && gain > 0.0f)
            pool->addStep (j, height * gain, elapsed, false);
    }

    MinBlepPool* pool;
    SyncEventList* syncOut;
    SyncEventList* syncIn;
    double phase = 0.0;
    bool rising = true;
    bool high = true;
    bool hasPulseWidthBlock = false;
    const float* pulseWidthBlock = nullptr;
    float pulseWidth = 0.5f;
    SyncEventList resetList;
    SineRotator rotator;
    // Finds the sine's cycle starts when it is a sync master (the rotator has no phase).
    float sineCyclePhase = 0.0f;
    ParameterHandler* parameters;
    int parameterBase;
    std::unique_ptr<float[]> ownIncrements;
    float* const incrementBuffer;
};
