// Computing the default formula's frames and those of the menu's factory formulas, band-limiting a whole 256-frame table on a
// processor's workers, one frame on one thread, the wave-table oscillator's cost per
// sample on its simple and per-sample paths, and a unison family's lanes side by side.
#include "engine/wavetables/FactoryFormulas.h"
#include "engine/wavetables/FormulaTables.h"
#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/wavetables/WaveTableLanesAvx.h"
#include "engine/oscillators/PhaseWarp.h"
#include "engine/wavetables/WaveTableOscillator.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/ParameterHandler.h"
#include "services/SharedObjects.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
// Unison-five families of three slots (15 lanes each) as the heaviest patch renders them: the
// plug-in bench's chord of 32 notes over four octaves from C2, at the internal rate, one block of pitch powers for all, a slow position
// sweep per slot shared by its five lanes, smoothing and cross-fading on, frames laid out as a
// ten-level table's. Arg 1: the AVX-512 code, 0: the AVX2 code.
void FamilyKernelFifteenLanes (benchmark::State& state)
{
    using Family = WaveTableLanesAvx::Family;
    const bool wide = state.range (0) != 0;
    if (! WaveTableLanesAvx::isAvailable() || (wide && ! WaveTableLanesAvx::isWideAvailable()))
    {
        state.SkipWithError ("no AVX2 or AVX-512 here");
        return;
    }
    constexpr int frames = 64, levels = 10, n = 256, count = 15, notes = 32;
    constexpr float rate = 4 * 48000.0f;
    static std::vector<float> table ((size_t) frames * levels * WaveTable::frameLength);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = std::sin (0.001f * (float) i);
    struct Context
    {
        static void moveLane (Family& f, int lane, int frame)
        {
            const int level = *static_cast<const int*> (f.context);
            f.frame[lane] = frame;
            f.first[lane] = table.data() + ((size_t) frame * levels + (size_t) level) * WaveTable::frameLength;
            f.second[lane] = table.data() + ((size_t) std::min (frame + 1, frames - 1) * levels + (size_t) level) * WaveTable::frameLength;
        }
    };
    // 64 blocks of powers and positions, made before timing.
    constexpr int blocks = 64;
    std::vector<float> positions ((size_t) blocks * 3 * n), powers ((size_t) blocks * n), out ((size_t) count * n);
    for (int i = 0; i < blocks * n; ++i)
    {
        const float t = (float) i / (float) (blocks * n);
        powers[(size_t) i] = 1.0f + 0.001f * std::sin (300.0f * t);
        for (int s = 0; s < 3; ++s)
            positions[(size_t) (s * blocks * n + i)] = (frames - 1) * (0.5f + 0.4f * std::sin (6.2831853f * (1.0f + (float) s) * t));
    }
    std::vector<Family> families ((size_t) notes);
    std::vector<int> levelOf ((size_t) notes);
    for (int note = 0; note < notes; ++note)
    {
        auto& f = families[(size_t) note];
        levelOf[(size_t) note] = 1 + note / 8;
        f.count = count;
        f.n = n;
        f.smooth = true;
        f.moveLane = Context::moveLane;
        f.context = &levelOf[(size_t) note];
        for (int l = 0; l < count; ++l)
        {
            const float semitones = (float) (36 + note * 48 / (notes - 1) - 69) + 0.1f * (float) (l % 5 - 2);
            f.increment[l] = 440.0f * std::exp2 (semitones / 12.0f) / rate;
            f.phase[l] = 0.1f * (float) (l % 5);
            f.stage1[l] = f.stage2[l] = 20.0f;
            f.coefficient[l] = 0.01f;
            f.last[l] = frames - 1;
            f.interpolate[l] = true;
            f.frame[l] = -1;
            f.out[l] = out.data() + (size_t) l * n;
        }
    }
    int block = 0;
    for (auto _ : state)
    {
        for (auto& f : families)
        {
            f.powers = powers.data() + block * n;
            for (int l = 0; l < count; ++l)
                f.positionsOf[l] = positions.data() + ((l % 3) * blocks + block) * n;
            wide ? WaveTableLanesAvx::renderFamilyWide (f) : WaveTableLanesAvx::renderFamily (f);
            benchmark::DoNotOptimize (out.data());
        }
        block = (block + 1) % blocks;
    }
    state.SetItemsProcessed (state.iterations() * notes * n);
}
BENCHMARK (FamilyKernelFifteenLanes)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
