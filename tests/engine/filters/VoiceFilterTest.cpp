#include "engine/modulation/ModulationList.h"
#include "engine/modulation/ModulationSources.h"
#include "engine/filters/FilterStage.h"
#include "engine/filters/VoiceFilter.h"
#include "engine/filters/LadderLanesAvx.h"

#include "BoundsTest.h"
#include "tests/engine/simd/Avx512Anywhere.h"
#include "tests/engine/simd/WideLanesAllowed.h"
#include "tests/engine/voice/VoiceBlockFixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 176400.0; // internal rate at a host rate of 44.1 kHz
constexpr double pi = 3.14159265358979323846;

float normalisedFrequency (double cutoff) { return (float) (cutoff * cutoff * 44100.0 / rate); }

std::vector<float> impulseResponse (int type, double cutoff, double resonance, double amplitude, int length = 8192)
{
    VoiceFilter filter;
    filter.setType (type);
    std::vector<float> h ((size_t) length, 0.0f);
    h[0] = (float) amplitude;
    for (int start = 0; start < length; start += 256)
        filter.process (h.data() + start, std::min (256, length - start), normalisedFrequency (cutoff), (float) resonance, 0.0f);
    for (auto& v : h)
        v = (float) (v / amplitude);
    return h;
}

double magnitudeAt (const std::vector<float>& h, double hz)
{
    const double w = 2.0 * pi * hz / rate;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, -w * (double) n);
    return std::abs (sum);
}

