// The editor monkey: a whole editor sent random mouse and key input while host threads
// automate parameters and restore presets and states and the audio thread plays. It fails
// (exit code 1) on any JUCE assertion, any non-finite sample or one beyond 4 per sounding
// voice (at least 4), and any stall; scripts/monkey.sh runs it under AddressSanitizer or
// ThreadSanitizer.
//
//   editor_monkey [--seconds N] [--seed N] [--out FOLDER] [--stall-ms N] [--block-stall-ms N]
//                 [--hang-seconds N] [--skip input,automation,restores,prepares] [--trace]
//
// --out keeps the states around bad audio there; a step that keeps a thread blocked (on a lock,
// a sleep or a file, not computing or waiting for a processor) longer than --stall-ms (an
// audio block longer than --block-stall-ms) is a stall, shown with the thread's stack;
// --skip leaves out some of what runs beside the audio thread, to pin a finding down; --trace
// prints every input action.
#include "EditorMonkey.h"
#include "HostThreads.h"
#include "MonkeyReport.h"
#include "TemporaryHome.h"

#include "plugin/CheckVersionOnlineThread.h"
#include "plugin/MorvelAudioProcessor.h"

#include <juce_events/juce_events.h>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <execinfo.h>

using namespace monkey;

namespace
{
struct Options
{
    double seconds = 60.0;
    unsigned seed = 1;
    juce::File out;
    double stallMs = 5000.0;
    double blockStallMs = 1000.0;
    double hangSeconds = 120.0;
    bool trace = false;
    bool input = true;
    HostThreads::Doings host;
};

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--trace")
        {
            o.trace = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const juce::String value (argv[++i]);
        if (arg == "--seconds" && value.getDoubleValue() > 0.0)
            o.seconds = value.getDoubleValue();
        else if (arg == "--seed" && value.containsOnly ("0123456789"))
            o.seed = (unsigned) value.getLargeIntValue();
        else if (arg == "--skip")
        {
            for (const auto& part : juce::StringArray::fromTokens (value, ",", {}))
            {
                if (part == "input")
                    o.input = false;
                else if (part == "automation")
                    o.host.automation = false;
                else if (part == "restores")
                    o.host.restores = false;
                else if (part == "prepares")
                    o.host.prepares = false;
                else
                    return false;
            }
        }
        else if (arg == "--out")
            o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--stall-ms" && value.getDoubleValue() > 0.0)
            o.stallMs = value.getDoubleValue();
        else if (arg == "--block-stall-ms" && value.getDoubleValue() > 0.0)
            o.blockStallMs = value.getDoubleValue();
        else if (arg == "--hang-seconds" && value.getDoubleValue() > 0.0)
            o.hangSeconds = value.getDoubleValue();
        else
            return false;
    }
    return true;
}

// Every logged JUCE assertion is a finding, with the stack that reached it.
class AssertionLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure in "))
            report().finding ("JUCE assertion " + message.fromFirstOccurrenceOf ("failure in ", false, false).toStdString(), {},
                              true);
        else
            std::cerr << message << std::endl;
    }
};

