// Formula wave tables: the frames a formula computes, and the process-wide cache that
// computes each formula's table once and shares it between every instance that asks for
// the same text. Message, host and loader threads; never the audio thread.
#pragma once

#include "engine/wavetables/WaveTable.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace formulatable
{
inline constexpr int frames = 256;
// Points evaluated per frame sample (and averaged).
inline constexpr int pointsPerSample = 3;

// The table of the formula with level 0 written, or null when the formula fails to compile
// or evaluate; error, when given, then receives why. Computed on the calling thread unless another thread holds it or is computing
// it (then that one is waited for). A table lives while anyone holds it; kept tables stay for
// the whole process. Every holder hands it to its own band-limiting worker: the workers share
// out its frames.
std::shared_ptr<WaveTable> obtain (const std::string& formula, bool keep, std::string* error = nullptr);
} // namespace formulatable

// Frames of a formula table (frame after frame, 2,048 samples each), or null when the formula
// does not compile or evaluate; error, when given, then receives why.
std::unique_ptr<float[]> computeExpressionFrames (const juce::String& formula, std::string* error = nullptr);
