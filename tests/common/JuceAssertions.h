// How GUI tests see JUCE's assertions: the checked JUCE they link logs each failed
// assertion through juce::Logger, and the logger installed by GuiTestMain fails the running
// test with the assertion's file and line. A test that provokes an assertion on purpose
// counts it inside an ExpectJuceAssertions scope instead. Any thread may assert.
#pragma once

#include <atomic>

namespace morvel::test
{
// Assertions logged since the process started (expected ones included).
int juceAssertionCount();

// While one exists, assertions are counted, not failed.
class ExpectJuceAssertions
{
public:
    ExpectJuceAssertions();
    ~ExpectJuceAssertions();
    int count() const;

private:
    int startCount;
};
} // namespace morvel::test
