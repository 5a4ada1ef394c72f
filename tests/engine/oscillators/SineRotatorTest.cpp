/*
 * Checks that SineRotator's output follows sin(2πfn) sample by sample and that its state stays on
 * the unit circle after ten million steps. It also checks that a new frequency carries on from the
 * current phase.
 */
#include "engine/oscillators/SineRotator.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (SineRotator, FollowsTheSineAndKeepsItsAmplitude)
{
    SineRotator r;
    const double f = 440.0 / 48000.0;
    r.setFrequency (f);
    for (int n = 0; n < 1000; ++n)
        ASSERT_NEAR (r.next(), std::sin (2.0 * M_PI * f * n), 1.0e-9) << n;

    for (int n = 0; n < 10000000; ++n)
        r.next();
    EXPECT_NEAR (std::hypot (r.getStateCosine(), r.getStateSine()), 1.0, 1.0e-7); // rounding drift only
}

TEST (SineRotator, NewFrequencyKeepsThePhase)
{
    SineRotator r;
    r.setFrequency (0.01);
    for (int n = 0; n < 30; ++n)
        r.next();
    const double before = r.getStateSine();
    r.setFrequency (0.02);
    // next() returns the stored sine before advancing. The first sample after the change is
    // therefore the old state, and the next one lies 30·0.01 + 0.02 cycles in.
    EXPECT_EQ (r.next(), before);
    EXPECT_NEAR (r.next(), std::sin (2.0 * M_PI * (0.3 + 0.02)), 1.0e-12);
}
