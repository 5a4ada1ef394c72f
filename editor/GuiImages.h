// The editor's four textures, decoded from embedded PNG data. A texture that is not
// embedded stays a null image, and whoever draws it falls back to a plain fill. Message
// thread.
#pragma once

#include <juce_graphics/juce_graphics.h>

struct GuiImages
{
    // Loads every texture through the image cache.
    void load();

    juce::Image leatherTexture;
    juce::Image brushedMetalTexture;
    juce::Image perforatedMetalTexture;
    juce::Image tileTexture;

    // The resource names the textures are embedded under.
    static constexpr const char* leatherName = "leatherTexture_png";
    static constexpr const char* brushedMetalName = "brushedMetalTexture_png";
    static constexpr const char* perforatedMetalName = "perforatedMetalTexture_png";
    static constexpr const char* tileName = "tileTexture_png";
};
