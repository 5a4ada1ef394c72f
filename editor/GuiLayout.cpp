/*
 * Builds one hidden child component for each entry of a fixed table of named rectangles, places
 * them from that table in resized, and answers name lookups through one lazily created instance.
 * Children and table entries share indices, so resized relies on the children having been added in
 * table order, which the constructor's loop guarantees.
 */
#include "editor/GuiLayout.h"

namespace
{
struct AreaSpec
{
    const char* name;
    int x, y, width, height;
};

// In the order of the layout's children.
const AreaSpec areaSpecs[] = {
    { "osc0", 5, 5, 300, 150 },
    { "osc1", 310, 5, 300, 150 },
    { "osc2", 615, 5, 300, 150 },
    { "envelopes", 5, 160, 300, 150 },
    { "lfos", 5, 315, 525, 230 },
    { "filter", 310, 160, 300, 150 },
    { "modmatrix", 615, 160, 300, 385 },
    { "logo", 580, 830, 300, 70 },
    { "debugArea", 5, 700, 990, 90 },
    { "aux", 535, 315, 75, 230 },
    { "misc", 5, 550, 910, 70 },
    { "effects", 5, 625, 910, 70 },
    { "splineOscillatorEditor", 20, 20, 875, 505 },
    { "waveTableEditor", 150, 160, 640, 200 },
};
} // namespace

GuiLayout::GuiLayout()
{
    for (const auto& spec : areaSpecs)
    {
        auto area = std::make_unique<juce::Component> (spec.name);
        addChildComponent (*area);
        areas.push_back (std::move (area));
    }
    // Setting the size calls resized, which places every area from its table entry.
    setSize (1100, 750);
}

GuiLayout::~GuiLayout()
{
    removeAllChildren();
}

void GuiLayout::resized()
{
    for (size_t i = 0; i < areas.size(); ++i)
    {
        const auto& spec = areaSpecs[i];
        areas[i]->setBounds (spec.x, spec.y, spec.width, spec.height);
    }
}

std::map<std::string, juce::Component*> GuiLayout::getAreas() const
{
    std::map<std::string, juce::Component*> result;
    for (const auto& area : areas)
        result[area->getName().toStdString()] = area.get();
    return result;
}

GuiLayout& GuiLayout::getInstance()
{
    static GuiLayout instance;
    return instance;
}

juce::Component* GuiLayout::getArea (const std::string& name)
{
    // Each lookup builds a fresh name map; if two areas shared a name, only the later one would be
    // found.
    const auto all = getInstance().getAreas();
    const auto it = all.find (name);
    return it != all.end() ? it->second : nullptr;
}
