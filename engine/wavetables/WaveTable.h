// One wave table: single-cycle frames of 2,048 samples, each kept in 10 band-limited
// levels. Shared by the store, the oscillators that play it and the band-limiting jobs.
// A producer fills level 0 before the table is shared; a band-limiting job then writes
// levels 1-9 of a frame once and publishes them, so readers on any thread (the audio
// thread) read only samples that nobody writes any more.
#pragma once

#include "services/ZeroedArray.h"

#include <atomic>
#include <cstddef>
#include <memory>

class WaveTable
{
public:
    static constexpr int frameLength = 2048;
    static constexpr int numLevels = 10;
    // The band-limiting workers and the oscillators handle at most this many frames.
    static constexpr int maxFrames = 256;

    // numFrames is limited to 1..maxFrames. The samples start at zero; the producer writes
    // level 0 of every frame before anyone else sees the table.
    explicit WaveTable (int numFrames);

    const int frames;
    // Creation number: a larger id is a younger table.
    const int id;

    // Level `level` of the frame once a band-limiting job has published it, level 0 until then.
    const float* getLevel (int frame, int level) const noexcept
    {
        if (level > 0 && ! filtered[(size_t) frame].load (std::memory_order_acquire))
            level = 0;
        return samples (frame, level);
    }

    bool isFiltered (int frame) const noexcept { return filtered[(size_t) frame].load (std::memory_order_acquire); }

    // Producers only: level 0 before the table is shared, levels 1-9 by the band-limiting job
    // of the frame before it calls publishFiltered.
    float* getLevelForWriting (int frame, int level) noexcept { return samples (frame, level); }
    void publishFiltered (int frame) noexcept { filtered[(size_t) frame].store (true, std::memory_order_release); }
    // Taken by the one band-limiting job that filters the frame: formula tables are shared
    // between instances, and each instance's worker is handed them. False when taken already.
    bool claimFiltering (int frame) noexcept { return ! claimed[(size_t) frame].exchange (true, std::memory_order_acq_rel); }
    // Whether every frame is band-limited already (a shared formula table another instance
    // has finished): queueing it once more would find nothing to do.
    bool isEveryFrameFiltered() const noexcept;
    // For a producer that rewrites an unshared table (a converter reusing its own table).
    void clearFiltered() noexcept;

private:
    float* samples (int frame, int level) const noexcept
    {
        return const_cast<float*> (data.data()) + ((size_t) frame * numLevels + (size_t) level) * frameLength;
    }

    // Zeros from the system: the levels' pages fault in on the threads that fill them.
    ZeroedArray<float> data;
    std::unique_ptr<std::atomic<bool>[]> filtered;
    std::unique_ptr<std::atomic<bool>[]> claimed;
};
