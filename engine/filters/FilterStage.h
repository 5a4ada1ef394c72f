// The filter stage of a master voice: turns the filter parameters (cutoff, resonance,
// overdrive, key track), the note and the voice's modulation of them into per-chunk or
// per-sample controls for its two VoiceFilters, taking the cheapest path. Audio thread.
#pragma once

#include "engine/filters/VoiceFilter.h"
#include "services/ParameterLayout.h"

#include <array>
#include <memory>

class ModulationList;
class ParameterHandler;

// The filter work of several voices' chunks, run together once each voice has queued its
// chunk, so that their ladders share vector lanes (or at once, when it is full). Audio
// thread; the synthesizer keeps one for its chunks.
class FilterBatch
{
public:
    static constexpr int capacity = 64; // 32 voices, two channels each

    // The job's filter and blocks must stay as they are until run.
    void add (const VoiceFilter::Job& job);
    void run();

private:
    std::array<VoiceFilter::Job, capacity> jobs {};
    int count = 0;
};

class FilterStage
{
public:
    static constexpr int maxBlockSize = params::chunkSize;
    static constexpr int blockRows = 3;

    // blocks: blockRows blocks of maxBlockSize that the owner keeps for the stage's life, or
    // null for the stage's own. They are written before they are read, so a voice whose
    // stage never runs leaves their pages alone.
    explicit FilterStage (float* blocks = nullptr);

    // Filters left (and right, when not null: unison is on) in place over n samples.
    // The list may be null (no modulation); a modulated target without a block reads as 0.
    // rampOffset: where the block's ramps are read for this chunk (its start in the block).
    void process (VoiceFilter& leftFilter, VoiceFilter* rightFilter, float* left, float* right, int n, int note,
                  ModulationList* list, const ParameterHandler& handler, int rampOffset = 0);
    // The same, but the filtering waits in the batch: the buffers are filtered once the
    // batch runs, and this stage's blocks are read then.
    void queue (FilterBatch& batch, VoiceFilter& leftFilter, VoiceFilter* rightFilter, float* left, float* right, int n, int note,
                ModulationList* list, const ParameterHandler& handler, int rampOffset);

    // The one-pole coefficient of 10 Hz at the internal rate: the lowest squared cutoff a
    // modulated chunk reaches.
    static float lowestSquaredCutoff();

private:
    // The controls of the chunk as jobs for the left and, with unison, the right filter;
    // none when the chunk stays unfiltered.
    int prepare (VoiceFilter::Job (&jobs)[2], VoiceFilter& leftFilter, VoiceFilter* rightFilter, float* left, float* right, int n,
                 int note, ModulationList* list, const ParameterHandler& handler, int rampOffset);

    std::unique_ptr<float[]> ownBlocks;
    float* const cutoffBlock;
    float* const resonanceBlock;
    float* const driveBlock;
};
