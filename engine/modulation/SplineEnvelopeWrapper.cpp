/*
 * Renders the five LFOs of a voice into per-LFO sample blocks. Each chunk, processBlock finds the
 * LFOs in use, their tables and per-sample steps. Free-running LFOs read the phases that
 * SharedSplineEnvelopeWrapperState::advance computed for the whole internal block, starting at
 * sampleOffset. The others render under the modulation list's lock, where rate modulation scales
 * their steps: one-shots and held LFOs go through runLfo, and looping ones go through
 * runLoopingLfos together. Host-synced LFOs take their phase from the host position while a sync
 * is pending; retrigger and playPositionJumpedBack set that flag.
 */
#include "engine/modulation/SplineEnvelopeWrapper.h"

#include "engine/modulation/LfoLanesAvx.h"
#include "engine/modulation/LfoPhase.h"
#include "engine/modulation/ModulationList.h"
#include "engine/modulation/SplineEnvelope.h"
#include "engine/modulation/TempoDivisionTable.h"
#include "engine/simd/WideLanes.h"
#include "services/HostTiming.h"
#include "services/ModulationIds.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The compact modulation target of LFO i's rate parameter (310 + 10 i).
constexpr int lfoRateTarget (int lfo) { return modulation::firstLfoTarget + modulation::targetsPerGroup * lfo; }

using lfophase::wrapPhase;

// Linear interpolation in a cyclic table: the phase is wrapped and scaled in double, k is clamped
// to the last entry, and the entry after the last is entry 0. Example: length 4, phase 0.9 gives x
// ≈ 3.6, k = 3, f ≈ 0.6 and k1 = 0, so the result is about 0.4·t[3] + 0.6·t[0]. The length must be
// positive.
float readTable (const float* table, int length, float phase)
{
    const double x = (double) wrapPhase (phase) * length;
    const int k = std::min ((int) x, length - 1);
    const float f = (float) (x - k);
    const int k1 = k + 1 == length ? 0 : k + 1;
    return (1.0f - f) * table[k] + f * table[k1];
}

// readTable for a block of phases already in [0, 1), four at a time where SSE2 is there:
// the same double arithmetic, lane by lane.
void readTableBlock (const float* table, int length, const float* phases, float* out, int n)
{
    int s = 0;
#if defined(__SSE2__)
    const __m128d lengthd = _mm_set1_pd ((double) length);
    const __m128i lastIndex = _mm_set1_epi32 (length - 1);
    const __m128i lengthi = _mm_set1_epi32 (length);
    alignas (16) int k[4], k1[4];
    for (; s + 4 <= n; s += 4)
    {
        const __m128 p = _mm_loadu_ps (phases + s);
        // The low two phases are widened to double and scaled; movehl brings the high two down for
        // the same step.
        const __m128d xLow = _mm_mul_pd (_mm_cvtps_pd (p), lengthd);
        const __m128d xHigh = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (p, p)), lengthd);
        // Truncation packs the four indices into one register. For phases in [0, 1) truncation is
        // the floor, so the input must already be wrapped.
        const __m128i whole = _mm_unpacklo_epi64 (_mm_cvttpd_epi32 (xLow), _mm_cvttpd_epi32 (xHigh));
        const __m128i below = _mm_cmplt_epi32 (whole, lastIndex);
        // A compare-and-blend gives min(whole, length - 1), because SSE2 has no 32-bit integer
        // minimum.
        const __m128i index = _mm_or_si128 (_mm_and_si128 (below, whole), _mm_andnot_si128 (below, lastIndex));
        const __m128i next = _mm_add_epi32 (index, _mm_set1_epi32 (1));
        _mm_store_si128 (reinterpret_cast<__m128i*> (k), index);
        // A next index equal to length is masked to 0, which is the same wrap to entry 0 as in
        // readTable.
        _mm_store_si128 (reinterpret_cast<__m128i*> (k1), _mm_andnot_si128 (_mm_cmpeq_epi32 (next, lengthi), next));
        // The fraction is taken against the clamped index in double, as readTable does. The upper
        // pair of indices comes from unpackhi.
        const __m128d fLow = _mm_sub_pd (xLow, _mm_cvtepi32_pd (index));
        const __m128d fHigh = _mm_sub_pd (xHigh, _mm_cvtepi32_pd (_mm_unpackhi_epi64 (index, index)));
        const __m128 f = _mm_movelh_ps (_mm_cvtpd_ps (fLow), _mm_cvtpd_ps (fHigh));
        // SSE2 has no gather, so the neighbours are loaded one by one through the aligned index
        // arrays.
        const __m128 a = _mm_setr_ps (table[k[0]], table[k[1]], table[k[2]], table[k[3]]);
        const __m128 b = _mm_setr_ps (table[k1[0]], table[k1[1]], table[k1[2]], table[k1[3]]);
        _mm_storeu_ps (out + s, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_set1_ps (1.0f), f), a), _mm_mul_ps (f, b)));
    }
