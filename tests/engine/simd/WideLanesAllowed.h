// Keeps every lane caller to its SSE2 lanes (WideLanes::setAllowed) while it lives, when told
// to; a failed assertion cannot leave them off for the tests after it. Test threads only.
#pragma once

#include "engine/simd/WideLanes.h"

struct WideLanesAllowed
{
    explicit WideLanesAllowed (bool allowed) { WideLanes::setAllowed (allowed); }
    ~WideLanesAllowed() { WideLanes::setAllowed (true); }
    WideLanesAllowed (const WideLanesAllowed&) = delete;
    WideLanesAllowed& operator= (const WideLanesAllowed&) = delete;
};
