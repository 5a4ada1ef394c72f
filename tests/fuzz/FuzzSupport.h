// What the fuzz targets share: the process's one processor (brought back to the default state
// for each input), rendering with the finite check, temporary folders and whole-file writes.
// Called on the thread that runs the targets, which is JUCE's message thread.
#pragma once

#include "FuzzTargets.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

class MorvelAudioProcessor;

namespace morvel::fuzz::support
{
constexpr double hostRate = 44100.0;
constexpr int hostBlock = 512;
// The loudest sample a rendering target accepts while at most two notes sound: +24 dBFS, far
// above any real patch (the loudest factory presets peak near 1; one note of three full saws
// through the basic 2-pole at full resonance peaks near 6), far below a stage that runs away.
constexpr float outputBound = 16.0f;
// Notes add up: half the bound more for each note beyond two (32 voices at most).
inline float outputBoundFor (int notes)
{
    return outputBound * (float) std::max (2, std::min (notes, 32)) / 2.0f;
}

void setUpOnce();
// A new folder under TMPDIR (or /tmp); empty when none could be made.
std::string makeTemporaryFolder (const char* prefix);
// Runs the messages a processor or a loader posted (timers, deletions).
void drainMessages();
// In place, without JUCE's temporary file and rename.
bool writeWholeFile (const std::string& path, const std::uint8_t* data, std::size_t size);

// One host block from a buffer that starts as NaN, every sample finite and within the bound;
// the MIDI is used up.
Problem renderBlock (MorvelAudioProcessor& processor, int channels, int samples, juce::MidiBuffer& midi,
                     float bound = outputBound);
void addNoteOn (juce::MidiBuffer& midi);

// The shared processor in the default state, prepared at hostRate.
MorvelAudioProcessor& resetProcessor();
// The shared processor as the last input left it, for inputs that depend on none of its
// state (made on first use, as by resetProcessor).
MorvelAudioProcessor& currentProcessor();
// Ends an input's use of the shared processor: one that went wrong is replaced.
Problem finishProcessorRun (Problem problem);
} // namespace morvel::fuzz::support
