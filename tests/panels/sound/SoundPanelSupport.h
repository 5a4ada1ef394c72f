// Fixtures of the sound-section panel tests: fonts, ticks of the message loop, and a state
// restored from a host thread as a host restores it.
#pragma once

#include "../../editor/PageTestSupport.h"

#include "plugin/MorvelAudioProcessor.h"

#include <memory>
#include <thread>

namespace morvel::test
{
// Runs the message loop (the panels' ticks) for a while.
inline void runFor (int ms)
{
    runMessageLoopUntil ([] { return false; }, ms);
}

inline void restoreOnHostThread (MorvelAudioProcessor& p, const juce::MemoryBlock& document)
{
    std::thread host ([&] { p.setStateInformation (document.getData(), (int) document.getSize()); });
    host.join();
}

inline juce::MouseEvent pressWith (juce::Component& c, juce::Point<float> at, juce::ModifierKeys::Flags flags)
{
    return mouseEvent (c, at, 1, juce::ModifierKeys (flags));
}

inline juce::MouseEvent dragTo (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    return mouseEvent (c, to, 1, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), from, true);
}
} // namespace morvel::test
