// The filter stage of a master voice: turns the filter parameters (cutoff, resonance,
// overdrive, key track), the note and the voice's modulation of them into per-chunk or
// per-sample controls for its two VoiceFilters, taking the cheapest path. Audio thread.
#pragma once

#include "engine/filters/VoiceFilter.h"
#include "services/ParameterLayout.h"

class ModulationList;
class ParameterHandler;

class FilterStage
{
public:
    static constexpr int maxBlockSize = params::chunkSize;

    // Filters left (and right, when not null: unison is on) in place over n samples.
    // The list may be null (no modulation); a modulated target without a block reads as 0.
    // rampOffset: where the block's ramps are read for this chunk (its start in the block).
    void process (VoiceFilter& leftFilter, VoiceFilter* rightFilter, float* left, float* right, int n, int note,
                  ModulationList* list, const ParameterHandler& handler, int rampOffset = 0);

    // The one-pole coefficient of 10 Hz at the internal rate: the lowest squared cutoff a
    // modulated chunk reaches.
    static float lowestSquaredCutoff();

private:
    float cutoffBlock[maxBlockSize] {};
    float resonanceBlock[maxBlockSize] {};
    float driveBlock[maxBlockSize] {};
};
