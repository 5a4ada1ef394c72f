// The formula tables the wave-table menu offers as "factory expression tables", in menu
// order. The first, "init", is the formula every wave-table oscillator starts with, taken
// from the store so that the two never differ. Any thread; built on first use.
#pragma once

#include <string>
#include <vector>

struct FactoryFormula
{
    std::string name;
    std::string formula;
};

const std::vector<FactoryFormula>& factoryExpressionTables();
