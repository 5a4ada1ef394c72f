#include "engine/wavetables/WaveTableOscillator.h"

#include "engine/DspMath.h"
#include "engine/simd/LaneMath.h"
#include "engine/modulation/ModulationList.h"
#include "engine/oscillators/PhaseWarp.h"
#include "engine/voice/SyncEventList.h"
#include "engine/wavetables/CyclePhase.h"
#include "engine/wavetables/WaveTableLanesAvx.h"
#include "engine/simd/WideLanes.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"
#include "services/SharedObjects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int frameLength = WaveTable::frameLength;

using cyclephase::wrapPhase;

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

// Where linear interpolation in one periodic frame reads for a phase; phases at or beyond
// the ends (from warps at their limits) read the ends.
struct Tap
{
    explicit Tap (float phase)
    {
        float s = phase * (float) frameLength;
        s = s >= 0.0f ? s : 0.0f; // NaN gives 0
        s = s > (float) frameLength ? (float) frameLength : s;
        const int k = (int) s;
        j = k < frameLength - 1 ? k : frameLength - 1;
        r = s - (float) j;
        j1 = j + 1 < frameLength ? j + 1 : 0;
    }

    float read (const float* d) const { return (1.0f - r) * d[j] + r * d[j1]; }

    int j, j1;
    float r;
};

// A frame position within 0..last; NaN gives 0.
inline float clampPosition (float p, float last)
{
    p = p >= 0.0f ? p : 0.0f;
    return last < p ? last : p;
}

#if defined(MORVEL_HAS_LANES)
using lanemath::Lanes;

// Tap for four phases at once, each as the float code rounds it, kept in registers.
struct Taps4
{
    static_assert ((frameLength & (frameLength - 1)) == 0, "the tap after the last wraps by a mask");

    MORVEL_KERNEL_INLINE explicit Taps4 (const float* phases)
    {
        const __m128 length = _mm_set1_ps ((float) frameLength);
        const __m128i lastTap = _mm_set1_epi32 (frameLength - 1);
        const __m128 s = _mm_mul_ps (_mm_loadu_ps (phases), length);
        const __m128 inRange = _mm_min_ps (_mm_and_ps (_mm_cmpge_ps (s, _mm_setzero_ps()), s), length); // NaN gives 0
        const __m128i k = _mm_cvttps_epi32 (inRange);
        const __m128i below = _mm_cmplt_epi32 (k, lastTap);
        const __m128i tap = _mm_or_si128 (_mm_and_si128 (below, k), _mm_andnot_si128 (below, lastTap));
        _mm_store_si128 (reinterpret_cast<__m128i*> (j), tap);
        atEnd = _mm_movemask_epi8 (_mm_cmpeq_epi32 (tap, lastTap)) != 0;
        r = _mm_sub_ps (inRange, _mm_cvtepi32_ps (tap));
    }

    // Tap::read for the four from one frame (count 1) or from two (count 2), in one pass so
    // that the frames share the taps' offsets. Each sample's two neighbours come in one
    // load, but for a tap at the frame's end, whose neighbour is its first sample.
    template <size_t count>
    MORVEL_KERNEL_INLINE void read (const float* const (&d)[count], Lanes (&y)[count]) const
    {
        const Lanes weight (r);
        const Lanes rest = 1.0f - weight;
        if (! atEnd)
        {
            const std::ptrdiff_t t0 = j[0], t1 = j[1], t2 = j[2], t3 = j[3];
            for (size_t f = 0; f < count; ++f)
            {
                const auto pair = [base = d[f]] (std::ptrdiff_t tap) { return reinterpret_cast<const double*> (base + tap); };
                const __m128 a = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (t0)), pair (t1)));
                const __m128 b = _mm_castpd_ps (_mm_loadh_pd (_mm_load_sd (pair (t2)), pair (t3)));
                const Lanes at (_mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
                const Lanes next (_mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
                y[f] = rest * at + weight * next;
            }
            return;
        }
        constexpr int mask = frameLength - 1;
        for (size_t f = 0; f < count; ++f)
        {
            const float* p = d[f];
            const Lanes at (_mm_setr_ps (p[j[0]], p[j[1]], p[j[2]], p[j[3]]));
            const Lanes next (_mm_setr_ps (p[(j[0] + 1) & mask], p[(j[1] + 1) & mask], p[(j[2] + 1) & mask], p[(j[3] + 1) & mask]));
            y[f] = rest * at + weight * next;
        }
    }

    MORVEL_KERNEL_INLINE Lanes read (const float* d) const
    {
        const float* const frames[1] { d };
        Lanes y[1];
        read (frames, y);
        return y[0];
    }

    alignas (16) int j[4];
    __m128 r;
    bool atEnd;
};
#endif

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
                                          ModulationList* list, WaveTableStore* tableStore, bool withDefaultTable)
    : oscillatorNumber (juce::jlimit (0, 2, number)),
      modulationList (list),
      syncList (sync),
      parameterHandler (handler),
      parameterBase (base),
      store (tableStore)
{
    positionSmoother.coefficient = smootherCoefficient();
    // Asked once here, so that the audio thread never waits on the first answer.
    WaveTableLanesAvx::isAvailable();
    WaveTableLanesAvx::isWideAvailable();
    currentName.reserve (256); // spline names are taken on the audio thread without allocating
    if (withDefaultTable)
        loadDefaultExpressionTable();
}

