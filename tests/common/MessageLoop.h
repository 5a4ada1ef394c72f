// Lets a test run the JUCE message loop (timers, async calls) for a while. Call it only
// from the thread that initialised JUCE (the test's main thread).
#pragma once
#include <juce_events/juce_events.h>
#include <functional>

namespace morvel::test
{
// Runs the message loop until the predicate holds or the time runs out; returns the predicate.
inline bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}
} // namespace morvel::test
