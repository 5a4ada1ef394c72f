// One chunk of a voice's render: where it starts in the render buffer, how long it is and
// where it reads the block's parameter ramps. The synthesizer makes one per chunk and hands
// it down the render, so voices share no cursor and may render in any order or together.
// Plain data, made and read on the audio thread.
#pragma once

#include "services/ParameterHandler.h"

struct VoiceChunk
{
    int start = 0;      // first sample in the render buffer, which starts with the block
    int length = 0;     // 1..256
    int rampOffset = 0; // where its ramps are read: its start, or 0 where they end before it does

    // The chunk of length samples at start: it reads the ramps from its start when ramps run
    // and reach to its end, else from their beginning.
    static VoiceChunk at (int start, int length, const ParameterHandler& handler)
    {
        const bool reached = handler.areRampsEnabled() && start + length <= handler.getRampLength();
        return { start, length, reached ? start : 0 };
    }
};
