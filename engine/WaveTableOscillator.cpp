#include "engine/WaveTableOscillator.h"

#include "engine/DspMath.h"
#include "engine/ModulationList.h"
#include "engine/PhaseWarp.h"
#include "engine/SyncEventList.h"
#include "engine/WaveTableStore.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int frameLength = WaveTable::frameLength;

// Any value into 0 <= p < 1; what is not finite starts the cycle again.
float wrapPhase (float p)
{
    if (! std::isfinite (p))
        return 0.0f;
    p -= std::floor (p);
    return p < 1.0f ? p : 0.0f;
}

// Steps the phase by x; true when a new cycle started within the step. A step of a cycle or
// more per sample still lands inside the cycle.
inline bool advance (float& phase, float x)
{
    phase += x;
    if (phase < 1.0f && phase >= 0.0f)
        return false;
    const bool forward = phase >= 1.0f;
    phase = forward && phase < 2.0f ? phase - 1.0f : wrapPhase (phase);
    return forward;
}

// Where linear interpolation in one periodic frame reads, for a block of phases; phases at
// or beyond the ends (from warps at their limits) read the ends. Worked out in loops that
// vectorise (each with one comparison at most: more keep the compiler from vectorising).
struct TapBlock
{
    static constexpr int size = WaveTableOscillator::maxBlockSize;

    TapBlock (const float* phases, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float s = phases[i] * (float) frameLength;
            r[i] = s >= 0.0f ? s : 0.0f; // NaN gives 0
        }
        for (int i = 0; i < n; ++i)
            r[i] = r[i] > (float) frameLength ? (float) frameLength : r[i];
        for (int i = 0; i < n; ++i)
        {
            const int k = (int) r[i];
            j[i] = k < frameLength - 1 ? k : frameLength - 1;
        }
        for (int i = 0; i < n; ++i)
            r[i] -= (float) j[i];
        for (int i = 0; i < n; ++i)
            j1[i] = j[i] + 1 < frameLength ? j[i] + 1 : 0;
    }

    float read (const float* d, int i) const { return (1.0f - r[i]) * d[j[i]] + r[i] * d[j1[i]]; }

    int j[size], j1[size];
    float r[size];
};

// 2^y for |y| <= 1000 (any other y gives some number, never undefined behaviour), in double:
// 2^k × 2^f with k the nearest integer and |f| <= 1/2, the latter from its Taylor series up
// to f^11 (relative error below 1e-14), so that rounding to float gives the correctly
// rounded value. A float polynomial would do for the pitch but its last-bit errors add up in
// the phase. No calls and no branches, so that a loop over a block vectorises.
inline double exp2Near (double y)
{
    constexpr double roundingShift = 6755399441055744.0; // 1.5 × 2^52: adding it rounds to an integer
    const double shifted = y + roundingShift;
    const double k = shifted - roundingShift;
    const double f = y - k; // exact
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    // The low bits of the shifted value hold k; moved into the exponent field they make 2^k.
    const std::uint64_t scaleBits = (bits + 1023u) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);

    constexpr double ln2 = 0.693147180559945309417232121458;
    constexpr double c1 = ln2, c2 = c1 * ln2 / 2.0, c3 = c2 * ln2 / 3.0, c4 = c3 * ln2 / 4.0, c5 = c4 * ln2 / 5.0,
                     c6 = c5 * ln2 / 6.0, c7 = c6 * ln2 / 7.0, c8 = c7 * ln2 / 8.0, c9 = c8 * ln2 / 9.0,
                     c10 = c9 * ln2 / 10.0, c11 = c10 * ln2 / 11.0;
    const double p = 1.0 + f * (c1 + f * (c2 + f * (c3 + f * (c4 + f * (c5 + f * (c6 + f * (c7 + f * (c8 + f * (c9 + f * (c10 + f * c11))))))))));
    return p * scale;
}

float smootherCoefficient()
{
    return (float) dspmath::cornerCoefficient (100.0, HostTiming::internalSampleRate());
}
} // namespace

