/*
 * Turns the filter parameters, the note and the voice's modulation of them into VoiceFilter jobs
 * that are run at once (process) or queued in a FilterBatch (queue). Both go through prepare,
 * which picks the cheapest form: constant controls when nothing is modulated, a cutoff block when
 * only the cutoff is, and cutoff, resonance and possibly drive blocks otherwise. The blocks are
 * three rows of one buffer, the owner's or the stage's own, and the jobs point into them. A queued
 * job therefore reads them only when the batch runs.
 */
#include "engine/filters/FilterStage.h"

#include "engine/DspMath.h"
#include "engine/modulation/ModulationList.h"
#include "engine/simd/LaneMath.h"
#include "services/HostTiming.h"
#include "services/ModulationIds.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
// Each index is the filter base plus an offset; it is used for the handler lookups and, below, to
// derive the modulation targets.
constexpr int cutoffParameter = params::filter::base + params::filter::cutoff;
constexpr int resonanceParameter = params::filter::base + params::filter::resonance;
constexpr int overdriveParameter = params::filter::base + params::filter::overdrive;
constexpr int keyTrackParameter = params::filter::base + params::filter::keyTrack;

// Only these three types read a drive; every other type gets a drive of 0 and never an overdrive
// block.
bool typeHasDrive (int type)
{
    return type == VoiceFilter::transistorLadder || type == VoiceFilter::kTwoPole || type == VoiceFilter::diodeLadder;
}

float internalRate()
{
    return (float) HostTiming::internalSampleRate();
}
} // namespace

// This relies on ownBlocks being declared before cutoffBlock, so the allocation exists when
// cutoffBlock takes its address; the rows start at 0, maxBlockSize and 2 * maxBlockSize.
FilterStage::FilterStage (float* blocks)
    : ownBlocks (blocks == nullptr ? std::make_unique<float[]> ((size_t) (blockRows * maxBlockSize)) : nullptr),
      cutoffBlock (blocks != nullptr ? blocks : ownBlocks.get()),
      resonanceBlock (cutoffBlock + maxBlockSize),
      driveBlock (cutoffBlock + 2 * maxBlockSize)
{
}

float FilterStage::lowestSquaredCutoff()
{
    return (float) dspmath::cornerCoefficient (10.0, internalRate());
}

void FilterBatch::add (const VoiceFilter::Job& job)
{
    // A full batch runs its jobs before taking another, so no job is dropped; those buffers are
    // filtered now rather than at the caller's run.
    if (count == capacity)
        run();
    jobs[(size_t) count++] = job;
}

void FilterBatch::run()
{
    VoiceFilter::processJobs (jobs.data(), count);
    // With the count reset, the next add starts from the first slot again.
    count = 0;
}

void FilterStage::process (VoiceFilter& leftFilter, VoiceFilter* rightFilter, float* left, float* right, int n, int note,
                           ModulationList* list, const ParameterHandler& handler, int rampOffset)
{
    VoiceFilter::Job jobs[2];
    // prepare returns how many of the two jobs are filled; 0 filters nothing.
    VoiceFilter::processJobs (jobs, prepare (jobs, leftFilter, rightFilter, left, right, n, note, list, handler, rampOffset));
}

void FilterStage::queue (FilterBatch& batch, VoiceFilter& leftFilter, VoiceFilter* rightFilter, float* left, float* right, int n,
                         int note, ModulationList* list, const ParameterHandler& handler, int rampOffset)
{
    VoiceFilter::Job jobs[2];
    const int count = prepare (jobs, leftFilter, rightFilter, left, right, n, note, list, handler, rampOffset);
    for (int j = 0; j < count; ++j)
        batch.add (jobs[j]);
}

