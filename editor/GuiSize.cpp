/*
 * Plain arithmetic on a stored size percentage: its scale, the truncated window size, whether that
 * fits a screen's space and the largest percentage that does.
 */
#include "editor/GuiSize.h"

#include <cmath>

namespace guisize
{
bool isApplied (int percent)
{
    // 10 gives 0.1f, which is above 0.1 in double precision.
    const float s = (float) percent / 100.0f;
    return (double) s > 0.1 && s < 3.0f;
}

float scaleAt (int percent)
{
    const float s = (float) percent / 100.0f;
    return std::abs (s - 1.0f) < 0.01f ? 1.0f : s;
}

juce::Point<int> windowSizeAt (int percent)
{
    const float s = scaleAt (percent);
    return { (int) (s * (float) baseWidth), (int) (s * (float) baseHeight) };
}

bool fits (int percent, juce::Rectangle<int> space)
{
    if (space.isEmpty())
        return true;
    const auto size = windowSizeAt (percent);
    return size.x <= space.getWidth() && size.y <= space.getHeight();
}

int largestFitting (int percent, juce::Rectangle<int> space)
{
    // Steps down one percent at a time and never tests smallest itself: 150 on a 1000 x 800 space
    // fails until 108 gives 993 x 756.
    for (int p = percent; p > smallest; --p)
        if (fits (p, space))
            return p;
    return smallest;
}

juce::String doesNotFitMessage (int chosen, int applied)
{
    return juce::String (chosen) + " % does not fit this screen: " + juce::String (applied) + " %";
}
} // namespace guisize