WaveTableOscillator::WaveTableOscillator (SyncEventList* sync, ParameterHandler* handler, int base, int number,
                                          ModulationList* list, WaveTableStore* tableStore)
    : oscillatorNumber (juce::jlimit (0, 2, number)),
      modulationList (list),
      syncList (sync),
      parameterHandler (handler),
      parameterBase (base),
      store (tableStore)
{
    positionSmoother.coefficient = smootherCoefficient();
    currentName.reserve (256); // spline names are taken on the audio thread without allocating
    loadDefaultExpressionTable();
}

WaveTableOscillator::~WaveTableOscillator()
{
    std::shared_ptr<WaveTable> current, playing;
    {
        const juce::ScopedLock sl (morvel::waveTableStoreLock());
        current = std::move (currentTable);
        playing = std::move (playingTable);
        currentName.clear();
    }
    // A last reference goes here, outside the lock.
}

void WaveTableOscillator::loadDefaultExpressionTable()
{
    // No lock is held here: setWaveTable posts its events and messages.
    setWaveTable (morvel::expressionPrefix + WaveTableStore::defaultFormula);
}

std::string WaveTableOscillator::getCurrentName() const
{
    const juce::ScopedLock sl (morvel::waveTableStoreLock());
    return currentName;
}

std::shared_ptr<WaveTable> WaveTableOscillator::getCurrentTable() const
{
    const juce::ScopedLock sl (morvel::waveTableStoreLock());
    return currentTable;
}

void WaveTableOscillator::startTableUnderLock()
{
    if (currentTable == nullptr)
        return;
    const int frames = currentTable->frames;
    int frame = (int) std::floor ((float) (frames - 1) * readParameter (positionOffset));
    if (frames == 1)
    {
        frameInterpolation = false;
        frame = 0;
    }
    pendingFrame = std::clamp (frame, 0, frames - 1);
}

void WaveTableOscillator::setWaveTable (const std::string& name)
{
    if (store == nullptr)
        return;
    {
        const juce::ScopedLock sl (morvel::waveTableStoreLock());
        if (currentTable != nullptr && name == currentName && store->holds (name, currentTable.get()))
            return;
    }

    // Found, read or computed without any lock held: other instances keep playing meanwhile.
    bool interpolation = frameInterpolation.load();
    auto table = store->getOrLoadWaveTable (name, oscillatorNumber, interpolation);
    const bool isFormula = WaveTableStore::isExpressionName (name);
    if (table == nullptr && isFormula)
        table = store->buildExpressionWaveTable (name.substr (morvel::expressionPrefix.size()), oscillatorNumber, interpolation);
    if (table == nullptr && ! isFormula)
    {
        postStatusMessage (store->getEventAggregator(), WaveTableStore::loadFailureMessage (oscillatorNumber), false);
        return;
    }

    {
        const juce::ScopedLock sl (morvel::waveTableStoreLock());
        if (table != nullptr)
        {
            currentTable = std::move (table);
            currentName = name;
        }
        frameInterpolation = interpolation;
        startTableUnderLock();
    }
    store->pruneWaveTableStore();
    if (const auto& events = store->getEventAggregator())
        events->postEvent (EventIds::waveTableChanged, -1);
}

void WaveTableOscillator::selectStoredWaveTable (const std::string& name)
{
    if (store == nullptr)
        return;
    bool announce = false;
    {
        const juce::ScopedTryLock sl (morvel::waveTableStoreLock());
        if (! sl.isLocked())
            return;
        std::shared_ptr<WaveTable> table;
        if (! store->tryFind (name, table))
            return;
        if (table == nullptr)
        {
            store->requestWaveTable (name, oscillatorNumber);
            return;
        }
        if (table == currentTable && name == currentName)
            return;
        // A new version under the same name is a converter's publish, which the converter
        // announces once for all voices.
        announce = name != currentName;
        // The replaced table stays in the store or its retired list, so letting it go here
        // never frees it on the audio thread.
        currentTable.swap (table);
        currentName.assign (name);
        startTableUnderLock();
    }
    if (! announce)
        return;
    if (const auto& events = store->getEventAggregator())
        events->postEvent (EventIds::waveTableChanged, -1);
}

void WaveTableOscillator::takeCurrentTable()
{
    const juce::ScopedTryLock sl (morvel::waveTableStoreLock());
    if (! sl.isLocked())
        return; // keep playing what we have
    if (playingTable != currentTable)
        playingTable = currentTable;
    if (pendingFrame >= 0)
    {
        lastFrame = pendingFrame;
        positionSmoother.set ((float) pendingFrame);
        pendingFrame = -1;
    }
}