#endif
    // Handles the 0–3 leftover samples, or every sample without SSE2. readTable also wraps, so
    // this path takes unwrapped phases as well.
    for (; s < n; ++s)
        out[s] = readTable (table, length, phases[s]);
}

// A non-finite rate value becomes 0. Other values are clamped to [0, 1], which keeps freeRateHz
// between 0.05 and 100 Hz.
double sanitisedRate (SplineEnvelopeHost& host, int lfo)
{
    const double r = host.getLfoRateValue (lfo);
    return std::isfinite (r) ? juce::jlimit (0.0, 1.0, r) : 0.0;
}

// The phase step per sample is Hz divided by the internal sample rate. For example, 2 Hz at 48000
// gives about 4.17e-5. A non-finite quotient, such as one from a zero sample rate, becomes 0 and
// freezes the phase.
double incrementFor (double frequency)
{
    const double increment = frequency / HostTiming::internalSampleRate();
    return std::isfinite (increment) ? increment : 0.0;
}
} // namespace

//==============================================================================
const char* SplineEnvelopeCycleMode::getName (int mode)
{
    switch (mode)
    {
        case hostSynced: return "Host synced";
        case noteTriggeredLoop: return "Note triggered loop";
        case noteTriggeredOneShot: return "Note triggered one shot";
        case freeRunning: return "Free running";
        // Unknown modes get an empty label.
        default: return "";
    }
}

const char* SplineEnvelopeCycleMode::getShortName (int mode)
{
    switch (mode)
    {
        case hostSynced: return "Host synced";
        case noteTriggeredLoop: return "Note trig. loop";
        case noteTriggeredOneShot: return "Note trig. 1 shot";
        case freeRunning: return "Free";
        default: return "";
    }
}

int SplineEnvelopeCycleMode::sanitise (int mode)
{
    return mode >= hostSynced && mode <= freeRunning ? mode : noteTriggeredLoop;
}

double getLfoFrequency (SplineEnvelopeHost& host, int lfo)
{
    return TempoDivisionTable::getInstance().getRateHz (sanitisedRate (host, lfo), host.isSplineEnvelopeFreeRate (lfo));
}

double getLfoCycleBeats (SplineEnvelopeHost& host, int lfo)
{
    // The cycle length that syncToHost divides the host position by. For a free rate it is derived
    // from the tempo and the Hz.
    return TempoDivisionTable::getInstance().getCycleBeats (sanitisedRate (host, lfo), host.isSplineEnvelopeFreeRate (lfo));
}

//==============================================================================
SharedSplineEnvelopeWrapperState::SharedSplineEnvelopeWrapperState (SplineEnvelopeHost* owner)
    : host (owner)
{
    for (auto& mode : cycleModes)
        mode.store (SplineEnvelopeCycleMode::noteTriggeredLoop);
    for (auto& used : inUse)
        used.store (false);
    for (auto& p : displayPhases)
        p.store (0.0f);
    // Sizing the buffers at once means reads before the first prepare call find 1024 zeros.
    prepare (1024);
}

void SharedSplineEnvelopeWrapperState::prepare (int maxInternalBlock)
{
    // Capped: a longer block than this reads phases computed from the buffer's last one.
    constexpr int largest = 1 << 19;
    // The size is clamped to 1024..2^19 and rounded up to a power of two. For example, 1500 gives
    // 2048 and 100 gives 1024.
    const int wanted = juce::nextPowerOfTwo (juce::jlimit (1024, largest, maxInternalBlock));
    // An unchanged capacity keeps the buffers and the phases they hold.
    if (wanted == capacity)
        return;
    capacity = wanted;
    // Resizing zeroes every buffer, so free-running LFOs read phase 0 until the next advance.
    for (auto& buffer : phaseBuffers)
        buffer.assign ((size_t) capacity, 0.0f);
}

