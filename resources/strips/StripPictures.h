// The pictures of the embedded film strips and textures, drawn with JUCE's software renderer.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace strips
{
// Every strip has this many frames side by side; frame k shows the value k / (frameCount - 1).
constexpr int frameCount = 255;

// A knob strip: frameCount square frames of frameSize pixels in one row, drawn with the
// geometry of the look-and-feel's rotary knob (arc from 1.2 pi to 2.8 pi, clockwise from
// 12 o'clock); a bipolar knob's arc starts at the top.
juce::Image makeKnobStrip (int frameSize, bool bipolar);

// A wheel strip: frameCount frames of 30 x 100 in one row, the value marked by a coloured band
// (marked) or a thin light line (notched) that rises with the value. The wheel shows in rows 8 to 91;
// the rows above and below are the same in every frame (the editor cuts them off).
enum class WheelStyle { marked, notched };
juce::Image makeWheelStrip (WheelStyle style);

juce::Image makeLeatherTexture();        // 1280 x 800, RGB
juce::Image makeBrushedMetalTexture();   // 900 x 900, ARGB
juce::Image makePerforatedMetalTexture(); // 1280 x 800, RGB
juce::Image makeTileTexture();           // 24 x 24, ARGB

// Deterministic noise in 0..1, so the generator writes the same files on every run.
float hashNoise (int x, int y, int seed);
float valueNoise (float x, float y, int seed);
} // namespace strips
