// The monkey's watchdog. A step that keeps its thread blocked (on a lock, a sleep or a file)
// longer than its stall limit is a finding, shown with the stack of the thread while it is
// stuck there: time spent computing, or waiting for a processor on a busy machine, is no stall
// (speed is for the benchmarks). A thread that makes no progress for the hang limit ends the
// run with the stacks of every busy thread and the report. A pause of the whole process (a
// sanitizer's runtime stopping every thread while it resets its memory, a stop from outside)
// blocks every thread at once: the pulse, a thread of the watchdog's own that takes no lock,
// measures those pauses, and the time a step spends inside one is not held against it.
#pragma once

#include "MonkeyReport.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace monkey
{
// Ticks every periodMs and takes no lock and allocates nothing while it runs: nothing of
// Morvel's can hold it up, only what holds up the whole process. At each tick it reads its own
// scheduler figures and counts the time it spent blocked beyond its sleep (neither on a
// processor nor waiting for one) as paused, when that is at least minimumPauseMs.
class Pulse
{
public:
    static constexpr double periodMs = 10.0;
    static constexpr double minimumPauseMs = 20.0;

    Pulse();
    ~Pulse();

    // The time paused since the pulse started, in ms, as measured now: the paused gaps between
    // its ticks and the gap going on, blocked beyond its sleep. Without the kernel's scheduler
    // figures, nothing is measured and this stays 0. Any thread.
    double pausedMs() const;

    // The gaps between ticks counted as paused so far. Any thread.
    PauseFigures figures() const;

    // The pauses after the first `from` of them, oldest first, as far as they are still kept;
    // from becomes the count of pauses.
    struct Gap
    {
        double ms, endMs;
    };
    std::vector<Gap> pausesSince (long& from) const;

private:
    void run();

    std::atomic<bool> stopping { false };
    std::atomic<long> tid { 0 };
    // measured: the figures were there when the pulse started; ticking: while it measures.
    std::atomic<bool> measured { false }, ticking { false };
    // Written by the pulse only; the sequence is odd while it writes them.
    std::atomic<unsigned> sequence { 0 };
    std::atomic<double> lastTickMs { 0.0 }, runAtTickMs { 0.0 }, totalMs { 0.0 }, longestMs { 0.0 }, longestEndMs { 0.0 };
    std::atomic<long> pauses { 0 };
    // The last pauses, pause n at n % kept: written before the count moves on.
    static constexpr long kept = 64;
    std::atomic<double> keptMs[kept] {}, keptEndMs[kept] {};
    std::thread thread;
};

// The thread's time on a processor and waiting in the run queue, in ms; -1 where the kernel
// keeps no such figures.
double runQueueMs (long tid);

class Watchdog
{
public:
    struct Watched
    {
        const char* name;
        Progress* progress;
        double stallMs;
        double sampledStep = 0.0;
        // The step being watched: when the watchdog first saw it, the thread's time on and
        // waiting for a processor then, and the pulse's time paused then.
        double baseStep = -1.0, baseMs = 0.0, baseRunMs = 0.0, basePausedMs = 0.0;
        // A step blocked over its limit inside a pause, noted when it ends.
        double excusedStep = -1.0, excusedBlockedMs = 0.0, excusedPausedMs = 0.0;
        const char* excusedDoing = "";
    };

    // onHang prints the summary before the process ends on a hang.
    Watchdog (Report& report, std::vector<Watched> watched, double hangSeconds, std::function<void()> onHang);
    ~Watchdog();

private:
    static bool busy (const Watched& w);
    double blockedMs (Watched& w);
    void noteExcused (Watched& w);
    void printStackOf (const Watched& w);
    void watch();

    Report& report;
    std::vector<Watched> watched;
    long pausesShown = 0;
    const double hangSeconds;
    const std::function<void()> onHang;
    Pulse pulse;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
} // namespace monkey