void SharedSplineEnvelopeWrapperState::advance (int n)
{
    if (n <= 0 || host == nullptr)
        return;
    for (int i = 0; i < numLfos; ++i)
    {
        // LFOs that are unused or not free-running keep their phase and stale buffer contents.
        if (! inUse[(size_t) i].load() || cycleModes[(size_t) i].load() != SplineEnvelopeCycleMode::freeRunning)
            continue;
        const double increment = incrementFor (getLfoFrequency (*host, i));
        // The step is kept so getFreeRunningPhase can extrapolate past the buffer.
        increments[(size_t) i] = increment;
        auto* buffer = phaseBuffers[(size_t) i].data();
        float phase = phases[(size_t) i];
        const int stored = std::min (n, capacity);
        for (int s = 0; s < stored; ++s)
        {
            // Each sample is wrapped before it is stored, so the buffer holds phases in [0, 1),
            // which readTableBlock's SSE path needs.
            phase = wrapPhase (phase);
            buffer[s] = phase;
            phase = (float) (phase + increment);
        }
        // Samples past the buffer are skipped in one jump. For example, with capacity 1024 and n =
        // 1500, the phase moves by 476 more steps.
        if (n > stored)
            phase = (float) (phase + increment * (n - stored));
        phases[(size_t) i] = wrapPhase (phase);
        // The display shows the phase at the block's first sample.
        displayPhases[(size_t) i].store (buffer[0], std::memory_order_relaxed);
    }
}

// lfo must be 0..numLfos-1. A negative sampleIndex reads sample 0.
float SharedSplineEnvelopeWrapperState::getFreeRunningPhase (int lfo, int sampleIndex) const
{
    const auto& buffer = phaseBuffers[(size_t) lfo];
    if (sampleIndex < 0)
        sampleIndex = 0;
    if (sampleIndex < capacity)
        return buffer[(size_t) sampleIndex];
    const double last = buffer[(size_t) capacity - 1];
    // The phase is extrapolated from the last stored phase. With capacity 1024, sampleIndex 1030
    // gives last + 7 steps.
    return wrapPhase ((float) (last + increments[(size_t) lfo] * (sampleIndex - capacity + 1)));
}

const float* SharedSplineEnvelopeWrapperState::getFreeRunningPhases (int lfo, int first, int n) const
{
    // The comparison is written as n > capacity - first so that first + n cannot overflow. With
    // capacity 1024, first 900 and n 256, the range does not fit and processBlock falls back to
    // reading sample by sample.
    if (first < 0 || n > capacity - first)
        return nullptr;
    return phaseBuffers[(size_t) lfo].data() + first;
}

float SharedSplineEnvelopeWrapperState::getCurrentPhase (int lfo) const
{
    return displayPhases[(size_t) lfo].load (std::memory_order_relaxed);
}

//==============================================================================
SplineEnvelopeWrapper::SplineEnvelopeWrapper (SplineEnvelopeHost* owner, std::shared_ptr<EventAggregator> agg, ModulationList* list,
                                              float* blockStorage)
    : EventListener (std::move (agg)),
      host (owner),
      modulationList (list),
      ownBlocks (blockStorage != nullptr ? nullptr : new float[(size_t) numLfos * blockSize] {}),
      blocks (blockStorage != nullptr ? blockStorage : ownBlocks.get())
{
    // Asked once here, so that the audio thread never waits on the first answer.
    LfoLanesAvx::isAvailable();
    LfoLanesAvx::isWideAvailable();
    debugName = "SplineEnvelopeWrapper";
    // Without an aggregator the wrapper never learns of backward jumps.
    if (aggregator != nullptr)
        aggregator->subscribe (EventIds::playPositionJumpedBack, this);
}

SplineEnvelopeWrapper::~SplineEnvelopeWrapper()
{
    stopListening();
}

void SplineEnvelopeWrapper::onEvent (int eventId, int)
{
    if (eventId != EventIds::playPositionJumpedBack)
        return;
    // Only the flag is set here. The sync itself happens in syncToHost on the next processBlock,
    // and only for host-synced LFOs while the host plays.
    for (auto& lfo : lfos)
        lfo.syncPending.store (true);
}

