// The driver of the AVX and AVX-512 ladder kernels, written once for every width. Included
// only by the lane files, each compiled for its own instruction set, and instantiated only with
// lane types of that file's anonymous namespace, so that no code built for one set is shared
// with the other. A lane type gives `width`, `load`, `store` and, found with it,
// loadTransposed and storeTransposed of four samples. Audio thread.
#pragma once

#include "engine/filters/LadderLanesAvx.h"
#include "engine/filters/LadderStep.h"

#include <cstddef>
#include <type_traits>

namespace ladderkernel
{
// Where the lanes' samples are: each lane's input, turned into its output in place, and per
// sample its coefficient, resonance and state factor (read only where perSample).
struct LanePointers
{
    float* const* x;
    const float* const* g;
    const float* const* r;
    const float* const* scale;
};

// `groups` groups of one lane type from lane `first` on: their states, and their part of
// each sample.
template <typename Lanes, int groups>
struct GroupSet
{
    static constexpr int width = Lanes::width, lanesUsed = width * groups;
    // Array bounds as sizes: GCC takes a dependent int bound for a sign conversion.
    static constexpr size_t groupArray = groups, widthArray = width;

    GroupSet (const LadderLanesAvx& lanes, int firstLane) : first (firstLane)
    {
        for (int group = 0; group < groups; ++group)
        {
            const int l = first + width * group;
            previousInput[group] = Lanes::load (lanes.previousInput + l);
            s1[group] = Lanes::load (lanes.s1 + l);
            s2[group] = Lanes::load (lanes.s2 + l);
            s3[group] = Lanes::load (lanes.s3 + l);
            s4[group] = Lanes::load (lanes.s4 + l);
            gValue[group] = Lanes::load (lanes.gValue + l);
            rValue[group] = Lanes::load (lanes.rValue + l);
        }
    }

    // Samples i..i+3 in, and out after step has run for each.
    MORVEL_KERNEL_INLINE void loadSamples (const LanePointers& p, int i, bool perSample)
    {
        for (int group = 0; group < groups; ++group)
        {
            const int l = first + width * group;
            loadTransposed (p.x + l, i, v[group]);
            if (perSample)
            {
                loadTransposed (p.g + l, i, gs[group]);
                loadTransposed (p.r + l, i, rs[group]);
                loadTransposed (p.scale + l, i, scales[group]);
            }
        }
    }

    MORVEL_KERNEL_INLINE void step (int k, bool perSample)
    {
        for (int group = 0; group < groups; ++group)
        {
            if (perSample)
                scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], scales[group][k]);
            v[group][k] = ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], v[group][k],
                                      perSample ? gs[group][k] : gValue[group], perSample ? rs[group][k] : rValue[group]);
        }
    }

    MORVEL_KERNEL_INLINE void storeSamples (const LanePointers& p, int i)
    {
        for (int group = 0; group < groups; ++group)
            storeTransposed (p.x + first + width * group, i, v[group]);
    }

    // Sample i alone, through the lanes' arrays.
    void stepOne (const LanePointers& p, int i, bool perSample)
    {
        for (int group = 0; group < groups; ++group)
        {
            const int l = first + width * group;
            alignas (sizeof (Lanes)) float column[widthArray], gc[widthArray], rc[widthArray], sc[widthArray];
            for (int k = 0; k < width; ++k)
            {
                column[k] = p.x[l + k][i];
                gc[k] = p.g[l + k][i];
                rc[k] = p.r[l + k][i];
                sc[k] = p.scale[l + k][i];
            }
            if (perSample)
                scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], Lanes::load (sc));
            const Lanes y = ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], Lanes::load (column),
                                        perSample ? Lanes::load (gc) : gValue[group], perSample ? Lanes::load (rc) : rValue[group]);
            y.store (column);
            for (int k = 0; k < width; ++k)
                p.x[l + k][i] = column[k];
        }
    }

    void storeStates (LadderLanesAvx& lanes) const
    {
        for (int group = 0; group < groups; ++group)
        {
            const int l = first + width * group;
            previousInput[group].store (lanes.previousInput + l);
            s1[group].store (lanes.s1 + l);
            s2[group].store (lanes.s2 + l);
            s3[group].store (lanes.s3 + l);
            s4[group].store (lanes.s4 + l);
        }
    }

    const int first;
    Lanes previousInput[groupArray], s1[groupArray], s2[groupArray], s3[groupArray], s4[groupArray], gValue[groupArray],
        rValue[groupArray];
    Lanes v[groupArray][4], gs[groupArray][4], rs[groupArray][4], scales[groupArray][4];
};

// The groups' steps alternate sample by sample, so that each group's recursion runs while the
// others wait on their divisions; a lone group waits on its own. A group costs about as much
// as its instructions, whatever its width: a narrower set after the full groups (TailSet, a
// GroupSet or a class with its members) takes a few lanes past them for less than another
// full group.
template <typename Lanes, int groups, typename TailSet = void>
void runGroups (LadderLanesAvx& lanes)
{
    constexpr bool hasTail = ! std::is_void_v<TailSet>;
    using Tail = std::conditional_t<hasTail, TailSet, GroupSet<Lanes, 1>>;
    constexpr int lanesUsed = Lanes::width * groups + (hasTail ? Tail::lanesUsed : 0);
    static_assert (groups > 0 && lanesUsed <= LadderLanesAvx::maxLanes, "the groups fit");
    constexpr size_t laneArray = lanesUsed;
    const int n = lanes.n;
    const bool perSample = lanes.perSample;

    // Lanes without a job read silence and write where nothing reads.
    alignas (64) float idle[256 + 4];
    alignas (64) float idleControl[256 + 4];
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
    const LanePointers p { x, g, r, scale };
    GroupSet<Lanes, groups> full (lanes, 0);
    // Without a tail, a set that nothing uses (the compiler drops it).
    Tail tail (lanes, hasTail ? full.lanesUsed : 0);

    // Samples past the last multiple of four go one at a time through the lanes' arrays.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        full.loadSamples (p, i, perSample);
        if constexpr (hasTail)
            tail.loadSamples (p, i, perSample);
        for (int k = 0; k < 4; ++k)
        {
            full.step (k, perSample);
            if constexpr (hasTail)
                tail.step (k, perSample);
        }
        full.storeSamples (p, i);
        if constexpr (hasTail)
            tail.storeSamples (p, i);
    }
    for (; i < n; ++i)
    {
        full.stepOne (p, i, perSample);
        if constexpr (hasTail)
            tail.stepOne (p, i, perSample);
    }

    full.storeStates (lanes);
    if constexpr (hasTail)
        tail.storeStates (lanes);
}
} // namespace ladderkernel
