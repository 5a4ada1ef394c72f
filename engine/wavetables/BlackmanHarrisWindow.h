// The 4-term Blackman-Harris window shared by the band-limiting filter and the band-limited
// step tables. Pure function, any thread.
#pragma once

#include <cmath>

// out[i] for i = 0..n-1. The base angle is rounded to single precision and the higher
// terms take two and three times that rounded angle, so tables built elsewhere from the
// same window match sample for sample.
inline void blackmanHarrisWindow (int n, float* out)
{
    if (n == 1)
    {
        out[0] = 1.0f;
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float angle = (float) (2.0 * M_PI * (double) i / (double) (n - 1));
        out[i] = (float) (0.35875 - 0.48829 * std::cos ((double) angle) + 0.14128 * std::cos (2.0 * (double) angle)
                          - 0.01168 * std::cos (3.0 * (double) angle));
    }
}
