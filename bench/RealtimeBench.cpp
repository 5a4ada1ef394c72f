// Block times of one instance rendering in real time (48 kHz, 128 samples) while, in the same
// process, its editor is open and painting, a host thread automates 200 parameter changes a
// second, another loads a factory preset every second and a second instance plays. What
// counts is the worst block against the block's deadline, not the mean. Run it through
// scripts/bench-realtime.sh; timings follow the machine's load.
#include "editor/MainGui.h"
#include "editor/MorvelAudioProcessorEditor.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double deadlineMs = 1000.0 * blockSize / sampleRate;

using Clock = std::chrono::steady_clock;

double msBetween (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli> (b - a).count();
}

std::vector<juce::MemoryBlock> factoryPresets (const juce::File& folder)
{
    std::vector<juce::MemoryBlock> states;
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.morvelpreset");
    files.sort();
    for (const auto& file : files)
    {
        states.emplace_back();
        file.loadFileAsData (states.back());
    }
    return states;
}

// Hosts run their audio threads at real-time priority: then the machine's other work cannot
// preempt them, and what remains of a late block is the plug-in's own waiting. Needs the
// right to (root, or an rtprio limit); without it the threads play at normal priority.
bool raiseToRealtimePriority()
{
    sched_param parameter {};
    parameter.sched_priority = 70;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameter) == 0;
}

std::atomic<int> realtimeThreads { 0 };

// A player: a chord that changes every half second, the wheels moving in every block and
// the sustain pedal now and then, each block started on its real-time tick.
void play (MorvelAudioProcessor& processor, const std::atomic<bool>& stop, int transpose, std::vector<double>* times)
{
    if (raiseToRealtimePriority())
        ++realtimeThreads;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::milli> (deadlineMs));
    auto tick = Clock::now();
    const int blocksPerChord = (int) (0.5 * sampleRate / blockSize);
    for (long block = 0; ! stop; ++block)
    {
        midi.clear();
        const int chord = (int) (block / blocksPerChord);
        if (block % blocksPerChord == 0)
        {
            const int root = 48 + transpose + (chord * 5) % 12;
            for (int k : { 0, 4, 7, 11 })
            {
                if (chord > 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, root - 5 + k), 0);
                midi.addEvent (juce::MidiMessage::noteOn (1, root + k, (juce::uint8) 100), 1);
            }
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, chord % 4 == 0 ? 127 : 0), 2);
        }
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + (int) (2000.0 * std::sin ((double) block * 0.01))), 40);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, (int) (block / 4 % 128)), 80);

        const auto start = Clock::now();
        processor.processBlock (buffer, midi);
        const auto end = Clock::now();
        if (times != nullptr)
            times->push_back (msBetween (start, end));

        tick += period;
        if (tick > end)
            std::this_thread::sleep_until (tick);
        else
            tick = end; // late: no catching up in a burst
    }
}

// 200 changes a second through the host's parameter objects: filter, oscillator levels, the
// aux controllers (which move their routings) and the effects.
void automate (MorvelAudioProcessor& processor, const std::atomic<bool>& stop)
{
    using namespace params;
    const int targets[] = { filter::cutoff, filter::resonance, oscillator::index (0, oscillator::volume),
                            oscillator::index (1, oscillator::volume), oscillator::index (0, oscillator::pulseWidth),
                            aux::index (0), aux::index (1), aux::index (2), aux::index (3), lfo::index (0, lfo::rate),
                            reverb::mix, echo::mix, chorus::mix, voice::spread };
    std::mt19937 random (7);
    const auto& parameters = processor.getParameters();
    auto tick = Clock::now();
    while (! stop)
    {
        const int index = targets[random() % std::size (targets)];
        parameters[index]->setValue ((float) (random() % 1001) / 1000.0f);
        tick += std::chrono::milliseconds (5);
        std::this_thread::sleep_until (tick);
    }
}

