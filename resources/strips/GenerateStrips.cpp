// Offline tool: draws the knob and wheel film strips and the editor's textures and writes
// them as PNG files into a folder (normally resources/data, where the build embeds them).
// Usage: morvel_generate_strips <output folder>
#include "resources/strips/StripPictures.h"

#include <cstdio>

namespace
{
bool writePng (const juce::File& folder, const char* name, const juce::Image& image)
{
    const auto file = folder.getChildFile (name);
    file.deleteFile(); // a file stream appends to an existing file
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    out.flush();
    std::printf ("%s: %d x %d, %lld bytes\n", name, image.getWidth(), image.getHeight(), (long long) out.getPosition());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.isDirectory())
    {
        std::fprintf (stderr, "no folder %s\n", argv[1]);
        return 2;
    }

    using namespace strips;
    const bool ok = writePng (folder, "biPolar2.png", makeKnobStrip (100, true))
                 && writePng (folder, "uniPolar2.png", makeKnobStrip (100, false))
                 && writePng (folder, "modListBipolar1.png", makeKnobStrip (50, true))
                 && writePng (folder, "modWheel1.png", makeWheelStrip (WheelStyle::notched))
                 && writePng (folder, "modWheel2.png", makeWheelStrip (WheelStyle::marked))
                 && writePng (folder, "leatherTexture.png", makeLeatherTexture())
                 && writePng (folder, "brushedMetalTexture.png", makeBrushedMetalTexture())
                 && writePng (folder, "perforatedMetalTexture.png", makePerforatedMetalTexture())
                 && writePng (folder, "tileTexture.png", makeTileTexture());
    return ok ? 0 : 1;
}
