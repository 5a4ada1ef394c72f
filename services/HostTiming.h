// The host's timing (rate, block size, tempo, play position, transport) per plug-in instance.
// The processor owns its values and makes them current on the thread of each of its host
// calls (the audio callback, prepareToPlay, restores), so that the engine reads its own
// instance's timing there; threads outside such a call (the editor's, tests) read the
// process-wide values, which every instance also writes. Atomics: any thread reads them.
#pragma once

#include <atomic>
#include <utility>

namespace HostTiming
{
// The engine renders at this multiple of the host rate; it never changes.
inline constexpr int internalRateFactor = 4;

// prepareToPlay keeps the last good rate unless the host offers one in this range. Rates
// below the 40 kHz the audio callback needs are stored, so that its skip rule can act; the top
// is the highest rate interfaces offer (16 x 48 kHz), where every rate-derived count (hold
// samples, tap delays, the internal rate as an int) stays far from int overflow and the
// chorus taps still fit their line.
inline constexpr double lowestAcceptedSampleRate = 1000.0;
inline constexpr double highestAcceptedSampleRate = 768000.0;
inline bool isAcceptedSampleRate (double rate)
{
    return rate >= lowestAcceptedSampleRate && rate <= highestAcceptedSampleRate; // false for NaN
}

struct Values
{
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<double> previousSampleRate { 44100.0 };
    std::atomic<int> blockSize { 4096 };
    std::atomic<double> tempo { 120.0 };
    std::atomic<double> lastPlayPosition { 0.0 };
    std::atomic<bool> playing { false };

    // An instance starts from the process's rate, block size and tempo; its transport is
    // its own from the start (another instance's position would read as a jump).
    void startFrom (const Values& other)
    {
        sampleRate = other.sampleRate.load();
        previousSampleRate = other.previousSampleRate.load();
        blockSize = other.blockSize.load();
        tempo = other.tempo.load();
    }
};

inline Values processWide;
inline thread_local Values* currentInstance = nullptr;

inline Values& current()
{
    auto* values = currentInstance;
    return values != nullptr ? *values : processWide;
}

// Makes an instance's values the current ones on this thread for the scope's life.
class ScopedInstance
{
public:
    explicit ScopedInstance (Values* values) : previous (std::exchange (currentInstance, values)) {}
    ~ScopedInstance() { currentInstance = previous; }
    ScopedInstance (const ScopedInstance&) = delete;
    ScopedInstance& operator= (const ScopedInstance&) = delete;

private:
    Values* previous;
};

// One value of the current instance, read and written like the atomic it stands for.
template <typename T, std::atomic<T> Values::*member>
struct CurrentValue
{
    T load() const { return (current().*member).load(); }
    void store (T value) { (current().*member).store (value); }
    T exchange (T value) { return (current().*member).exchange (value); }
    CurrentValue& operator= (T value)
    {
        store (value);
        return *this;
    }
};

inline CurrentValue<float, &Values::sampleRate> hostSampleRate;
inline CurrentValue<double, &Values::previousSampleRate> previousHostSampleRate;
inline CurrentValue<int, &Values::blockSize> hostBlockSize;
inline CurrentValue<double, &Values::tempo> hostTempo;
inline CurrentValue<double, &Values::lastPlayPosition> lastPlayPosition;
inline CurrentValue<bool, &Values::playing> hostPlaying;

// F: the internal rate in Hz, internal frequencies are Hz / F.
inline double internalSampleRate() { return (double) internalRateFactor * (double) hostSampleRate.load(); }
} // namespace HostTiming
