// The driver of the AVX and AVX-512 ladder kernels, written once for both widths. Included
// only by the lane files, each compiled for its own instruction set, and instantiated only with
// a lane type of that file's anonymous namespace, so that no code built for one set is shared
// with the other. A lane type gives `width`, `load`, `store` and, found with it,
// loadTransposed and storeTransposed of four samples. Audio thread.
#pragma once

#include "engine/filters/LadderLanesAvx.h"
#include "engine/filters/LadderStep.h"

#include <cstddef>

namespace ladderkernel
{
// The groups' steps alternate sample by sample, so that each group's recursion runs while the
// others wait on their divisions; a lone group waits on its own.
template <typename Lanes, int groups>
void runGroups (LadderLanesAvx& lanes)
{
    constexpr int width = Lanes::width, lanesUsed = width * groups;
    // Array bounds as sizes: GCC takes a dependent int bound for a sign conversion.
    constexpr size_t laneArray = lanesUsed, groupArray = groups, widthArray = width;
    const int n = lanes.n;
    const bool perSample = lanes.perSample;

    // Lanes without a job read silence and write where nothing reads.
    alignas (sizeof (Lanes)) float idle[256 + 4];
    alignas (sizeof (Lanes)) float idleControl[256 + 4];
    for (int i = 0; i < n + 4 && i < 260; ++i)
        idle[i] = idleControl[i] = 0.0f;
    float* x[laneArray];
    const float* g[laneArray];
    const float* r[laneArray];
    const float* scale[laneArray];
    for (int l = 0; l < lanesUsed; ++l)
    {
        const bool live = l < lanes.count;
        x[l] = live ? lanes.x[l] : idle;
        g[l] = live && perSample ? lanes.g[l] : idleControl;
        r[l] = live && perSample ? lanes.r[l] : idleControl;
        // Idle lanes hold zero states, which any factor keeps.
        scale[l] = live && perSample ? lanes.stateScale[l] : idleControl;
    }
    Lanes previousInput[groupArray], s1[groupArray], s2[groupArray], s3[groupArray], s4[groupArray], gValue[groupArray],
        rValue[groupArray];
    for (int group = 0; group < groups; ++group)
    {
        const int first = width * group;
        previousInput[group] = Lanes::load (lanes.previousInput + first);
        s1[group] = Lanes::load (lanes.s1 + first);
        s2[group] = Lanes::load (lanes.s2 + first);
        s3[group] = Lanes::load (lanes.s3 + first);
        s4[group] = Lanes::load (lanes.s4 + first);
        gValue[group] = Lanes::load (lanes.gValue + first);
        rValue[group] = Lanes::load (lanes.rValue + first);
    }

    // Samples past the last multiple of four go one at a time through the lanes' arrays.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Lanes v[groupArray][4], gs[groupArray][4], rs[groupArray][4], scales[groupArray][4];
        for (int group = 0; group < groups; ++group)
        {
            loadTransposed (x + width * group, i, v[group]);
            if (perSample)
            {
                loadTransposed (g + width * group, i, gs[group]);
                loadTransposed (r + width * group, i, rs[group]);
                loadTransposed (scale + width * group, i, scales[group]);
            }
        }
        for (int k = 0; k < 4; ++k)
            for (int group = 0; group < groups; ++group)
            {
                if (perSample)
                    ladderkernel::scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], scales[group][k]);
                v[group][k] = ladderkernel::ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], v[group][k],
                                                        perSample ? gs[group][k] : gValue[group],
                                                        perSample ? rs[group][k] : rValue[group]);
            }
        for (int group = 0; group < groups; ++group)
            storeTransposed (x + width * group, i, v[group]);
    }
    for (; i < n; ++i)
        for (int group = 0; group < groups; ++group)
        {
            alignas (sizeof (Lanes)) float column[widthArray], gc[widthArray], rc[widthArray], sc[widthArray];
            for (int k = 0; k < width; ++k)
            {
                column[k] = x[width * group + k][i];
                gc[k] = g[width * group + k][i];
                rc[k] = r[width * group + k][i];
                sc[k] = scale[width * group + k][i];
            }
            if (perSample)
                ladderkernel::scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], Lanes::load (sc));
            const Lanes y = ladderkernel::ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], Lanes::load (column),
                                                       perSample ? Lanes::load (gc) : gValue[group],
                                                       perSample ? Lanes::load (rc) : rValue[group]);
            y.store (column);
            for (int k = 0; k < width; ++k)
                x[width * group + k][i] = column[k];
        }

    for (int group = 0; group < groups; ++group)
    {
        const int first = width * group;
        previousInput[group].store (lanes.previousInput + first);
        s1[group].store (lanes.s1 + first);
        s2[group].store (lanes.s2 + first);
        s3[group].store (lanes.s3 + first);
        s4[group].store (lanes.s4 + first);
    }
}
} // namespace ladderkernel
