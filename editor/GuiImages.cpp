/*
 * Loads each texture from embedded resource data through JUCE's image cache; a missing or empty
 * resource leaves that texture a null image.
 */
#include "editor/GuiImages.h"

#include "services/Resources.h"

namespace
{
juce::Image loadTexture (const char* name)
{
    int size = 0;
    const char* data = getNamedResource (name, size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

void GuiImages::load()
{
    leatherTexture = loadTexture (leatherName);
    brushedMetalTexture = loadTexture (brushedMetalName);
    perforatedMetalTexture = loadTexture (perforatedMetalName);
    tileTexture = loadTexture (tileName);
}
