// Block times of one instance rendering in real time (48 kHz, 128 samples) while, in the same
// process, its editor is open and painting, a host thread automates 200 parameter changes a
// second, another loads a factory preset every second and a second instance plays. What
// counts is the worst block against the block's deadline, not the mean. Beside each block's
// wall time it takes the audio thread's CPU time and whether the thread blocked, and a
// reference thread at the same priority shows what the machine alone adds. Run it through
// scripts/bench-realtime.sh; timings follow the machine's load. BENCH_SLOWEST=1 lists the
// slowest blocks with their page faults and their distance from the last preset load.
#include "bench/TemporaryHome.h"
#include "window/MainGui.h"
#include "window/MorvelAudioProcessorEditor.h"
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
#include <sys/resource.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double deadlineMs = 1000.0 * blockSize / sampleRate;
constexpr double referenceMs = 0.2;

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

// What a block cost the audio thread itself, beside its wall-clock time: the thread's own CPU
// time (a gap to the wall time is waiting or preemption) and whether it gave up the CPU of its
// own accord (a voluntary switch: it blocked, on a lock or in the kernel).
struct BlockTime
{
    double wallMs = 0.0, cpuMs = 0.0;
    bool blocked = false;
    long pageFaults = 0;     // minor faults: memory touched for the first time (or given back)
    double sinceStartMs = 0.0; // when the block started
};

Clock::time_point benchStart;
// When each preset load began and ended, in ms since the start; read once the loader stopped.
std::vector<std::pair<double, double>> presetLoads;

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1000.0 * (double) t.tv_sec + 1.0e-6 * (double) t.tv_nsec;
}

rusage threadUsage()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage;
}

// A player: a chord that changes every half second, the wheels moving in every block and
// the sustain pedal now and then, each block started on its real-time tick.
void play (MorvelAudioProcessor& processor, const std::atomic<bool>& stop, int transpose, std::vector<BlockTime>* times)
{
    // Named for profilers: perf record -t, or perf report --comm.
    pthread_setname_np (pthread_self(), times != nullptr ? "bench-audio" : "bench-audio-2");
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

        const auto usageBefore = threadUsage();
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        processor.processBlock (buffer, midi);
        const auto end = Clock::now();
        const double cpuEnd = threadCpuMs();
        const auto usageAfter = threadUsage();
        if (times != nullptr)
            times->push_back ({ msBetween (start, end), cpuEnd - cpuStart, usageAfter.ru_nvcsw != usageBefore.ru_nvcsw,
                                usageAfter.ru_minflt - usageBefore.ru_minflt, msBetween (benchStart, start) });

        tick += period;
        if (tick > end)
            std::this_thread::sleep_until (tick);
        else
            tick = end; // late: no catching up in a burst
    }
}

// The machine's own share: a thread at the audio threads' priority does the same fixed work
// (about a median block's worth) on every block tick. Its slowest round is what the machine
// adds by itself (interrupts, a virtual CPU held back by its host, which the guest still
// counts as the thread's CPU time), and no block can be expected to beat it.
float referenceWork (long iterations)
{
    float x = 0.5f, y = 0.25f;
    for (long i = 0; i < iterations; ++i)
    {
        x = x * 0.999f + y * 0.001f;
        y = y * 0.998f + x * 0.002f;
    }
    return x + y;
}

long calibrateReference (double targetMs)
{
    long iterations = 1000;
    for (int round = 0; round < 20; ++round)
    {
        double best = 1.0e9;
        for (int k = 0; k < 5; ++k)
        {
            const auto start = Clock::now();
            volatile float sink = referenceWork (iterations);
            (void) sink;
            best = std::min (best, msBetween (start, Clock::now()));
        }
        if (best >= 0.9 * targetMs && best <= 1.1 * targetMs)
            break;
        iterations = std::max (1000L, (long) ((double) iterations * targetMs / std::max (best, 1.0e-4)));
    }
    return iterations;
}

