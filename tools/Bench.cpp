/*
 * Measures a plug-in instance: the time from creation to its first answered block, its rendering
 * speed against real time, and the resident memory that each further instance adds. Each
 * measurement prepares the instance and attaches a stack HostPlayHead, whose sample position
 * advances one block per processBlock call, then detaches it before returning. Where notes are
 * played, the chord goes into the first block only. checkBenchOptions guards the ranges that
 * measureRealTimeFactor divides by, and measureMemoryPerInstance loads each instance through
 * loadUntilAnswering.
 */
#include "Bench.h"

#include "PluginHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>
#include <fstream>
#include <string>

namespace morvel::host
{
namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    // duration<double> gives seconds as a fraction: 1.5 ms comes back as 0.0015.
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Page faults this thread took so far (first touches of memory): unlike times, the same on
// a busy machine.
long threadPageFaults()
{
    rusage usage {};
    // RUSAGE_THREAD counts only the calling thread, so faults taken by other threads of the
    // process stay out.
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// This thread's CPU time: what other processes on a busy machine take from it stays out.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    // Nanoseconds join the seconds as a fraction: 2 s and 500000000 ns give 2.5.
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

void prepare (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize)
{
    // No inputs and two outputs, set before prepareToPlay so the instance prepares for that
    // layout.
    plugin.setPlayConfigDetails (0, 2, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> makeBlock (juce::AudioPluginInstance& plugin, int blockSize)
{
    // At least two channels, so an instance reporting fewer outputs still gets a stereo buffer.
    return juce::AudioBuffer<float> (std::max (2, plugin.getTotalNumOutputChannels()), blockSize);
}
} // namespace

std::vector<int> chordNotes (int count)
{
    std::vector<int> notes;
    // Outside 1-128, the count of MIDI notes, the list is empty.
    if (count < 1 || count > 128)
        return notes;
    // One note is 60 alone; the spread below would divide by count - 1.
    if (count == 1)
        return { 60 };
    constexpr int lowest = 36, span = 48;
    // Up to 49 notes spread over four octaves from 36: 5 notes step by 48 / 4 = 12, giving 36, 48,
    // 60, 72, 84. More become adjacent notes around 60, clamped to 0-127: 100 notes run 10-109,
    // 128 notes 0-127.
    for (int i = 0; i < count; ++i)
        notes.push_back (count <= span + 1 ? lowest + i * span / (count - 1)
                                           : std::clamp (60 - count / 2, 0, 128 - count) + i);
    return notes;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    // The vector is taken by value, so this sort leaves a caller's vector alone unless it was
    // moved in.
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    // Odd counts take the middle value, even counts average the two middle ones: {1, 2, 3, 4}
    // gives 2.5.
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

TimedInstance loadUntilAnswering (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                  const juce::MemoryBlock* state, juce::String& error)
{
    TimedInstance result;
    // The clock starts before creation, so the time covers loading, restoring state, preparing and
    // the first block.
    const auto start = Clock::now();
    result.plugin = createInstance (description, sampleRate, blockSize, error);
    if (result.plugin == nullptr)
        return result;
    // State is restored before prepare, so the instance prepares with it.
    if (state != nullptr)
        setStateOrPluginData (*result.plugin, *state);
    prepare (*result.plugin, sampleRate, blockSize);

    HostPlayHead playHead;
    playHead.sampleRate = sampleRate;
    result.plugin->setPlayHead (&playHead);
    auto block = makeBlock (*result.plugin, blockSize);
    juce::MidiBuffer midi;
    // One empty block: the time stops only once the instance has answered a processBlock call.
    result.plugin->processBlock (block, midi);
    result.milliseconds = 1000.0 * secondsSince (start);
    // The play head is a local, so it is detached before it goes out of scope.
    result.plugin->setPlayHead (nullptr);
    return result;
}

juce::String checkBenchOptions (const BenchOptions& o)
{
    // Written as negated ranges so a NaN rate fails the check.
    if (! (std::isfinite (o.sampleRate) && o.sampleRate >= 8000.0 && o.sampleRate <= 768000.0))
        return "--rate must be 8000-768000";
    if (o.blockSize < 1 || o.blockSize > 65536)
        return "--block must be 1-65536";
    if (o.notes < 1 || o.notes > 128)
        return "--notes must be 1-128";
    if (! (o.seconds > 0.0 && o.seconds <= BenchOptions::maxSeconds))
        return "--seconds must be above 0 and at most " + juce::String (BenchOptions::maxSeconds);
    if (! (o.warmup >= 0.0 && o.warmup <= BenchOptions::maxSeconds))
        return "--warmup must be 0-" + juce::String (BenchOptions::maxSeconds);
    if (o.runs < 1 || o.runs > BenchOptions::maxRuns)
        return "--runs must be 1-" + juce::String (BenchOptions::maxRuns);
    return {};
}

BenchResult measureRealTimeFactor (juce::AudioPluginInstance& plugin, const BenchOptions& options)
{
    BenchResult result;
    // Invalid options give an empty result instead of, say, dividing by a zero block size below.
    if (checkBenchOptions (options).isNotEmpty())
        return result;
    prepare (plugin, options.sampleRate, options.blockSize);
    HostPlayHead playHead;
    playHead.sampleRate = options.sampleRate;
    plugin.setPlayHead (&playHead);

    auto block = makeBlock (plugin, options.blockSize);
    juce::MidiBuffer midi;
    // Blocks covering a duration, rounded up: 1 s at 48000 Hz in 256-sample blocks is ceil (187.5)
    // = 188.
    const auto blocksIn = [&] (double seconds) { return (juce::int64) std::ceil (seconds * options.sampleRate / options.blockSize); };
    const auto warmupBlocks = blocksIn (options.warmup);
    // At least one block per run, however short the seconds.
    const auto blocksPerRun = std::max<juce::int64> (1, blocksIn (options.seconds));
    // Reserved before the first block: the timed loop only stores.
    std::vector<double> runBlocks;
    runBlocks.reserve ((size_t) (blocksPerRun * options.runs));
    double worst = 0.0;
    const auto play = [&]
    {
        block.clear();
        const auto start = Clock::now();
        plugin.processBlock (block, midi);
        const double seconds = secondsSince (start);
        playHead.samplePosition += options.blockSize;
        return seconds;
    };

    for (const int note : chordNotes (options.notes))
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    const auto faultsBefore = threadPageFaults();
    result.firstBlockMs = 1000.0 * play();
    result.firstBlockFaults = threadPageFaults() - faultsBefore;
    midi.clear();
    for (juce::int64 i = 0; i < warmupBlocks; ++i)
        worst = std::max (worst, play());

    for (int run = 0; run < options.runs; ++run)
    {
        double busy = 0.0, cpu = 0.0;
        for (juce::int64 i = 0; i < blocksPerRun; ++i)
        {
            block.clear();
            const double cpuStart = threadCpuSeconds();
            const auto start = Clock::now();
            plugin.processBlock (block, midi);
            const double seconds = secondsSince (start);
            cpu += threadCpuSeconds() - cpuStart;
            busy += seconds;
            runBlocks.push_back (seconds);
            worst = std::max (worst, seconds);
            playHead.samplePosition += options.blockSize;
            // Peak over every channel of every timed block, warm-up excluded.
            for (int c = 0; c < block.getNumChannels(); ++c)
                result.peak = std::max (result.peak, block.getMagnitude (c, 0, options.blockSize));
        }
        // Audio seconds in a run: 188 blocks of 256 at 48000 Hz are about 1.003 s; a factor above
        // 1 means faster than real time.
        const double audio = (double) blocksPerRun * options.blockSize / options.sampleRate;
        result.factors.push_back (busy > 0.0 ? audio / busy : 0.0);
        result.cpuFactors.push_back (cpu > 0.0 ? audio / cpu : 0.0);
    }
    // The median covers every timed block of all runs.
    result.medianBlockMs = 1000.0 * median (std::move (runBlocks));
    result.worstBlockMs = 1000.0 * worst;
    plugin.setPlayHead (nullptr);
    plugin.releaseResources();
    return result;
}

juce::int64 residentBytes()
{
    // Linux-only; VmRSS there is in kB.
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return (juce::int64) std::strtoll (line.c_str() + 6, nullptr, 10) * 1024; // in kB
    // 0 when the file or the line is missing.
    return 0;
}

MemoryResult measureMemoryPerInstance (const juce::PluginDescription& description, const BenchOptions& options, int instances,
                                       const juce::MemoryBlock* state, juce::String& error)
{
    constexpr double mb = 1024.0 * 1024.0;
    MemoryResult result;
    // Read before any instance, as the reference for the later readings.
    result.baselineMb = (double) residentBytes() / mb;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> kept;
    for (int i = 0; i < instances; ++i)
    {
        auto loaded = loadUntilAnswering (description, options.sampleRate, options.blockSize, state, error);
        // A failed load drops all readings; error holds the message.
        if (loaded.plugin == nullptr)
            return {};
        auto& plugin = *loaded.plugin;
        HostPlayHead playHead;
        playHead.sampleRate = options.sampleRate;
        plugin.setPlayHead (&playHead);
        auto block = makeBlock (plugin, options.blockSize);
        juce::MidiBuffer midi;
        for (const int note : chordNotes (options.notes))
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        const auto blocks = std::max<juce::int64> (1, (juce::int64) std::ceil (options.seconds * options.sampleRate / options.blockSize));
        for (juce::int64 b = 0; b < blocks; ++b)
        {
            block.clear();
            plugin.processBlock (block, midi);
            // Notes go into the first block only.
            midi.clear();
            playHead.samplePosition += options.blockSize;
        }
        plugin.setPlayHead (nullptr);
        // Each reading includes every instance kept so far, so consecutive readings differ by one
        // instance.
        result.residentMb.push_back ((double) residentBytes() / mb);
        kept.push_back (std::move (loaded.plugin));
    }
    // Released only after the last reading, so none leaves memory while others are measured.
    for (auto& plugin : kept)
        plugin->releaseResources();
    return result;
}
} // namespace morvel::host