int FilterStage::prepare (VoiceFilter::Job (&jobs)[2], VoiceFilter& leftFilter, VoiceFilter* rightFilter, float* left, float* right,
                          int n, int note, ModulationList* list, const ParameterHandler& handler, int rampOffset)
{
    // The blocks hold maxBlockSize samples, so longer chunks are cut to that, and a zero or
    // negative length gives no job.
    n = std::clamp (n, 0, maxBlockSize);
    if (n == 0)
        return 0;
    // Without a right buffer only the left job is handed out.
    if (right == nullptr)
        rightFilter = nullptr;

    const float rate = internalRate();
    // This scales the squared cutoff to the internal rate: at 176400 Hz it is 0.25.
    const float toNormalised = 44100.0f / rate;

    // Note 64 leaves the cutoff alone; note 0 lowers it by the key-track amount.
    const float notePosition = (float) note / 128.0f;
    // Example: cutoff 0.5, key track 0.25, note 0 gives 0.5 - 0.25 = 0.25; note 127 gives about
    // 0.5 + 0.246.
    const float c = std::clamp ((float) handler.getModulatedValue (cutoffParameter)
                                    + (float) handler.getModulatedValue (keyTrackParameter) * (notePosition * 2.0f - 1.0f),
                                0.0f, 1.0f);
    const float r = (float) handler.getModulatedValue (resonanceParameter);
    const int type = leftFilter.getType();
    const bool drives = typeHasDrive (type);
    const float drive = drives ? 2.0f * (float) handler.getModulatedValue (overdriveParameter) : 0.0f;

    // Statics: the targets are looked up once, on the first call.
    static const int cutoffTarget = parameterToModulationTarget (cutoffParameter);
    static const int resonanceTarget = parameterToModulationTarget (resonanceParameter);
    static const int overdriveTarget = parameterToModulationTarget (overdriveParameter);

    // Both channels get the same controls.
    const auto make = [&] (const float* f, float fValue, const float* resonance, const float* driveSamples)
    {
        jobs[0] = { &leftFilter, left, n, f, fValue, resonance, r, driveSamples, drive };
        jobs[1] = { rightFilter, right, n, f, fValue, resonance, r, driveSamples, drive };
        return rightFilter != nullptr ? 2 : 1;
    };

    if (list == nullptr)
        return make (nullptr, toNormalised * c * c, nullptr, nullptr);

    // The blocks belong to the list: keep its routes from being removed while they are read.
    const RankedLock::ScopedLockType sl (list->getLock());
    const bool cutoffModulated = list->isTargetModulatedUnderLock (cutoffTarget);
    const bool resonanceModulated = list->isTargetModulatedUnderLock (resonanceTarget);
    const bool overdriveModulated = drives && list->isTargetModulatedUnderLock (overdriveTarget);
    const float k10 = lowestSquaredCutoff();

    // The sum is clamped before it is squared, so a negative sum closes the filter.
    auto fillCutoff = [&]
    {
        const float* mod = cutoffModulated ? list->getModulationBlockUnderLock (cutoffTarget, n, false, rampOffset) : nullptr;
        // Clamping the sum to at least sqrt(k10) keeps its square at or above k10, so a sum of
        // -0.2 yields k10 * toNormalised.
        const float lowest = std::sqrt (k10);
        // std::clamp's result (a NaN passes), four samples at a time where there are lanes.
        const auto squared = [lowest, toNormalised] (float sum)
        {
            const float raised = sum < lowest ? lowest : sum;
            const float cb = 1.0f < raised ? 1.0f : raised;
            return cb * cb * toNormalised;
        };
        int i = 0;
#if defined(MORVEL_HAS_LANES)
        const __m128 low = _mm_set1_ps (lowest), one = _mm_set1_ps (1.0f), scale = _mm_set1_ps (toNormalised), base = _mm_set1_ps (c);
        for (; i + 4 <= n; i += 4)
        {
            // Without a modulation block the sum is just c, so the block holds one value.
            const __m128 sum = _mm_add_ps (base, mod != nullptr ? _mm_loadu_ps (mod + i) : _mm_setzero_ps());
            // max (a, b) is a > b ? a : b, min (a, b) a < b ? a : b: the comparisons above.
            const __m128 cb = _mm_min_ps (one, _mm_max_ps (low, sum));
            _mm_storeu_ps (cutoffBlock + i, _mm_mul_ps (_mm_mul_ps (cb, cb), scale));
        }
#endif
        // The samples past the last group of four, or all of them without lanes.
        for (; i < n; ++i)
            cutoffBlock[i] = squared (c + (mod != nullptr ? mod[i] : 0.0f));
    };

    if (! resonanceModulated && ! overdriveModulated)
    {
        if (! cutoffModulated)
            return make (nullptr, toNormalised * c * c, nullptr, nullptr);
        fillCutoff();
        // Only the cutoff varies, so the resonance and drive stay single values.
        return make (cutoffBlock, 0.0f, nullptr, nullptr);
    }

    if (cutoffModulated)
    {
        fillCutoff();
    }
    else
    {
        // Here a constant cutoff is floored at k10, so c = 0 gives k10 * toNormalised.
        const float f = std::clamp (c * c, k10, 1.0f) * toNormalised;
        std::fill (cutoffBlock, cutoffBlock + n, f);
    }

    // Filling with r first means a modulated resonance without a block reads r; only the modulated
    // sums are clamped to 0..1.
    std::fill (resonanceBlock, resonanceBlock + n, r);
    if (resonanceModulated)
        if (const float* mod = list->getModulationBlockUnderLock (resonanceTarget, n, false, rampOffset))
            for (int i = 0; i < n; ++i)
                resonanceBlock[i] = std::clamp (r + mod[i], 0.0f, 1.0f);

    // The per-sample paths need an internal rate above 80 kHz, which a rate factor of 4
    // always gives; below it the chunk stays unfiltered.
    if (rate <= 80000.0f)
        return 0;

    if (overdriveModulated)
    {
        // A null block reads as 0, leaving the base drive clamped to 0..2.
        const float* mod = list->getModulationBlockUnderLock (overdriveTarget, n, false, rampOffset);
        for (int i = 0; i < n; ++i)
            driveBlock[i] = std::clamp (2.0f * (mod != nullptr ? mod[i] : 0.0f) + drive, 0.0f, 2.0f);
        return make (cutoffBlock, 0.0f, resonanceBlock, driveBlock);
    }
    // The overdrive is unmodulated, so the jobs carry the drive as one value.
    return make (cutoffBlock, 0.0f, resonanceBlock, nullptr);
}