void WaveTableOscillator::resetPhase()
{
    phase = 0.0f;
    positionSmoother.set ((float) lastFrame);
}

int WaveTableOscillator::levelForFrequency (float hz)
{
    if (! (hz >= 20.0f))
        return 0;
    if (hz >= 5120.0f)
        return 9;
    const int frequency = (int) hz;
    int level = 1;
    for (int edge = 40; frequency >= edge; edge *= 2)
        ++level;
    return level;
}

void WaveTableOscillator::pitchedSteps (const float* pitchModulation, float increment, float* steps, int n)
{
    pitchPowers (pitchModulation, steps, n);
    for (int i = 0; i < n; ++i)
        steps[i] = increment * steps[i];
}

void WaveTableOscillator::pitchPowers (const float* pitchModulation, float* powers, int n)
{
    for (int i = 0; i < n; ++i)
    {
        // 8^m = 2^(3m), and 3m is exact in double. Values outside exp2Near's range come out
        // wrong here (never undefined) and are done again below.
        powers[i] = (float) exp2Near (3.0 * (double) pitchModulation[i]);
    }
    // Beyond 8^±40 (towards overflow, or not a number) powf says what happens.
    for (int i = 0; i < n; ++i)
        if (! (std::abs (pitchModulation[i]) <= 40.0f))
            powers[i] = std::pow (8.0f, pitchModulation[i]);
}

float WaveTableOscillator::readParameter (int offset) const
{
    return parameterHandler != nullptr ? (float) dspmath::unit (parameterHandler->getModulatedValue (parameterBase + offset)) : 0.0f;
}

int WaveTableOscillator::readWarpMode() const
{
    if (parameterHandler == nullptr)
        return 0;
    const double v = parameterHandler->getNewestValue (parameterBase + warpModeOffset) * 100.0 + 0.5;
    return v >= 0.0 && v < 1000.0 ? (int) v : -1; // -1: a mode that warps nothing
}

bool WaveTableOscillator::isTargetModulated (int target, int parameter) const
{
    if (modulationList != nullptr && modulationList->hasTarget (target))
        return true;
    // An aux routing alone has no block: its modulation reads as zeros.
    return parameterHandler != nullptr && parameterHandler->isAuxModulated (parameter);
}

const float* WaveTableOscillator::modulationBlock (int target, int n, int rampOffset) const
{
    return modulationList != nullptr ? modulationList->getModulationBlock (target, n, false, rampOffset) : nullptr;
}

void WaveTableOscillator::readPerSample (const WaveTable& table, int level, bool interpolate, const float* positions,
                                         const float* phases, int n, float* out)
{
    const int lastIndex = table.frames - 1;
    const float last = (float) lastIndex;

    // Frame and cross-fade weight of every sample first, in loops that vectorise.
    float clamped[maxBlockSize], weights[maxBlockSize];
    int frameOf[maxBlockSize];
    for (int i = 0; i < n; ++i)
        clamped[i] = positions[i] >= 0.0f ? positions[i] : 0.0f; // NaN gives 0
    for (int i = 0; i < n; ++i)
        clamped[i] = last < clamped[i] ? last : clamped[i];
    for (int i = 0; i < n; ++i)
        frameOf[i] = (int) clamped[i];
    for (int i = 0; i < n; ++i)
        weights[i] = clamped[i] - (float) frameOf[i];
    const TapBlock taps (phases, n);

    // The frames are looked up again only when the smoothed position crosses into another.
    int a = -1;
    const float* da = nullptr;
    const float* db = nullptr;
    const auto frameAt = [&] (int frame)
    {
        if (frame != a)
        {
            a = frame;
            da = table.getLevel (a, level);
            db = table.getLevel (std::min (lastIndex, a + 1), level);
        }
    };
    if (interpolate)
    {
        for (int i = 0; i < n; ++i)
        {
            frameAt (frameOf[i]);
            const float g = weights[i];
            out[i] += taps.read (da, i) * (1.0f - g) + taps.read (db, i) * g;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            frameAt (frameOf[i]);
            out[i] += taps.read (da, i);
        }
    }
    lastFrame = (int) std::nearbyint (clamped[n - 1]);
}

