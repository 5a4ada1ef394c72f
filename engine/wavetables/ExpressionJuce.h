// The formula language's entry point for callers that hold formula texts as juce::String
// (the wave-table store and the expression editor). Runs on the caller's thread.
#pragma once

#include "expression/CompileExpressions.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace TeskScript
{

// As the std::string overload: one expression per line; throws ParseError.
std::vector<TeskExpression> compileExpressions(const juce::String& text, ExpressionVariables* variables);

} // namespace TeskScript