void WaveTableOscillator::adoptTableOf (const WaveTableOscillator& other)
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    currentTable = other.currentTable;
    currentName.assign (other.currentName);
    frameInterpolation = other.frameInterpolation.load();
    startTableUnderLock();
}

WaveTableOscillator::~WaveTableOscillator()
{
    std::shared_ptr<WaveTable> current, playing;
    {
        const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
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
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    return currentName;
}

bool WaveTableOscillator::copyCurrentName (std::string& out) const
{
    const RankedLock::ScopedTryLockType sl (morvel::waveTableStoreLock());
    if (! sl.isLocked())
        return false;
    out.assign (currentName);
    return true;
}

void WaveTableOscillator::reserveNameCapacity (size_t length)
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    currentName.reserve (length);
}

std::shared_ptr<WaveTable> WaveTableOscillator::getCurrentTable() const
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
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
    tableVersion.fetch_add (1, std::memory_order_release);
}

bool WaveTableOscillator::isPlaying (const std::string& name) const
{
    const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
    return currentTable != nullptr && name == currentName && store->holds (name, currentTable.get());
}

void WaveTableOscillator::setWaveTable (const std::string& name)
{
    if (store == nullptr || isPlaying (name))
        return;
    // Found, read or computed without any lock held: other instances keep playing meanwhile.
    setPreparedWaveTable (store->prepareWaveTable (name, frameInterpolation.load()));
}

WaveTableOscillator::TableChange WaveTableOscillator::setPreparedWaveTable (const WaveTableStore::PreparedWaveTable& prepared,
                                                                           bool announce)
{
    if (announce)
        mightPostStatusMessage();
    const auto& name = prepared.name;
    if (store == nullptr || isPlaying (name))
        return TableChange::none;

    bool interpolation = frameInterpolation.load();
    auto table = store->installPreparedWaveTable (prepared, oscillatorNumber, interpolation);
    if (table == nullptr && ! WaveTableStore::isExpressionName (name))
    {
        if (announce)
            postStatusMessage (store->getEventAggregator(), WaveTableStore::loadFailureMessage (oscillatorNumber), false);
        return TableChange::failed;
    }

    {
        const RankedLock::ScopedLockType sl (morvel::waveTableStoreLock());
        if (table != nullptr)
        {
            currentTable = std::move (table);
            currentName = name;
        }
        frameInterpolation = interpolation;
        startTableUnderLock();
    }
    store->pruneWaveTableStore();
    if (const auto& events = store->getEventAggregator(); events != nullptr && announce)
        events->postEvent (EventIds::waveTableChanged, -1);
    return TableChange::taken;
}