// The frequency where a monotonic magnitude curve crosses the level.
double crossing (const std::function<double (double)>& magnitude, double level)
{
    double lo = 10.0, hi = rate / 2.0 - 10.0;
    const bool falling = magnitude (lo) > magnitude (hi);
    for (int i = 0; i < 50; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        if ((magnitude (mid) > level) == falling)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// Small-signal responses from the kernels' transfer functions: trapezoidal one-poles whose
// corner is prewarped to the nominal cutoff, or explicit one-poles for the basic 2-pole.
double trapezoidalRatio (double hz, double cornerHz, double gainScale = 1.0)
{
    return std::tan (pi * hz / rate) / (gainScale * std::tan (pi * cornerHz / rate));
}

double lowPassPoles (double hz, double cornerHz, int poles, double gainScale = 1.0)
{
    const double w = trapezoidalRatio (hz, cornerHz, gainScale);
    return std::pow (1.0 / std::sqrt (1.0 + w * w), poles);
}

double modelMagnitude (int type, double cutoff, double hz)
{
    const double nominal22k = cutoff * cutoff * 22050.0;
    const double nominal20k = cutoff * cutoff * 20000.0;
    switch (type)
    {
        case VoiceFilter::transistorLadder: return lowPassPoles (hz, nominal22k, 4);
        case VoiceFilter::kTwoPole: return lowPassPoles (hz, nominal22k, 2);
        case VoiceFilter::diodeLadder: return lowPassPoles (hz, nominal22k, 4, 0.84); // stage gain D(0)
        case VoiceFilter::svfLowPass: return lowPassPoles (hz, nominal20k, 2);
        case VoiceFilter::svfHighPass:
        {
            const double w = trapezoidalRatio (hz, nominal20k);
            return w * w / (1.0 + w * w);
        }
        case VoiceFilter::svfBandPass:
        {
            const double w = trapezoidalRatio (hz, nominal20k);
            return w / (1.0 + w * w);
        }
        case VoiceFilter::basicTwoPole:
        {
            const double g = std::tan (pi * nominal22k / rate);
            const double b = 1.0 - g;
            return g * g / (1.0 + b * b - 2.0 * b * std::cos (2.0 * pi * hz / rate));
        }
        default: return 1.0;
    }
}

TEST (VoiceFilter, CornerFrequenciesFollowTheCutoff)
{
    HostTiming::hostSampleRate = 44100.0f;
    for (int type = VoiceFilter::transistorLadder; type <= VoiceFilter::basicTwoPole; ++type)
        for (const double cutoff : { 0.25, 0.5, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << VoiceFilter::getTypeNames()[(size_t) type] << ", cutoff " << cutoff);
            const auto h = impulseResponse (type, cutoff, 0.0, 1e-4);
            auto measured = [&] (double hz) { return magnitudeAt (h, hz); };
            auto model = [&] (double hz) { return modelMagnitude (type, cutoff, hz); };
            if (type == VoiceFilter::svfBandPass)
            {
                // The band pass peaks at the corner: 0.5 there, equal on both sides of it.
                const double corner = cutoff * cutoff * 20000.0;
                EXPECT_NEAR (measured (corner), 0.5, 0.005);
                EXPECT_NEAR (measured (corner * 0.8), measured (corner / 0.8), 0.01);
                EXPECT_LT (measured (corner * 0.8), 0.5);
                continue;
            }
            const double level = 1.0 / std::sqrt (2.0);
            const double expected = crossing (model, level);
            EXPECT_NEAR (crossing (measured, level), expected, expected * 0.01);
        }
}

TEST (VoiceFilter, TypeOffPassesTheSignalUnchanged)
{
    VoiceFilter filter;
    filter.setType (VoiceFilter::off);
    std::vector<float> input (256), buffer (256), controls (256, 1.0e5f);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.1f * (float) i);
    for (int call = 0; call < 4; ++call)
    {
        std::copy (input.begin(), input.end(), buffer.begin());
        switch (call)
        {
            case 0: filter.process (buffer.data(), 256, 0.3f, 1.0f, 2.0f); break;
            case 1: filter.processCutoffBlock (buffer.data(), 256, controls.data(), 1.0f, 2.0f); break;
            case 2: filter.processCutoffResonanceBlocks (buffer.data(), 256, controls.data(), controls.data(), 2.0f); break;
            default: filter.processAllBlocks (buffer.data(), 256, controls.data(), controls.data(), controls.data()); break;
        }
        EXPECT_EQ (buffer, input) << "call " << call;
    }
}

TEST (VoiceFilter, TransistorLadderResonanceFeedsBackAndIsMadeUpAtTheOutput)
{
    HostTiming::hostSampleRate = 44100.0f;
    // Feedback k = 3.6 x resonance, output x (1 + k): unity at DC, and at the corner, where
    // the four stages give -1/4, (1 + k) / 4 / (1 - k / 4): 11.5 for resonance 1.
    struct Case { double resonance; double atCorner; };
    for (const auto& c : { Case { 0.0, 0.25 }, Case { 0.5, 2.8 * 0.25 / 0.55 }, Case { 1.0, 11.5 } })
    {
        const auto h = impulseResponse (VoiceFilter::transistorLadder, 0.5, c.resonance, 1e-5, 32768);
        EXPECT_NEAR (magnitudeAt (h, 0.0), 1.0, 0.01) << "resonance " << c.resonance;
        EXPECT_NEAR (magnitudeAt (h, 0.25 * 22050.0), c.atCorner, c.atCorner * 0.02) << "resonance " << c.resonance;
    }
}

TEST (VoiceFilter, DriveGainsAroundTheKernel)
{
    struct Case { int type; float drive; bool perSampleResonance; float input; float output; };
    const Case cases[] = {
        { VoiceFilter::transistorLadder, 2.0f, false, 25.0f, 1.0f / 15.0f },
        { VoiceFilter::kTwoPole, 1.0f, false, 7.0f, 2.0f / (std::sqrt (7.0f) + 7.0f) },
        { VoiceFilter::diodeLadder, 2.0f, false, 13.0f, 1.0f / 13.0f },
        { VoiceFilter::diodeLadder, 2.0f, true, 11.0f, 1.0f / 11.0f },
        { VoiceFilter::transistorLadder, 0.0f, false, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto gains = VoiceFilter::getDriveGains (c.type, c.drive, c.perSampleResonance);
        EXPECT_FLOAT_EQ (gains.input, c.input) << "type " << c.type << ", drive " << c.drive;
        EXPECT_FLOAT_EQ (gains.output, c.output) << "type " << c.type << ", drive " << c.drive;
    }

    // In a rendered chunk: a small DC through the transistor ladder comes out x 25 / 15.
    HostTiming::hostSampleRate = 44100.0f;
    VoiceFilter filter;
    std::vector<float> buffer (256);
    for (int block = 0; block < 40; ++block)
    {
        std::fill (buffer.begin(), buffer.end(), 1e-5f);
        filter.process (buffer.data(), 256, normalisedFrequency (0.5), 0.0f, 2.0f);
    }
    EXPECT_NEAR (buffer.back() / 1e-5f, 25.0f / 15.0f, 0.01f);
}

TEST (VoiceFilter, WhatTheFilterHoldsFollowsADriveChange)
{
    // The output gain undoes the input gain of the moment: states charged at full drive and
    // let out at none came out up to 25 times louder than they went in. A low cutoff holds
    // them long enough to show it, in silence after the drive lets go.
    HostTiming::hostSampleRate = 44100.0f;
    const auto peak = [] (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float v : x)
            p = std::max (p, std::abs (v));
        return p;
    };
    for (const int type : { VoiceFilter::transistorLadder, VoiceFilter::kTwoPole, VoiceFilter::diodeLadder })
    {
        SCOPED_TRACE (VoiceFilter::getTypeNames()[(size_t) type]);
        VoiceFilter filter;
        filter.setType (type);
        std::vector<float> buffer (256), f (256, normalisedFrequency (0.1)), r (256, 0.5f), d (256, 2.0f);
        float driven = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            for (size_t i = 0; i < buffer.size(); ++i)
                buffer[i] = 0.5f * std::sin (2.0f * (float) pi * 100.0f * (float) (i + 256 * (size_t) block) / (float) rate);
            filter.processAllBlocks (buffer.data(), 256, f.data(), r.data(), d.data());
            driven = std::max (driven, peak (buffer));
        }
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        std::fill (d.begin(), d.end(), 0.0f);
        filter.processAllBlocks (buffer.data(), 256, f.data(), r.data(), d.data());
        EXPECT_LT (peak (buffer), 1.5f * driven);
    }
}

