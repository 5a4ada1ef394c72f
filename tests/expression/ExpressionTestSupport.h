// Helpers shared by the formula-language tests: a bracketed rendering of a compiled
// tree (to check grouping) and expectations on error classes and messages.
#pragma once

#include "expression/ExpressionVariables.h"
#include "expression/ScriptErrors.h"
#include "expression/TeskExpression.h"
#include "expression/TeskFunction1.h"

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <string>

namespace expression_test
{

using namespace TeskScript;

// Numbers in shortest form, variables by name, operators by symbol, every group that
// parsing or reduction made in parentheses, tokens separated by spaces.
inline std::string render(const Token& token, const ExpressionVariables& variables, bool top = false)
{
    switch (token.getType())
    {
    case plusToken: return "+";
    case minusToken: return "-";
    case timesToken: return "*";
    case divideToken: return "/";
    case powerToken: return "^";
    case moduloToken: return "%";
    case numberToken:
    {
        char buffer[64];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), token.getValue());
        return std::string(buffer, result.ptr);
    }
    case variableToken:
        for (const auto& variable : variables.getVariables())
            if (&variable.value == token.getValueAddress())
                return variable.name;
        return "?";
    case functionToken:
    {
        const auto& function = static_cast<const TeskFunction1&>(token);
        return function.getName() + render(*function.getArgument(), variables);
    }
    default:
    {
        std::string text;
        for (const auto& child : static_cast<const TeskExpression&>(token).getTokens())
            text += (text.empty() ? "" : " ") + render(*child, variables);
        return top ? text : "(" + text + ")";
    }
    }
}

inline std::string renderLine(const TeskExpression& expression, const ExpressionVariables& variables)
{
    return render(expression, variables, true);
}

// Runs action and checks that it throws exactly ErrorType with this message.
template <typename ErrorType>
::testing::AssertionResult throwsWith(const std::function<void()>& action, const std::string& message)
{
    try
    {
        action();
    }
    catch (const ErrorType& error)
    {
        if (error.getMessage() == message)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "message \"" << error.getMessage() << "\", expected \"" << message << "\"";
    }
    catch (const TeskScriptError& error)
    {
        return ::testing::AssertionFailure() << "other error class with \"" << error.getMessage() << "\"";
    }
    return ::testing::AssertionFailure() << "nothing thrown, expected \"" << message << "\"";
}

} // namespace expression_test