void WaveTableOscillator::selectStoredWaveTable (const std::string& name, bool announce)
{
    // Announces a new name.
    if (announce)
        mightPost();
    if (store == nullptr)
        return;
    bool newName = false;
    {
        const RankedLock::ScopedTryLockType sl (morvel::waveTableStoreLock());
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
        newName = name != currentName;
        // The replaced table stays in the store or its retired list, so letting it go here
        // never frees it on the audio thread.
        currentTable.swap (table);
        currentName.assign (name);
        startTableUnderLock();
    }
    if (! newName || ! announce)
        return;
    if (const auto& events = store->getEventAggregator())
        events->postEvent (EventIds::waveTableChanged, -1);
}

void WaveTableOscillator::takeCurrentTable()
{
    // Nothing new since the last look: the store's lock is left alone.
    if (tableVersion.load (std::memory_order_acquire) == takenVersion)
        return;
    const RankedLock::ScopedTryLockType sl (morvel::waveTableStoreLock());
    if (! sl.isLocked())
        return; // keep playing what we have
    takenVersion = tableVersion.load (std::memory_order_relaxed);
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
    for (int i = WaveTableLanesAvx::isAvailable() ? WaveTableLanesAvx::pitchPowers (pitchModulation, powers, n) : 0; i < n; ++i)
    {
        // 8^m = 2^(3m), and 3m is exact in double. Values outside exp2Near's range come out
        // wrong here (never undefined) and are done again below.
        powers[i] = (float) exp2Near (3.0 * (double) pitchModulation[i]);
    }
    // Beyond 8^±40 (towards overflow, or not a number) powf says what happens. The search
    // runs four at a time: the call in the loop keeps the compiler from vectorising it.
    const auto redo = [pitchModulation, powers] (int i)
    {
        if (! (std::abs (pitchModulation[i]) <= 40.0f))
            powers[i] = std::pow (8.0f, pitchModulation[i]);
    };
    int i = 0;
#if defined(MORVEL_HAS_LANES)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF)), limit = _mm_set1_ps (40.0f);
    for (; i + 4 <= n; i += 4)
        if (_mm_movemask_ps (_mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (pitchModulation + i), magnitude), limit)) != 0xF)
            for (int k = i; k < i + 4; ++k)
                redo (k);
#endif
    for (; i < n; ++i)
        redo (i);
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
    // Under the list's lock (makePlan's contract).
    if (modulationList != nullptr && modulationList->hasTargetUnderLock (target))
        return true;
    // An aux routing alone has no block: its modulation reads as zeros.
    return parameterHandler != nullptr && parameterHandler->isAuxModulated (parameter);
}

const float* WaveTableOscillator::modulationBlock (int target, int n, int rampOffset) const
{
    return modulationList != nullptr ? modulationList->getModulationBlockUnderLock (target, n, false, rampOffset) : nullptr;
}

namespace
{
// The frame at a position and the one after it, looked up again only when the position
// crosses into another frame.
struct FramePair
{
    FramePair() = default;
    FramePair (const WaveTable& t, int l) : table (&t), level (l), lastIndex (t.frames - 1) {}

    MORVEL_KERNEL_INLINE void moveTo (int frame)
    {
        if (frame == current)
            return;
        current = frame;
        first = table->getLevel (frame, level);
        second = table->getLevel (std::min (lastIndex, frame + 1), level);
    }

