/*
 * Builds a table's zeroed storage with a unique creation number, and reads or resets the per-frame
 * filtered and claimed flags that readers and band-limiting jobs rely on.
 */
#include "engine/wavetables/WaveTable.h"

#include <algorithm>

namespace
{
// Tables are made on loader, message, host and converter threads at once.
std::atomic<int> nextTableId { 0 };
}

WaveTable::WaveTable (int numFrames)
    : frames (std::clamp (numFrames, 1, maxFrames)),
      id (nextTableId.fetch_add (1, std::memory_order_relaxed)),
      data ((size_t) frames * numLevels * frameLength),
      filtered (std::make_unique<std::atomic<bool>[]> ((size_t) frames)),
      claimed (std::make_unique<std::atomic<bool>[]> ((size_t) frames))
{
    // Every frame starts unfiltered and unclaimed, so getLevel serves level 0 until a job
    // publishes.
    clearFiltered();
}

bool WaveTable::isEveryFrameFiltered() const noexcept
{
    for (int f = 0; f < frames; ++f)
        if (! isFiltered (f))
            return false;
    return true;
}

void WaveTable::clearFiltered() noexcept
{
    for (int f = 0; f < frames; ++f)
    {
        filtered[(size_t) f].store (false, std::memory_order_relaxed);
        // Relaxed stores suffice: no other thread sees the table yet.
        claimed[(size_t) f].store (false, std::memory_order_relaxed);
    }
}