void SplineEnvelopeWrapper::setSharedState (std::shared_ptr<SharedSplineEnvelopeWrapperState> state)
{
    shared = std::move (state);
}

void SplineEnvelopeWrapper::updateCycleModes()
{
    if (host == nullptr)
        return;
    const auto used = host->getUsedLfos();
    for (int i = 0; i < numLfos; ++i)
    {
        const int mode = SplineEnvelopeCycleMode::sanitise (host->getSplineEnvelopeCycleMode (i));
        lfos[(size_t) i].cycleMode.store (mode);
        // Without shared state, only this wrapper's modes are updated and the shared inUse flags
        // stay as they were.
        if (shared != nullptr)
        {
            shared->cycleModes[(size_t) i].store (mode);
            shared->inUse[(size_t) i].store (used[(size_t) i]);
        }
    }
}

// Unused LFOs are left untouched. Free-running LFOs keep the shared phase, and their oneShotDone
// flag is not reset.
void SplineEnvelopeWrapper::retrigger()
{
    using namespace SplineEnvelopeCycleMode;
    if (host == nullptr)
        return;
    const auto used = host->getUsedLfos();
    const bool playing = HostTiming::hostPlaying.load();
    for (int i = 0; i < numLfos; ++i)
    {
        if (! used[(size_t) i])
            continue;
        auto& lfo = lfos[(size_t) i];
        const int mode = sanitise (host->getSplineEnvelopeCycleMode (i));
        lfo.cycleMode.store (mode);
        if (mode == freeRunning)
            continue;
        // Note-triggered modes, and host-synced ones while stopped, restart at phase 0. A playing
        // host-synced LFO syncs now if a sync is pending.
        if (mode != hostSynced || ! playing)
            lfo.phase = 0.0f;
        else if (lfo.syncPending.load())
            syncToHost (i);
        // The flag is set again even after a sync just now, so the note's first processBlock
        // resyncs against the position current then.
        lfo.syncPending.store (true);
        lfo.oneShotDone = false;
        lfo.displayPhase.store (lfo.phase, std::memory_order_relaxed);
    }
}

// The phase is the fraction of the current cycle at the host position. For example, ppq 10.5 with
// 4 beats gives fmod 2.5 and a phase of 0.625. A ppq of -1 gives -0.25, which is shifted to 0.75.
void SplineEnvelopeWrapper::syncToHost (int i)
{
    auto& lfo = lfos[(size_t) i];
    if (lfo.cycleMode.load() != SplineEnvelopeCycleMode::hostSynced || ! HostTiming::hostPlaying.load()
        || ! lfo.syncPending.load())
        return;
    // Stays pending until the host reports a usable position.
    const double ppq = HostTiming::lastPlayPosition.load();
    if (! std::isfinite (ppq))
        return;
    lfo.syncPending.store (false);
    double beats = getLfoCycleBeats (*host, i);
    // A cycle length that is zero, negative or non-finite is treated as one beat.
    if (! (beats > 0.0 && std::isfinite (beats)))
        beats = 1.0;
    lfo.cycleBeats = (float) beats;
    double phase = std::fmod (ppq, beats) / beats;
    if (phase < 0.0)
        phase += 1.0;
    lfo.phase = wrapPhase ((float) phase);
}

double SplineEnvelopeWrapper::incrementOf (int i)
{
    // host must be non-null; processBlock checks this before calling.
    auto& lfo = lfos[(size_t) i];
    const double rate = host->getLfoRateValue (i);
    const bool freeRate = host->isSplineEnvelopeFreeRate (i);
    const double tempo = HostTiming::hostTempo.load();
    const double sampleRate = HostTiming::internalSampleRate();
    // What is no number never matches (as the first time): worked out again.
    if (rate != lfo.incrementRate || freeRate != lfo.incrementFreeRate || tempo != lfo.incrementTempo
        || sampleRate != lfo.incrementSampleRate)
    {
        lfo.increment = incrementFor (getLfoFrequency (*host, i));
        lfo.incrementRate = rate;
        lfo.incrementFreeRate = freeRate;
        lfo.incrementTempo = tempo;
        lfo.incrementSampleRate = sampleRate;
    }
    return lfo.increment;
}

