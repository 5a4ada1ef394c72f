// Attack-hold-decay-sustain-release envelope with curvature. A master voice owns five and
// shares them with its unison sub-voices; the audio thread triggers and renders them, the
// editor reads isActive from the message thread.
#pragma once

#include "services/ParameterLayout.h"
#include "services/RankedLock.h"

#include <juce_core/juce_core.h>
#include <atomic>

class ParameterHandler;

class AHDSREnvelope
{
public:
    static constexpr int maxBlockSize = params::chunkSize;

    enum Stage : int
    {
        idle = 0,
        attack,
        hold,
        decay,
        sustain,
        release
    };

    // Parameters (offsets from parameterBase): 0 attack, 1 hold, 2 decay, 3 sustain,
    // 4 release, 5 curvyness. blockStorage, when given, is where the block lies (maxBlockSize
    // zeros that the owner keeps for the envelope's life); else the envelope holds its own.
    AHDSREnvelope (ParameterHandler* handler, int parameterBase, float* blockStorage = nullptr);
    virtual ~AHDSREnvelope() = default;

    virtual void reset();
    virtual bool isReleasing() const { return stage.load (std::memory_order_relaxed) == release; }
    virtual void noteOff();
    virtual bool isActive() const { return stage.load (std::memory_order_relaxed) != idle; }
    // A releasing envelope climbs back into its attack from the level it has reached;
    // any other stage keeps going.
    virtual void legatoRestart();
    virtual void noteOn();
    virtual bool isUsable() const { return true; }
    virtual bool isSustainHeld() const { return false; }
    virtual float getSustainLevel() const { return sustainLevel; }
    // Fills the block with n levels (0..1); n is at most maxBlockSize.
    virtual void render (int n);
    virtual const float* getBlock() const { return block; }
    virtual void multiplyInto (float* values, int n);
    virtual void renderInto (float* dest, int n);

    // Takes the rates, sustain and curvature from the parameters; a change during a stage
    // changes its remaining speed, not its position.
    void updateRates();

    int getStage() const { return stage.load (std::memory_order_relaxed); }
    float getPosition() const { return position; }

    // The curve a segment follows at progress p (0..1): curve (curve (p)) with
    // curve (p) = p (1 + a - a p).
    static float shape (float p, float curvyness);
    // The rate whose stage lasts 8 x^3 s plus one 44.1 kHz sample, at the internal rate.
    static float rateForValue (double x);

private:
    void renderUnlocked (int n);
    void updateRatesUnlocked();

    std::unique_ptr<float[]> ownBlock;
    float* const block;
    // Only the audio thread writes it; the editor reads it without the lock.
    std::atomic<int> stage { idle };
    float position = 0.0f;
    float sustainLevel = 0.5f;
    float attackRate = 0.0f, holdRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
    float lastLevel = 0.0f; // the level a release starts from
    float curvyness = 0.0f;
    ParameterHandler* parameterHandler;
    int parameterBase;
    RankedSpinLock lock { LockRank::envelopeStages };
};
