// Lets the AVX-512 lanes run on any processor that executes AVX-512F while it lives
// (WideLanes::setAvx512Anywhere), not only where the plug-in picks them, so the lane tests
// cover them on every such machine; a failed assertion cannot leave it on. Test threads only.
#pragma once

#include "engine/simd/WideLanes.h"

struct Avx512Anywhere
{
    Avx512Anywhere() { WideLanes::setAvx512Anywhere (true); }
    ~Avx512Anywhere() { WideLanes::setAvx512Anywhere (false); }
    Avx512Anywhere (const Avx512Anywhere&) = delete;
    Avx512Anywhere& operator= (const Avx512Anywhere&) = delete;
};
