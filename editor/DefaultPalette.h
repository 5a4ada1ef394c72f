// The colours the editor paints with before a colour scheme is chosen. Constants, read on
// the message thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace morvel
{
inline const juce::Colour defaultPalette[11] {
    juce::Colour (0xFFE6F0FFu), juce::Colour (0xFF90AEC8u), juce::Colour (0xFFE6A064u),
    juce::Colour (0xFF5A788Cu), juce::Colour (0xFF41535Fu), juce::Colour (0xFF1E2832u),
    juce::Colour (0xC430323Cu), juce::Colour (0xFF506478u), juce::Colour (0xFF64788Cu),
    juce::Colour (0xFF3C4650u), juce::Colour (0x20000000u)
};
} // namespace morvel
