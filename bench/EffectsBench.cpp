// Cost of each effect per 256-sample chunk at typical settings, and of applying parameters.
#include "engine/effects/ChorusEffect.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/EchoEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "engine/effects/SaturationEffect.h"
#include "services/Events.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Samples per processed chunk; it also sizes Signal's two buffers, so each next() copies 256
// floats per channel.
constexpr int chunk = 256;

// One second of stereo noise at 48 kHz, fixed by seed 1, so every run feeds the effects the same
// input, handed out a chunk at a time.
struct Signal
{
    std::vector<float> sourceLeft, sourceRight;
    std::array<float, chunk> left {}, right {};
    size_t position = 0;

    Signal()
    {
        // Each benchmark builds its Signal before its effect, so the rate is set before any effect
        // is constructed; benchmarks without a Signal set it themselves.
        HostTiming::hostSampleRate = 48000.0f;
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        sourceLeft.resize (48000);
        sourceRight.resize (48000);
        for (size_t i = 0; i < sourceLeft.size(); ++i)
        {
            sourceLeft[i] = d (rng);
            sourceRight[i] = d (rng);
        }
    }

    // Refills the chunk with the next piece of noise (outside the timed region's cost that
    // matters: a 1 KB copy).
    void next()
    {
        // 48000 / 256 is 187.5, so after 187 chunks position is 47872, and 47872 + 256 = 48128
        // overflows; it wraps to 0, and the last 128 samples are never used.
        if (position + chunk > sourceLeft.size())
            position = 0;
        std::copy_n (sourceLeft.begin() + (long) position, chunk, left.begin());
        std::copy_n (sourceRight.begin() + (long) position, chunk, right.begin());
        position += chunk;
    }
};

// The argument, 0 to 4, gives a type of 0.00 to 0.04 and also indexes the type names for the
// label.
void saturation (benchmark::State& state)
{
    Signal s;
    // process takes one channel at a time, so each channel gets its own unit and its own state.
    SaturationEffect units[2];
    const float type = (float) state.range (0) / 100.0f;
    for (auto& u : units)
        u.setDrive (0.5);
    for (auto _ : state)
    {
        s.next();
        units[0].process (s.left.data(), chunk, type);
        units[1].process (s.right.data(), chunk, type);
        benchmark::DoNotOptimize (s.left.data());
    }
    state.SetLabel (SaturationEffect::getTypeNames()[(size_t) state.range (0)] + ", both channels");
}
BENCHMARK (saturation)->DenseRange (0, 4);

void chorus (benchmark::State& state)
{
    Signal s;
    ChorusEffect c;
    c.setMix (0.5f);
    c.setDepth (0.5f);
    for (auto _ : state)
    {
        s.next();
        c.process (s.left.data(), s.right.data(), chunk);
        benchmark::DoNotOptimize (s.left.data());
    }
}
BENCHMARK (chorus);

void echo (benchmark::State& state)
{
    Signal s;
    EchoEffect e;
    e.setParameters (0.3f, 0.5f, 0.5f, 0.5f, 0.7f, 2.0f, 0.3f, 0.3f);
    for (auto _ : state)
    {
        s.next();
        e.process (s.left.data(), s.right.data(), chunk);
        benchmark::DoNotOptimize (s.left.data());
    }
}
BENCHMARK (echo);

void echoSetParameters (benchmark::State& state)
{
    HostTiming::hostSampleRate = 48000.0f;
    EchoEffect e;
    float time = 0.5f;
    for (auto _ : state)
    {
        // Alternates the time argument between 0.25 and 0.5, so no two calls in a row pass the
        // same parameters.
        time = time == 0.5f ? 0.25f : 0.5f;
        e.setParameters (0.3f, 0.5f, time, 0.5f, 0.7f, 2.0f, 0.3f, 0.3f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (echoSetParameters);

struct ReverbFixture
{
    // Declared before handler so the array exists when handler is initialised with its data
    // pointer; members are built in declaration order.
    std::array<double, ParameterHandler::numParameters> values {};
    ParameterHandler handler { values.data(), std::make_shared<EventAggregator> ("bench") };
    ReverbFixture()
    {
        // These values are written after handler has been constructed from the array, and before
        // any ReverbEffect is made from it.
        values[375] = 0.6;
        values[376] = 0.5;
        values[377] = 0.2;
        values[378] = 0.2;
        values[379] = 0.3;
    }
};

void reverb (benchmark::State& state)
{
    Signal s;
    ReverbFixture f;
    // f is built first, so the handler and its values exist before the reverb that reads through
    // it.
    ReverbEffect r (&f.handler);
    for (auto _ : state)
    {
        s.next();
        r.process (s.left.data(), s.right.data(), chunk);
        benchmark::DoNotOptimize (s.left.data());
    }
}
BENCHMARK (reverb);

void reverbUpdateParameters (benchmark::State& state)
{
    HostTiming::hostSampleRate = 48000.0f;
    ReverbFixture f;
    ReverbEffect r (&f.handler);
    for (auto _ : state)
    {
        // Times the parameter refresh alone, with no audio processed.
        r.updateParameters();
        benchmark::ClobberMemory();
    }
}
BENCHMARK (reverbUpdateParameters);

void compressor (benchmark::State& state)
{
    Signal s;
    CompressorEffect units[2];
    for (auto& u : units)
        u.setParameters (0.3f, 0.4f, 0.1f, 0.6f, 0.7f);
    for (auto _ : state)
    {
        s.next();
        units[0].process (s.left.data(), chunk);
        units[1].process (s.right.data(), chunk);
        benchmark::DoNotOptimize (s.left.data());
    }
    state.SetLabel ("both channels");
}
BENCHMARK (compressor);

void compressorSetParameters (benchmark::State& state)
{
    HostTiming::hostSampleRate = 48000.0f;
    // Both units are set each iteration, so the figure covers both channels, as compressor does.
    CompressorEffect units[2];
    for (auto _ : state)
    {
        for (auto& u : units)
            u.setParameters (0.3f, 0.4f, 0.1f, 0.6f, 0.7f);
        benchmark::ClobberMemory();
    }
    state.SetLabel ("both channels");
}
BENCHMARK (compressorSetParameters);

// A copy of the chunk alone: the floor under the figures above.
void copyOnly (benchmark::State& state)
{
    Signal s;
    for (auto _ : state)
    {
        s.next();
        benchmark::DoNotOptimize (s.left.data());
    }
}
BENCHMARK (copyOnly);
} // namespace
