#include "engine/wavetables/ExpressionJuce.h"

namespace TeskScript
{

std::vector<TeskExpression> compileExpressions(const juce::String& text, ExpressionVariables* variables)
{
    // UTF-8 keeps every character the language knows as one byte, so lines, positions
    // and messages come out as they would from the characters themselves.
    return compileExpressions(text.toStdString(), variables);
}

} // namespace TeskScript
