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
using Controls = LadderLanesAvx::Controls;

// Where the lanes' samples are: each lane's input, turned into its output in place, and per
// sample its coefficient, resonance and state factor (each read only where the controls say).
struct LanePointers
{
    float* const* x;
    const float* const* g;
    const float* const* r;
    const float* const* scale;
};

// `groups` groups of one lane type from lane `first` on: their states, and their part of
// each sample. Without per-sample drive the input and output gains are applied here, around
// each step, as the caller would apply them before and after.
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
            inValue[group] = Lanes::load (lanes.inValue + l);
            outValue[group] = Lanes::load (lanes.outValue + l);
        }
    }

    // Samples i..i+3 in, and out after step has run for each.
    template <Controls controls>
    MORVEL_KERNEL_INLINE void loadSamples (const LanePointers& p, int i)
    {
        for (int group = 0; group < groups; ++group)
        {
            const int l = first + width * group;
            loadTransposed (p.x + l, i, v[group]);
            if constexpr (controls != Controls::perLane)
                loadTransposed (p.g + l, i, gs[group]);
            if constexpr (controls == Controls::perSampleAll)
            {
                loadTransposed (p.r + l, i, rs[group]);
                loadTransposed (p.scale + l, i, scales[group]);
            }
        }
    }

    template <Controls controls>
    MORVEL_KERNEL_INLINE void step (int k)
    {
        for (int group = 0; group < groups; ++group)
            v[group][k] = stepOf<controls> (group, v[group][k], controls != Controls::perLane ? gs[group][k] : gValue[group],
                                            controls == Controls::perSampleAll ? rs[group][k] : rValue[group],
                                            controls == Controls::perSampleAll ? scales[group][k] : Lanes (1.0f));
    }

    template <Controls controls>
    MORVEL_KERNEL_INLINE Lanes stepOf (int group, Lanes x, Lanes g, Lanes r, Lanes scale)
    {
        if constexpr (controls == Controls::perSampleAll)
        {
            scaleLadder (previousInput[group], s1[group], s2[group], s3[group], s4[group], scale);
            return ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], x, g, r);
        }
        else
            return ladderStep (previousInput[group], s1[group], s2[group], s3[group], s4[group], x * inValue[group], g, r)
                   * outValue[group];
    }

    MORVEL_KERNEL_INLINE void storeSamples (const LanePointers& p, int i)
    {
        for (int group = 0; group < groups; ++group)
            storeTransposed (p.x + first + width * group, i, v[group]);
    }

    // Sample i alone, through the lanes' arrays.
    template <Controls controls>
    void stepOne (const LanePointers& p, int i)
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
            const Lanes y = stepOf<controls> (group, Lanes::load (column), controls != Controls::perLane ? Lanes::load (gc) : gValue[group],
                                              controls == Controls::perSampleAll ? Lanes::load (rc) : rValue[group], Lanes::load (sc));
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
        rValue[groupArray], inValue[groupArray], outValue[groupArray];
    Lanes v[groupArray][4], gs[groupArray][4], rs[groupArray][4], scales[groupArray][4];
};

template <Controls controls, typename Lanes, int groups, typename TailSet>
void runGroupsWith (LadderLanesAvx& lanes)
{
    constexpr bool hasTail = ! std::is_void_v<TailSet>;
    using Tail = std::conditional_t<hasTail, TailSet, GroupSet<Lanes, 1>>;
    constexpr int lanesUsed = Lanes::width * groups + (hasTail ? Tail::lanesUsed : 0);
    static_assert (groups > 0 && lanesUsed <= LadderLanesAvx::maxLanes, "the groups fit");
    constexpr size_t laneArray = lanesUsed;
    const int n = lanes.n;

    // Lanes without a job read silence and write where nothing reads.
    alignas (64) float idle[256 + 4];
    alignas (64) float idleControl[256 + 4];
    for (int i = 0; i < n + 4 && i < 260; ++i)
        idle[i] = idleControl[i] = 0.0f;
    float* x[laneArray];
    const float* g[laneArray];
    const float* r[laneArray];
    const float* scale[laneArray];
    constexpr bool cutoffs = controls != Controls::perLane, all = controls == Controls::perSampleAll;
    for (int l = 0; l < lanesUsed; ++l)
    {
        const bool live = l < lanes.count;
        x[l] = live ? lanes.x[l] : idle;
        g[l] = live && cutoffs ? lanes.g[l] : idleControl;
        r[l] = live && all ? lanes.r[l] : idleControl;
        // Idle lanes hold zero states, which any factor keeps.
        scale[l] = live && all ? lanes.stateScale[l] : idleControl;
    }
    const LanePointers p { x, g, r, scale };
    GroupSet<Lanes, groups> full (lanes, 0);
    // Without a tail, a set that nothing uses (the compiler drops it).
    Tail tail (lanes, hasTail ? full.lanesUsed : 0);

    // Samples past the last multiple of four go one at a time through the lanes' arrays.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        full.template loadSamples<controls> (p, i);
        if constexpr (hasTail)
            tail.template loadSamples<controls> (p, i);
        for (int k = 0; k < 4; ++k)
        {
            full.template step<controls> (k);
            if constexpr (hasTail)
                tail.template step<controls> (k);
        }
        full.storeSamples (p, i);
        if constexpr (hasTail)
            tail.storeSamples (p, i);
    }
    for (; i < n; ++i)
    {
        full.template stepOne<controls> (p, i);
        if constexpr (hasTail)
            tail.template stepOne<controls> (p, i);
    }

    full.storeStates (lanes);
    if constexpr (hasTail)
        tail.storeStates (lanes);
}

// The groups' steps alternate sample by sample, so that each group's recursion runs while the
// others wait on their divisions; a lone group waits on its own. A group costs about as much
// as its instructions, whatever its width: a narrower set after the full groups (TailSet, a
// GroupSet or a class with its members) takes a few lanes past them for less than another
// full group. Each kind of controls has its own loop, reading only what it needs.
template <typename Lanes, int groups, typename TailSet = void>
void runGroups (LadderLanesAvx& lanes)
{
    switch (lanes.controls)
    {
        case Controls::perLane: runGroupsWith<Controls::perLane, Lanes, groups, TailSet> (lanes); break;
        case Controls::perSampleCutoff: runGroupsWith<Controls::perSampleCutoff, Lanes, groups, TailSet> (lanes); break;
        case Controls::perSampleAll: runGroupsWith<Controls::perSampleAll, Lanes, groups, TailSet> (lanes); break;
    }
}
} // namespace ladderkernel
