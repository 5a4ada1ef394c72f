// The formula language's entry point: a whole formula text, one expression per line
// (lines split at line feeds and commas, "//" lines skipped, window macros expanded).
// Runs on the caller's thread; the caller owns the variables, which outlive the result.
#pragma once

#include "expression/ExpressionVariables.h"
#include "expression/ScriptErrors.h"
#include "expression/TeskExpression.h"

#include <string>
#include <vector>

namespace TeskScript
{

// A formula's table evaluates it at 256 x 6,144 points, so its size is bounded: a text
// longer than this is refused with ParseError "formula too long", and lines whose trees
// together cost more (Token::getCost) with "formula too complex". The dearest accepted
// formula's table takes about half a second on a current desktop core; the default formula
// costs 148.
inline constexpr size_t maxFormulaLength = 4096;
inline constexpr int maxFormulaCost = 256;

// Throws ParseError for the first line that fails; nothing is returned then.
std::vector<TeskExpression> compileExpressions(const std::string& text, ExpressionVariables* variables);
// Keeps calls with a literal unambiguous beside the juce::String overload of the plug-in.
std::vector<TeskExpression> compileExpressions(const char* text, ExpressionVariables* variables);

} // namespace TeskScript
