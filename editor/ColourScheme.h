// The nine colour schemes of the editor and the one in force. A scheme is data: twelve
// colours read by number (0 pointer, 1 hover and knob body, 2 pressed and value arc,
// 3 background, 4 idle fill, 5 header separators, 6 outlines, 7 section fill, 8 effect fill,
// 9 unused, 10 shadows, 11 text). Message thread.
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

struct ColourScheme
{
    static constexpr int numSchemes = 9;
    static constexpr int numColours = 12;
    // The scheme of an installation whose settings name none ("color_set").
    static constexpr int unsetScheme = 8;

    ColourScheme();

    // n is taken modulo 9 with the sign of n; a negative remainder gives scheme 8.
    void select (int n);
    // Every colour (r, g, b, a) becomes (g, b, r, a).
    void rotateColours();

    const juce::Colour& operator[] (int n) const { return colours[(size_t) n]; }

    std::array<juce::Colour, numColours> colours;
    bool pressedTextInTextColour = true;
    int index = 0;

    // The menu name of each scheme.
    static const char* getName (int scheme);
};
