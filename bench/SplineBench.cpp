// Cost of spline rendering where it runs on the audio thread: an LFO table of 8,192
// samples at 3 sub-steps (after every shape edit) and the five LFOs of a voice per chunk.
#include "engine/shapes/BuiltInShapes.h"
#include "engine/modulation/SplineEnvelope.h"
#include "engine/modulation/SplineEnvelopeWrapper.h"
#include "engine/shapes/SplinePoint.h"
#include "services/Events.h"
#include "services/XmlNumbers.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

namespace
{
// Parses the named factory shape's XML and reads its "spline" child into a table of
// SplineTable::size numbers; if parsing fails or that child is missing, the value-initialised
// table comes back all zeros.
std::array<double, SplineTable::size> tableOf (const std::string& name)
{
    std::array<double, SplineTable::size> t {};
    if (auto xml = juce::parseXML (juce::String (getFactorySplineShapeXml (name))))
        if (auto* array = xml->getChildByName ("spline"))
            readNumberArrayXml (*array, t.data(), SplineTable::size);
    return t;
}

void renderLfoTable (benchmark::State& state, const std::string& shape)
{
    SplineEnvelope envelope;
    const auto t = tableOf (shape);
    // Points are unpacked once, outside timing, so each iteration measures only the table render
    // from them.
    unpackSplinePoints (envelope.points.data(), t.data(), &envelope.info);
    for (auto _ : state)
    {
        envelope.renderTable (SplineEnvelope::lfoTableLength);
        // Reading one entry of the result keeps the compiler from dropping the render as unused
        // work.
        benchmark::DoNotOptimize (envelope.getTable()[100]);
    }
}
BENCHMARK_CAPTURE (renderLfoTable, triangle, std::string ("triangle"));
BENCHMARK_CAPTURE (renderLfoTable, sine, std::string ("sine"));
BENCHMARK_CAPTURE (renderLfoTable, whackyshape, std::string ("whackyshape"));

// Host answering for every LFO slot: with allLooping unset, lfo % 4 gives LFOs 0 to 4 the modes 0,
// 1, 2, 3, 0, and the even ones (0, 2, 4) run at a free rate of 0.4.
struct AllLfosHost : SplineEnvelopeHost
{
    std::array<SplineEnvelope, numLfos> envelopes;
    SplineEnvelope* getSplineEnvelope (int lfo) override { return &envelopes[(size_t) lfo]; }
    std::array<bool, numLfos> getUsedLfos() override { return { true, true, true, true, true }; }
    int getSplineEnvelopeCycleMode (int lfo) override { return allLooping ? SplineEnvelopeCycleMode::noteTriggeredLoop : lfo % 4; }
    bool isSplineEnvelopeFreeRate (int lfo) override { return lfo % 2 == 0; }
    double getLfoRateValue (int) override { return 0.4; }
    bool allLooping = false;
};

// state.range (0): 1 for five note-triggered loops (a voice of the heaviest patch), else the
// four cycle modes side by side.
void fiveLfosPerChunk (benchmark::State& state)
{
    AllLfosHost host;
    host.allLooping = state.range (0) != 0;
    const auto t = tableOf ("sine");
    // Every envelope renders the sine shape, so the cases differ only in cycle mode and rate.
    for (auto& e : host.envelopes)
        e.refreshFromTable (t.data(), SplineEnvelope::lfoTableLength, nullptr);
    auto shared = std::make_shared<SharedSplineEnvelopeWrapperState> (&host);
    SplineEnvelopeWrapper wrapper (&host, std::make_shared<EventAggregator> ("bench"), nullptr);
    wrapper.setSharedState (shared);
    // Cycle modes and the retrigger are set up once before timing; the loop measures only the
    // per-chunk work.
    wrapper.updateCycleModes();
    wrapper.retrigger();
    for (auto _ : state)
    {
        // The shared state advances by the same 256 samples the wrapper then renders, one chunk
        // per iteration.
        shared->advance (256);
        wrapper.processBlock (256);
        benchmark::DoNotOptimize (wrapper.getOutputBlock (4)[255]);
    }
}
// Arg 0 runs the mixed cycle modes, Arg 1 five note-triggered loops.
BENCHMARK (fiveLfosPerChunk)->Arg (0)->Arg (1);
} // namespace
