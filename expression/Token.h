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
        : type(tokenType), value(number), valueAddress(address), cost(tokenType == powerToken ? powerCost : 1)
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

    // What evaluating this token's tree costs, in plain nodes: every token counts one, a
    // power or a call of a cheap function four, a call of sin, cos or tan twenty-four (large
    // arguments make them that slow). Compiling bounds the sum over a formula.
    int getCost() const { return cost; }
    static constexpr int powerCost = 4;
    static constexpr int callCost = 4;
    static constexpr int trigonometricCallCost = 24;
    // a + b, held at the int maximum.
    static int addCosts(int a, int b);

    // getValue, without a virtual call for numbers and variables: most of a tree's nodes.
    double valueOf() const
    {
        if (type == numberToken)
            return value;
        if (type == variableToken)
            return *valueAddress;
        return getValue();
    }

protected:
    int type;
    double value;
    const double* valueAddress;
    int height = 0;
    int cost;
};

} // namespace TeskScript