TEST (VoiceFilter, ATypeChangeStartsFromZeroState)
{
    VoiceFilter filter;
    filter.setType (VoiceFilter::basicTwoPole);
    std::vector<float> buffer (256, 1.0f);
    filter.process (buffer.data(), 256, 0.1f, 0.0f, 0.0f);
    filter.setType (VoiceFilter::svfLowPass);
    filter.process (buffer.data(), 256, 0.1f, 0.0f, 0.0f);
    filter.setType (VoiceFilter::basicTwoPole);
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    filter.process (buffer.data(), 256, 0.1f, 0.0f, 0.0f);
    EXPECT_EQ (*std::max_element (buffer.begin(), buffer.end()), 0.0f);
}

TEST (VoiceFilter, TypeChangesFromAnotherThreadNeverBreakTheKernels)
{
    VoiceFilter filter;
    std::atomic<bool> done { false };
    std::thread changer ([&]
    {
        for (int i = 0; ! done; ++i)
            filter.setType (i % 10 - 1); // also types outside 0..7
    });
    std::vector<float> buffer (256), f (256, 0.2f), r (256, 1.0f);
    bool finite = true;
    for (int block = 0; block < 4000; ++block)
    {
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = std::sin (0.05f * (float) (i + 256 * (size_t) block));
        if (block % 2 == 0)
            filter.process (buffer.data(), 256, 0.2f, 1.0f, 2.0f);
        else
            filter.processCutoffResonanceBlocks (buffer.data(), 256, f.data(), r.data(), 2.0f);
        for (float v : buffer)
            finite = finite && std::isfinite (v);
    }
    done = true;
    changer.join();
    EXPECT_TRUE (finite);
}

