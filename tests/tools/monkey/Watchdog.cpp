#include "Watchdog.h"

#include <juce_core/juce_core.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace monkey
{
namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// The figures of /proc/self/task/<tid>/schedstat: ns on a processor, ns waiting for one.
double parseRunQueueMs (const char* text)
{
    char* end = nullptr;
    const unsigned long long onCpu = std::strtoull (text, &end, 10);
    if (end == text)
        return -1.0;
    const char* rest = end;
    const unsigned long long queued = std::strtoull (rest, &end, 10);
    if (end == rest)
        return -1.0;
    return (double) (onCpu + queued) / 1.0e6;
}

void schedstatPath (long tid, char (&path)[64])
{
    std::snprintf (path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
}

// A thread's stack, taken in the thread itself on SIGUSR2: only the return addresses, as
// nothing else is safe in a signal handler (the thread may be inside malloc or hold a lock the
// symbolizer needs). The watchdog prints them.
std::array<void*, 64> sampledFrames;
std::atomic<int> sampledCount { -1 };

void sampleStack (int)
{
    sampledCount = backtrace (sampledFrames.data(), (int) sampledFrames.size());
}
} // namespace

double runQueueMs (long tid)
{
    char path[64];
    schedstatPath (tid, path);
    char text[128] = {};
    FILE* file = std::fopen (path, "r");
    if (file == nullptr)
        return -1.0;
    const size_t read = std::fread (text, 1, sizeof text - 1, file);
    std::fclose (file);
    return read > 0 ? parseRunQueueMs (text) : -1.0;
}

//==== Pulse
Pulse::Pulse()
{
    thread = std::thread ([this] { run(); });
}

Pulse::~Pulse()
{
    stopping = true;
    thread.join();
}

void Pulse::run()
{
    Report::nameThisThread ("pulse");
    pthread_setname_np (pthread_self(), "pulse");
    tid = (long) syscall (SYS_gettid);
    char path[64];
    schedstatPath (tid.load(), path);
    // Opened once: reading it again is a system call, with no lock or allocation of the process.
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    const auto readRun = [fd]
    {
        char text[128] = {};
        const ssize_t n = fd >= 0 ? ::pread (fd, text, sizeof text - 1, 0) : -1;
        return n > 0 ? parseRunQueueMs (text) : -1.0;
    };
    double tick = nowMs(), run = readRun();
    lastTickMs = tick;
    runAtTickMs = run;
    measured = run >= 0.0;
    ticking = measured.load();
    while (! stopping && ticking)
    {
        std::this_thread::sleep_for (std::chrono::microseconds ((long) (periodMs * 1000.0)));
        // Every gap is measured from the last tick's readings, so a pause between the two
        // readings counts in one gap or the next, never in none.
        const double nextTick = nowMs(), nextRun = readRun();
        if (nextRun < 0.0)
            break;
        const double paused = (nextTick - tick) - (nextRun - run) - periodMs;
        sequence.fetch_add (1);
        if (paused >= minimumPauseMs)
        {
            const long n = pauses.load();
            keptMs[n % kept] = paused;
            keptEndMs[n % kept] = nextTick;
            pauses = n + 1;
            totalMs = totalMs.load() + paused;
            if (paused > longestMs.load())
            {
                longestMs = paused;
                longestEndMs = nextTick;
            }
        }
        lastTickMs = nextTick;
        runAtTickMs = nextRun;
        sequence.fetch_add (1);
        tick = nextTick;
        run = nextRun;
    }
    // No figures from here on: what was measured stays, and no gap counts any more.
    ticking = false;
    if (fd >= 0)
        ::close (fd);
}

double Pulse::pausedMs() const
{
    double tick = 0.0, runAtTick = 0.0, total = 0.0;
    for (;;)
    {
        const unsigned before = sequence.load();
        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }
        tick = lastTickMs.load();
        runAtTick = runAtTickMs.load();
        total = totalMs.load();
        if (sequence.load() == before)
            break;
    }
    if (! ticking.load())
        return total;
    // The gap going on: the clock read first and the figures after keep it the shorter.
    const double now = nowMs();
    const double run = runQueueMs (tid.load());
    if (run < 0.0)
        return total;
    return total + std::max (0.0, (now - tick) - (run - runAtTick) - periodMs);
}

PauseFigures Pulse::figures() const
{
    PauseFigures f;
    f.pauses = pauses.load();
    f.minimumMs = minimumPauseMs;
    f.totalMs = totalMs.load();
    f.longestMs = longestMs.load();
    f.longestEndMs = longestEndMs.load();
    f.measured = measured.load();
    return f;
}

std::vector<Pulse::Gap> Pulse::pausesSince (long& from) const
{
    std::vector<Gap> gaps;
    const long to = pauses.load();
    for (long n = std::max (from, to - kept); n < to; ++n)
        gaps.push_back ({ keptMs[n % kept].load(), keptEndMs[n % kept].load() });
    from = to;
    return gaps;
}

