// A processor's state document as text, and restoring one, for tests that run on any
// thread a host would use.
#pragma once

#include "plugin/MorvelAudioProcessor.h"

#include <string>

namespace morvel::test
{
inline std::string stateOf (MorvelAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block.toString().toStdString();
}

inline void restore (MorvelAudioProcessor& processor, const std::string& text)
{
    processor.setStateInformation (text.data(), (int) text.size());
}
} // namespace morvel::test
