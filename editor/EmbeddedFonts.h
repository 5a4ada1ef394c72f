// Typefaces made from the font files embedded in the plug-in, and fonts of them. Message
// thread (fonts are made when a window or component is built).
#pragma once

#include <juce_graphics/juce_graphics.h>
#include <memory>

namespace embeddedfonts
{
// The typeface of an embedded font file; null when the resource is missing.
juce::Typeface::Ptr loadTypeface (const char* resourceName);
// A font of that typeface (the default face when it is null) at the given height.
std::shared_ptr<juce::Font> makeFont (const juce::Typeface::Ptr& typeface, float height);
} // namespace embeddedfonts