    const WaveTable* table = nullptr;
    int level = 0, lastIndex = 0;
    int current = -1;
    const float* first = nullptr;
    const float* second = nullptr;
};

// One sample at a per-sample position: the frame's read, or the cross-fade of the frame's
// and the next one's, added into out.
template <bool interpolate>
MORVEL_KERNEL_INLINE void readAtPosition (FramePair& frames, float position, float phase, float last, float& out)
{
    const float c = clampPosition (position, last);
    const int frame = (int) c;
    const float w = c - (float) frame;
    frames.moveTo (frame);
    const Tap tap (phase);
    out += interpolate ? tap.read (frames.first) * (1.0f - w) + tap.read (frames.second) * w : tap.read (frames.first);
}

template <bool interpolate>
void readAtPositions (FramePair& frames, const float* positions, const float* phases, int n, float* out)
{
    const float last = (float) frames.lastIndex;
    int i = 0;
    if (WaveTableLanesAvx::isAvailable())
    {
        // Eight at a time while they stay in one frame; a group that crosses into another
        // frame runs sample by sample.
        while (i + 8 <= n)
        {
            const int frame = (int) clampPosition (positions[i], last);
            frames.moveTo (frame);
            const int reached = WaveTableLanesAvx::readAtPositions (interpolate, frames.first, frames.second, frame, last,
                                                                    positions, phases, i, n, out);
            if (reached != i)
            {
                i = reached;
                continue;
            }
            for (const int end = i + 8; i < end; ++i)
                readAtPosition<interpolate> (frames, positions[i], phases[i], last, out[i]);
        }
    }
#if defined(MORVEL_HAS_LANES)
    // Four samples at a time while they stay in one frame: positions, taps and reads in
    // registers.
    const __m128 lastv = _mm_set1_ps (last);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 p = _mm_loadu_ps (positions + i);
        const __m128 c = _mm_min_ps (lastv, _mm_and_ps (_mm_cmpge_ps (p, _mm_setzero_ps()), p)); // clampPosition
        const __m128i frameOf = _mm_cvttps_epi32 (c);
        const int frame = _mm_cvtsi128_si32 (frameOf);
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (frameOf, _mm_set1_epi32 (frame))) != 0xFFFF)
        {
            for (int k = i; k < i + 4; ++k)
                readAtPosition<interpolate> (frames, positions[k], phases[k], last, out[k]);
            continue;
        }
        frames.moveTo (frame);
        const Taps4 taps (phases + i);
        Lanes y;
        if constexpr (interpolate)
        {
            const Lanes g (_mm_sub_ps (c, _mm_cvtepi32_ps (frameOf)));
            const float* const pair[2] { frames.first, frames.second };
            Lanes read[2];
            taps.read (pair, read);
            y = read[0] * (1.0f - g) + read[1] * g;
        }
        else
            y = taps.read (frames.first);
        _mm_storeu_ps (out + i, (Lanes (_mm_loadu_ps (out + i)) + y).v);
    }
#endif
    for (; i < n; ++i)
        readAtPosition<interpolate> (frames, positions[i], phases[i], last, out[i]);
}
} // namespace

void WaveTableOscillator::readPerSample (const WaveTable& table, int level, bool interpolate, const float* positions,
                                         const float* phases, int n, float* out)
{
    FramePair frames (table, level);
    if (interpolate)
        readAtPositions<true> (frames, positions, phases, n, out);
    else
        readAtPositions<false> (frames, positions, phases, n, out);
    lastFrame = (int) std::nearbyint (clampPosition (positions[n - 1], (float) (table.frames - 1)));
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
        int i = WaveTableLanesAvx::isAvailable() ? WaveTableLanesAvx::readFrames (da, 1.0f - g, db, g, phases, n, out) : 0;
#if defined(MORVEL_HAS_LANES)
        for (; i + 4 <= n; i += 4)
        {
            const float* const pair[2] { da, db };
            Lanes read[2];
            Taps4 (phases + i).read (pair, read);
            Lanes y (_mm_loadu_ps (out + i));
            y += (1.0f - g) * read[0];
            y += g * read[1];
            _mm_storeu_ps (out + i, y.v);
        }
#endif
        for (; i < n; ++i)
        {
            const Tap tap (phases[i]);
            out[i] += (1.0f - g) * tap.read (da);
            out[i] += g * tap.read (db);
        }
        lastFrame = b;
    }
    else
    {
        // The frame after the position, as stored presets have always sounded.
        const int f = std::min (table.frames - 1, a + 1);
        const float* d = table.getLevel (f, level);
        // A weight of 1 leaves each read as it is.
        int i = WaveTableLanesAvx::isAvailable() ? WaveTableLanesAvx::readFrames (d, 1.0f, nullptr, 0.0f, phases, n, out) : 0;
#if defined(MORVEL_HAS_LANES)
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (out + i, (Lanes (_mm_loadu_ps (out + i)) + Taps4 (phases + i).read (d)).v);
#endif
        for (; i < n; ++i)
            out[i] += Tap (phases[i]).read (d);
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
                                    int rampOffset, const Plan* leaderPlan, ModulationList* leaderList)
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
        const bool shared = leaderPlan != nullptr && leaderPlan->positionBlock != nullptr && leaderPlan->n == plan.n
                            && leaderList != nullptr && modulationList != nullptr
                            && positionLikeLeader.get (*modulationList, positionTarget, *leaderList);
        plan.positionBlock = shared ? leaderPlan->positionBlock : modulationBlock (positionTarget, plan.n, rampOffset);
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
        // unit's clamp in float, which gives the same values.
        int i = 0;
