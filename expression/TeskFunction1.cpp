/*
 * Implements tokens for calls to the built-in one-argument functions. The constructor resolves the
 * name to its index, bounds the height through TeskExpression and adds the call's cost. getValue
 * applies the indexed function to the argument's value.
 */
#include "expression/TeskFunction1.h"

#include "expression/ExpressionTables.h"
#include "expression/ScriptErrors.h"
#include "expression/TeskExpression.h"

namespace TeskScript
{

TeskFunction1::TeskFunction1(std::string functionName, std::shared_ptr<Token> functionArgument)
    : Token(functionToken),
      name(std::move(functionName)),
      argument(std::move(functionArgument)),
      functionIndex(findFunctionIndex(name))
{
    // A call adds one level above its argument.
    height = TeskExpression::checkedHeight((argument != nullptr ? argument->getHeight() : 0) + 1);
    const bool trigonometric = functionIndex <= 2; // sin, cos, tan
    // For example, sin(x) with the argument group "(x)" (cost 1 + 1) costs 24 + 2 = 26.
    cost = addCosts(trigonometric ? trigonometricCallCost : callCost, argument != nullptr ? argument->getCost() : 0);
}

double TeskFunction1::getValue() const
{
    return builtInFunction(functionIndex, argument->valueOf());
}

std::string TeskFunction1::toString() const
{
    return "(func " + name + ")";
}

bool matchFunctionName(std::string_view rest, std::string& name)
{
    for (const char* candidate : functionNames)
    {
        const std::string_view candidateName(candidate);
        // The first name in list order that is followed directly by "(" wins. The size test keeps
        // the index of that "(" inside rest.
        if (rest.size() > candidateName.size() && rest.substr(0, candidateName.size()) == candidateName
            && rest[candidateName.size()] == '(')
        {
            name = candidateName;
            return true;
        }
    }
    return false;
}

int findFunctionIndex(const std::string& name)
{
    for (size_t i = 0; i < functionNames.size(); ++i)
        if (name == functionNames[i])
            return static_cast<int>(i);
    // Because the constructor calls this lookup, an unknown name fails when the line is compiled,
    // not when it is evaluated.
    throw ParseError("unknwon function " + name);
}

} // namespace TeskScript
