// What the voices cost: the real-time factor (audio seconds rendered per CPU second) of the
// processor's audio callback at 48 kHz in 256-sample blocks, for a light, a typical, the
// default state's (with several numbers of held notes) and the heaviest voice load.
#include "bench/TemporaryHome.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ModulationIds.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 256;

// MORVEL_BENCH_BLOCKS=n renders exactly n timed blocks per case, for instruction counts that
// repeat (scripts/callgrind-voices.sh); unset, the library decides as usual.
void fixBlockCount (benchmark::internal::Benchmark* b)
{
    if (const char* blocks = std::getenv ("MORVEL_BENCH_BLOCKS"))
        if (const int n = std::atoi (blocks); n > 0)
            b->Iterations (n);
}

const ProcessTemporaryHome temporaryHome;

struct Load
{
    int notes = 1;
    bool waveTables = false;
    int oscillators = 1;
    int unison = 1;
    bool filterAndLfos = false;
    // Plays the state the processor starts with; the fields above are not applied.
    bool defaultState = false;
};

void runLoad (benchmark::State& state, const Load& load)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = std::make_unique<MorvelAudioProcessor>();
    processor->prepareToPlay (hostRate, blockSize);

    for (int osc = 0; osc < 3 && ! load.defaultState; ++osc)
    {
        const int b = 60 + 50 * osc;
        processor->setParameter (b + 4, osc < load.oscillators ? 0.8f : 0.0f);
        processor->getWaveTables().setOscillatorType (osc, load.waveTables ? 2 : 0);
        processor->setParameter (b + 13, 0.3f); // wave-table position
    }
    if (! load.defaultState)
    {
        processor->setParameter (368, (float) (load.unison - 1) / 100.0f);
        processor->setParameter (369, 0.5f);
        processor->setFilterType (load.filterAndLfos ? 1 : 0);
    }
    if (load.filterAndLfos && ! load.defaultState)
    {
        processor->setParameter (1, 0.6f);
        processor->setParameter (2, 0.3f);
        const int cutoffTarget = parameterToModulationTarget (1);
        for (auto* voice : processor->getAllVoices())
        {
            auto& list = voice->getModulationList();
            for (int osc = 0; osc < 3; ++osc)
            {
                list.addModulation (10 * osc + 6, modulation::lfo1 + osc, 0.4f); // position
                list.addModulation (10 * osc, modulation::lfo4, 0.01f);          // pitch
            }
            list.addModulation (cutoffTarget, modulation::lfo5, 0.3f);
        }
        processor->getEventAggregator()->postEvent (EventIds::modulationRoutingChanged, 0);
    }
    // Band-limiting of the default table runs in the background: measured without it.
    processor->getWaveTables().getLowPassingThreadPool().waitUntilIdle (60000);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int n = 0; n < load.notes; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1, 40 + n, (juce::uint8) 100), 0);
    processor->processBlock (buffer, midi);
    midi.clear();

    for (auto _ : state)
    {
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_factor"] = benchmark::Counter ((double) state.iterations() * blockSize / hostRate,
                                                            benchmark::Counter::kIsRate);
    processor.reset();
}

void oneVoiceOneClassicOscillator (benchmark::State& state)
{
    runLoad (state, { 1, false, 1, 1, false });
}

void eightVoicesDefaultState (benchmark::State& state)
{
    Load load;
    load.notes = 8;
    load.defaultState = true;
    runLoad (state, load);
}

// The default state with 1 to 32 held notes, on both sides of the filter lanes' group bounds:
// a voice past a full group should cost about what the others do.
void heldNotesDefaultState (benchmark::State& state)
{
    Load load;
    load.notes = (int) state.range (0);
    load.defaultState = true;
    runLoad (state, load);
}

void eightVoicesThreeWaveTables (benchmark::State& state)
{
    runLoad (state, { 8, true, 3, 1, false });
}

void thirtyTwoVoicesUnisonFiveWaveTablesFilterLfos (benchmark::State& state)
{
    runLoad (state, { 32, true, 3, 5, true });
}
} // namespace

BENCHMARK (oneVoiceOneClassicOscillator)->Unit (benchmark::kMicrosecond)->Apply (fixBlockCount);
BENCHMARK (eightVoicesDefaultState)->Unit (benchmark::kMicrosecond)->Apply (fixBlockCount);
BENCHMARK (heldNotesDefaultState)->Arg (1)->Arg (8)->Arg (9)->Arg (16)->Arg (17)->Arg (24)->Arg (25)->Arg (32)->Unit (benchmark::kMicrosecond)->Apply (fixBlockCount);
BENCHMARK (eightVoicesThreeWaveTables)->Unit (benchmark::kMicrosecond)->Apply (fixBlockCount);
BENCHMARK (thirtyTwoVoicesUnisonFiveWaveTablesFilterLfos)->Unit (benchmark::kMicrosecond)->Apply (fixBlockCount);
