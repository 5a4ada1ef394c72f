#include "engine/oscillators/MinBlep.h"

#include "services/HostTiming.h"
#include "services/Resources.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
std::uint32_t readBigEndian (const unsigned char* p)
{
    return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
}

// The window over the residuals: the factor 4 fades over the whole table; the factor 2 step
// is half as long, so it fades twice as fast and is 0 beyond its end.
float windowAt (int rateFactor, int i)
{
    const double position = (double) i / (double) MinBlepTables::residualPoints;
    if (rateFactor == 4)
        return minBlepResidualWindow (position);
    if (rateFactor == 2)
        return i <= MinBlepTables::residualPoints / 2 ? minBlepResidualWindow (2.0 * position) : 0.0f;
    return 1.0f;
}

void deriveResiduals (MinBlepTables& t)
{
    double runningSum = 0.0;
    for (int i = 0; i < MinBlepTables::residualPoints; ++i)
    {
        const float difference = t.step[(size_t) i] - 1.0f;
        runningSum += (double) difference;
        const float w = windowAt (t.rateFactor, i);
        t.stepResidual[(size_t) i] = difference * w;
        t.integratedResidual[(size_t) i] = (float) runningSum * w;
    }
    for (int p = 0; p < MinBlepTables::rows; ++p)
        for (int m = 0; m < MinBlepTables::columns; ++m)
        {
            const auto from = (size_t) (MinBlepTables::rows * m + p);
            const auto to = (size_t) (p * MinBlepTables::columns + m);
            t.stepResidualRows[to] = t.stepResidual[from];
            t.integratedResidualRows[to] = t.integratedResidual[from];
        }
}

void build (MinBlepTables& t, int rateFactor) noexcept
{
    t.rateFactor = rateFactor;
    try
    {
        t.loaded = loadMinBlepTable (MinBlepTables::zeroCrossings, MinBlepTables::baseOversampling, rateFactor, true, t.step.data());
        if (t.loaded)
            deriveResiduals (t);
        else
            juce::Logger::writeToLog ("Morvel: step table "
                                      + juce::String (minBlepTableName (MinBlepTables::zeroCrossings, MinBlepTables::baseOversampling, rateFactor, true))
                                      + " missing or damaged; oscillators run without band-limiting");
    }
    catch (...)
    {
        t.loaded = false;
    }
    if (! t.loaded)
    {
        // Zero residuals: the oscillators still play, only without band-limiting.
        t.stepResidual.fill (0.0f);
        t.integratedResidual.fill (0.0f);
        t.stepResidualRows.fill (0.0f);
        t.integratedResidualRows.fill (0.0f);
    }
}

struct TableSlot
{
    std::once_flag once;
    std::atomic<int> builds { 0 };
    MinBlepTables tables;
};

// Static storage with constant initialisation: nothing runs before main, nothing can throw
// while the library loads, and the tables are never moved or rebuilt once readers hold them.
TableSlot factorTwo, factorFour;
MinBlepTables noTables; // all zero: rate factors without stored tables
} // namespace

bool readMinBlepTable (const char* data, int byteCount, float* step)
{
    constexpr int expectedBytes = 4 + 4 * MinBlepTables::stepPoints;
    if (data == nullptr || byteCount < expectedBytes)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    if ((std::int32_t) readBigEndian (bytes) != MinBlepTables::stepPoints)
        return false;

    for (int i = 0; i < MinBlepTables::stepPoints; ++i)
    {
        const std::uint32_t bits = readBigEndian (bytes + 4 + 4 * i);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        if (! std::isfinite (value))
            return false;
    }
    for (int i = 0; i < MinBlepTables::stepPoints; ++i)
    {
        const std::uint32_t bits = readBigEndian (bytes + 4 + 4 * i);
        std::memcpy (step + i, &bits, sizeof (float));
    }
    return true;
}

bool loadMinBlepTable (int zeroCrossings, int baseOversampling, int rateFactor, bool minimumPhase, float* step)
{
    const auto name = minBlepTableName (zeroCrossings, baseOversampling, rateFactor, minimumPhase);
    int size = 0;
    const char* data = getNamedResource (name.c_str(), size);
    return readMinBlepTable (data, size, step);
}

const MinBlepTables& buildMinBlepTables()
{
    return buildMinBlepTables (HostTiming::internalRateFactor);
}

const MinBlepTables& buildMinBlepTables (int rateFactor)
{
    TableSlot* slot = rateFactor == 4 ? &factorFour : rateFactor == 2 ? &factorTwo : nullptr;
    if (slot == nullptr)
        return noTables;
    std::call_once (slot->once, [slot, rateFactor] {
        ++slot->builds;
        build (slot->tables, rateFactor);
    });
    return slot->tables;
}

