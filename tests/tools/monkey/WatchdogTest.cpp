// The monkey's watchdog tells one thread's wait from a pause of the whole process. The audio
// thread waits for the state lock while the restore thread holds it, and every thread of the
// process (the watchdog's too, or all but it) may be stopped meanwhile, as a sanitizer's runtime
// stops them while it resets its memory.
#include "MonkeyReport.h"
#include "Watchdog.h"

#include "services/RankedLock.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace monkey;

constexpr double audioLimitMs = 300.0;

void sleepMs (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// Stops every other thread of the process, or all but the watchdog, in a signal handler that
// reads a pipe until it is let go.
class WorldStop
{
public:
    WorldStop()
    {
        if (pipe (fds) != 0)
            ADD_FAILURE() << "no pipe";
        struct sigaction action {};
        action.sa_handler = [] (int)
        {
            ++stopped;
            char c = 0;
            while (read (fds[0], &c, 1) != 1)
            {
            }
        };
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction (signal, &action, &previous);
    }
    ~WorldStop()
    {
        sigaction (signal, &previous, nullptr);
        close (fds[0]);
        close (fds[1]);
    }

    void stop (bool watchdogToo)
    {
        stopped = 0;
        count = 0;
        const long self = (long) syscall (SYS_gettid);
        DIR* tasks = opendir ("/proc/self/task");
        ASSERT_NE (tasks, nullptr);
        while (auto* entry = readdir (tasks))
        {
            const long tid = std::atol (entry->d_name);
            if (tid <= 0 || tid == self)
                continue;
            std::string name;
            std::getline (std::ifstream ("/proc/self/task/" + std::to_string (tid) + "/comm"), name);
            if (name == "watchdog" && ! watchdogToo)
                continue;
            if (syscall (SYS_tgkill, getpid(), tid, signal) == 0)
                ++count;
        }
        closedir (tasks);
        for (int i = 0; i < 2000 && stopped.load() < count; ++i)
            sleepMs (1);
        ASSERT_EQ (stopped.load(), count) << "not every thread stopped";
    }

    void resume()
    {
        for (int i = 0; i < count; ++i)
            (void) ! write (fds[1], "x", 1);
    }

private:
    static inline int fds[2] {};
    static inline std::atomic<int> stopped { 0 };
    const int signal = SIGRTMIN + 3;
    struct sigaction previous {};
    int count = 0;
};

struct Scenario
{
    int holdMs;     // how long the restore thread holds the state lock
    int pauseMs;    // how long every thread is stopped while it holds it (0: never)
    bool watchdogToo = true;
};

// Runs the audio thread's step into the lock, with the watchdog over the audio and restore
// threads; the report tells what it found.
void run (const Scenario& s, Report& report)
{
    RankedLock stateLock (LockRank::state);
    Progress audio, restores;
    std::atomic<bool> held { false };
    WorldStop world;
    {
        Watchdog watchdog (report, { { "audio thread", &audio, audioLimitMs }, { "restore thread", &restores, 60000.0 } }, 600.0,
                           [] {});
        // Let the pulse take its first figures.
        sleepMs (50);
        std::thread restore ([&]
        {
            restores.step ("setStateInformation");
            const RankedLock::ScopedLockType sl (stateLock);
            held = true;
            sleepMs (s.holdMs);
            restores.step ("idle");
        });
        while (! held)
            sleepMs (1);
        std::thread audioThread ([&]
        {
            audio.step ("processBlock");
            const RankedLock::ScopedLockType sl (stateLock);
            audio.step ("idle");
        });
        if (s.pauseMs > 0)
        {
            sleepMs (50);
            world.stop (s.watchdogToo);
            sleepMs (s.pauseMs);
            world.resume();
        }
        restore.join();
        audioThread.join();
        // The watchdog's last round sees both steps end.
        sleepMs (250);
    }
}

const std::string audioStall = "stall: the audio thread waited over 300 ms in processBlock";

TEST (MonkeyWatchdog, AudioThreadWaitingOnALockAnotherThreadHoldsIsAStall)
{
    Report report;
    run ({ 800, 0 }, report);
    EXPECT_EQ (report.findingKeys(), std::vector<std::string> { audioStall });
    EXPECT_TRUE (report.pausedSteps().empty());
}

TEST (MonkeyWatchdog, PauseOfEveryThreadIsNotedAndNoFinding)
{
    for (const bool watchdogToo : { false, true })
    {
        SCOPED_TRACE (watchdogToo ? "the watchdog stopped too" : "the watchdog running");
        Report report;
        run ({ 150, 900, watchdogToo }, report);
        EXPECT_TRUE (report.findingKeys().empty()) << report.findingKeys().front();
        // Stopped too, the watchdog may see the step only once it has ended.
        const auto paused = report.pausedSteps();
        if (! watchdogToo || ! paused.empty())
        {
            ASSERT_EQ (paused.size(), 1u);
            EXPECT_EQ (paused[0].thread, "audio thread");
            EXPECT_EQ (paused[0].doing, "processBlock");
            EXPECT_GT (paused[0].blockedMs, audioLimitMs);
            EXPECT_GT (paused[0].pausedMs, 700.0);
            EXPECT_LE (paused[0].blockedMs - paused[0].pausedMs, audioLimitMs);
        }
    }
}

TEST (MonkeyWatchdog, PauseInsideALongerWaitLeavesTheRestAStall)
{
    Report report;
    run ({ 800, 900 }, report);
    EXPECT_EQ (report.findingKeys(), std::vector<std::string> { audioStall });
}
} // namespace
