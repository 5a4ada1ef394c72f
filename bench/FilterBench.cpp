// The transistor ladder's cost per channel and sample (a counter, in ns): one channel on its
// own, and batches of channels as the synthesizer runs them, with the cutoff fixed for the
// chunk or moving per sample. The batch sizes around the groups' bounds (8, 16, 24, 32) show
// whether a channel past a full group of lanes costs more than the others.
#include "engine/filters/VoiceFilter.h"
#include "services/ParameterLayout.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int chunk = params::chunkSize;

void runLadders (benchmark::State& state, int channels, bool perSampleCutoff)
{
    std::vector<VoiceFilter> filters ((size_t) channels);
    std::vector<std::vector<float>> buffers ((size_t) channels, std::vector<float> (chunk));
    std::vector<float> cutoff (chunk);
    for (int i = 0; i < chunk; ++i)
        cutoff[(size_t) i] = 0.2f + 0.1f * std::sin (0.05f * (float) i);
    std::vector<VoiceFilter::Job> jobs;
    for (int c = 0; c < channels; ++c)
    {
        VoiceFilter::Job job;
        job.filter = &filters[(size_t) c];
        job.buffer = buffers[(size_t) c].data();
        job.n = chunk;
        job.f = perSampleCutoff ? cutoff.data() : nullptr;
        job.fValue = 0.3f;
        job.resonanceValue = 0.4f;
        jobs.push_back (job);
    }
    float phase = 0.0f;
    for (auto _ : state)
    {
        for (auto& buffer : buffers)
            for (auto& x : buffer)
            {
                phase = phase < 1.0f ? phase + 0.01f : phase - 1.0f;
                x = phase - 0.5f;
            }
        if (channels == 1)
            filters[0].process (buffers[0].data(), chunk, 0.3f, 0.4f, 0.0f);
        else
            VoiceFilter::processJobs (jobs.data(), channels);
        benchmark::DoNotOptimize (buffers[0][0]);
    }
    state.counters["ns_per_channel_sample"]
        = benchmark::Counter ((double) state.iterations() * channels * chunk, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void LadderOneChannel (benchmark::State& state) { runLadders (state, 1, false); }
void LadderChannels (benchmark::State& state) { runLadders (state, (int) state.range (0), false); }
void LadderChannelsCutoffPerSample (benchmark::State& state) { runLadders (state, (int) state.range (0), true); }
} // namespace

BENCHMARK (LadderOneChannel)->Unit (benchmark::kMicrosecond);
BENCHMARK (LadderChannels)->Arg (2)->Arg (8)->Arg (9)->Arg (16)->Arg (17)->Arg (20)->Arg (21)->Arg (24)->Arg (25)->Arg (32)->Unit (benchmark::kMicrosecond);
BENCHMARK (LadderChannelsCutoffPerSample)->Arg (1)->Arg (2)->Arg (8)->Arg (9)->Arg (16)->Arg (17)->Arg (20)->Arg (21)->Arg (24)->Arg (25)->Arg (32)->Arg (33)->Arg (64)->Unit (benchmark::kMicrosecond);
