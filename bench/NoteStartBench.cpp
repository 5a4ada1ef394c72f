// What a note start costs: the block that carries a chord's note-ons, against the blocks
// that follow it, for the default state and the heaviest patch (bench/states/heaviest.xml):
// a chord after a pause, and the first chord of a new instance, which meets its memory first.
#include "bench/TemporaryHome.h"
#include "plugin/MorvelAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 256;

const ProcessTemporaryHome temporaryHome;

std::unique_ptr<MorvelAudioProcessor> preparedProcessor (bool heaviest)
{
    auto processor = std::make_unique<MorvelAudioProcessor>();
    if (heaviest)
    {
        juce::MemoryBlock state;
        juce::File (MORVEL_BENCH_STATES "/heaviest.xml").loadFileAsData (state);
        processor->setStateInformation (state.getData(), (int) state.getSize());
    }
    processor->prepareToPlay (hostRate, blockSize);
    processor->getWaveTables().getLowPassingThreadPool().waitUntilIdle (60000);
    return processor;
}

// Blocks of silence after the chord is let go, enough for the heaviest patch's release.
void renderUntilQuiet (MorvelAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer none;
    processor.getSynthesizer().allNotesOff (0, false);
    for (int i = 0; i < 8; ++i)
        processor.processBlock (buffer, none);
}

void chordStart (benchmark::State& state, bool heaviest, int notes)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = preparedProcessor (heaviest);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer chord, none;
    for (int n = 0; n < notes; ++n)
        chord.addEvent (juce::MidiMessage::noteOn (1, 36 + n * 48 / notes, (juce::uint8) 100), 0);
    renderUntilQuiet (*processor, buffer);

    double following = 0.0;
    for (auto _ : state)
    {
        processor->processBlock (buffer, chord);
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, none);
        following += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        renderUntilQuiet (*processor, buffer);
        state.ResumeTiming();
    }
    state.counters["following_block_us"] = 1.0e6 * following / (double) state.iterations();
}

void chordStartDefaultState (benchmark::State& state) { chordStart (state, false, 8); }
void chordStartHeaviest (benchmark::State& state) { chordStart (state, true, 32); }
} // namespace

BENCHMARK (chordStartDefaultState)->Unit (benchmark::kMicrosecond);
BENCHMARK (chordStartHeaviest)->Unit (benchmark::kMicrosecond);

namespace
{
// The chord in the first block after a restore and prepareToPlay, as a host's play starts.
void firstBlockHeaviest (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer chord;
    for (int n = 0; n < 32; ++n)
        chord.addEvent (juce::MidiMessage::noteOn (1, 36 + n * 48 / 32, (juce::uint8) 100), 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto processor = preparedProcessor (true);
        state.ResumeTiming();
        processor->processBlock (buffer, chord);
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}
} // namespace
BENCHMARK (firstBlockHeaviest)->Unit (benchmark::kMicrosecond)->Iterations (20);
