// Whether the kernels built for AVX2 (the *LanesAvx files) may run: the processor and its
// operating system run AVX2, and nothing switched them off (tests render both ways). Any
// thread; the first answer is worked out once, so ask it off the audio thread first.
#pragma once

struct WideLanes
{
    static bool avx2();
    // Tests only: false keeps every caller to its SSE2 lanes until set true again.
    static void setAllowed (bool shouldBeAllowed);
};
