/*
 * Checks the layout's named areas: the filter area's bounds, that lookup needs the exact name, and
 * that the full set of area names comes back in sorted order.
 */
#include "editor/GuiLayout.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST (GuiLayout, NamedAreas)
{
    auto* filter = GuiLayout::getArea ("filter");
    ASSERT_NE (filter, nullptr);
    EXPECT_EQ (filter->getBounds(), juce::Rectangle<int> (310, 160, 300, 150));
    // A capitalised name or an empty one finds nothing.
    EXPECT_EQ (GuiLayout::getArea ("Filter"), nullptr);
    EXPECT_EQ (GuiLayout::getArea (""), nullptr);
    std::vector<std::string> names;
    for (const auto& entry : GuiLayout::getInstance().getAreas())
        names.push_back (entry.first);
    EXPECT_EQ (names, (std::vector<std::string> { "aux", "debugArea", "effects", "envelopes", "filter", "lfos", "logo", "misc",
                                                   "modmatrix", "osc0", "osc1", "osc2", "splineOscillatorEditor", "waveTableEditor" }));
}
