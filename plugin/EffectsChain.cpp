/*
 * Runs the effects on both channels in place, feeding each one pieces of at most params::chunkSize
 * samples. The parameter callbacks installed once raise a per-effect atomic flag. On the next
 * block, processEffects exchanges that flag back to false and re-reads only that effect's
 * parameters, so a write from any thread takes effect then. The order is saturation per channel,
 * the chorus (skipped while its mix is zero), echo, reverb, and one compressor per channel.
 */
#include "plugin/EffectsChain.h"

#include "engine/effects/EffectMath.h"
#include "services/HostTiming.h"
#include "services/ParameterLayout.h"

#include <algorithm>

namespace
{
constexpr int chunkSize = params::chunkSize;
// Each stage call gets at most chunkSize samples, so this keeps that count within what an effect
// accepts per call.
static_assert (chunkSize == effectmath::maxChunk, "effects take one chunk per call");
} // namespace

EffectsChain::EffectsChain (ParameterHandler& parameters)
    : parameterHandler (parameters)
{
}

void EffectsChain::installParameterCallbacks()
{
    const auto raise = [this] (int first, int last, EffectFlag flag)
    {
        // Every index from first to last, inclusive, gets a callback, so each effect's parameters
        // are treated as one contiguous run of indices.
        for (int index = first; index <= last; ++index)
            parameterHandler.setParameterCallback ([this, flag] { effectChanged[(size_t) flag] = true; }, index);
    };
    // The reverb's mix is read by the reverb itself at every call.
    raise (params::reverb::roomSize, params::reverb::ducking, reverbFlag);
    raise (params::echo::feedback, params::echo::saturation, echoFlag);
    raise (params::chorus::mix, params::chorus::depth, chorusFlag);
    raise (params::compressor::attack, params::compressor::ratio, compressorFlag);
}

void EffectsChain::markAllChanged()
{
    for (auto& flag : effectChanged)
        flag = true;
}

void EffectsChain::sampleRateChanged()
{
    // The chorus is only flagged here, so its prepare runs inside processEffects on the audio
    // thread, and every effect re-reads its parameters for the new rate.
    chorusNeedsPrepare = true;
    markAllChanged();
}

void EffectsChain::keepResident()
{
    // A chorus or an echo only while it is on (the pass after a restore or the next timed
    // one reaches it once it is).
    reverb.keepResident();
    // The newest value counts a mix that has just been raised, even before a block commits it.
    if (parameterHandler.getNewestValue (params::chorus::mix) > 0.0)
        chorus.keepResident();
    if (parameterHandler.getNewestValue (params::echo::mix) > 0.0)
        echo.keepResident();
}

void EffectsChain::processStereoInChunks (float* left, float* right, int numSamples,
                                          const std::function<void (float*, float*, int)>& stage)
{
    if (! stage)
        throw std::bad_function_call();
    // Zero samples makes no call. For example, if chunkSize were 128, 300 samples would give calls
    // of 128, 128 and 44 at offsets 0, 128 and 256.
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        stage (left + offset, right + offset, std::min (chunkSize, numSamples - offset));
}

void EffectsChain::processMonoInChunks (float* samples, int numSamples, const std::function<void (float*, int)>& stage)
{
    if (! stage)
        throw std::bad_function_call();
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        stage (samples + offset, std::min (chunkSize, numSamples - offset));
}

void EffectsChain::processEffects (float* const* channels, int n)
{
    const auto value = [this] (int index) { return (float) parameterHandler.getModulatedValue (index); };
    float* left = channels[0];
    float* right = channels[1];

    // Stages capture at most two words, so std::function keeps them inline (no allocation).
    for (size_t c = 0; c < 2; ++c)
    {
        saturation[c].setDrive (value (params::saturation::amount));
        // The type is read again for every chunk.
        processMonoInChunks (channels[c], n, [this, c] (float* chunk, int length)
                             { saturation[c].process (chunk, length, (float) parameterHandler.getModulatedValue (params::saturation::type)); });
    }

    // exchange reads and clears in one step, so a flag raised after it stays set for the next
    // block.
    if (chorusNeedsPrepare.exchange (false))
        chorus.prepare();
    if (effectChanged[chorusFlag].exchange (false))
    {
        chorus.setDepth (value (params::chorus::depth));
        chorus.setMix (value (params::chorus::mix));
        // chorusActive changes only when the chorus flag was raised. While the mix stays at zero,
        // the chorus is never called at all.
        chorusActive = value (params::chorus::mix) > 0.0f;
    }
    if (chorusActive)
        processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { chorus.process (l, r, length); });

    // This instance's host tempo.
    const float echoTempo = EchoEffect::beatsPerSecond (HostTiming::hostTempo.load());
    // A host tempo change alone re-parameterises the echo, with no parameter write.
    if (echoTempo != echo.getTempo())
        effectChanged[echoFlag] = true;
    if (effectChanged[echoFlag].exchange (false))
        echo.setParameters (value (params::echo::mix), value (params::echo::feedback), value (params::echo::time),
                            value (params::echo::stereo), value (params::echo::colour), echoTempo,
                            value (params::echo::flutter), value (params::echo::saturation));
    processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { echo.process (l, r, length); });

    if (effectChanged[reverbFlag].exchange (false))
        reverb.updateParameters();
    processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { reverb.process (l, r, length); });

    // Both compressors take the same settings, and unlike the other effects they process the whole
    // block in one call.
    if (effectChanged[compressorFlag].exchange (false))
        for (auto& compressor : compressors)
            compressor.setParameters (value (params::compressor::attack), value (params::compressor::release),
                                      value (params::compressor::hold), value (params::compressor::threshold),
                                      value (params::compressor::ratio));
    compressors[0].process (left, n);
    compressors[1].process (right, n);
}