TEST (VoiceFilter, JobsRunTogetherGiveWhatTheirOwnCallsGive)
{
    // Ladders share vector lanes (AVX where there is, and SSE2): every control kind, more
    // ladders than one group of lanes holds, lengths that split the groups and leave tails of
    // fewer than four samples, controls outside their ranges, and other kernels between them.
    // Each channel must come out exactly as from its own call, chunk after chunk.
    using LaneWidth = VoiceFilter::LaneWidth;
    for (const auto width : { LaneWidth::widest, LaneWidth::avx, LaneWidth::sse2 })
    {
        SCOPED_TRACE (width == LaneWidth::widest ? "widest lanes" : (width == LaneWidth::avx ? "AVX lanes" : "SSE2 lanes"));
        enum Controls { constant, cutoffBlock, cutoffResonanceBlocks, allBlocks };
        struct Channel { int type; Controls controls; int n; };
        const Channel channels[] = {
            { VoiceFilter::transistorLadder, constant, 256 }, { VoiceFilter::transistorLadder, cutoffBlock, 256 },
            { VoiceFilter::kTwoPole, constant, 256 },         { VoiceFilter::transistorLadder, cutoffResonanceBlocks, 256 },
            { VoiceFilter::transistorLadder, allBlocks, 256 }, { VoiceFilter::transistorLadder, constant, 256 },
            { VoiceFilter::off, allBlocks, 256 },              { VoiceFilter::transistorLadder, cutoffBlock, 256 },
            { VoiceFilter::transistorLadder, allBlocks, 256 }, { VoiceFilter::transistorLadder, constant, 256 },
            { VoiceFilter::transistorLadder, cutoffResonanceBlocks, 256 }, { VoiceFilter::transistorLadder, constant, 37 },
            { VoiceFilter::transistorLadder, allBlocks, 37 },  { VoiceFilter::svfLowPass, cutoffBlock, 37 },
            { VoiceFilter::transistorLadder, constant, 3 },    { VoiceFilter::transistorLadder, cutoffBlock, 256 },
        };
        constexpr int count = (int) std::size (channels);
        std::vector<VoiceFilter> together (count), alone (count);
        for (int c = 0; c < count; ++c)
        {
            together[(size_t) c].setType (channels[c].type);
            alone[(size_t) c].setType (channels[c].type);
        }

        std::mt19937 rng (17);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (int chunk = 0; chunk < 6; ++chunk)
        {
            std::vector<std::vector<float>> in (count), out (count), f (count), r (count), d (count);
            std::vector<VoiceFilter::Job> jobs;
            for (int c = 0; c < count; ++c)
            {
                const int n = channels[c].n;
                for (int i = 0; i < n; ++i)
                {
                    in[(size_t) c].push_back (4.0f * unit (rng) - 2.0f);
                    f[(size_t) c].push_back (chunk == 5 && i == 1 ? -0.5f : 0.05f + 0.3f * unit (rng));
                    r[(size_t) c].push_back (chunk == 4 && i == 2 ? 7.0f : unit (rng));
                    d[(size_t) c].push_back (chunk == 3 ? 0.0f : 2.5f * unit (rng));
                }
                out[(size_t) c] = in[(size_t) c];
                const float fv = f[(size_t) c][0], rv = r[(size_t) c][0], dv = d[(size_t) c][0];
                VoiceFilter::Job job { &together[(size_t) c], out[(size_t) c].data(), n, nullptr, fv, nullptr, rv, nullptr, dv };
                auto& reference = alone[(size_t) c];
                float* x = in[(size_t) c].data();
                switch (channels[c].controls)
                {
                    case constant:
                        reference.process (x, n, fv, rv, dv);
                        break;
                    case cutoffBlock:
                        job.f = f[(size_t) c].data();
                        reference.processCutoffBlock (x, n, job.f, rv, dv);
                        break;
                    case cutoffResonanceBlocks:
                        job.f = f[(size_t) c].data();
                        job.resonance = r[(size_t) c].data();
                        reference.processCutoffResonanceBlocks (x, n, job.f, job.resonance, dv);
                        break;
                    case allBlocks:
                        job.f = f[(size_t) c].data();
                        job.resonance = r[(size_t) c].data();
                        job.drive = d[(size_t) c].data();
                        reference.processAllBlocks (x, n, job.f, job.resonance, job.drive);
                        break;
                }
                jobs.push_back (job);
            }
            VoiceFilter::processJobs (jobs.data(), count, width);
            for (int c = 0; c < count; ++c)
                for (int i = 0; i < channels[c].n; ++i)
                    ASSERT_EQ (out[(size_t) c][(size_t) i], in[(size_t) c][(size_t) i]) << "chunk " << chunk << ", channel " << c << ", sample " << i;
        }
    }
}