std::vector<HostThreads::NamedState> factoryPresets()
{
    std::vector<HostThreads::NamedState> states;
    auto files = juce::File (MORVEL_FACTORY_PRESET_DIR).findChildFiles (juce::File::findFiles, false, "*.morvelpreset");
    files.sort();
    for (const auto& file : files)
    {
        states.push_back ({ file.getFileNameWithoutExtension().toStdString(), {} });
        file.loadFileAsData (states.back().document);
    }
    return states;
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

// Watches the threads' progress. A step that spends longer than its stall limit off the
// processor without waiting for one (blocked on a lock, a sleep or a file) is a finding, shown
// with the stack of the thread while it is stuck there: time spent computing, or waiting for a
// processor on a busy machine, is no stall (speed is for the benchmarks). A thread that makes no
// progress for the hang limit ends the run with the stacks of every busy thread and the report.
class Watchdog
{
public:
    struct Watched
    {
        const char* name;
        Progress* progress;
        double stallMs;
        double sampledStep = 0.0;
        // The step being watched: when the watchdog first saw it, and the thread's time on and
        // waiting for a processor then.
        double baseStep = -1.0, baseMs = 0.0, baseRunMs = 0.0;
    };

    Watchdog (std::vector<Watched> watchedThreads, const Options& o)
        : watched (std::move (watchedThreads)), options (o)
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
    ~Watchdog()
    {
        stopping = true;
        thread.join();
    }

private:
    static bool busy (const Watched& w)
    {
        return w.progress->lastMs.load() > 0.0 && ! w.progress->reporting.load() && std::strcmp (w.progress->doing.load(), "idle") != 0;
    }

    // The thread's time on a processor and waiting in the run queue, in ms; -1 where the kernel
    // keeps no such figures.
    static double runMs (const Watched& w)
    {
        char path[64];
        std::snprintf (path, sizeof path, "/proc/self/task/%ld/schedstat", w.progress->tid.load());
        unsigned long long onCpu = 0, queued = 0;
        FILE* file = std::fopen (path, "r");
        if (file == nullptr)
            return -1.0;
        const bool read = std::fscanf (file, "%llu %llu", &onCpu, &queued) == 2;
        std::fclose (file);
        return read ? (double) (onCpu + queued) / 1.0e6 : -1.0;
    }

    // How long the step has kept the thread blocked, as far as the watchdog has seen it. The
    // clock is read just before and just after the thread's figures, and the reading taken
    // makes the time shorter: the watchdog itself may wait for a processor in between.
    static double blockedMs (Watched& w, double now)
    {
        const double last = w.progress->lastMs.load();
        const double before = juce::Time::getMillisecondCounterHiRes();
        const double run = runMs (w);
        const double after = juce::Time::getMillisecondCounterHiRes();
        if (run < 0.0)
            return now - last;
        if (w.baseStep != last)
        {
            w.baseStep = last;
            w.baseMs = after;
            w.baseRunMs = run;
            return 0.0;
        }
        return (before - w.baseMs) - (run - w.baseRunMs);
    }

    static void printStackOf (const Watched& w)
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

    void watch()
    {
        Report::nameThisThread ("watchdog");
        while (! stopping)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const double now = juce::Time::getMillisecondCounterHiRes();
            for (auto& w : watched)
            {
                if (! busy (w))
                    continue;
                const double last = w.progress->lastMs.load();
                if (now - last > options.hangSeconds * 1000.0)
                {
                    report().finding (std::string ("hang: the ") + w.name + " made no progress for "
                                          + std::to_string ((int) options.hangSeconds) + " s in " + w.progress->doing.load(),
                                      "the stacks of the busy threads follow", false);
                    for (const auto& other : watched)
                        if (busy (other))
                            printStackOf (other);
                    report().print (std::cout, options.seed, options.seconds);
                    std::cout << std::flush;
                    std::_Exit (3);
                }
                if (blockedMs (w, now) > w.stallMs && w.sampledStep != last)
                {
                    w.sampledStep = last;
                    if (report().finding (std::string ("stall: the ") + w.name + " waited over " + std::to_string ((int) w.stallMs)
                                              + " ms in " + w.progress->doing.load(),
                                          {}, false))
                        printStackOf (w);
                }
            }
        }
    }

    std::vector<Watched> watched;
    const Options& options;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (! parse (argc, argv, options))
    {
        std::cerr << "usage: " << argv[0] << " [--seconds N] [--seed N] [--out FOLDER] [--stall-ms N] [--block-stall-ms N]"
                     " [--hang-seconds N] [--skip input,automation,restores,prepares] [--trace]\n";
        return 2;
    }
    // No X server, even when one runs on the machine: the window's peer is the monkey's own,
    // and X calls on it would fail.
    setenv ("DISPLAY", ":1023", 1);
    morvel::test::TemporaryHome home;
    if (! home.isReady())
        return 2;
    std::cout << "editor monkey: seed " << options.seed << ", " << options.seconds << " s" << std::endl;

    AssertionLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        auto factory = factoryPresets();
        if (factory.empty())
        {
            std::cerr << "no factory presets in " << MORVEL_FACTORY_PRESET_DIR << std::endl;
            return 2;
        }
        CheckVersionOnlineThread::setBrowserLauncher ([] (const std::string&)
        {
            report().add (Count::browserLaunches);
            return true;
        });
        auto processor = std::make_unique<MorvelAudioProcessor>();
        processor->getSettings().setValue ("gui_size", 100);
        processor->getSettings().setValue ("color_set", 8);
        processor->prepareToPlay (44100.0, 512);
        {
            EditorMonkey monkey (*processor, options.seed, options.trace);
            HostThreads host (*processor, std::move (factory), options.seed, options.out, options.host);
            {
                Watchdog watchdog ({ { "message thread", &monkey.progress, options.stallMs },
                                     { "audio thread", &host.audio, options.blockStallMs },
                                     { "automation thread", &host.automation, options.stallMs },
                                     { "restore thread", &host.restores, options.stallMs } },
                                   options);
                monkey.run (options.seconds, options.input);
                host.stop();
            }
            monkey.finish();
        }
        processor->releaseResources();
        processor.reset();
        CheckVersionOnlineThread::setBrowserLauncher ({});
    }
    juce::Logger::setCurrentLogger (nullptr);
    report().print (std::cout, options.seed, options.seconds);
    return report().failed() ? 1 : 0;
}