void WaveTableOscillator::readFixed (const WaveTable& table, int level, bool interpolate, float c, const float* phases, int n,
                                     float* out)
{
    const int a = (int) c;
    if (interpolate)
    {
        const float g = c - (float) a;
        const int b = std::min (table.frames - 1, a + 1);
        const float* da = table.getLevel (a, level);
        const float* db = table.getLevel (b, level);
        const TapBlock taps (phases, n);
        for (int i = 0; i < n; ++i)
        {
            out[i] += (1.0f - g) * taps.read (da, i);
            out[i] += g * taps.read (db, i);
        }
        lastFrame = b;
    }
    else
    {
        // The frame after the position, as stored presets have always sounded.
        const int f = std::min (table.frames - 1, a + 1);
        const float* d = table.getLevel (f, level);
        const TapBlock taps (phases, n);
        for (int i = 0; i < n; ++i)
            out[i] += taps.read (d, i);
        lastFrame = f;
    }
}

void WaveTableOscillator::renderBlock (int n, float* out, float increment, const float* pitchModulation, bool recordSync,
                                       int rampOffset)
{
    // Held while modulation blocks are read: the editor may remove routes meanwhile.
    const ModulationList::ScopedListLock listLock (modulationList);
    Plan plan;
    makePlan (plan, n, out, increment, pitchModulation, recordSync, rampOffset);
    renderPlan (plan);
}

void WaveTableOscillator::makePlan (Plan& plan, int n, float* out, float increment, const float* pitchModulation, bool recordSync,
                                    int rampOffset)
{
    plan = {};
    takeCurrentTable();
    if (playingTable == nullptr || n <= 0)
        return;
    const WaveTable& table = *playingTable;
    const int frames = table.frames;
    plan.out = out;
    plan.n = std::min (n, maxBlockSize);
    plan.increment = increment;
    plan.pitch = pitchModulation;
    plan.table = &table;
    plan.level = levelForFrequency (HostTiming::hostSampleRate.load() * increment * (float) HostTiming::internalRateFactor);
    plan.interpolate = frameInterpolation.load();

    const int positionTarget = oscillatorNumber * 10 + 6;
    const int warpTarget = oscillatorNumber * 10 + 5;
    const bool positionModulated = frames > 1 && isTargetModulated (positionTarget, parameterBase + positionOffset);
    plan.position = readParameter (positionOffset);
    const int mode = readWarpMode();
    plan.recording = recordSync && syncList != nullptr;
    if (positionModulated)
        smoothingCountdown = smoothingBlocks;

    if (pitchModulation == nullptr && mode == 0 && ! positionModulated && smoothingCountdown == 0)
    {
        plan.plain = true;
        return;
    }

    plan.warpMode = mode;
    if (mode != 0)
    {
        plan.warpAmount = readParameter (warpAmountOffset);
        plan.warpModulated = isTargetModulated (warpTarget, parameterBase + warpAmountOffset);
        if (plan.warpModulated)
            plan.warpBlock = modulationBlock (warpTarget, plan.n, rampOffset);
    }

    const bool smoothing = positionSmoothing.load();
    if (positionModulated)
    {
        plan.positions = Plan::Positions::modulated;
        plan.positionBlock = modulationBlock (positionTarget, plan.n, rampOffset);
        plan.smooth = smoothing;
        return;
    }

    // Held at -1 below zero: negative means "not after a modulation", and it must not run on
    // towards overflow over a long session.
    smoothingCountdown = std::max (smoothingCountdown - 1, -1);
    if (smoothingCountdown > 0 && smoothing)
    {
        plan.positions = Plan::Positions::held;
        plan.smooth = true;
    }
}

void WaveTableOscillator::fillPositions (const Plan& plan, float* positions) const
{
    const int n = plan.n;
    const float last = (float) (plan.table->frames - 1);
    const float p = plan.position;
    if (plan.positions == Plan::Positions::held)
    {
        std::fill (positions, positions + n, p * last);
        return;
    }
    if (const float* block = plan.positionBlock)
    {
        // Two passes: a clamp and a product in one loop keep it from vectorising.
        for (int i = 0; i < n; ++i)
            positions[i] = (float) dspmath::unit (p + block[i]);
        for (int i = 0; i < n; ++i)
            positions[i] *= last;
    }
    else
        std::fill (positions, positions + n, (float) dspmath::unit (p) * last);
}