TEST (VoiceFilter, AnyNumberOfLaddersGivesWhatTheirOwnCallsGive)
{
    // Batches of one length split into groups of lanes and calls by their number: one group,
    // a lone lane past full groups (17, 25, 33), lanes past full groups in a narrower one
    // beside them (17 to 24 and 33 to 40 with AVX-512, full or not), three groups of eight in
    // one call (24), several calls (41, the 64 of a full batch). Per-sample controls on every third ladder,
    // or on none, as the calls of constant controls read them elsewhere; or cutoff blocks alone
    // (a unison voice's two sides sharing one) on all but every fifth ladder, whose lanes read
    // no resonance or drive blocks.
    // Asked for the widest lanes while the wide lanes are switched off, the ladders run their
    // SSE2 lanes, as every lane caller does then.
    using LaneWidth = VoiceFilter::LaneWidth;
    const Avx512Anywhere anywhere;
    struct Batch { int count; int perSampleEvery; bool cutoffsOnly = false; };
    struct Lanes { LaneWidth width; bool wideAllowed; const char* name; };
    for (const Lanes lanes : { Lanes { LaneWidth::widest, true, "widest lanes, " }, Lanes { LaneWidth::avx, true, "AVX lanes, " },
                               Lanes { LaneWidth::sse2, true, "SSE2 lanes, " }, Lanes { LaneWidth::widest, false, "wide lanes switched off, " } })
    {
        const WideLanesAllowed allowed (lanes.wideAllowed);
        if (! lanes.wideAllowed)
        {
            EXPECT_FALSE (LadderLanesAvx::isAvailable()) << "the ladders keep their AVX lanes";
            EXPECT_FALSE (LadderLanesAvx::isWideAvailable()) << "the ladders keep their AVX-512 lanes";
        }
        for (const Batch batch : std::initializer_list<Batch> { { 1, 3 }, { 9, 3 }, { 17, 3 }, { 17, 0 }, { 20, 3 }, { 21, 0 }, { 24, 3 },
                                                                { 24, 0 }, { 25, 3 }, { 33, 3 }, { 36, 0 }, { 40, 3 }, { 41, 3 }, { 64, 3 },
                                                                { 9, 0, true }, { 20, 0, true }, { 40, 0, true }, { 64, 0, true } })
        {
            const int count = batch.count;
            SCOPED_TRACE (std::string (lanes.name) + std::to_string (count) + " ladders"
                          + (batch.cutoffsOnly ? ", cutoff blocks" : (batch.perSampleEvery == 0 ? ", constant controls" : "")));
            constexpr int n = 256;
            std::vector<VoiceFilter> together ((size_t) count), alone ((size_t) count);
            std::mt19937 rng ((unsigned) count);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            for (int chunk = 0; chunk < 3; ++chunk)
            {
                std::vector<std::vector<float>> in ((size_t) count), out ((size_t) count), f ((size_t) count), r ((size_t) count),
                    d ((size_t) count);
                std::vector<VoiceFilter::Job> jobs;
                for (size_t c = 0; c < (size_t) count; ++c)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        in[c].push_back (4.0f * unit (rng) - 2.0f);
                        f[c].push_back (0.05f + 0.3f * unit (rng));
                        d[c].push_back (2.0f * unit (rng));
                    }
                    out[c] = in[c];
                    const float fv = f[c][0], rv = 0.2f + 0.7f * unit (rng), dv = d[c][0];
                    VoiceFilter::Job job { &together[c], out[c].data(), n, nullptr, fv, nullptr, rv, nullptr, dv };
                    if (batch.cutoffsOnly && c % 5 != 4)
                    {
                        job.f = f[c % 2 == 1 && c % 5 != 0 ? c - 1 : c].data();
                        alone[c].processCutoffBlock (in[c].data(), n, job.f, rv, dv);
                        jobs.push_back (job);
                        continue;
                    }
                    if (batch.perSampleEvery > 0 && c % (size_t) batch.perSampleEvery == 1)
                    {
                        r[c].assign ((size_t) n, rv);
                        job.f = f[c].data();
                        job.resonance = r[c].data();
                        job.drive = d[c].data();
                        alone[c].processAllBlocks (in[c].data(), n, job.f, job.resonance, job.drive);
                        jobs.push_back (job);
                        continue;
                    }
                    alone[c].process (in[c].data(), n, fv, rv, dv);
                    jobs.push_back (job);
                }
                VoiceFilter::processJobs (jobs.data(), count, lanes.width);
                for (size_t c = 0; c < (size_t) count; ++c)
                    for (size_t i = 0; i < (size_t) n; ++i)
                        ASSERT_EQ (out[c][i], in[c][i]) << "chunk " << chunk << ", ladder " << c << ", sample " << i;
            }
        }
    }
}

