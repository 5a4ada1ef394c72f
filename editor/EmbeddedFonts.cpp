/*
 * Turns a named embedded resource into a typeface, giving null when the resource is absent or
 * empty, and wraps a typeface, or the default face when it is null, in a shared font of the given
 * height.
 */
#include "editor/EmbeddedFonts.h"

#include "services/Resources.h"

namespace embeddedfonts
{
juce::Typeface::Ptr loadTypeface (const char* resourceName)
{
    int size = 0;
    const char* data = getNamedResource (resourceName, size);
    if (data == nullptr || size <= 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

std::shared_ptr<juce::Font> makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    auto font = typeface != nullptr ? std::make_shared<juce::Font> (typeface) : std::make_shared<juce::Font>();
    font->setHeight (height);
    return font;
}
} // namespace embeddedfonts
