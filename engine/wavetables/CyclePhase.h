// The wave-table oscillator's phase wrap, one home for the oscillator and its lane kernels.
// Internal to each file that includes it and built from compiler built-ins only, so that a
// kernel file built for a wider instruction set shares no code with the others. Any thread.
#pragma once

namespace cyclephase
{
namespace
{
// Any value into 0 <= p < 1; what is not finite starts the cycle again.
inline float wrapPhase (float p)
{
    if (! __builtin_isfinite (p))
        return 0.0f;
    p -= __builtin_floorf (p);
    return p < 1.0f ? p : 0.0f;
}
} // namespace
} // namespace cyclephase