TEST (VoiceFilter, StateVariableFiltersStayBoundedAtFullResonance)
{
    HostTiming::hostSampleRate = 44100.0f;
    for (int type : { (int) VoiceFilter::svfLowPass, (int) VoiceFilter::svfHighPass, (int) VoiceFilter::svfBandPass })
    {
        SCOPED_TRACE (VoiceFilter::getTypeNames()[(size_t) type]);
        // Driven at its corner for two seconds: settles instead of growing towards the clip.
        VoiceFilter filter;
        filter.setType (type);
        const double corner = 0.25 * 20000.0;
        std::vector<float> buffer (256);
        float lastPeak = 0.0f;
        for (int block = 0; block < 1378; ++block)
        {
            for (int i = 0; i < 256; ++i)
                buffer[(size_t) i] = 0.01f * (float) std::sin (2.0 * pi * corner * (block * 256 + i) / rate);
            filter.process (buffer.data(), 256, normalisedFrequency (0.5), 1.0f, 0.0f);
            if (block >= 1300)
                for (float v : buffer)
                    lastPeak = std::max (lastPeak, std::abs (v));
        }
        EXPECT_GT (lastPeak, 0.5f);
        EXPECT_LT (lastPeak, 1.0f);

        // An impulse rings down.
        const auto h = impulseResponse (type, 0.5, 1.0, 1.0, 176400);
        EXPECT_LT (std::abs (h.back()), 1e-6f);
    }
}

TEST (VoiceFilter, EveryTypeStaysFiniteAndBoundedForAnyControls)
{
    HostTiming::hostSampleRate = 44100.0f;
    for (int type = VoiceFilter::off; type <= VoiceFilter::basicTwoPole; ++type)
    {
        SCOPED_TRACE (VoiceFilter::getTypeNames()[(size_t) type]);
        VoiceFilter filter;
        filter.setType (type);
        std::array<float, 256> f {}, r {}, d {};
        int call = 0;
        boundstest::Options options;
        options.numChannels = 1;
        // Integrator states near half the rate hold many times the output, which a jump of
        // the cutoff to 0 freezes at the output (some 60 times; the voices' cutoffs stay
        // below a quarter of the rate). States charged at one drive and let out at another
        // once made that 940.
        options.outputBound = 100.0;
        EXPECT_TRUE (boundstest::run (
            [&] (boundstest::Controls& c)
            {
                f.fill (c.nextFloat());
                r.fill (c.nextFloat());
                // The drive between two values, switched every few samples as an oscillator's
                // route to it switches it.
                const float drive = c.nextFloat(), otherDrive = c.nextFloat();
                const int period = c.nextChoice (1, 64);
                for (size_t i = 0; i < d.size(); ++i)
                    d[i] = (i / (size_t) period) % 2 == 0 ? drive : otherDrive;
                f[7] = c.nextFloat(); // and a jump within the block
                call = c.nextChoice (0, 3);
            },
            [&] (float* const* ch, int n)
            {
                switch (call)
                {
                    case 0: filter.process (ch[0], n, f[0], r[0], d[0]); break;
                    case 1: filter.processCutoffBlock (ch[0], n, f.data(), r[0], d[0]); break;
                    case 2: filter.processCutoffResonanceBlocks (ch[0], n, f.data(), r.data(), d[0]); break;
                    default: filter.processAllBlocks (ch[0], n, f.data(), r.data(), d.data()); break;
                }
            },
            options));
    }
}

