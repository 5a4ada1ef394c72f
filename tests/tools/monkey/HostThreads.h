// What a host does beside the editor, each on a thread of its own with its own seeded
// random sequence: the audio thread plays notes with sustain pedal, pitch bend and mod wheel
// in blocks of changing size and checks every sample; a host thread automates random
// parameters; another saves states and restores factory presets, saved states and mutated
// ones (bytes flipped, values pushed to the ends of 0..1). Started and stopped on the
// message thread.
#pragma once

#include "MonkeyReport.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class MorvelAudioProcessor;

namespace monkey
{
class HostThreads
{
public:
    // Samples beyond this for each voice sounding in the last 30 s of audio (an echo's or a
    // reverb's tail is theirs), at least once it, or not finite, are findings: +12 dBFS, which
    // one voice never reaches whatever the state and edits.
    static constexpr float sampleLimitPerVoice = 4.0f;

    // outFolder, when not empty, receives the states around the first bad samples.
    struct NamedState
    {
        std::string name;
        juce::MemoryBlock document;
    };

    // Which of the host's doings run besides the audio thread (all, unless a finding is being
    // pinned down).
    struct Doings
    {
        bool automation = true;
        bool restores = true;
        bool prepares = true;
    };

    HostThreads (MorvelAudioProcessor& processor, std::vector<NamedState> factoryStates, unsigned seed, juce::File outFolder,
                 Doings doings);
    ~HostThreads();

    void stop();

    Progress audio, automation, restores;

private:
    void playAudio (unsigned seed);
    // Audio thread: the voices that play a note or its tail.
    int soundingVoices() const;
    void automate (unsigned seed);
    void restoreStates (unsigned seed);
    void keepStatesOfBadAudio();
    std::string lastRestore();

    MorvelAudioProcessor& processor;
    const std::vector<NamedState> factoryStates;
    const juce::File outFolder;
    const Doings doings;
    std::atomic<bool> stopping { false };
    // Set by the audio thread at bad samples; the restore thread writes the states.
    std::atomic<bool> badAudio { false };
    int statesKept = 0;
    juce::MemoryBlock lastRestored;
    // What the last restore was, for the audio thread's findings.
    std::mutex lastRestoreMutex;
    std::string lastRestoreWhat;
    std::vector<std::thread> threads;
};

// A state document with random bytes flipped, now and then cut short.
juce::MemoryBlock flipBytes (const juce::MemoryBlock& document, std::mt19937& random);
// The document with numbers inside 0..1 pushed to 0, 1, their next neighbours or a random
// value, and now and then an integer choice moved; the empty block when it does not parse.
juce::MemoryBlock pushToExtremes (const juce::MemoryBlock& document, std::mt19937& random);
} // namespace monkey
