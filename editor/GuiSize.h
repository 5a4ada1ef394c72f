// The editor's sizes: the window at a percentage of its 920 x 700 picture, whether that fits
// the space a screen leaves it, and the largest percentage that does. The window applies
// them, the settings menu greys out what does not fit. Plain functions, any thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace guisize
{
constexpr int baseWidth = 920;
constexpr int baseHeight = 700;
// Stored values outside these leave the window at 920 x 700.
constexpr int smallest = 10;
constexpr int largest = 299;

// Whether a stored "gui_size" is applied at all.
bool isApplied (int percent);
// The scale of the picture: 1 from 99 to 101 %.
float scaleAt (int percent);
// The window's size at an applied percentage (truncated, as 33 % gives 303 x 231).
juce::Point<int> windowSizeAt (int percent);
// Whether the window at percent fits space; an empty space is an unknown screen, which
// every size fits.
bool fits (int percent, juce::Rectangle<int> space);
// The largest percentage up to percent whose window fits space; the smallest size when
// none does.
int largestFitting (int percent, juce::Rectangle<int> space);
// What the status line says when chosen is applied as the smaller applied.
juce::String doesNotFitMessage (int chosen, int applied);
} // namespace guisize