int getMinBlepTableBuildCount (int rateFactor)
{
    const TableSlot* slot = rateFactor == 4 ? &factorFour : rateFactor == 2 ? &factorTwo : nullptr;
    return slot != nullptr ? slot->builds.load() : 0;
}

float minBlepResidualWindow (double x)
{
    const double b = (double) (float) (1.0 + std::cos (M_PI * (x - 1.0)));
    const double fade = std::pow (std::max (0.0, (1.0 + std::cos (M_PI * x)) * 0.5), 0.25);
    return (float) (fade * (1.0 - b * b * b * b / 16.0) * (1.0 + std::cos (M_PI * x / 4.0)) * 0.5);
}

//==============================================================================
MinBlepPool::MinBlepPool (MinBlepEvent* storage)
    : ownEvents (storage == nullptr ? std::make_unique<MinBlepEvent[]> ((size_t) size) : nullptr),
      events (storage != nullptr ? storage : ownEvents.get())
{
    reset();
}

void MinBlepPool::reset()
{
    // The tables are fixed per rate factor, so a reset only picks the set for the current
    // factor; rebuilding them here would race with the audio threads of other instances.
    tables = &buildMinBlepTables();
    // Every event from activeEnd on is inactive already.
    std::fill (events, events + activeEnd, MinBlepEvent {});
    activeEnd = 0;
}

int MinBlepPool::getActiveCount() const
{
    return (int) std::count_if (events, events + size, [] (const MinBlepEvent& e) { return e.active; });
}

void MinBlepPool::addStep (int sampleIndex, float height, float elapsed, bool useStepResidual)
{
    int index = -1;
    for (int i = 0; i < size; ++i)
        if (! events[(size_t) i].active)
        {
            index = i;
            break;
        }

    if (index < 0)
    {
        // Full: replace the event furthest along, but only once it has passed its loud half.
        int largest = -10000;
        for (int i = 0; i < size; ++i)
            if (events[(size_t) i].position > largest)
            {
                largest = events[(size_t) i].position;
                index = i;
            }
        if (largest <= 128)
            return;
    }

    activeEnd = std::max (activeEnd, index + 1);
    auto& e = events[(size_t) index];
    e.position = -std::max (0, sampleIndex);
    e.height = height;
    e.useStepResidual = useStepResidual;
    e.active = true;

    // Elapsed values a little outside 0..1 (a square's late rise) take the nearest row; the
    // limits only keep the truncation defined for wild values.
    float t = 256.0f * elapsed;
    if (! (t == t))
        t = 0.0f;
    t = std::clamp (t, -65536.0f, 65536.0f);
    const int whole = (int) t;
    e.fraction = t - (float) whole;
    e.phase = std::clamp (whole, 0, MinBlepTables::rows - 1);
}

void MinBlepPool::mixInto (float* out, int count)
{
    if (count <= 0)
        return;
    const auto& t = *tables;
    int end = 0;
    for (int index = 0; index < activeEnd; ++index)
    {
        auto& e = events[(size_t) index];
        if (! e.active)
            continue;
        const int endBefore = end;
        end = index + 1;

        float* dest = out;
        int available = count;
        if (e.position < 0)
        {
            const int start = -e.position;
            if (start > count)
            {
                e.position += count;
                continue;
            }
            e.position = 0;
            dest = out + start;
            available = count - start;
        }

        float h = e.height;
        if (! e.useStepResidual)
            h = std::clamp (h, -maxCornerHeight, maxCornerHeight);

        int c = std::min (MinBlepTables::columns - e.position, available);
        bool ends = e.position + c >= MinBlepTables::columns;
        const float* rowA = (e.useStepResidual ? t.stepRow (e.phase) : t.integratedRow (e.phase)) + e.position;
        const float* rowB;
        if (e.phase == MinBlepTables::rows - 1)
        {
            // The next row is row 0 one column on; its last column lies past the table, so
            // such an event mixes one sample less.
            rowB = (e.useStepResidual ? t.stepRow (0) : t.integratedRow (0)) + e.position + 1;
            if (e.position >= MinBlepTables::columns - available)
            {
                c = MinBlepTables::columns - 1 - e.position;
                ends = true;
            }
        }
        else
        {
            rowB = (e.useStepResidual ? t.stepRow (e.phase + 1) : t.integratedRow (e.phase + 1)) + e.position;
        }

        if (c > 0)
        {
            juce::FloatVectorOperations::addWithMultiply (dest, rowA, (1.0f - e.fraction) * h, c);
            juce::FloatVectorOperations::addWithMultiply (dest, rowB, e.fraction * h, c);
        }
        e.position += c;
        if (ends)
        {
            e = MinBlepEvent {};
            end = endBefore;
        }
    }
    activeEnd = end;
}