//==== Watchdog
Watchdog::Watchdog (Report& r, std::vector<Watched> watchedThreads, double hang, std::function<void()> hangSummary)
    : report (r), watched (std::move (watchedThreads)), hangSeconds (hang), onHang (std::move (hangSummary))
{
    // The first call loads the unwinder: not in a signal handler.
    (void) backtrace (sampledFrames.data(), (int) sampledFrames.size());
    struct sigaction action {};
    action.sa_handler = sampleStack;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGUSR2, &action, nullptr);
    thread = std::thread ([this] { watch(); });
}

Watchdog::~Watchdog()
{
    stopping = true;
    thread.join();
    for (auto& w : watched)
        noteExcused (w);
    report.setPauseFigures (pulse.figures());
}

bool Watchdog::busy (const Watched& w)
{
    return w.progress->lastMs.load() > 0.0 && ! w.progress->reporting.load() && std::strcmp (w.progress->doing.load(), "idle") != 0;
}

// How long the step has kept the thread blocked, as far as the watchdog has seen it: off a
// processor and not waiting for one. The clock is read just before and just after the thread's
// figures, and the reading taken makes the time shorter: the watchdog itself may wait for a
// processor in between.
double Watchdog::blockedMs (Watched& w)
{
    const double last = w.progress->lastMs.load();
    const double before = nowMs();
    const double run = runQueueMs (w.progress->tid.load());
    const double after = nowMs();
    if (w.baseStep != last)
    {
        noteExcused (w);
        w.baseStep = last;
        w.baseMs = run < 0.0 ? last : after;
        w.baseRunMs = run;
        w.basePausedMs = pulse.pausedMs();
        return run < 0.0 ? before - last : 0.0;
    }
    if (run < 0.0)
        return before - last;
    return (before - w.baseMs) - (run - w.baseRunMs);
}

void Watchdog::noteExcused (Watched& w)
{
    if (w.excusedStep < 0.0)
        return;
    report.notePausedStep ({ w.name, w.excusedDoing, w.excusedBlockedMs, w.excusedPausedMs, w.stallMs, report.secondsAt (w.excusedStep) });
    w.excusedStep = -1.0;
}

void Watchdog::printStackOf (const Watched& w)
{
    sampledCount = -1;
    pthread_kill (w.progress->handle.load(), SIGUSR2);
    for (int i = 0; i < 100 && sampledCount.load() < 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    std::cerr << "--- stack of the " << w.name << " (in " << w.progress->doing.load() << "):" << std::endl;
    if (sampledCount.load() < 0)
        std::cerr << "    (the thread did not answer)" << std::endl;
    else
        Report::printFrames (sampledFrames.data(), sampledCount.load());
}

void Watchdog::watch()
{
    Report::nameThisThread ("watchdog");
    pthread_setname_np (pthread_self(), "watchdog");
    while (! stopping)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const double now = nowMs();
        for (const auto& gap : pulse.pausesSince (pausesShown))
            report.notePause (gap.ms, gap.endMs);
        for (auto& w : watched)
        {
            if (! busy (w))
            {
                noteExcused (w);
                continue;
            }
            const double last = w.progress->lastMs.load();
            if (now - last > hangSeconds * 1000.0)
            {
                report.finding (std::string ("hang: the ") + w.name + " made no progress for " + std::to_string ((int) hangSeconds)
                                    + " s in " + w.progress->doing.load(),
                                "the stacks of the busy threads follow", false);
                for (const auto& other : watched)
                    if (busy (other))
                        printStackOf (other);
                onHang();
                std::_Exit (3);
            }
            const double blocked = blockedMs (w);
            if (blocked <= w.stallMs || w.sampledStep == last)
                continue;
            // Only the time the pulse was paused too is taken off: a thread held up by
            // anything of Morvel's while the pulse ticks on keeps all of it.
            const double paused = std::clamp (pulse.pausedMs() - w.basePausedMs, 0.0, blocked);
            if (blocked - paused <= w.stallMs)
            {
                w.excusedStep = last;
                w.excusedDoing = w.progress->doing.load();
                w.excusedBlockedMs = blocked;
                w.excusedPausedMs = paused;
                continue;
            }
            w.sampledStep = last;
            w.excusedStep = -1.0;
            std::string detail;
            if (paused > 0.0)
                detail = "blocked " + std::to_string ((int) blocked) + " ms, " + std::to_string ((int) paused)
                         + " ms of it while the whole process was paused";
            if (report.finding (std::string ("stall: the ") + w.name + " waited over " + std::to_string ((int) w.stallMs) + " ms in "
                                    + w.progress->doing.load(),
                                detail, false))
                printStackOf (w);
        }
    }
}
} // namespace monkey
