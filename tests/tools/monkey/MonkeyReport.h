// What a monkey run counts and finds. Every thread adds to it (the message, host and audio
// threads and JUCE's own): counters of what was sent, the slowest block, restore and input
// step, the pauses of the whole process, and findings (a JUCE assertion, a bad sample, a
// stall), each printed when first seen with its thread and stack and summed up at the end.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <ostream>
#include <pthread.h>
#include <string>
#include <vector>

namespace monkey
{
// The pauses of the whole process that the watchdog's pulse measured, each at least minimumMs
// (times in ms; the end of the longest on the millisecond counter).
struct PauseFigures
{
    long pauses = 0;
    double minimumMs = 0.0, totalMs = 0.0, longestMs = 0.0, longestEndMs = 0.0;
    bool measured = false;
};

// A step that kept its thread blocked over its stall limit, all but less than the limit of it
// while the whole process was paused: no finding.
struct PausedStep
{
    std::string thread, doing;
    double blockedMs = 0.0, pausedMs = 0.0, limitMs = 0.0, atSeconds = 0.0;
};

enum class Count
{
    // Message thread: input through the window's peer, and what it opened.
    moves, clicks, doubleClicks, rightClicks, modifierClicks, drags, dragSteps, wheels, keys, typedCharacters,
    menusShown, tipsShown, dialogsAnswered, browserLaunches, snapshots, editorsOpened,
    // Host threads.
    parameterWrites, factoryRestores, roundTrips, flippedRestores, extremeRestores, saves,
    // Audio thread.
    blocks, notesOn, notesOff, sustainMoves, pitchBends, modWheelMoves, prepares,
    numCounts
};

enum class Timing
{
    block,
    restore,
    inputStep,
    numTimings
};

class Report
{
public:
    Report();

    void add (Count c, long n = 1) { counts[(size_t) c] += n; }
    long get (Count c) const { return counts[(size_t) c].load(); }

    // A finding of the kind `key` (the same key again only counts). The first of each kind is
    // printed at once with the detail, the thread, the recent input and, with `stack`, the
    // calling thread's stack. True for the first of its kind.
    bool finding (const std::string& key, const std::string& detail, bool stack);
    bool failed() const;
    std::vector<std::string> findingKeys() const;

    // Printed at once and listed in the summary (the first few).
    void notePausedStep (PausedStep step);
    std::vector<PausedStep> pausedSteps() const;
    void setPauseFigures (const PauseFigures& figures);
    // A pause of the whole process, ending at endMs: printed when it is long.
    void notePause (double ms, double endMs);

    // Keeps the longest of each timing.
    void time (Timing t, double ms, const std::string& what);

    // The loudest finite sample of a block, with the voices sounding in it (audio thread).
    void notePeak (float magnitude, int voices);

    // The message thread's recent actions, shown with its findings.
    void action (std::string text);

    // Names the calling thread in findings.
    static void nameThisThread (const char* name);
    static std::string threadName();
    // Prints the calling thread's stack (symbolized under a sanitizer).
    static void printStack();
    // Prints return addresses taken with backtrace(), symbolized.
    static void printFrames (void* const* frames, int count);

    double seconds() const;
    // The time of the millisecond counter's ms in the run, in seconds.
    double secondsAt (double ms) const;
    void print (std::ostream& out, unsigned seed, double askedSeconds) const;

private:
    struct Finding
    {
        long count = 0;
        double firstAt = 0;
        std::string thread;
    };
    struct Slowest
    {
        double ms = 0;
        std::string what;
    };

    std::array<std::atomic<long>, (size_t) Count::numCounts> counts {};
    mutable std::mutex mutex;
    std::map<std::string, Finding> findings;
    std::array<Slowest, (size_t) Timing::numTimings> slowest {};
    std::deque<std::string> recent;
    std::vector<PausedStep> steps;
    long stepsInPauses = 0;
    PauseFigures pauseFigures;
    // The loudest sample and the loudest for each sounding voice, each with its voice count.
    std::atomic<float> peak { 0.0f }, peakPerVoice { 0.0f };
    std::atomic<int> peakVoices { 0 }, peakPerVoiceVoices { 0 };
    const double startMs;
};

// A thread's progress, for the watchdog: when it last moved on, what it does, its handle and
// kernel id, and whether it is printing a finding (which takes time of its own, not of the step).
struct Progress
{
    std::atomic<double> lastMs { 0.0 };
    std::atomic<const char*> doing { "starting" };
    std::atomic<pthread_t> handle {};
    std::atomic<long> tid { 0 };
    std::atomic<bool> reporting { false };
    void step (const char* what);
};

// The one report of the process (the assertion logger reaches it from any thread).
Report& report();
} // namespace monkey
