// Host timing values shared by every instance of the process: written by the processor
// (prepareToPlay on a host thread, the audio callback) and read by engine and editor on
// any thread, hence atomics.
#pragma once

#include <atomic>

namespace HostTiming
{
// The engine renders at this multiple of the host rate; it never changes.
inline constexpr int internalRateFactor = 4;

inline std::atomic<float> hostSampleRate { 44100.0f };
inline std::atomic<double> previousHostSampleRate { 44100.0 };
inline std::atomic<int> hostBlockSize { 4096 };
inline std::atomic<double> hostTempo { 120.0 };
inline std::atomic<double> lastPlayPosition { 0.0 };
inline std::atomic<bool> hostPlaying { false };

// F: the internal rate in Hz, internal frequencies are Hz / F.
inline double internalSampleRate() { return (double) internalRateFactor * (double) hostSampleRate.load(); }
} // namespace HostTiming
