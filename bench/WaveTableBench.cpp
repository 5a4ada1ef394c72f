// Computing the default formula's frames and those of the menu's factory formulas, band-limiting a whole 256-frame table on a
// processor's workers, one frame on one thread, and the wave-table oscillator's cost per
// sample on its simple and per-sample paths.
#include "engine/wavetables/FactoryFormulas.h"
#include "engine/wavetables/FormulaTables.h"
#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/oscillators/PhaseWarp.h"
#include "engine/wavetables/WaveTableOscillator.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/ParameterHandler.h"
#include "services/SharedObjects.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
std::vector<float> sawFrames (int frames)
{
    std::vector<float> v ((size_t) frames * WaveTable::frameLength);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (float) (i % WaveTable::frameLength) / (float) WaveTable::frameLength * 2.0f - 1.0f;
    return v;
}

// All the work of a new formula table before band-limiting: points per second.
void DefaultFormulaFrames (benchmark::State& state)
{
    const juce::String formula (WaveTableStore::defaultFormula);
    for (auto _ : state)
        benchmark::DoNotOptimize (computeExpressionFrames (formula));
    state.SetItemsProcessed (state.iterations() * formulatable::frames * formulatable::pointsPerSample * WaveTable::frameLength);
}
BENCHMARK (DefaultFormulaFrames)->Unit (benchmark::kMillisecond);

// The same for each formula of the wave-table menu, in menu order: the heaviest one is what
// a keystroke in the formula editor costs at most among them.
void FactoryFormulaFrames (benchmark::State& state)
{
    const auto& entry = factoryExpressionTables()[(size_t) state.range (0)];
    state.SetLabel (entry.name);
    const juce::String formula (entry.formula);
    for (auto _ : state)
        benchmark::DoNotOptimize (computeExpressionFrames (formula));
}
BENCHMARK (FactoryFormulaFrames)->DenseRange (0, 11)->Unit (benchmark::kMillisecond);

void BandLimit256FrameTable (benchmark::State& state)
{
    LowPassingThreadPool pool;
    const auto frames = sawFrames (256);
    for (auto _ : state)
    {
        auto table = std::make_shared<WaveTable> (256);
        pool.enqueue (frames.data(), table, 0);
        pool.waitUntilIdle (60000);
        benchmark::DoNotOptimize (table->getLevel (255, 9)[0]);
    }
}
BENCHMARK (BandLimit256FrameTable)->Unit (benchmark::kMillisecond)->UseRealTime();

void BandLimitOneFrameOnOneThread (benchmark::State& state)
{
    const auto frames = sawFrames (1);
    auto table = std::make_shared<WaveTable> (1);
    for (auto _ : state)
    {
        bandLimitWaveTable (frames.data(), table);
        benchmark::DoNotOptimize (table->getLevel (0, 9)[0]);
    }
}
BENCHMARK (BandLimitOneFrameOnOneThread)->Unit (benchmark::kMicrosecond);

// One oscillator over a filtered 64-frame table at position 0.4, 440 Hz at 176.4 kHz.
struct OscillatorRig
{
    OscillatorRig()
    {
        auto table = std::make_shared<WaveTable> (64);
        const auto frames = sawFrames (64);
        bandLimitWaveTable (frames.data(), table);
        store.insert (morvel::expressionPrefix + WaveTableStore::defaultFormula, table);
        values[60 + WaveTableOscillator::positionOffset] = 0.4;
        oscillator = std::make_unique<WaveTableOscillator> (nullptr, &handler, 60, 0, nullptr, &store);
    }

    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("bench");
    std::array<double, ParameterHandler::numParameters> values {};
    ParameterHandler handler { values.data(), aggregator };
    LowPassingThreadPool pool;
    WaveTableStore store { pool, aggregator };
    std::unique_ptr<WaveTableOscillator> oscillator;
};

void OscillatorSimplePath (benchmark::State& state)
{
    OscillatorRig rig;
    float out[256];
    for (auto _ : state)
    {
        rig.oscillator->renderBlock (256, out, 440.0f / 176400.0f, nullptr, false);
        benchmark::DoNotOptimize (out[255]);
    }
    state.SetItemsProcessed (state.iterations() * 256);
}
BENCHMARK (OscillatorSimplePath);

// Pitch modulation and the sine-fold warp: phases, warp and reads per sample.
void OscillatorPerSamplePath (benchmark::State& state)
{
    OscillatorRig rig;
    rig.values[60 + WaveTableOscillator::warpModeOffset] = phasewarp::sineFold / 100.0;
    rig.values[60 + WaveTableOscillator::warpAmountOffset] = 0.3;
    float out[256], pitch[256];
    for (int i = 0; i < 256; ++i)
        pitch[i] = 0.01f * std::sin ((float) i * 0.05f);
    for (auto _ : state)
    {
        rig.oscillator->renderBlock (256, out, 440.0f / 176400.0f, pitch, false);
        benchmark::DoNotOptimize (out[255]);
    }
    state.SetItemsProcessed (state.iterations() * 256);
}
BENCHMARK (OscillatorPerSamplePath);
} // namespace
