// Host timing values shared by every instance of the process: written by the processor
// (prepareToPlay on a host thread, the audio callback) and read by engine and editor on
// any thread, hence atomics.
#pragma once

#include <atomic>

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

inline std::atomic<float> hostSampleRate { 44100.0f };
inline std::atomic<double> previousHostSampleRate { 44100.0 };
inline std::atomic<int> hostBlockSize { 4096 };
inline std::atomic<double> hostTempo { 120.0 };
inline std::atomic<double> lastPlayPosition { 0.0 };
inline std::atomic<bool> hostPlaying { false };

// F: the internal rate in Hz, internal frequencies are Hz / F.
inline double internalSampleRate() { return (double) internalRateFactor * (double) hostSampleRate.load(); }
} // namespace HostTiming
