#include "engine/voice/OscillatorSlot.h"

#include "engine/DspMath.h"
#include "engine/modulation/ModulationList.h"
#include "engine/voice/VoiceChunk.h"
#include "services/ModulationIds.h"
#include "services/ParameterHandler.h"
#include "services/SharedObjects.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace
{
// Fine-tune modulation moves the pitch by a semitone per unit: 1/36 of three octaves.
constexpr float fineModulationScale = 1.0f / 36.0f;
} // namespace

OscillatorSlot::OscillatorSlot (int slotIndex, ParameterHandler* parameterHandler, ModulationList* list, WaveTableStore* store,
                                SyncEventList* syncOut, SyncEventList* syncIn, float* buffers, bool withDefaultTable)
    : output (buffers),
      sourceBuffer (buffers + maxBlockSize),
      scratch (buffers + 2 * maxBlockSize),
      glideScratch (buffers + 3 * maxBlockSize),
      levelScratch (buffers + 4 * maxBlockSize),
      index (slotIndex),
      parameterBase (parameterBaseOf (slotIndex)),
      handler (parameterHandler),
      modulationList (list),
      tuneTarget (10 * slotIndex),
      fineTarget (10 * slotIndex + 1),
      pulseWidthTarget (10 * slotIndex + 2),
      volumeTarget (10 * slotIndex + 3),
      syncTarget (10 * slotIndex + 4),
      sourceId (modulation::oscillator1 + slotIndex),
      minBlepPool (reinterpret_cast<MinBlepEvent*> (buffers + blockRows * maxBlockSize)),
      classic (syncOut, syncIn, &minBlepPool, parameterHandler, parameterBaseOf (slotIndex), buffers + 5 * maxBlockSize),
      wavetable (syncOut, parameterHandler, parameterBaseOf (slotIndex), slotIndex, list, store, withDefaultTable),
      splineTableName (morvel::splineToWavePrefix + std::to_string (slotIndex))
{
}

int OscillatorSlot::readType() const
{
    if (handler == nullptr)
        return classicType;
    // Within 0..1 first: a broken state may hold anything.
    const double stored = handler->getModulatedValue (parameterBase + typeOffset);
    const float value = (float) dspmath::unit (stored);
    return (int) (value * 100.0f + 0.5f);
}

bool OscillatorSlot::isActiveTarget (int target) const
{
    // Under the list's lock (start's contract): a route, or the ramp start found.
    return modulationList != nullptr
           && (modulationList->hasTargetUnderLock (target) || (rampedTargets & (1u << (target - tuneTarget))) != 0);
}

const float* OscillatorSlot::rampOf (int offset, int rampOffset) const
{
    return handler != nullptr ? handler->getRamp (parameterBase + offset, rampOffset) : nullptr;
}

void OscillatorSlot::resetPhase (float increment, float startPhase)
{
    classic.resetPhase (increment, startPhase);
    wavetable.resetPhase();
}

void OscillatorSlot::render (const VoiceChunk& chunk, float frequency, int syncMode, const float* glideBlock, float glideScale)
{
    const int type = selectType();
    const ModulationList::ScopedListLock listLock (modulationList);
    WaveTableOscillator::Plan plan;
    if (! start (chunk, type, frequency, syncMode, glideBlock, glideScale, plan))
        return;
    wavetable.renderPlan (plan);
    finish (chunk);
}

int OscillatorSlot::selectType()
{
    return selectType (*this, readType());
}

int OscillatorSlot::selectType (const OscillatorSlot& leader, int leaderType)
{
    const int type = &leader == this || leader.handler == handler ? leaderType : readType();
    // Before the list lock: taking up a new converter table posts waveTableChanged, and nothing is
    // posted while a list lock is held (a handler of another thread may be waiting for it).
    if (type == splineType)
        wavetable.selectStoredWaveTable (splineTableName);
    return type;
}

