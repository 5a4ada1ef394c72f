// Test entry point for everything that links the plug-in code: every run gets a fresh
// HOME, so settings files land in a temporary folder and never in the user's own.
#include "TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    morvel::test::TemporaryHome home;
    if (! home.isReady())
        return 2;

    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
