#include "engine/WaveTableOscillator.h"

#include "engine/ModulationList.h"
#include "engine/PhaseWarp.h"
#include "engine/SyncEventList.h"
#include "engine/WaveTableStore.h"
#include "plugin/HostTiming.h"
#include "plugin/ParameterHandler.h"
#include "plugin/SharedObjects.h"

#include <algorithm>
#include <cmath>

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

// Linear interpolation in one periodic frame at phase q; phases at or beyond the ends (from
// warps at their limits) read the ends.
inline float read (const float* d, float q)
{
    float s = q * (float) frameLength;
    if (! (s >= 0.0f))
        s = 0.0f;
    else if (s > (float) frameLength)
        s = (float) frameLength;
    const int j = std::min ((int) s, frameLength - 1);
    const float r = s - (float) j;
    const int j1 = j + 1 < frameLength ? j + 1 : 0;
    return (1.0f - r) * d[j] + r * d[j1];
}

float unitOrZero (float v)
{
    return v >= 0.0f ? std::min (v, 1.0f) : 0.0f; // NaN gives 0
}

// The modulation list's lock when there is a list.
struct ListLock
{
    explicit ListLock (ModulationList* list) : lock (list != nullptr ? &list->getLock() : nullptr)
    {
        if (lock != nullptr)
            lock->enter();
    }
    ~ListLock()
    {
        if (lock != nullptr)
            lock->exit();
    }
    juce::CriticalSection* lock;
};

float smootherCoefficient()
{
    const double x = (M_PI / 2.0) * std::min (0.999, 100.0 / (HostTiming::internalSampleRate() / 2.0));
    return (float) (x * (15.0 - x * x) / (15.0 - 6.0 * x * x));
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
        // The replaced table stays in the store or its retired list, so letting it go here
        // never frees it on the audio thread.
        currentTable.swap (table);
        currentName.assign (name);
        startTableUnderLock();
    }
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

float WaveTableOscillator::readParameter (int offset) const
{
    return parameterHandler != nullptr ? unitOrZero ((float) parameterHandler->getModulatedValue (parameterBase + offset)) : 0.0f;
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

const float* WaveTableOscillator::modulationBlock (int target, int n) const
{
    return modulationList != nullptr ? modulationList->getModulationBlock (target, n, false) : nullptr;
}

void WaveTableOscillator::readAdvancing (const float* d, float w, int n, float* out, float increment, bool recording)
{
    for (int i = 0; i < n; ++i)
    {
        out[i] += w * read (d, phase);
        if (advance (phase, increment) && recording && syncList->count < SyncEventList::capacity)
            syncList->add (i, phase / increment);
    }
}

void WaveTableOscillator::readPerSample (const WaveTable& table, int level, const float* positions, const float* phases, int n, float* out)
{
    const float last = (float) (table.frames - 1);
    const bool interpolate = frameInterpolation.load();
    float f = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        f = positions[i];
        f = f >= 0.0f ? std::min (f, last) : 0.0f;
        const int a = (int) f;
        if (interpolate)
        {
            const float g = f - (float) a;
            const int b = std::min (table.frames - 1, a + 1);
            out[i] += read (table.getLevel (a, level), phases[i]) * (1.0f - g) + read (table.getLevel (b, level), phases[i]) * g;
        }
        else
            out[i] += read (table.getLevel (a, level), phases[i]);
    }
    lastFrame = (int) std::nearbyint (f);
}

void WaveTableOscillator::readFixed (const WaveTable& table, int level, float c, const float* phases, int n, float* out)
{
    const int a = (int) c;
    if (frameInterpolation.load())
    {
        const float g = c - (float) a;
        const int b = std::min (table.frames - 1, a + 1);
        const float* da = table.getLevel (a, level);
        const float* db = table.getLevel (b, level);
        for (int i = 0; i < n; ++i)
        {
            out[i] += (1.0f - g) * read (da, phases[i]);
            out[i] += g * read (db, phases[i]);
        }
        lastFrame = b;
    }
    else
    {
        // The frame after the position, as stored presets have always sounded.
        const int f = std::min (table.frames - 1, a + 1);
        const float* d = table.getLevel (f, level);
        for (int i = 0; i < n; ++i)
            out[i] += read (d, phases[i]);
        lastFrame = f;
    }
}

