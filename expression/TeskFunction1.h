// A call of one of the built-in one-argument functions, and the two folding helpers
// that five of them share. Evaluated by the thread that owns the formula's variables.
#pragma once

#include "expression/BuiltInFunctions.h"
#include "expression/Token.h"

#include <memory>
#include <string>
#include <string_view>

namespace TeskScript
{

class TeskFunction1 : public Token
{
public:
    // Throws ParseError when name is not a built-in function.
    TeskFunction1(std::string name, std::shared_ptr<Token> argument);

    double getValue() const override;
    std::string toString() const override;

    const std::string& getName() const { return name; }
    int getFunctionIndex() const { return functionIndex; }
    const std::shared_ptr<Token>& getArgument() const { return argument; }

private:
    friend class TeskExpression; // takes the argument over when releasing a tree

    std::string name;
    std::shared_ptr<Token> argument;
    int functionIndex;
};

// True when rest begins with a function name directly followed by "(".
bool matchFunctionName(std::string_view rest, std::string& name);
// The name's index in functionNames; throws ParseError when it is none of them.
int findFunctionIndex(const std::string& name);

} // namespace TeskScript
