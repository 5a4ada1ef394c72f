/*
 * Holds the colour tables and menu names of the nine schemes and copies one table into a
 * ColourScheme's colour array. The constructor loads scheme 0. select wraps its argument into
 * range and copies the chosen table; for schemes 3 and 4 it copies scheme 2 instead and rotates
 * its channels, so those two have no table data of their own. select also sets
 * pressedTextInTextColour, which ends up false only for scheme 6.
 */
#include "editor/ColourScheme.h"

namespace
{
using Table = std::array<juce::uint32, ColourScheme::numColours>;

// ARGB, colours 0 to 11. Schemes 3 and 4 are scheme 2 rotated once and twice.
const Table schemeTables[ColourScheme::numSchemes] = {
    Table { 0xffe6f0ff, 0xff90aec8, 0xffe6a064, 0xff5a788c, 0xff41535f, 0xff1e2832, 0xc430323c, 0xff506478, 0xff64788c, 0xff3c4650, 0x30000000, 0xff000000 },
    Table { 0xffb4b4b4, 0xff5a5a5a, 0xffb49646, 0xff643030, 0xff282828, 0xff1c1c1c, 0xc4828282, 0xff464646, 0xff323232, 0xff964646, 0x20000000, 0xffe4e4dc },
    Table { 0xff8282ff, 0xff5a5a5a, 0xff9696a0, 0xff1e1e1e, 0xff464646, 0xff000000, 0xc48282ff, 0xff323232, 0xff3c3c3c, 0xff964646, 0x20000000, 0xffe4e4dc },
    Table {},
    Table {},
    Table { 0xffaabed2, 0xff5a5a5a, 0xffb4a858, 0xff304664, 0xff282828, 0xff1c1c1c, 0xc4828282, 0xff3c3c3c, 0xff323232, 0xff964646, 0x20000000, 0xffe4e4dc },
    Table { 0xffa5beff, 0xff505fa5, 0xffa06e8a, 0xff340815, 0xff55557d, 0xff000f19, 0xffb4beff, 0xff788cb9, 0xff87a0cd, 0xffb44141, 0x2000001e, 0xffffe6eb },
    Table { 0xffaabed2, 0xff464646, 0xffb4a858, 0xff141e32, 0xff323232, 0xff1c0a00, 0xc4828282, 0xff46505a, 0xff50555a, 0xff964646, 0x20000000, 0xffe4e4dc },
    Table { 0xff192d37, 0xff466e82, 0xff55aab9, 0xffa0a096, 0xff413c37, 0xff413c37, 0x40000000, 0xff824b41, 0xff78413c, 0xff964646, 0x20000000, 0xfffafafa },
};

const char* const schemeNames[ColourScheme::numSchemes] = {
    "Velmora blue", "Lusto rose", "Night harbour", "Night moss", "Night orchid",
    "Lusto blue", "Ember tide", "Bramo blue", "Tin console"
};

// scheme must be 0 to 8; rows 3 and 4 hold no colours, which is why select does not load them
// directly.
void load (std::array<juce::Colour, ColourScheme::numColours>& colours, int scheme)
{
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = juce::Colour (schemeTables[scheme][i]);
}
} // namespace

ColourScheme::ColourScheme()
{
    load (colours, 0);
}

void ColourScheme::select (int n)
{
    // Reset on each call, because the early return for schemes 3 and 4 leaves it as set here.
    pressedTextInTextColour = true;
    // For example, 12 gives 3, which is scheme 2 rotated once; -4 gives the remainder -4 and so
    // scheme 8.
    index = n % numSchemes;
    if (index < 0)
        index = 8;
    if (index == 3 || index == 4)
    {
        load (colours, 2);
        for (int i = 0; i < index - 2; ++i)
            rotateColours();
        return;
    }
    load (colours, index);
    pressedTextInTextColour = index != 6;
}

void ColourScheme::rotateColours()
{
    for (auto& c : colours)
        c = juce::Colour (c.getGreen(), c.getBlue(), c.getRed(), c.getAlpha());
}

const char* ColourScheme::getName (int scheme)
{
    // An index out of range gives an empty name.
    return scheme >= 0 && scheme < numSchemes ? schemeNames[scheme] : "";
}
