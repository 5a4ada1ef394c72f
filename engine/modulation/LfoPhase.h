// The LFOs' phase wrap, one home for the wrapper and its lane kernels. Internal to each file
// that includes it and built from compiler built-ins only, so that a kernel file built for a
// wider instruction set shares no code with the others. Any thread.
#pragma once

namespace lfophase
{
namespace
{
// Into [0, 1): rate modulation can drive the phase backwards or many cycles on in one
// sample, and a phase that is no number starts over.
inline float wrapPhase (float phase)
{
    if (phase >= 0.0f && phase < 1.0f)
        return phase;
    if (! __builtin_isfinite (phase))
        return 0.0f;
    phase -= __builtin_floorf (phase);
    return phase < 1.0f ? phase : 0.0f;
}
} // namespace
} // namespace lfophase
