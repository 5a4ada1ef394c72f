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
// audio block longer than --block-stall-ms) is a stall, shown with the thread's stack, unless
// the whole process was paused for all but less than that of it (Watchdog.h);
// --skip leaves out some of what runs beside the audio thread, to pin a finding down; --trace
// prints every input action.
#include "EditorMonkey.h"
#include "HostThreads.h"
#include "MonkeyReport.h"
#include "TemporaryHome.h"
#include "Watchdog.h"

#include "plugin/CheckVersionOnlineThread.h"
#include "plugin/MorvelAudioProcessor.h"

#include <juce_events/juce_events.h>
#include <cstdlib>
#include <iostream>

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
                Watchdog watchdog (report(),
                                   { { "message thread", &monkey.progress, options.stallMs },
                                     { "audio thread", &host.audio, options.blockStallMs },
                                     { "automation thread", &host.automation, options.stallMs },
                                     { "restore thread", &host.restores, options.stallMs } },
                                   options.hangSeconds,
                                   [&options]
                                   {
                                       report().print (std::cout, options.seed, options.seconds);
                                       std::cout << std::flush;
                                   });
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
