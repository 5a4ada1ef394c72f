// The family mix's sums, one home for every instruction set: a file includes this after it
// declares loadAt and storeAt for its lane type V and for float, and gets its own copy (internal
// linkage), built for that file's instruction set. V: a float or lanes of them, with + and *
// rounding per lane as the float ones do. Audio thread.
#pragma once

#include "engine/voice/FamilyMix.h"

namespace
{
// Samples i.. (k steps of V's width) of the family's sides, as the voice adds them up one
// after another: each sum starts from zero, each slot's output is scaled by its level before
// it is added, and the sides take the gain last.
template <typename V, int k>
inline __attribute__ ((always_inline)) void mixAt (const FamilyMix& plan, int i, float* left, float* right)
{
    constexpr int step = (int) (sizeof (V) / sizeof (float));
    constexpr unsigned long steps = k; // an array size: GCC takes a dependent int bound for a sign conversion
    V l[steps], r[steps];
    for (int j = 0; j < k; ++j)
        l[j] = r[j] = V (0.0f);
    int source = 0;
    for (int v = 0; v < plan.subs; ++v)
    {
        V sum[steps];
        for (int j = 0; j < k; ++j)
            sum[j] = V (0.0f);
        for (; source < plan.subEnds[v]; ++source)
        {
            const float* out = plan.outputs[source] + i;
            const V level (plan.levels[source]);
            for (int j = 0; j < k; ++j)
                sum[j] = sum[j] + loadAt (out + j * step, V (0.0f)) * level;
        }
        if (plan.subToRight[v])
            for (int j = 0; j < k; ++j)
                r[j] = r[j] + sum[j];
        else
            for (int j = 0; j < k; ++j)
                l[j] = l[j] + sum[j];
    }
    const V centre (FamilyMix::centreGain);
    for (; source < plan.sources; ++source)
    {
        const float* out = plan.outputs[source] + i;
        const V level (plan.levels[source]);
        if (plan.centred)
            for (int j = 0; j < k; ++j)
            {
                const V scaled = loadAt (out + j * step, V (0.0f)) * level;
                l[j] = l[j] + scaled * centre;
                r[j] = r[j] + scaled * centre;
            }
        else
            for (int j = 0; j < k; ++j)
                l[j] = l[j] + loadAt (out + j * step, V (0.0f)) * level;
    }
    const V gain (plan.gain);
    for (int j = 0; j < k; ++j)
    {
        storeAt (left + i + j * step, l[j] * gain);
        if (plan.stereo)
            storeAt (right + i + j * step, r[j] * gain);
    }
}
} // namespace