#if defined(MORVEL_HAS_LANES)
        const __m128 pv = _mm_set1_ps (p), lastv = _mm_set1_ps (last), zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
        for (; i + 4 <= n; i += 4)
        {
            const __m128 v = _mm_add_ps (pv, _mm_loadu_ps (block + i));
            const __m128 clamped = _mm_and_ps (_mm_cmpgt_ps (v, zero), _mm_min_ps (v, one)); // NaN gives 0
            _mm_storeu_ps (positions + i, _mm_mul_ps (clamped, lastv));
        }
#endif
        for (; i < n; ++i)
        {
            const float v = p + block[i];
            positions[i] = (v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * last; // NaN gives 0
        }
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
    const int a = (int) c;
    if (plan.interpolate)
    {
        const float g = c - (float) a;
        const int b = std::min (table.frames - 1, a + 1);
        const float* da = table.getLevel (a, plan.level);
        const float wa = 1.0f - g;
        const float* db = g != 0.0f ? table.getLevel (b, plan.level) : nullptr;
        // The output holds zeros here (the render cleared it), so adding into it starts from 0.
        int i = WaveTableLanesAvx::isAvailable() ? WaveTableLanesAvx::readFrames (da, wa, db, g, phases, n, out) : 0;
#if defined(MORVEL_HAS_LANES)
        for (; i + 4 <= n; i += 4)
        {
            const Taps4 taps (phases + i);
            Lanes y = 0.0f + wa * taps.read (da);
            if (db != nullptr)
                y += g * taps.read (db);
            _mm_storeu_ps (out + i, y.v);
        }
#endif
        for (; i < n; ++i)
        {
            const Tap tap (phases[i]);
            out[i] = db != nullptr ? (0.0f + wa * tap.read (da)) + g * tap.read (db) : 0.0f + wa * tap.read (da);
        }
        lastFrame = b;
    }
    else
    {
        const int f = std::min (table.frames - 1, a + 1);
        const float* d = table.getLevel (f, plan.level);
        int i = WaveTableLanesAvx::isAvailable() ? WaveTableLanesAvx::readFrames (d, 1.0f, nullptr, 0.0f, phases, n, out) : 0;
#if defined(MORVEL_HAS_LANES)
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps (out + i, (0.0f + Taps4 (phases + i).read (d)).v);
#endif
        for (; i < n; ++i)
            out[i] = 0.0f + Tap (phases[i]).read (d);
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

namespace
{
// Plans whose samples can run side by side: the same length and path, and nothing recorded
// for hard sync (its events go out in time order per oscillator).
bool canShareLanes (const WaveTableOscillator::Plan& plan)
{
    return plan.n > 0 && ! plan.recording;
}

bool sameKind (const WaveTableOscillator::Plan& a, const WaveTableOscillator::Plan& b)
{
    return a.n == b.n && a.plain == b.plain && (a.plain || (a.positions == b.positions && a.smooth == b.smooth));
}

#if defined(MORVEL_HAS_LANES)
// advance for four phases at once: lanes that leave the cycle other than by one step forward
// (rare) wrap one by one as advance does.
MORVEL_KERNEL_INLINE Lanes advanceLanes (Lanes phase, Lanes x)
{
    const __m128 one = _mm_set1_ps (1.0f);
    __m128 p = _mm_add_ps (phase.v, x.v);
    const int inside = _mm_movemask_ps (_mm_and_ps (_mm_cmplt_ps (p, one), _mm_cmpge_ps (p, _mm_setzero_ps())));
    if (inside == 0xF)
        return Lanes (p);
    const __m128 once = _mm_and_ps (_mm_cmpge_ps (p, one), _mm_cmplt_ps (p, _mm_set1_ps (2.0f)));
    p = _mm_or_ps (_mm_and_ps (once, _mm_sub_ps (p, one)), _mm_andnot_ps (once, p));
    const int rest = ~(inside | _mm_movemask_ps (once)) & 0xF;
    if (rest == 0)
        return Lanes (p);
    alignas (16) float v[4];
    _mm_store_ps (v, p);
    for (int k = 0; k < 4; ++k)
        if ((rest & (1 << k)) != 0)
            v[k] = wrapPhase (v[k]);
    return Lanes (_mm_load_ps (v));
}
#endif
} // namespace

const float* WaveTableOscillator::Workspace::powersOf (const float* pitch, int n)
{
    const size_t bytes = sizeof (float) * (size_t) n;
    for (int e = 0; e < powersUsed; ++e)
        if (powerLengths[e] == n && std::memcmp (pitchValues[e], pitch, bytes) == 0)
            return powers[e];
    // Past the capacity the last entry is computed afresh each time.
    const int e = std::min (powersUsed, powerCapacity);
    std::memcpy (pitchValues[e], pitch, bytes);
    powerLengths[e] = n;
    pitchPowers (pitch, powers[e], n);
    powersUsed = std::min (powersUsed + 1, powerCapacity);
    return powers[e];
}

void WaveTableOscillator::renderPlans (WaveTableOscillator* const* oscillators, const Plan* plans, int count, Workspace& workspace)
{
    constexpr int maxLanes = Workspace::maxLanes;
    for (int k = maxLanes; k < count; ++k)
        oscillators[k]->renderPlan (plans[k]);
    count = std::min (count, maxLanes);
    bool done[maxLanes] {};
    for (int k = 0; k < count; ++k)
        if (! canShareLanes (plans[k]))
        {
            oscillators[k]->renderPlan (plans[k]);
            done[k] = true;
        }

    // The rest in groups of one kind each.
    for (int k = 0; k < count; ++k)
    {
        if (done[k])
            continue;
        WaveTableOscillator* together[maxLanes];
        const Plan* togetherPlans[maxLanes];
        int used = 0;
        for (int m = k; m < count; ++m)
            if (! done[m] && sameKind (plans[k], plans[m]))
            {
                together[used] = oscillators[m];
                togetherPlans[used++] = &plans[m];
                done[m] = true;
            }
#if defined(MORVEL_HAS_LANES)
        if (used > 1)
        {
            renderLanes (together, togetherPlans, used, workspace);
            continue;
        }
#endif
        for (int l = 0; l < used; ++l)
            together[l]->renderPlan (*togetherPlans[l]);
    }
}

namespace
{
// Whether fillPositions gives the same positions for both plans.
bool samePositions (const WaveTableOscillator::Plan& a, const WaveTableOscillator::Plan& b)
{
    return a.positions == b.positions && a.positionBlock == b.positionBlock && a.table->frames == b.table->frames
           && std::memcmp (&a.position, &b.position, sizeof a.position) == 0;
}
} // namespace

bool WaveTableOscillator::renderFamilyLanes (WaveTableOscillator* const* oscillators, const Plan* const* plans, int count,
                                             Workspace& workspace)
{
    using Family = WaveTableLanesAvx::Family;
    static_assert (Family::maxLanes >= Workspace::maxLanes, "a family's lanes fit");
    const Plan& first = *plans[0];
    if (first.plain || first.positions == Plan::Positions::fixed || count > Family::maxLanes || ! WaveTableLanesAvx::isAvailable())
        return false;
    for (int l = 0; l < count; ++l)
        if (plans[l]->warpMode != 0)
            return false;

    const int n = first.n;
    Family family;
    family.count = count;
    family.n = n;
    family.smooth = first.smooth;

    // The steps: the increments alone, or scaled by one block of pitch powers that every lane
    // shares (a family modulated alike), or each lane's own.
    bool pitched = false, alike = true;
    for (int l = 0; l < count; ++l)
    {
        const float* pitch = plans[l]->pitch;
        pitched = pitched || pitch != nullptr;
        alike = alike && pitch != nullptr
                && (pitch == first.pitch || std::memcmp (pitch, first.pitch, sizeof (float) * (size_t) n) == 0);
    }
    if (pitched && alike)
        family.powers = workspace.powersOf (first.pitch, n);
    else if (pitched)
        for (int l = 0; l < count; ++l)
        {
            const Plan& plan = *plans[l];
            float* steps = workspace.steps[l];
            if (plan.pitch == nullptr)
                std::fill (steps, steps + n, plan.increment);
            else
            {
                const float* pw = workspace.powersOf (plan.pitch, n);
                for (int i = 0; i < n; ++i)
                    steps[i] = plan.increment * pw[i];
            }
            family.stepsOf[l] = steps;
        }

    FramePair frames[Family::maxLanes];
    for (int l = 0; l < count; ++l)
    {
        const Plan& plan = *plans[l];
        auto& osc = *oscillators[l];
        // Lanes moved alike (a family's voices share their LFOs) share one array.
        family.positionsOf[l] = nullptr;
        for (int k = 0; k < l && family.positionsOf[l] == nullptr; ++k)
            if (samePositions (*plans[k], plan))
                family.positionsOf[l] = family.positionsOf[k];
        if (family.positionsOf[l] == nullptr)
        {
            osc.fillPositions (plan, workspace.positions[l]);
            family.positionsOf[l] = workspace.positions[l];
        }
        family.increment[l] = plan.increment;
        family.phase[l] = osc.phase;
        family.stage1[l] = osc.positionSmoother.stage1;
        family.stage2[l] = osc.positionSmoother.stage2;
        family.coefficient[l] = osc.positionSmoother.coefficient;
        family.last[l] = (float) (plan.table->frames - 1);
        family.interpolate[l] = plan.interpolate;
        family.frame[l] = -1;
        family.out[l] = plan.out;
        frames[l] = FramePair (*plan.table, plan.level);
    }
    family.context = frames;
    family.moveLane = [] (Family& f, int lane, int frame)
    {
        auto& pair = static_cast<FramePair*> (f.context)[lane];
        pair.moveTo (frame);
        f.frame[lane] = frame;
        f.first[lane] = pair.first;
        f.second[lane] = pair.second;
    };
    if (count > 8 && WaveTableLanesAvx::isWideAvailable())
        WaveTableLanesAvx::renderFamilyWide (family);
    else
        WaveTableLanesAvx::renderFamily (family);

    for (int l = 0; l < count; ++l)
    {
        auto& osc = *oscillators[l];
        osc.phase = family.phase[l];
        if (family.smooth)
        {
            osc.positionSmoother.stage1 = family.stage1[l];
            osc.positionSmoother.stage2 = family.stage2[l];
        }
        osc.lastFrame = (int) std::nearbyint (family.lastPosition[l]);
    }
    return true;
}

#if defined(MORVEL_HAS_LANES)
void WaveTableOscillator::renderLanes (WaveTableOscillator* const* oscillators, const Plan* const* plans, int count,
                                       Workspace& workspace)
{
    using lanemath::laneValues;
    using lanemath::loadTransposed;
    using lanemath::sampleOf;
    using lanemath::storeSample;
    using lanemath::storeTransposed;
    constexpr int maxLanes = Workspace::maxLanes, maxGroups = maxLanes / 4;
    if (renderFamilyLanes (oscillators, plans, count, workspace))
        return;
    const Plan& first = *plans[0];
    const int n = first.n;
    const int groups = (count + 3) / 4;
    const bool plain = first.plain;
    const bool smooth = ! plain && first.positions != Plan::Positions::fixed && first.smooth;

    // Every lane's steps, phases and positions; lanes past count step by nothing.
    auto& steps = workspace.steps;
    auto& phases = workspace.phases;
    auto& positions = workspace.positions;
    float* stepLanes[maxLanes];
    float* phaseLanes[maxLanes];
    float* positionLanes[maxLanes];
    for (int l = 0; l < 4 * groups; ++l)
    {
        stepLanes[l] = steps[l];
        phaseLanes[l] = phases[l];
        positionLanes[l] = positions[l];
        if (l >= count)
        {
            std::fill (steps[l], steps[l] + n, 0.0f);
            std::fill (positions[l], positions[l] + n, 0.0f);
        }
    }

    for (int l = 0; l < count; ++l)
    {
        const Plan& plan = *plans[l];
        std::fill (plan.out, plan.out + n, 0.0f);
        if (plan.plain || plan.pitch == nullptr)
            std::fill (steps[l], steps[l] + n, plan.increment);
        else
        {
            const float* pw = workspace.powersOf (plan.pitch, n);
            for (int i = 0; i < n; ++i)
                steps[l][i] = plan.increment * pw[i];
        }
        if (! plain && plan.positions != Plan::Positions::fixed)
            oscillators[l]->fillPositions (plan, positions[l]);
    }

    // The recursions, four lanes to a register, every group's phase and smoothing chains in
    // one loop so that they overlap: the plain path reads each phase before its step, the
    // others after it.
    Lanes ph[maxGroups], s1[maxGroups], s2[maxGroups], coefficient[maxGroups];
    for (int group = 0; group < groups; ++group)
    {
        float start[4] {}, stage1[4] {}, stage2[4] {}, c[4] {};
        for (int k = 0; k < 4 && 4 * group + k < count; ++k)
        {
            const auto& osc = *oscillators[4 * group + k];
            start[k] = osc.phase;
            stage1[k] = osc.positionSmoother.stage1;
            stage2[k] = osc.positionSmoother.stage2;
            c[k] = osc.positionSmoother.coefficient;
        }
        ph[group] = laneValues (start);
        s1[group] = laneValues (stage1);
        s2[group] = laneValues (stage2);
        coefficient[group] = laneValues (c);
    }
    const auto step = [&] (int group, Lanes x)
    {
        const Lanes before = ph[group];
        ph[group] = advanceLanes (ph[group], x);
        return plain ? before : ph[group];
    };
    const auto smoothed = [&] (int group, Lanes input)
    {
        s1[group] -= (s1[group] - input) * coefficient[group];
        s2[group] -= (s2[group] - s1[group]) * coefficient[group];
        return s2[group];
    };
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int group = 0; group < groups; ++group)
        {
            Lanes x[4];
            loadTransposed (stepLanes + 4 * group, i, x);
            for (auto& v : x)
                v = step (group, v);
            storeTransposed (phaseLanes + 4 * group, i, x);
            if (smooth)
            {
                loadTransposed (positionLanes + 4 * group, i, x);
                for (auto& v : x)
                    v = smoothed (group, v);
                storeTransposed (positionLanes + 4 * group, i, x);
            }
        }
    for (; i < n; ++i)
        for (int group = 0; group < groups; ++group)
        {
            storeSample (phaseLanes + 4 * group, i, step (group, sampleOf (stepLanes + 4 * group, i)));
            if (smooth)
                storeSample (positionLanes + 4 * group, i, smoothed (group, sampleOf (positionLanes + 4 * group, i)));
        }
    for (int l = 0; l < count; ++l)
    {
        auto& osc = *oscillators[l];
        osc.phase = ph[l / 4][l % 4];
        if (smooth)
        {
            osc.positionSmoother.stage1 = s1[l / 4][l % 4];
            osc.positionSmoother.stage2 = s2[l / 4][l % 4];
        }
    }

    for (int l = 0; l < count; ++l)
    {
        const Plan& plan = *plans[l];
        if (plain || plan.warpMode == 0)
            continue;
        const float a = plan.warpAmount;
        if (plan.warpModulated)
        {
            float amounts[maxBlockSize];
            for (int k = 0; k < n; ++k)
                amounts[k] = (float) dspmath::unit (a + (plan.warpBlock != nullptr ? plan.warpBlock[k] : 0.0f));
            applyPhaseWarp (phases[l], n, a, plan.warpMode, amounts);
        }
        else
            applyPhaseWarp (phases[l], n, a, plan.warpMode, nullptr);
    }

    for (int l = 0; l < count; ++l)
        oscillators[l]->readPlan (*plans[l], phases[l], positions[l]);
}
#endif

bool WaveTableLanesAvx::isAvailable()
{
    static_assert (WaveTable::frameLength == 2048, "the AVX2 reads assume frames of 2,048 samples");
    return built && WideLanes::avx2();
}

bool WaveTableLanesAvx::isWideAvailable()
{
    return wideBuilt && isAvailable() && WideLanes::avx512();
}
