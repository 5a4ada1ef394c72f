// One classic oscillator with its step pool, as a slot renders it: 256-sample blocks at the
// internal rate of a 48 kHz host. Items are samples, so items_per_second is samples per
// second per oscillator. Arguments: shape (0 sine .. 3 square), note in Hz, pitch modulated.
#include "engine/oscillators/ClassicOscillator.h"
#include "services/Events.h"
#include "services/ParameterHandler.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

static void ClassicOscillatorBlock (benchmark::State& state)
{
    std::array<double, ParameterHandler::numParameters> values {};
    values[60 + ClassicOscillator::pulseWidthOffset] = 0.5;
    auto aggregator = std::make_shared<EventAggregator> ("bench");
    ParameterHandler handler (values.data(), aggregator);
    MinBlepPool pool;
    ClassicOscillator osc (nullptr, nullptr, &pool, &handler, 60);
    osc.shape = (int) state.range (0);
    const float increment = (float) state.range (1) / 192000.0f;
    const bool pitched = state.range (2) != 0;
    osc.resetPhase (increment, 0.0f);

    std::vector<float> pitch (256), out (256);
    for (size_t i = 0; i < pitch.size(); ++i)
        pitch[i] = 0.01f * (float) (i % 32) / 32.0f; // a slight vibrato
    for (auto _ : state)
    {
        osc.renderBlock (256, out.data(), increment, 0, false, nullptr, pitched ? pitch.data() : nullptr, nullptr, nullptr);
        pool.mixInto (out.data(), 256);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * 256);
}
BENCHMARK (ClassicOscillatorBlock)
    ->ArgNames ({ "shape", "hz", "pitched" })
    ->ArgsProduct ({ { 0, 1, 2, 3 }, { 440, 4186 }, { 0, 1 } });
