// Band-limited steps: the process-wide step tables (read from the embedded resources, built
// once per process on whichever thread asks first) and MinBlepPool, an oscillator slot's
// queue of pending steps. A pool is used only on the audio thread that renders its voice;
// the tables are immutable once built and may be read from any thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <type_traits>

// The tables for one internal rate factor. The step spans 256 internal samples with 256
// table points per sample; the residual rows lay the tables out so that one event reads
// one contiguous row (row p, column m = residual[256 * m + p]).
struct MinBlepTables
{
    static constexpr int zeroCrossings = 32;
    static constexpr int baseOversampling = 256;
    static constexpr int stepPoints = 65537;
    static constexpr int residualPoints = 65536;
    static constexpr int rows = 256;
    static constexpr int columns = 256;

    int rateFactor = 0;
    // False when no valid stored table was found: the residuals are then all 0 and the
    // oscillators run without band-limiting rather than failing.
    bool loaded = false;
    std::array<float, stepPoints> step {};
    std::array<float, residualPoints> stepResidual {};
    std::array<float, residualPoints> integratedResidual {};
    std::array<float, residualPoints> stepResidualRows {};
    std::array<float, residualPoints> integratedResidualRows {};

    const float* stepRow (int p) const { return stepResidualRows.data() + p * columns; }
    const float* integratedRow (int p) const { return integratedResidualRows.data() + p * columns; }
};

// The stored table's name: "minBlep_32_256_4" for the tables in use.
inline std::string minBlepTableName (int zeroCrossings, int baseOversampling, int rateFactor, bool minimumPhase)
{
    return "minBlep_" + std::to_string (zeroCrossings) + "_" + std::to_string (baseOversampling) + "_"
           + std::to_string (rateFactor) + (minimumPhase ? "" : "_nominimumphase");
}

// Parses the stored form (big-endian count 65,537, then 65,537 big-endian floats) into
// step. False, with step untouched, for missing, short, miscounted or non-finite data.
bool readMinBlepTable (const char* data, int byteCount, float* step);

// Reads the embedded table of that name into step; false when there is none or it is bad.
bool loadMinBlepTable (int zeroCrossings, int baseOversampling, int rateFactor, bool minimumPhase, float* step);

// The tables for a rate factor (without one: the current internal rate factor), built on
// first use exactly once per process; concurrent callers wait for the first. Never throws:
// a bad or missing table gives zero residuals.
const MinBlepTables& buildMinBlepTables (int rateFactor);
const MinBlepTables& buildMinBlepTables();

// How many times the tables of a rate factor were built in this process (at most once).
int getMinBlepTableBuildCount (int rateFactor);

// The residual fade-out over the table, x from 0 to 1: 1 at 0, 0 at 1.
float minBlepResidualWindow (double x);

// Plain data, so that zero-filled memory holds inactive events.
struct MinBlepEvent
{
    int position = 0; // samples mixed so far; while waiting: -(start sample in the block)
    bool useStepResidual = true;
    bool active = false;
    float height = 0.0f;
    int phase = 0;
    float fraction = 0.0f;
};

static_assert (std::is_trivially_copyable_v<MinBlepEvent>);

class MinBlepPool
{
public:
    static constexpr int size = 196;
    // Integrated-residual (slope change) events are mixed at no more than this height.
    static constexpr float maxCornerHeight = 0.0025f;

    // events: room for `size` events that the owner keeps zero-filled (an event of zeros is
    // inactive) for the pool's life, or null for the pool's own. A pool leaves events it never
    // used unwritten, so that a voice that never sounds leaves their pages alone.
    explicit MinBlepPool (MinBlepEvent* events = nullptr);
    static constexpr size_t storageBytes = size * sizeof (MinBlepEvent);

    // Queues a step at sample sampleIndex of the current block; elapsed is the time from the
    // discontinuity to that sample, in samples (0..1).
    void addStep (int sampleIndex, float height, float elapsed, bool useStepResidual);

    // Adds the pending residuals to out[0..count-1] and advances them.
    void mixInto (float* out, int count);

    // All events dropped; takes the tables for the current internal rate factor.
    void reset();

    int getActiveCount() const;
    // Whether any event is still to be mixed.
    bool hasPending() const { return activeEnd > 0; }
    const MinBlepEvent& getEvent (int index) const { return events[(size_t) index]; }
    const MinBlepTables& getTables() const { return *tables; }

private:
    std::unique_ptr<MinBlepEvent[]> ownEvents;
    MinBlepEvent* const events;
    const MinBlepTables* tables = nullptr;
    // Every active event lies below this index: a slot with nothing pending costs nothing.
    int activeEnd = 0;
};
