// The effects after the decimation, in their order: saturation, chorus, echo, reverb and the
// two compressors, and the flags that make a block re-read an effect's parameters.
// Threads: processEffects runs on the audio thread only. The changed flags and the chorus's
// prepare flag are atomics, raised from any thread (parameter callbacks, events, restores).
// keepResident is never called on the audio thread; the editor's meter reads a compressor's
// gain (an atomic) on the message thread.
#pragma once

#include "engine/effects/ChorusEffect.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/EchoEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "engine/effects/SaturationEffect.h"
#include "services/ParameterHandler.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <functional>

class EffectsChain
{
public:
    enum EffectFlag { reverbFlag = 0, echoFlag, chorusFlag, compressorFlag, numEffectFlags };

    explicit EffectsChain (ParameterHandler& parameters);

    // Any write of an effect parameter (host automation, editor, aux routing, restore) makes
    // the next block re-read that effect's parameters. Called once, while the owner is built.
    void installParameterCallbacks();

    // Audio thread: both channels in place, n host samples.
    void processEffects (float* const* channels, int numSamples);
    // A stage called once per chunk of at most params::chunkSize samples.
    static void processStereoInChunks (float* left, float* right, int numSamples, const std::function<void (float*, float*, int)>& stage);
    static void processMonoInChunks (float* samples, int numSamples, const std::function<void (float*, int)>& stage);

    // Any thread: the next block re-reads the parameters of one effect or of all of them.
    void markChanged (EffectFlag flag) { effectChanged[(size_t) flag] = true; }
    void markAllChanged();
    bool hasChanged (EffectFlag flag) const { return effectChanged[(size_t) flag].load(); }
    // A new host rate: the chorus is re-tuned at the next block, on the audio thread.
    void sampleRateChanged();

    // Not the audio thread: the pages the effects in use write stay resident.
    void keepResident();

    // The compressor of a channel (0 left, 1 right); its gain is read for the editor's meter.
    const CompressorEffect& getCompressor (int channel) const { return compressors[(size_t) juce::jlimit (0, 1, channel)]; }

private:
    ParameterHandler& parameterHandler;
    std::array<std::atomic<bool>, numEffectFlags> effectChanged { true, true, true, true };
    std::atomic<bool> chorusActive { false };
    std::atomic<bool> chorusNeedsPrepare { false };
    ReverbEffect reverb { &parameterHandler };
    EchoEffect echo;
    std::array<SaturationEffect, 2> saturation;
    ChorusEffect chorus;
    std::array<CompressorEffect, 2> compressors;

    JUCE_DECLARE_NON_COPYABLE (EffectsChain)
};
