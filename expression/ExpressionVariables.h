// The four variables x, y, z and w that compiled formulas read. The owner sets the
// values before each evaluation; one thread at a time uses a set and its expressions.
#pragma once

#include <array>
#include <string>

namespace TeskScript
{

class ExpressionVariables
{
public:
    ExpressionVariables();
    // A copy points at its own values, never at the original's.
    ExpressionVariables(const ExpressionVariables& other);
    ExpressionVariables& operator=(const ExpressionVariables& other);

    // The address of the named value; throws ParseError for a name other than x, y, z, w.
    double* getVariable(const std::string& name);

    struct Variable
    {
        std::string name;
        double value = 0.0;
    };
    const std::array<Variable, 4>& getVariables() const { return variables; }

private:
    std::array<Variable, 4> variables;

public:
    double* const x;
    double* const y;
    double* const z;
    double* const w;
};

} // namespace TeskScript