void SplineEnvelopeWrapper::processBlock (int n)
{
    // Blocks hold blockSize samples, so a longer n is cut short.
    n = std::min (n, blockSize);
    if (n <= 0 || host == nullptr)
        return;
    const auto used = host->getUsedLfos();

    // The free-running LFOs render at once; the others after, under the list's lock (their
    // rate modulation), the looping ones in one loop with their recursions side by side.
    std::array<Looping, numLfos> pending;
    int numPending = 0;
    for (int i = 0; i < numLfos; ++i)
    {
        if (! used[(size_t) i])
            continue;
        auto* block = blockOf (i);
        auto* envelope = host->getSplineEnvelope (i);
        // An LFO with no envelope counts as a table of length 0.
        const int tableLength = envelope != nullptr ? envelope->getTableLength() : 0;
        if (tableLength <= 0)
        {
            // The later LFOs keep their previous blocks for this chunk.
            std::fill (block, block + n, 0.0f);
            break;
        }
        const float* table = envelope->getTable();
        const double increment = incrementOf (i);
        // The sync comes before the mode check, so a pending host-synced LFO starts this chunk at
        // the host phase.
        syncToHost (i);

        if (lfos[(size_t) i].cycleMode.load() == SplineEnvelopeCycleMode::freeRunning)
        {
            // The shared phases are wrapped already: the block reads them as they lie.
            if (const float* phases = shared != nullptr ? shared->getFreeRunningPhases (i, sampleOffset, n) : nullptr)
            {
                readTableBlock (table, tableLength, phases, block, n);
                continue;
            }
            // Without shared state, every sample reads the table at phase 0.
            for (int s = 0; s < n; ++s)
                block[s] = readTable (table, tableLength, shared != nullptr ? shared->getFreeRunningPhase (i, sampleOffset + s) : 0.0f);
            continue;
        }
        pending[(size_t) numPending++] = { i, table, tableLength, increment, nullptr };
    }
    // Free-running LFOs never take the list's lock.
    if (numPending == 0)
        return;

    const ModulationList::ScopedListLock listLock (modulationList);
    std::array<Looping, numLfos> looping;
    int numLooping = 0;
    for (int p = 0; p < numPending; ++p)
    {
        auto lfo = pending[(size_t) p];
        // LFO rates are not smoothed parameters: their blocks carry no ramp to place.
        if (modulationList != nullptr)
            lfo.rateModulation = modulationList->getModulationBlock (lfoRateTarget (lfo.lfo), n, false);
        const auto& state = lfos[(size_t) lfo.lfo];
        // A finished one-shot keeps holding its value after a switch to a looping mode, until
        // retrigger clears oneShotDone.
        if (state.oneShotDone || state.cycleMode.load() == SplineEnvelopeCycleMode::noteTriggeredOneShot)
            runLfo (lfo.lfo, n, lfo.table, lfo.tableLength, lfo.increment, lfo.rateModulation);
        else
            looping[(size_t) numLooping++] = lfo;
    }
    runLoopingLfos (looping.data(), numLooping, n);
}