void WaveTableOscillator::renderBlock (int n, float* out, float increment, const float* pitchModulation, bool recordSync)
{
    takeCurrentTable();
    if (playingTable == nullptr || n <= 0)
        return;
    n = std::min (n, maxBlockSize);
    const WaveTable& table = *playingTable;
    const int frames = table.frames;

    const int level = levelForFrequency (HostTiming::hostSampleRate.load() * increment * (float) HostTiming::internalRateFactor);
    std::fill (out, out + n, 0.0f);

    const int positionTarget = oscillatorNumber * 10 + 6;
    const int warpTarget = oscillatorNumber * 10 + 5;
    const bool positionModulated = frames > 1 && isTargetModulated (positionTarget, parameterBase + positionOffset);
    const float p = readParameter (positionOffset);
    const float c = (float) (frames - 1) * p;
    const int mode = readWarpMode();
    const bool recording = recordSync && syncList != nullptr;
    if (positionModulated)
        smoothingCountdown = smoothingBlocks;

    if (pitchModulation == nullptr && mode == 0 && ! positionModulated && smoothingCountdown == 0)
    {
        // Constant frame, plain phase: no per-sample buffers.
        const int a = (int) c;
        if (frameInterpolation.load())
        {
            const float g = c - (float) a;
            const int b = std::min (frames - 1, a + 1);
            const float start = phase;
            readAdvancing (table.getLevel (a, level), 1.0f - g, n, out, increment, recording);
            if (g != 0.0f)
            {
                phase = start;
                readAdvancing (table.getLevel (b, level), g, n, out, increment, false);
            }
            lastFrame = b;
        }
        else
        {
            const int f = std::min (frames - 1, a + 1);
            readAdvancing (table.getLevel (f, level), 1.0f, n, out, increment, recording);
            lastFrame = f;
        }
        return;
    }

    float phases[maxBlockSize];
    for (int i = 0; i < n; ++i)
    {
        const float x = pitchModulation != nullptr ? increment * std::pow (8.0f, pitchModulation[i]) : increment;
        if (advance (phase, x) && recording && syncList->count < SyncEventList::capacity)
            syncList->add (i, phase / x);
        phases[i] = phase;
    }

    // Held while modulation blocks are read: the editor may remove routes meanwhile.
    const ListLock listLock (modulationList);

    if (mode != 0)
    {
        const float a = readParameter (warpAmountOffset);
        if (isTargetModulated (warpTarget, parameterBase + warpAmountOffset))
        {
            float amounts[maxBlockSize];
            const float* block = modulationBlock (warpTarget, n);
            for (int i = 0; i < n; ++i)
                amounts[i] = unitOrZero (a + (block != nullptr ? block[i] : 0.0f));
            applyPhaseWarp (phases, n, a, mode, amounts);
        }
        else
            applyPhaseWarp (phases, n, a, mode, nullptr);
    }

    float positions[maxBlockSize];
    const float last = (float) (frames - 1);
    if (positionModulated)
    {
        const float* block = modulationBlock (positionTarget, n);
        for (int i = 0; i < n; ++i)
        {
            const float q = unitOrZero (p + (block != nullptr ? block[i] : 0.0f)) * last;
            positions[i] = positionSmoothing ? positionSmoother.process (q) : q;
        }
        readPerSample (table, level, positions, phases, n, out);
        return;
    }

    // Held at -1 below zero: negative means "not after a modulation", and it must not run on
    // towards overflow over a long session.
    smoothingCountdown = std::max (smoothingCountdown - 1, -1);
    if (smoothingCountdown > 0 && positionSmoothing)
    {
        for (int i = 0; i < n; ++i)
            positions[i] = positionSmoother.process (p * last);
        readPerSample (table, level, positions, phases, n, out);
    }
    else
        readFixed (table, level, c, phases, n, out);
}