void WaveTableOscillator::readPlan (const Plan& plan, const float* phases, const float* positions)
{
    const WaveTable& table = *plan.table;
    const int n = plan.n;
    float* out = plan.out;
    const float c = (float) (table.frames - 1) * plan.position;
    if (! plan.plain)
    {
        if (plan.positions == Plan::Positions::fixed)
            readFixed (table, plan.level, plan.interpolate, c, phases, n, out);
        else
            readPerSample (table, plan.level, plan.interpolate, positions, phases, n, out);
        return;
    }

    // One frame, or a cross-fade of two, for the chunk: the output starts from zero and
    // takes each frame's share in turn.
    const TapBlock taps (phases, n);
    const int a = (int) c;
    if (plan.interpolate)
    {
        const float g = c - (float) a;
        const int b = std::min (table.frames - 1, a + 1);
        const float* da = table.getLevel (a, plan.level);
        const float wa = 1.0f - g;
        if (g != 0.0f)
        {
            const float* db = table.getLevel (b, plan.level);
            for (int i = 0; i < n; ++i)
                out[i] = (0.0f + wa * taps.read (da, i)) + g * taps.read (db, i);
        }
        else
        {
            for (int i = 0; i < n; ++i)
                out[i] = 0.0f + wa * taps.read (da, i);
        }
        lastFrame = b;
    }
    else
    {
        const int f = std::min (table.frames - 1, a + 1);
        const float* d = table.getLevel (f, plan.level);
        for (int i = 0; i < n; ++i)
            out[i] = 0.0f + taps.read (d, i);
        lastFrame = f;
    }
}

void WaveTableOscillator::renderPlan (const Plan& plan)
{
    const int n = plan.n;
    if (n <= 0)
        return;
    std::fill (plan.out, plan.out + n, 0.0f);

    float phases[maxBlockSize];
    float ph = phase; // in a register: the sync list could alias the member
    if (plan.plain)
    {
        // Each sample reads the phase before its step.
        const float increment = plan.increment;
        for (int i = 0; i < n; ++i)
        {
            phases[i] = ph;
            if (advance (ph, increment) && plan.recording && syncList->count < SyncEventList::capacity)
                syncList->add (i, ph / increment);
        }
        phase = ph;
        readPlan (plan, phases, nullptr);
        return;
    }

    float steps[maxBlockSize];
    if (plan.pitch != nullptr)
        pitchedSteps (plan.pitch, plan.increment, steps, n);
    else
        std::fill (steps, steps + n, plan.increment);
    for (int i = 0; i < n; ++i)
    {
        const float x = steps[i];
        if (advance (ph, x) && plan.recording && syncList->count < SyncEventList::capacity)
            syncList->add (i, ph / x);
        phases[i] = ph;
    }
    phase = ph;

    if (plan.warpMode != 0)
    {
        const float a = plan.warpAmount;
        if (plan.warpModulated)
        {
            float amounts[maxBlockSize];
            const float* block = plan.warpBlock;
            for (int i = 0; i < n; ++i)
                amounts[i] = (float) dspmath::unit (a + (block != nullptr ? block[i] : 0.0f));
            applyPhaseWarp (phases, n, a, plan.warpMode, amounts);
        }
        else
            applyPhaseWarp (phases, n, a, plan.warpMode, nullptr);
    }

    float positions[maxBlockSize];
    if (plan.positions != Plan::Positions::fixed)
    {
        fillPositions (plan, positions);
        if (plan.smooth)
        {
            // The smoother runs in registers; its stages go back to the member after the block.
            auto smoother = positionSmoother;
            for (int i = 0; i < n; ++i)
                positions[i] = smoother.process (positions[i]);
            positionSmoother = smoother;
        }
    }
    readPlan (plan, phases, positions);
}

void WaveTableOscillator::renderPlans (WaveTableOscillator* const* oscillators, const Plan* plans, int count)
{
    for (int k = 0; k < count; ++k)
        oscillators[k]->renderPlan (plans[k]);
}
