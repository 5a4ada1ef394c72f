// Renders notes through a new processor instance that has loaded a preset, as a user who
// loads it and plays would hear it (default output gain, no host transport, 120 bpm).
// Background work the preset starts (band-limiting, spline-to-wave conversion) is awaited
// first, so the same preset always renders the same. The factory-preset generator trims
// levels with it and the tests listen to every factory preset with it. Calling thread only.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

class MorvelAudioProcessor;

struct PresetRenderOptions
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double holdSeconds = 2.0; // the notes are released after this
    double tailSeconds = 1.0;
};

// Stereo audio of the notes (velocity 100, all starting at once); empty when the state is
// no document the processor reads.
juce::AudioBuffer<float> renderPreset (const juce::MemoryBlock& state, const std::vector<int>& notes,
                                       const PresetRenderOptions& options = {});

// Plays silent blocks until the background work of a just loaded state is done: every spline
// oscillator's first conversion has arrived and the band-limiting has finished.
void settleLoadedState (MorvelAudioProcessor& processor, int blockSize);

struct AudioLevel
{
    double peak = 0.0;
    double rms = 0.0;
    bool finite = true;
};

AudioLevel measureLevel (const juce::AudioBuffer<float>& audio);
