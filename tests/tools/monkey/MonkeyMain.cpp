// The editor monkey: a whole editor sent random mouse and key input while host threads
// automate parameters and restore presets and states and the audio thread plays. It fails
// (exit code 1) on any JUCE assertion, any non-finite sample or one beyond +-16, and any
// stall; scripts/monkey.sh runs it under AddressSanitizer or ThreadSanitizer.
//
//   editor_monkey [--seconds N] [--seed N] [--out FOLDER] [--stall-ms N] [--hang-seconds N] [--trace]
//
// --out keeps the states around bad audio there; --trace prints every input action.
#include "EditorMonkey.h"
#include "HostThreads.h"
#include "MonkeyReport.h"
#include "TemporaryHome.h"

#include "plugin/CheckVersionOnlineThread.h"
#include "plugin/MorvelAudioProcessor.h"

#include <juce_events/juce_events.h>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

using namespace monkey;

namespace
{
struct Options
{
    double seconds = 60.0;
    unsigned seed = 1;
    juce::File out;
    double stallMs = 5000.0;
    double hangSeconds = 120.0;
    bool trace = false;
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
        else if (arg == "--out")
            o.out = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--stall-ms" && value.getDoubleValue() > 0.0)
            o.stallMs = value.getDoubleValue();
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

// A stalled thread prints its own stack: the watchdog sends it SIGUSR2.
void printStackOfStalledThread (int)
{
    static const char header[] = "--- stack of the stalled thread:\n";
    (void) !write (2, header, sizeof header - 1);
    Report::printStack();
}

// Watches the threads' progress. A step that lasts longer than the stall limit is a finding,
// with the stack of the thread while it is stuck there; a thread that makes no progress for the
// hang limit ends the run: the report is printed and the thread sent SIGABRT, on which a
// sanitizer prints its stack.
class Watchdog
{
public:
    struct Watched
    {
        const char* name;
        Progress* progress;
        double sampledStep = 0.0;
    };

    Watchdog (std::vector<Watched> watchedThreads, const Options& o)
        : watched (std::move (watchedThreads)), options (o)
    {
        struct sigaction action {};
        action.sa_handler = printStackOfStalledThread;
        sigemptyset (&action.sa_mask);
        sigaction (SIGUSR2, &action, nullptr);
        thread = std::thread ([this] { watch(); });
    }
    ~Watchdog()
    {
        stopping = true;
        thread.join();
    }

private:
    void watch()
    {
        Report::nameThisThread ("watchdog");
        while (! stopping)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const double now = juce::Time::getMillisecondCounterHiRes();
            for (auto& w : watched)
            {
                const double last = w.progress->lastMs.load();
                const char* doing = w.progress->doing.load();
                if (last <= 0.0 || std::strcmp (doing, "idle") == 0)
                    continue;
                if (now - last > options.hangSeconds * 1000.0)
                {
                    report().finding (std::string ("hang: the ") + w.name + " made no progress for "
                                          + std::to_string ((int) options.hangSeconds) + " s in " + doing,
                                      {}, false);
                    report().print (std::cout, options.seed, options.seconds);
                    std::cout << std::flush;
                    std::cerr << "monkey: sending SIGABRT to the " << w.name << std::endl;
                    pthread_kill (w.progress->handle.load(), SIGABRT);
                    std::this_thread::sleep_for (std::chrono::seconds (10));
                    std::_Exit (3);
                }
                if (now - last > options.stallMs && w.sampledStep != last)
                {
                    w.sampledStep = last;
                    report().finding (std::string ("stall: the ") + w.name + " spent over " + std::to_string ((int) options.stallMs)
                                          + " ms in " + doing,
                                      "its stack follows", false);
                    pthread_kill (w.progress->handle.load(), SIGUSR2);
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
        std::cerr << "usage: " << argv[0] << " [--seconds N] [--seed N] [--out FOLDER] [--stall-ms N] [--hang-seconds N] [--trace]\n";
        return 2;
    }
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
            HostThreads host (*processor, std::move (factory), options.seed, options.out);
            {
                Watchdog watchdog ({ { "message thread", &monkey.progress },
                                     { "audio thread", &host.audio },
                                     { "automation thread", &host.automation },
                                     { "restore thread", &host.restores } },
                                   options);
                monkey.run (options.seconds);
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