//==============================================================================
class FilterStageTest : public VoiceBlockTest
{
protected:
    void SetUp() override
    {
        VoiceBlockTest::SetUp();
        for (int s = 0; s < modulation::numVoiceSources; ++s)
        {
            sourceBlocks[(size_t) s].fill (1.0f);
            sources.setSourceBlock (s, sourceBlocks[(size_t) s].data());
        }
        set (1, 0.5); // cutoff
        set (2, 0.0); // resonance
        set (3, 0.0); // overdrive
        set (6, 0.0); // key track
    }

    // A 5 kHz sine, chunk by chunk through the given filtering.
    static std::vector<float> renderSine (const std::function<void (float*)>& filterChunk, int blocks = 20)
    {
        std::vector<float> out;
        std::array<float, 256> buffer {};
        for (int block = 0; block < blocks; ++block)
        {
            for (int i = 0; i < 256; ++i)
                buffer[(size_t) i] = (float) std::sin (2.0 * pi * 5000.0 * (block * 256 + i) / rate);
            filterChunk (buffer.data());
            out.insert (out.end(), buffer.begin(), buffer.end());
        }
        return out;
    }

    std::vector<float> renderStage (VoiceFilter& filter, int note, ModulationList* modulationList, int blocks = 20)
    {
        return renderSine ([&] (float* chunk) { stage.process (filter, nullptr, chunk, nullptr, 256, note, modulationList, handler); },
                           blocks);
    }

    static double rms (const std::vector<float>& v, size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < v.size(); ++i)
            sum += (double) v[i] * v[i];
        return std::sqrt (sum / (double) (v.size() - from));
    }

    std::array<std::array<float, 256>, modulation::numVoiceSources> sourceBlocks {};
    ModulationSourceTable sources;
    ModulationList list { aggregator, &sources, &handler };
    FilterStage stage;
};

TEST_F (FilterStageTest, KeyTrackingMovesTheCutoffAroundNote64)
{
    VoiceFilter plain, tracked;
    set (6, 0.0);
    const auto reference = renderStage (plain, 64, &list);
    set (6, 1.0);
    EXPECT_EQ (renderStage (tracked, 64, &list), reference);

    // Note 0 with full key tracking takes cutoff 0.5 to 0: a modulated cutoff then floors
    // at the 10 Hz coefficient.
    list.addModulation (51, 0, 0.0f);
    VoiceFilter lowest, atTenHz;
    const auto out = renderStage (lowest, 0, &list);
    const std::vector<float> tenHz (256, (float) (std::tan (pi * 10.0 / rate) * 44100.0 / rate));
    const auto expected = renderSine ([&] (float* chunk) { atTenHz.processCutoffBlock (chunk, 256, tenHz.data(), 0.0f, 0.0f); });
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], expected[i], 1e-6f) << i;
}