void SplineEnvelopeWrapper::runLoopingLfos (const Looping* looping, int count, int n)
{
    if (count <= 0)
        return;
    // Each LFO's steps first (no steps for the unused places), then every phase recursion in
    // one loop whose fixed places keep the phases in registers.
    static_assert (LfoLanesAvx::maxLanes >= numLfos, "a voice's LFOs fit the AVX2 lanes");
    if (LfoLanesAvx::isAvailable())
    {
        LfoLanesAvx lanes;
        lanes.count = count;
        lanes.n = n;
        for (int l = 0; l < count; ++l)
        {
            const auto& looped = looping[l];
            // Each lane's phase is copied in here and back out after the run.
            lanes.phase[l] = lfos[(size_t) looped.lfo].phase;
            lanes.increment[l] = looped.increment;
            lanes.rate[l] = looped.rateModulation;
            lanes.table[l] = looped.table;
            lanes.length[l] = looped.tableLength;
            lanes.out[l] = blockOf (looped.lfo);
        }
        bool rated = false;
        // Any one rate-modulated LFO sends the whole group through run or runWide.
        for (int l = 0; l < count; ++l)
            rated = rated || lanes.rate[l] != nullptr;
        // Without rate modulation every step is known ahead, and each LFO runs on its own.
        if (! rated)
            LfoLanesAvx::runSteady (lanes);
        else if (LfoLanesAvx::isWideAvailable())
            LfoLanesAvx::runWide (lanes);
        else
            LfoLanesAvx::run (lanes);
        for (int l = 0; l < count; ++l)
        {
            auto& lfo = lfos[(size_t) looping[l].lfo];
            lfo.phase = lanes.phase[l];
            lfo.displayPhase.store (wrapPhase (lfo.phase), std::memory_order_relaxed);
        }
        return;
    }

    // The fixed numLfos rows keep the inner loop's bounds constant. Rows past count get zero
    // steps, and their results are never written back.
    double steps[numLfos][blockSize];
    float phases[numLfos][blockSize];
    float phase[numLfos] {};
    for (int l = 0; l < numLfos; ++l)
    {
        if (l >= count)
        {
            std::fill (steps[l], steps[l] + n, 0.0);
            continue;
        }
        const auto& lfo = looping[l];
        if (const float* rate = lfo.rateModulation)
            for (int s = 0; s < n; ++s)
                steps[l][s] = lfo.increment * (1.0 + 2.0 * rate[s]);
        else
            std::fill (steps[l], steps[l] + n, lfo.increment);
        phase[l] = lfos[(size_t) lfo.lfo].phase;
    }
    for (int s = 0; s < n; ++s)
        for (int l = 0; l < numLfos; ++l)
        {
            // Phases are wrapped before they are stored, because readTableBlock's SSE path needs
            // [0, 1).
            phase[l] = wrapPhase (phase[l]);
            phases[l][s] = phase[l];
            phase[l] = (float) (phase[l] + steps[l][s]);
        }

    for (int l = 0; l < count; ++l)
    {
        const auto& looped = looping[l];
        auto& lfo = lfos[(size_t) looped.lfo];
        float* block = blockOf (looped.lfo);
        readTableBlock (looped.table, looped.tableLength, phases[l], block, n);
        // The stored phase is one step past the last sample and may be unwrapped; the next chunk
        // wraps it first.
        lfo.phase = phase[l];
        lfo.displayPhase.store (wrapPhase (phase[l]), std::memory_order_relaxed);
    }
}

void SplineEnvelopeWrapper::runLfo (int i, int n, const float* table, int tableLength, double increment, const float* rateModulation)
{
    auto& lfo = lfos[(size_t) i];
    float* block = blockOf (i);
    if (lfo.oneShotDone)
    {
        // A finished one-shot holds its table's last entry.
        std::fill (block, block + n, lfo.heldValue);
        return;
    }
    auto step = [&] (int s) {
        return rateModulation != nullptr ? increment * (1.0 + 2.0 * rateModulation[s]) : increment;
    };

    float phase = lfo.phase;
    if (lfo.cycleMode.load() == SplineEnvelopeCycleMode::noteTriggeredOneShot)
    {
        for (int s = 0; s < n; ++s)
        {
            // Example: with increment 0.3, samples read phases 0, 0.3, 0.6 and 0.9. At 1.2 the
            // one-shot ends, the rest of the block holds table[length-1], and the phase keeps its
            // remainder of 0.2.
            if (phase >= 1.0f)
            {
                phase -= 1.0f;
                lfo.oneShotDone = true;
                lfo.heldValue = table[tableLength - 1];
                std::fill (block + s, block + n, lfo.heldValue);
                break;
            }
            // Driven backwards, a one-shot waits at its start.
            if (! (phase >= 0.0f))
                phase = 0.0f;
            block[s] = readTable (table, tableLength, phase);
            phase = (float) (phase + step (s));
        }
    }
    else
    {
        // Looping LFOs wrap before every read, so the phase cycles.
        for (int s = 0; s < n; ++s)
        {
            phase = wrapPhase (phase);
            block[s] = readTable (table, tableLength, phase);
            phase = (float) (phase + step (s));
        }
    }
    lfo.phase = phase;
    lfo.displayPhase.store (wrapPhase (phase), std::memory_order_relaxed);
}

bool LfoLanesAvx::isAvailable()
{
    // This needs both the AVX2 code to be built in and the CPU's AVX2 support.
    return built && WideLanes::avx2();
}

bool LfoLanesAvx::isWideAvailable()
{
    // The wide lanes also need AVX-512 and their own build flag.
    return wideBuilt && isAvailable() && WideLanes::avx512();
}
