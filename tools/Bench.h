// Measuring a plug-in as a host uses it: how long a new instance takes until it answers,
// and how fast it renders held chords (the real-time factor: audio seconds per second spent
// inside processBlock). Call on the message thread, like the rest of the host.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

namespace morvel::host
{
// count distinct notes (1-128), lowest first: evenly over C2-C6 up to 49 notes, else
// consecutive keys centred on middle C.
std::vector<int> chordNotes (int count);

double median (std::vector<double> values);

struct TimedInstance
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    double milliseconds = 0.0;
};

// Creates an instance, restores state (when given), prepares it and processes one empty
// block: the time until that block returns, as a host loading a project waits for it.
TimedInstance loadUntilAnswering (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                  const juce::MemoryBlock* state, juce::String& error);

struct BenchOptions
{
    static constexpr double maxSeconds = 3600.0;
    static constexpr int maxRuns = 100;

    double sampleRate = 48000.0;
    int blockSize = 256;
    int notes = 8;
    double seconds = 5.0; // of audio, per run
    double warmup = 1.0;  // of audio, played before the first run and not measured
    int runs = 3;
};

// Empty when the options can be run, else what is wrong with them.
juce::String checkBenchOptions (const BenchOptions& options);

struct BenchResult
{
    std::vector<double> factors;    // one per run
    std::vector<double> cpuFactors; // the same over the thread's CPU time in processBlock
    float peak = 0.0f;           // of the measured output: a silent instrument measures nothing
    // Single processBlock calls by the clock (ms): the block that starts the chord, the
    // median block of the runs, and the slowest block after the first (warm-up included).
    double firstBlockMs = 0.0;
    long firstBlockFaults = 0; // page faults of the block that starts the chord
    double medianBlockMs = 0.0;
    double worstBlockMs = 0.0;
};

// Starts the chord in a first block (timed on its own), plays the warm-up, then the runs
// back to back with the chord held, timing only the processBlock calls (by the clock: the
// real-time factor; and by the thread's CPU time, which a busy machine disturbs less but
// which misses work a plug-in hands to other threads).
BenchResult measureRealTimeFactor (juce::AudioPluginInstance& plugin, const BenchOptions& options);

// This process's resident memory (VmRSS) in bytes; 0 where it cannot be read.
juce::int64 residentBytes();

struct MemoryResult
{
    double baselineMb = 0.0;         // before the first instance
    std::vector<double> residentMb; // after each instance has played
};

// Creates instances one after another and keeps them all, as a host with a project of many
// does: each is loaded (with state, when given), plays options.notes held notes for
// options.seconds and leaves its memory as that left it; the resident memory is read after
// each. Empty residentMb and an error when an instance cannot be made.
MemoryResult measureMemoryPerInstance (const juce::PluginDescription& description, const BenchOptions& options, int instances,
                                       const juce::MemoryBlock* state, juce::String& error);
} // namespace morvel::host