TEST_F (FilterStageTest, AModulatedCutoffIsTheClampedSumSquared)
{
    // The stage's cutoff block, four samples at a time and one by one past the last four,
    // must hold std::clamp's result squared for every sum: beyond either end, at the ends, a
    // NaN (which passes the clamp, and the filter then reads as 0) and the infinities.
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(), -2.0f, -0.5f, -0.0f,
                               0.1f, 0.3f, 0.5f, 0.7f, std::numeric_limits<float>::infinity(), 1.0e-30f };
    for (int i = 0; i < 256; ++i)
        sourceBlocks[0][(size_t) i] = specials[(size_t) (i * 7) % std::size (specials)];
    list.addModulation (51, 0, 1.0f);

    const float lowest = std::sqrt (FilterStage::lowestSquaredCutoff());
    std::vector<float> cutoffs (256);
    for (int i = 0; i < 256; ++i)
    {
        const float cb = std::clamp (0.5f + sourceBlocks[0][(size_t) i], lowest, 1.0f);
        cutoffs[(size_t) i] = cb * cb * (float) (44100.0 / rate);
    }
    VoiceFilter staged, direct;
    for (const int n : { 256, 7, 256, 1 })
    {
        std::vector<float> a (256), b (256);
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = b[(size_t) i] = (float) std::sin (0.3 * i);
        stage.process (staged, nullptr, a.data(), nullptr, n, 64, &list, handler);
        direct.processCutoffBlock (b.data(), n, cutoffs.data(), 0.0f, 0.0f);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (std::memcmp (&a[(size_t) i], &b[(size_t) i], sizeof (float)), 0) << "n " << n << ", sample " << i;
    }
}

TEST_F (FilterStageTest, ANegativeCutoffSumClosesTheFilterOnEveryPath)
{
    // Cutoff 0.5 plus -1 from a route: the filter closes whether resonance or overdrive is
    // modulated or not.
    struct Case { bool modulateResonance; bool modulateOverdrive; };
    for (const auto& c : { Case { false, false }, Case { true, false }, Case { false, true } })
    {
        ModulationList routes (aggregator, &sources, &handler);
        routes.addModulation (51, 0, -1.0f);
        if (c.modulateResonance)
            routes.addModulation (52, 1, 0.1f);
        if (c.modulateOverdrive)
            routes.addModulation (53, 2, 0.1f);
        VoiceFilter filter;
        const auto out = renderStage (filter, 64, &routes);
        EXPECT_LT (rms (out, out.size() / 2), 0.01 * std::sqrt (0.5))
            << "resonance modulated " << c.modulateResonance << ", overdrive modulated " << c.modulateOverdrive;
    }
}

TEST_F (FilterStageTest, OverdriveActsOnlyOnTheLaddersAndTheKTwoPole)
{
    for (int type = VoiceFilter::transistorLadder; type <= VoiceFilter::basicTwoPole; ++type)
    {
        VoiceFilter clean, driven;
        clean.setType (type);
        driven.setType (type);
        set (3, 0.0);
        const auto a = renderStage (clean, 64, &list, 4);
        set (3, 1.0);
        const auto b = renderStage (driven, 64, &list, 4);
        const bool drives = type <= VoiceFilter::diodeLadder;
        EXPECT_EQ (a != b, drives) << VoiceFilter::getTypeNames()[(size_t) type];
    }
}

TEST_F (FilterStageTest, StaysFiniteUnderExtremeModulation)
{
    for (int s = 0; s < 3; ++s)
        list.addModulation (51 + s, s, 1.0f);
    VoiceFilter left, right;
    boundstest::Options options;
    // Full resonance rings noise up to some 4 times; states charged at one drive and let
    // out at another once came out 20 times louder.
    options.outputBound = 10.0;
    options.randomRounds = 10;
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c)
        {
            const int type = c.nextChoice (0, 7);
            left.setType (type);
            right.setType (type);
            // Each source swings between a value and its negative, switched every few samples
            // as an oscillator routed to the target switches it.
            for (int s = 0; s < 3; ++s)
            {
                const float value = c.nextFloat();
                const int period = c.nextChoice (1, 64);
                for (size_t i = 0; i < sourceBlocks[(size_t) s].size(); ++i)
                    sourceBlocks[(size_t) s][i] = (i / (size_t) period) % 2 == 0 ? value : -value;
            }
            for (int p : { 1, 2, 3, 6 })
                set (p, c.next());
        },
        [&] (float* const* ch, int n) { stage.process (left, &right, ch[0], ch[1], n, 64, &list, handler); },
        options));
}
} // namespace
