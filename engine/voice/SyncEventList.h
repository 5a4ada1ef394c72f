// Hard-sync reset events of one block: where a master oscillator started its cycles, or where
// a slave must restart. Written and read by the oscillators of one voice on the audio thread.
#pragma once

#include <algorithm>
#include <array>

struct SyncEvent
{
    int sampleIndex = 0; // sample of the current block
    float elapsed = 0.0f; // time from the cycle start to that sample, in samples (0..1)
};

struct SyncEventList
{
    static constexpr int capacity = 48;

    std::array<SyncEvent, capacity> events {};
    int count = 0;
    // Only in an oscillator's own lists: the accumulator that finds its natural cycle starts.
    float phase = 0.0f;

    void clear() { count = 0; }

    // Events beyond the capacity are dropped.
    bool add (int sampleIndex, float elapsed)
    {
        if (count >= capacity)
            return false;
        events[(size_t) count++] = { sampleIndex, elapsed };
        return true;
    }

    void append (const SyncEventList& other)
    {
        for (int i = 0; i < other.count && count < capacity; ++i)
            events[(size_t) count++] = other.events[(size_t) i];
    }

    // By sample, and within a sample by elapsed time, so the latest restart comes first.
    void sort()
    {
        std::sort (events.begin(), events.begin() + count, [] (const SyncEvent& a, const SyncEvent& b) {
            return a.sampleIndex != b.sampleIndex ? a.sampleIndex < b.sampleIndex : a.elapsed < b.elapsed;
        });
    }
};