bool OscillatorSlot::start (const VoiceChunk& chunk, int type, float frequency, int syncMode, const float* glideBlock,
                            float glideScale, WaveTableOscillator::Plan& plan, const OscillatorSlot* leader,
                            const WaveTableOscillator::Plan* leaderPlan)
{
    const int n = chunk.length;
    const int rampOffset = chunk.rampOffset;
    plan = {};
    active = false;
    chunkPitchBlock = nullptr;
    if (n <= 0 || n > maxBlockSize)
        return false;

    // Which targets' parameters ramp in this block: a led slot's list reads the parameters
    // its leader's list read just before.
    if (leader != nullptr && leader->modulationList != nullptr && modulationList != nullptr
        && modulationList->readsParametersOf (*leader->modulationList))
        rampedTargets = leader->rampedTargets;
    else
    {
        rampedTargets = 0;
        for (const int target : { tuneTarget, fineTarget, pulseWidthTarget, volumeTarget, syncTarget })
            if (modulationList != nullptr && modulationList->hasRamp (target))
                rampedTargets |= 1u << (target - tuneTarget);
    }

    volumeActive = isActiveTarget (volumeTarget);
    isSource = modulationList != nullptr && modulationList->isSourceUsed (sourceId);
    const bool sendsSync = syncMode == ClassicOscillator::syncMaster || syncMode == ClassicOscillator::syncSlaveAndMaster;
    if (! (level > 0.0f) && ! volumeActive && ! isSource && ! sendsSync)
        return false;
    if (type != classicType && type != splineType && type != waveTableType)
        return false;
    active = true;

    const auto blockOf = [this, n, rampOffset] (int target, bool clip)
    { return modulationList->getModulationBlockUnderLock (target, n, clip, rampOffset); };

    const float* syncBlock = isActiveTarget (syncTarget) ? blockOf (syncTarget, false) : nullptr;
    const float* pitchBlock = nullptr;
    if (isActiveTarget (tuneTarget))
    {
        // A sub-voice's list sums the same routes as its master's: the master's block.
        const bool shared = leader != nullptr && leader->chunkPitchBlock != nullptr && leader->modulationList != nullptr
                            && tuneLikeLeader.get (*modulationList, tuneTarget, *leader->modulationList);
        pitchBlock = chunkPitchBlock = shared ? leader->chunkPitchBlock : blockOf (tuneTarget, true);
    }
    else if (isActiveTarget (fineTarget))
    {
        if (const float* fine = blockOf (fineTarget, false))
        {
            // The block carries the knob's own ramp at the route scale; the knob moves the
            // pitch by two semitones per unit, so the ramp counts once more and ends where
            // the committed value starts.
            const float* ramp = rampOf (fineOffset, rampOffset);
            for (int i = 0; i < n; ++i)
                scratch[i] = (fine[i] + (ramp != nullptr ? ramp[i] : 0.0f)) * fineModulationScale;
            pitchBlock = scratch;
        }
    }
    const float* pulseWidthBlock = isActiveTarget (pulseWidthTarget) ? blockOf (pulseWidthTarget, false) : nullptr;

    if (type == classicType)
    {
        const float* glide = nullptr;
        if (glideBlock != nullptr)
        {
            for (int i = 0; i < n; ++i)
                glideScratch[i] = glideBlock[i] * glideScale;
            glide = glideScratch;
        }
        classic.renderBlock (n, output, frequency, syncMode, syncBlock != nullptr, syncBlock, pitchBlock, pulseWidthBlock, glide);
        stepsQueued = true;
    }
    else
    {
        // The plan's render clears the output; without a table yet there is no plan.
        wavetable.makePlan (plan, n, output, frequency, pitchBlock, sendsSync, rampOffset,
                            leader != nullptr ? leaderPlan : nullptr, leader != nullptr ? leader->modulationList : nullptr);
        if (plan.n <= 0)
            std::fill (output, output + n, 0.0f);
    }
    return true;
}

void OscillatorSlot::finish (const VoiceChunk& chunk)
{
    const int n = chunk.length;
    if (stepsQueued)
    {
        minBlepPool.mixInto (output, n);
        stepsQueued = minBlepPool.hasPending();
    }

    if (isSource)
        std::copy (output, output + n, sourceBuffer);

    if (volumeActive)
    {
        const float* volume = modulationList->getModulationBlockUnderLock (volumeTarget, n, false, chunk.rampOffset);
        if (volume != nullptr)
        {
            // The block carries the volume knob's ramp unscaled; the knob's value is scaled by
            // the velocity, so the ramp is too and ends where the committed value starts.
            const float* ramp = rampOf (volumeOffset, chunk.rampOffset);
            const float rampExtra = velocity - 1.0f;
            // Routes add up without limit (up to 13 of them at full depth): the sum stays within
            // the knob's full scale either way, so no patch plays an oscillator louder than the
            // knob can.
            for (int i = 0; i < n; ++i)
                levelScratch[i] = std::clamp (level + volume[i] + (ramp != nullptr ? rampExtra * ramp[i] : 0.0f), -1.0f, 1.0f);
            juce::FloatVectorOperations::multiply (output, levelScratch, n);
            mixLevel = 1.0f;
            return;
        }
    }
    // The voice's mix applies it, in the same pass that adds the output.
    mixLevel = level;
}
