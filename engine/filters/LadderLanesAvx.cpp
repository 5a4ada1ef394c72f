// This file alone is compiled for AVX (see CMakeLists.txt), and its code runs only where
// LadderLanesAvx::isAvailable said so. It takes up no shared inline code: nothing but the
// kernel templates, its own copy of the lanes (LadderLaneTypes.h), the intrinsics and its own
// helpers.
#include "engine/filters/LadderLanesAvx.h"

#if defined(__AVX__)
#include "engine/filters/LadderGroups.h"
#include "engine/filters/LadderLaneTypes.h"

#include <immintrin.h>

const bool LadderLanesAvx::built = true;

static_assert (Lanes8::width == LadderLanesAvx::width, "a register holds a group");

void LadderLanesAvx::run (LadderLanesAvx& lanes)
{
    switch ((lanes.count + width - 1) / width)
    {
        case 1: ladderkernel::runGroups<Lanes8, 1> (lanes); break;
        case 2: ladderkernel::runGroups<Lanes8, 2> (lanes); break;
        case 3: ladderkernel::runGroups<Lanes8, 3> (lanes); break;
        default: break;
    }
}
#else
const bool LadderLanesAvx::built = false;

void LadderLanesAvx::run (LadderLanesAvx&) {}
#endif
