// The factory presets as recipes: folder, name, an optional comment and the moves that
// build the sound on a new instance. The generator turns each into a preset file.
#pragma once

#include "resources/factorypresets/PresetBuilder.h"

#include <functional>
#include <string>
#include <vector>

struct FactoryPresetRecipe
{
    std::string folder; // below the presets folder, "/" separated
    std::string name;   // the file name without its extension
    std::string comment;
    std::function<void (recipe::PresetBuilder&)> build;
};

const std::vector<FactoryPresetRecipe>& factoryPresetRecipes();
