/*
 * Turns a stored preset into audio. The state must parse before a processor is built, and it is
 * loaded only after prepareToPlay. Silent blocks then let the background work finish before any
 * note is played. The notes are rendered block by block into one stereo buffer, and measureLevel
 * reduces that buffer to peak, RMS and a finite flag.
 */
#include "resources/factorypresets/PresetRender.h"

#include "plugin/MorvelAudioProcessor.h"
#include "plugin/StateFormat.h"

#include <algorithm>
#include <cmath>

// Silent blocks, so that the audio thread's part of the work runs too.
void settleLoadedState (MorvelAudioProcessor& processor, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none;
    // The 2000 rounds with 2 ms sleeps bound the wait when a conversion never completes.
    for (int round = 0; round < 2000; ++round)
    {
        buffer.clear();
        processor.processBlock (buffer, none);
        bool converted = true;
        for (int osc = 0; osc < MorvelAudioProcessor::numOscillators; ++osc)
            if (processor.getParameterHandler().getOscillatorType (osc) == OscillatorSlot::splineType)
                if (auto* converter = processor.getSplines().getSplineToWaveConverter (osc))
                    converted = converted && converter->getCompletedGeneration() >= 0;
        // Requiring round > 0 means at least two blocks are processed even when there is no spline
        // oscillator to wait for.
        if (converted && round > 0)
            break;
        juce::Thread::sleep (2);
    }
    // One more block, then a wait of up to 10 seconds for the band-limiting pool to go idle.
    buffer.clear();
    processor.processBlock (buffer, none);
    processor.getWaveTables().getLowPassingThreadPool().waitUntilIdle (10000);
}

juce::AudioBuffer<float> renderPreset (const juce::MemoryBlock& state, const std::vector<int>& notes,
                                       const PresetRenderOptions& options)
{
    // An unreadable state returns a buffer with no channels before any processor is made.
    if (StateFormat::readState (state.getData(), state.getSize()) == nullptr)
        return {};
    MorvelAudioProcessor processor;
    processor.prepareToPlay (options.sampleRate, options.blockSize);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    settleLoadedState (processor, options.blockSize);

    // With the defaults, 2.0 * 48000 / 512 = 187.5 rounds to 188 hold blocks, and the tail of
    // 93.75 rounds to 94, giving 282 blocks.
    const int holdBlocks = (int) std::lround (options.holdSeconds * options.sampleRate / options.blockSize);
    const int totalBlocks = holdBlocks + (int) std::lround (options.tailSeconds * options.sampleRate / options.blockSize);
    juce::AudioBuffer<float> audio (2, totalBlocks * options.blockSize);
    juce::AudioBuffer<float> block (2, options.blockSize);
    for (int b = 0; b < totalBlocks; ++b)
    {
        juce::MidiBuffer midi;
        for (int note : notes)
        {
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            // The note-offs go at the start of the first tail block. With a zero tail no block has
            // that index, so the notes are never released.
            if (b == holdBlocks)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        }
        block.clear();
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, b * options.blockSize, block, ch, 0, options.blockSize);
    }
    return audio;
}

AudioLevel measureLevel (const juce::AudioBuffer<float>& audio)
{
    AudioLevel level;
    double sumSquares = 0.0;
    const auto count = (double) audio.getNumChannels() * audio.getNumSamples();
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double x = audio.getSample (ch, i);
            // A non-finite sample is left out of the peak and the sum but still counts in the
            // divisor.
            if (! std::isfinite (x))
            {
                level.finite = false;
                continue;
            }
            level.peak = std::max (level.peak, std::abs (x));
            sumSquares += x * x;
        }
    // An empty buffer gives an RMS of 0 rather than dividing by zero.
    level.rms = count > 0 ? std::sqrt (sumSquares / count) : 0.0;
    return level;
}
