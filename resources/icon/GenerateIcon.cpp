// Offline tool: the app's icon for the desktop menu, the editor's logo (LogoComponent's text
// in its face) larger, in the colours a fresh installation shows, on the section fill of a
// rounded square, as a 256 x 256 PNG.
// Usage: morvel_generate_icon <output file>
#include "editor/ColourScheme.h"
#include "editor/EmbeddedFonts.h"
#include "editor/LogoComponent.h"

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    constexpr int size = 256;
    // The logo's box in the editor (panels/sound/MiscGuiGroup), scaled to the icon's width.
    constexpr int logoWidth = 200, logoHeight = 60;
    constexpr float logoScale = 1.14f;

    ColourScheme scheme;
    scheme.select (ColourScheme::unsetScheme);
    const auto typeface = embeddedfonts::loadTypeface (LogoComponent::typefaceResource);
    juce::Image icon (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (icon);
        const auto square = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size).reduced (8.0f);
        g.setColour (scheme[7]);
        g.fillRoundedRectangle (square, 36.0f);
        g.setColour (scheme[5]);
        g.drawRoundedRectangle (square, 36.0f, 6.0f);
        const auto logo = juce::Rectangle<int> (juce::roundToInt (logoWidth * logoScale), juce::roundToInt (logoHeight * logoScale))
                              .withCentre ({ size / 2, size / 2 });
        LogoComponent::drawText (g, logo, scheme[11],
                                 *embeddedfonts::makeFont (typeface, LogoComponent::largeFontHeight * logoScale),
                                 *embeddedfonts::makeFont (typeface, LogoComponent::smallFontHeight * logoScale));
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    file.deleteFile(); // a file stream appends to an existing file
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (icon, out))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}