void reference (const std::atomic<bool>& stop, long iterations, std::vector<BlockTime>& times)
{
    pthread_setname_np (pthread_self(), "bench-reference");
    if (raiseToRealtimePriority())
        ++realtimeThreads;
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::milli> (deadlineMs));
    auto tick = Clock::now();
    while (! stop)
    {
        const double cpuStart = threadCpuMs();
        const auto start = Clock::now();
        volatile float sink = referenceWork (iterations);
        (void) sink;
        const auto end = Clock::now();
        times.push_back ({ msBetween (start, end), threadCpuMs() - cpuStart, false });
        tick += period;
        if (tick > end)
            std::this_thread::sleep_until (tick);
        else
            tick = end;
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
        const double began = msBetween (benchStart, Clock::now());
        processor.setStateInformation (state.getData(), (int) state.getSize());
        presetLoads.emplace_back (began, msBetween (benchStart, Clock::now()));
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

    const long referenceIterations = calibrateReference (referenceMs);
    benchStart = Clock::now();
    const int skippedBefore = processor->getSkippedBlockCount();
    std::vector<BlockTime> times;
    times.reserve ((size_t) (seconds * sampleRate / blockSize) + 1024);
    std::atomic<bool> stop { false };
    std::thread audio ([&] { play (*processor, stop, 0, &times); });
    std::thread otherAudio ([&] { if (with.second) play (*second, stop, 7, nullptr); });
    std::thread host ([&] { if (with.automation) automate (*processor, stop); });
    std::thread presets ([&] { if (with.presets) loadPresets (*processor, states, stop); });
    std::vector<BlockTime> referenceTimes;
    referenceTimes.reserve (times.capacity());
    std::thread referenceThread ([&] { reference (stop, referenceIterations, referenceTimes); });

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
    referenceThread.join();
    const int skipped = processor->getSkippedBlockCount() - skippedBefore;
    editor.reset();

    struct Summary
    {
        double median = 0.0, p999 = 0.0, worst = 0.0;
    };
    const auto summarise = [] (const std::vector<BlockTime>& blocks, double BlockTime::*member)
    {
        std::vector<double> sorted;
        for (const auto& t : blocks)
            sorted.push_back (t.*member);
        std::sort (sorted.begin(), sorted.end());
        return Summary { percentile (sorted, 0.5), percentile (sorted, 0.999), sorted.empty() ? 0.0 : sorted.back() };
    };
    const auto wall = summarise (times, &BlockTime::wallMs);
    const auto cpu = summarise (times, &BlockTime::cpuMs);
    const auto machine = summarise (referenceTimes, &BlockTime::wallMs);
    const auto over = [&] (double limit)
    { return (long) std::count_if (times.begin(), times.end(), [limit] (const BlockTime& t) { return t.wallMs > limit; }); };
    const auto blocked = std::count_if (times.begin(), times.end(), [] (const BlockTime& t) { return t.blocked; });
    const auto worstBlock = std::max_element (times.begin(), times.end(), [] (const BlockTime& a, const BlockTime& b) { return a.wallMs < b.wallMs; });

    std::printf ("blocks %zu, editor paints %d, %.0f s at %.0f Hz / %d samples, audio threads at %s priority\n", times.size(), paints,
                 seconds, sampleRate, blockSize, realtimeThreads.load() == (with.second ? 3 : 2) ? "real-time (SCHED_FIFO)" : "normal");
    std::printf ("%-12s %10s %12s %14s\n", "block time", "wall ms", "thread CPU", "reference wall");
    std::printf ("%-12s %10.4f %12.4f %14.4f\n", "median", wall.median, cpu.median, machine.median);
    std::printf ("%-12s %10.4f %12.4f %14.4f\n", "99.9th pct", wall.p999, cpu.p999, machine.p999);
    std::printf ("%-12s %10.4f %12.4f %14.4f\n", "worst", wall.worst, cpu.worst, machine.worst);
    std::printf ("%-12s %10.4f\n", "deadline", deadlineMs);
    std::printf ("reference: the same %.2f ms of fixed work on every tick, in a thread of the same priority\n", referenceMs);
    if (worstBlock != times.end())
        std::printf ("the worst block: %.4f ms wall, %.4f ms thread CPU, %s\n", worstBlock->wallMs, worstBlock->cpuMs,
                     worstBlock->blocked ? "the thread blocked in it" : "the thread never blocked in it");
    std::printf ("blocks over the deadline: %ld, over half of it: %ld; blocks in which the audio thread blocked: %ld; "
                 "blocks left silent for a restore or save: %d\n",
                 over (deadlineMs), over (deadlineMs / 2.0), (long) blocked, skipped);
    std::printf ("{\"median_ms\": %.4f, \"p999_ms\": %.4f, \"worst_ms\": %.4f, \"deadline_ms\": %.4f, \"cpu_median_ms\": %.4f, "
                 "\"cpu_p999_ms\": %.4f, \"cpu_worst_ms\": %.4f, \"reference_worst_ms\": %.4f, \"blocks\": %zu, \"late_blocks\": %ld, "
                 "\"blocked_blocks\": %ld, \"silent_blocks\": %d}\n",
                 wall.median, wall.p999, wall.worst, deadlineMs, cpu.median, cpu.p999, cpu.worst, machine.worst, times.size(),
                 over (deadlineMs), (long) blocked, skipped);
    if (std::getenv ("BENCH_SLOWEST") != nullptr)
    {
        auto slowest = times;
        std::sort (slowest.begin(), slowest.end(), [] (const BlockTime& a, const BlockTime& b) { return a.wallMs > b.wallMs; });
        // The start on the monotonic clock, to find a block's samples in perf record -k CLOCK_MONOTONIC.
        std::printf ("the slowest blocks (the run began at %.6f s on the monotonic clock): at s, wall ms, CPU ms, page faults, "
                     "blocked, ms after the last preset load began (its length)\n",
                     std::chrono::duration<double> (benchStart.time_since_epoch()).count());
        for (size_t i = 0; i < std::min<size_t> (12, slowest.size()); ++i)
        {
            const auto& b = slowest[i];
            double after = -1.0, length = 0.0;
            for (const auto& [began, ended] : presetLoads)
                if (began <= b.sinceStartMs)
                    after = b.sinceStartMs - began, length = ended - began;
            std::printf ("  %8.3f %8.3f %8.3f %6ld %d %9.3f (%.3f)\n", b.sinceStartMs / 1000.0, b.wallMs, b.cpuMs, b.pageFaults,
                         (int) b.blocked, after, length);
        }
    }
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

    const morvel::test::TemporaryHome home;
    if (! home.isReady())
        return 1;
    const juce::ScopedJuceInitialiser_GUI juceInit;
    return run (seconds, presets, with);
}
