#include "expression/TeskFunction1.h"

#include "expression/ExpressionTables.h"
#include "expression/ScriptErrors.h"
#include "expression/TeskExpression.h"

#include <cmath>
#include <limits>

namespace TeskScript
{

TeskFunction1::TeskFunction1(std::string functionName, std::shared_ptr<Token> functionArgument)
    : Token(functionToken),
      name(std::move(functionName)),
      argument(std::move(functionArgument)),
      functionIndex(findFunctionIndex(name))
{
    height = TeskExpression::checkedHeight((argument != nullptr ? argument->getHeight() : 0) + 1);
    const bool trigonometric = functionIndex <= 2; // sin, cos, tan
    cost = addCosts(trigonometric ? trigonometricCallCost : callCost, argument != nullptr ? argument->getCost() : 0);
}

double TeskFunction1::getValue() const
{
    const double a = argument->valueOf();
    switch (functionIndex)
    {
    case 0: return std::sin(a);
    case 1: return std::cos(a);
    case 2: return std::tan(a);
    case 3: return std::fabs(a);
    case 4: return a >= 0.0 ? 1.0 : -1.0;
    case 5: return std::sqrt(a);
    case 6: return std::floor(a + 0.5);
    case 7: return std::atan(a);
    case 8: return triangleFold(a);
    case 9: return triangleFold(4.0 * a);
    case 10: return wrapToUnit(2.0 * a);
    case 11: return wrapToUnit(a);
    default: return wrapToUnit(2.0 * a) >= 0.0 ? 1.0 : -1.0;
    }
}

std::string TeskFunction1::toString() const
{
    return "(func " + name + ")";
}

// Both folds are defined by stepping (reflect at +-1, or move by 2) until the value is in
// range. The stepping is exact below 2^53, so an exact remainder gives the same values in
// constant time, and a definite one above, where single steps no longer change the value.
// Every zero the stepping makes is +0; only a -0 argument, already in range, stays -0.
// From 2^54 on every double is a multiple of 4, so the remainder is 0: fmod would take
// long to find that out for large arguments.
double triangleFold(double x)
{
    if (!(x > 1.0 || x < -1.0))
        return x;
    if (std::isinf(x))
        return std::numeric_limits<double>::quiet_NaN();
    if (std::fabs(x) >= 0x1p54)
        return 0.0;
    double r = std::fmod(std::fabs(x), 4.0); // exact, in [0, 4)
    if (r > 3.0)
        r -= 4.0; // exact, in (-1, 0)
    else if (r > 1.0)
        r = 2.0 - r; // exact, in [-1, 1)
    if (x < 0.0)
        r = -r; // the fold is odd
    return r == 0.0 ? 0.0 : r;
}

double wrapToUnit(double x)
{
    if (!(x > 1.0 || x < -1.0))
        return x;
    if (std::isinf(x))
        return std::numeric_limits<double>::quiet_NaN();
    if (std::fabs(x) >= 0x1p53) // a multiple of 2
        return 0.0;
    double r = std::fmod(std::fabs(x), 2.0); // exact, in [0, 2)
    if (r > 1.0)
        r -= 2.0; // exact, in (-1, 0)
    if (x < 0.0)
        r = -r;
    return r == 0.0 ? 0.0 : r;
}

bool matchFunctionName(std::string_view rest, std::string& name)
{
    for (const char* candidate : functionNames)
    {
        const std::string_view candidateName(candidate);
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
    throw ParseError("unknwon function " + name);
}

} // namespace TeskScript
