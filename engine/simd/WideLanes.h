// Whether the kernels built for AVX or AVX2 (the *LanesAvx files) or AVX-512F (the *LanesAvx512
// files) may run: the processor and its operating system run them, and nothing switched them
// off (tests render every way, and may run AVX-512F wherever it executes). Any thread; the
// first answer is worked out once, so ask it off the audio thread first.
#pragma once

struct WideLanes
{
    // The ladders' lanes need AVX alone; the others need AVX2.
    static bool avx();
    static bool avx2();
    // avx2(), and the processor runs AVX-512F at full speed: AMD's cores, whose clock does not
    // drop under 512-bit arithmetic as some others' does.
    static bool avx512();
    // Tests only: false keeps every caller to its SSE2 lanes (no AVX, AVX2 or AVX-512) until
    // set true again.
    static void setAllowed (bool shouldBeAllowed);
    // Tests only: false keeps the callers that have AVX-512 code to their AVX2 code.
    static void setAvx512Allowed (bool shouldBeAllowed);
    // Tests only: true lets avx512() answer true on any processor whose cores and operating
    // system execute AVX-512F, whatever their speed at it, so its lanes are tested there too.
    static void setAvx512Anywhere (bool shouldRunAnywhere);
};