void loadPresets (MorvelAudioProcessor& processor, const std::vector<juce::MemoryBlock>& states, const std::atomic<bool>& stop)
{
    auto tick = Clock::now();
    for (size_t i = 0; ! stop; ++i)
    {
        const auto& state = states[i % states.size()];
        processor.setStateInformation (state.getData(), (int) state.getSize());
        tick += std::chrono::seconds (1);
        while (! stop && Clock::now() < tick)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

double percentile (const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    const auto index = (size_t) std::min ((double) sorted.size() - 1.0, std::ceil (p * (double) sorted.size()) - 1.0);
    return sorted[index];
}

// What runs beside the measured instance; --without NAME leaves one out, to see what a late
// block waited for.
struct Disturbers
{
    bool editor = true, automation = true, presets = true, second = true;
};

int run (double seconds, const juce::File& presetFolder, const Disturbers& with)
{
    const auto states = factoryPresets (presetFolder);
    if (states.empty())
    {
        std::fprintf (stderr, "no factory presets in %s\n", presetFolder.getFullPathName().toRawUTF8());
        return 1;
    }

    auto processor = std::make_unique<MorvelAudioProcessor>();
    auto second = std::make_unique<MorvelAudioProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    second->prepareToPlay (sampleRate, blockSize);
    second->setStateInformation (states.back().getData(), (int) states.back().getSize());
    auto editor = with.editor ? std::make_unique<MorvelAudioProcessorEditor> (*processor, processor->getEventAggregator()) : nullptr;
    auto* main = editor != nullptr ? editor->getMainGui() : nullptr;
    // Let the panels finish building before the other threads start.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    std::vector<double> times;
    times.reserve ((size_t) (seconds * sampleRate / blockSize) + 1024);
    std::atomic<bool> stop { false };
    std::thread audio ([&] { play (*processor, stop, 0, &times); });
    std::thread otherAudio ([&] { if (with.second) play (*second, stop, 7, nullptr); });
    std::thread host ([&] { if (with.automation) automate (*processor, stop); });
    std::thread presets ([&] { if (with.presets) loadPresets (*processor, states, stop); });

    // The message thread: timers, posted calls and a full paint of the editor about 30 times
    // a second.
    const auto start = Clock::now();
    int paints = 0;
    while (msBetween (start, Clock::now()) < seconds * 1000.0)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (33);
        if (main != nullptr)
        {
            (void) main->createComponentSnapshot (main->getLocalBounds());
            ++paints;
        }
    }
    stop = true;
    audio.join();
    otherAudio.join();
    host.join();
    presets.join();
    editor.reset();

    auto sorted = times;
    std::sort (sorted.begin(), sorted.end());
    const double median = percentile (sorted, 0.5);
    const double p999 = percentile (sorted, 0.999);
    const double worst = sorted.empty() ? 0.0 : sorted.back();
    const auto late = std::count_if (sorted.begin(), sorted.end(), [] (double t) { return t > deadlineMs; });

    std::printf ("blocks %zu, editor paints %d, %.0f s at %.0f Hz / %d samples, audio threads at %s priority\n", times.size(), paints,
                 seconds, sampleRate, blockSize, realtimeThreads.load() == 2 ? "real-time (SCHED_FIFO)" : "normal");
    std::printf ("%-12s %10s\n", "block time", "ms");
    std::printf ("%-12s %10.4f\n", "median", median);
    std::printf ("%-12s %10.4f\n", "99.9th pct", p999);
    std::printf ("%-12s %10.4f\n", "worst", worst);
    std::printf ("%-12s %10.4f\n", "deadline", deadlineMs);
    std::printf ("blocks over the deadline: %ld\n", (long) late);
    std::printf ("{\"median_ms\": %.4f, \"p999_ms\": %.4f, \"worst_ms\": %.4f, \"deadline_ms\": %.4f, \"blocks\": %zu, \"late_blocks\": %ld}\n",
                 median, p999, worst, deadlineMs, times.size(), (long) late);
    std::fflush (stdout);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    juce::File presets (MORVEL_FACTORY_PRESET_DIR);
    Disturbers with;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::max (1.0, std::atof (argv[i + 1]));
        else if (option == "--presets")
            presets = juce::File (juce::String (argv[i + 1]));
        else if (option == "--without")
        {
            const std::string name = argv[i + 1];
            with.editor = with.editor && name != "editor";
            with.automation = with.automation && name != "automation";
            with.presets = with.presets && name != "presets";
            with.second = with.second && name != "second";
        }
    }

    // The settings files of a fresh installation, away from the user's own.
    char home[] = "/tmp/morvel-bench-home-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = run (seconds, presets, with);
    }
    juce::File (home).deleteRecursively();
    return result;
}
