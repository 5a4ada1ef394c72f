// A new instance until it answers: construction (the default state restored), prepareToPlay
// and the first block, as a host loads a plug-in. The first instance of the process pays
// for the shared tables; the benchmark's later iterations show what every other one costs.
#include "plugin/MorvelAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <fstream>
#include <string>
#include <vector>

namespace
{
long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return 0;
}

void newInstanceUntilFirstBlock (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        auto processor = std::make_unique<MorvelAudioProcessor>();
        processor->prepareToPlay (48000.0, 256);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}
} // namespace

// Memory an instance keeps once it has played a block (resident, so only pages touched).
void residentMemoryPerInstance (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::vector<std::unique_ptr<MorvelAudioProcessor>> instances;
    const auto before = residentKilobytes();
    for (auto _ : state)
    {
        instances.push_back (std::make_unique<MorvelAudioProcessor>());
        instances.back()->prepareToPlay (48000.0, 256);
        instances.back()->processBlock (buffer, midi);
    }
    state.counters["resident_kb_per_instance"] = (double) (residentKilobytes() - before) / (double) instances.size();
}

BENCHMARK (newInstanceUntilFirstBlock)->Unit (benchmark::kMillisecond)->Iterations (8);
BENCHMARK (residentMemoryPerInstance)->Unit (benchmark::kMillisecond)->Iterations (4);
