// One token of a compiled formula: an operator, a number, a variable, or (in derived
// classes) a composed group or a function call. Immutable once compiled; evaluated
// by the thread that owns the formula's variable set.
#pragma once

#include <string>

namespace TeskScript
{

enum TokenType : int
{
    plusToken = 0,
    minusToken = 1,
    timesToken = 2,
    divideToken = 3,
    powerToken = 4,
    moduloToken = 5,
    composedToken = 6,
    numberToken = 7,
    variableToken = 8,
    functionToken = 9
};

class Token
{
public:
    explicit Token(int tokenType, double number = 0.0, const double* address = nullptr)
        : type(tokenType), value(number), valueAddress(address)
    {
    }
    virtual ~Token() = default;

    // A number's value or a variable's current value; RunTimeError for anything else.
    virtual double getValue() const;
    virtual std::string toString() const;

    int getType() const { return type; }
    // The variable's value address of a variable token; null for any other.
    const double* getValueAddress() const { return valueAddress; }
    bool isOperator() const { return type <= moduloToken; }
    bool isSign() const { return type == plusToken || type == minusToken; }
    bool isOperand() const { return type >= composedToken; }

    // Levels of groups and calls below this token (0 for a plain token). Compiling
    // keeps it bounded, so evaluating and destroying a tree cannot exhaust the stack.
    int getHeight() const { return height; }

protected:
    int type;
    double value;
    const double* valueAddress;
    int height = 0;
};

} // namespace TeskScript
