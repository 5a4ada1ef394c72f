/*
 * Keeps the four variables by name in an array and caches the addresses of their values, so that
 * compiled tokens can read and the owner can set them directly.
 */
#include "expression/ExpressionVariables.h"

#include "expression/ScriptErrors.h"

namespace TeskScript
{

ExpressionVariables::ExpressionVariables()
    : variables { { { "x", 0.0 }, { "y", 0.0 }, { "z", 0.0 }, { "w", 0.0 } } },
      x(getVariable("x")), y(getVariable("y")), z(getVariable("z")), w(getVariable("w"))
{
}

// The pointers are looked up again in this object's own array; copying them would leave the copy
// pointing at the original's values.
ExpressionVariables::ExpressionVariables(const ExpressionVariables& other)
    : variables(other.variables),
      x(getVariable("x")), y(getVariable("y")), z(getVariable("z")), w(getVariable("w"))
{
}

ExpressionVariables& ExpressionVariables::operator=(const ExpressionVariables& other)
{
    // The names never change, so only the values are taken; the pointers stay ours.
    for (size_t i = 0; i < variables.size(); ++i)
        variables[i].value = other.variables[i].value;
    return *this;
}

double* ExpressionVariables::getVariable(const std::string& name)
{
    for (auto& variable : variables)
        if (variable.name == name)
            return &variable.value;
    throw ParseError("error at variable " + name);
}

} // namespace TeskScript
