// Test entry point for the GUI tests on the checked JUCE: a fresh HOME per run, as in
// TestMain.cpp, and a logger that turns every logged JUCE assertion into a test failure.
#include "JuceAssertions.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{
std::atomic<int> assertions { 0 };
std::atomic<int> expecting { 0 };
std::atomic<int> outsideTests { 0 };

class AssertionLogger : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        if (! message.startsWith ("JUCE Assertion failure"))
        {
            std::cerr << message << std::endl;
            return;
        }
        ++assertions;
        if (expecting.load() > 0)
            return;
        if (testing::UnitTest::GetInstance()->current_test_info() == nullptr)
        {
            ++outsideTests;
            std::cerr << message << " (outside any test)" << std::endl;
            return;
        }
        ADD_FAILURE() << message;
    }
};
} // namespace

namespace morvel::test
{
int juceAssertionCount()
{
    return assertions.load();
}

ExpectJuceAssertions::ExpectJuceAssertions() : startCount (assertions.load())
{
    ++expecting;
}

ExpectJuceAssertions::~ExpectJuceAssertions()
{
    --expecting;
}

int ExpectJuceAssertions::count() const
{
    return assertions.load() - startCount;
}
} // namespace morvel::test

int main (int argc, char** argv)
{
    morvel::test::TemporaryHome home;
    if (! home.isReady())
        return 2;

    AssertionLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        result = RUN_ALL_TESTS();
    }
    juce::Logger::setCurrentLogger (nullptr);
    return result != 0 || outsideTests.load() > 0 ? 1 : 0;
}
