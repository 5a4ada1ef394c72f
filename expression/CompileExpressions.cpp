/*
 * Splits the trimmed formula at line feeds and commas, skips blank and "//" lines, and replaces
 * every window macro name in a line with its parenthesised formula as plain text. Each remaining
 * line is compiled into a TeskExpression, and the running sum of their costs is checked against
 * maxFormulaCost after each line.
 */
#include "expression/CompileExpressions.h"

#include "expression/ExpressionTables.h"
#include "expression/WhiteSpace.h"

#include <string_view>

namespace TeskScript
{

namespace
{
std::string replaceAll(std::string_view text, std::string_view name, std::string_view replacement)
{
    std::string result;
    size_t from = 0;
    // The search resumes after each match, so text that a replacement brings in is never searched
    // for the name again.
    for (size_t found = text.find(name); found != std::string_view::npos; found = text.find(name, from))
    {
        result.append(text.substr(from, found - from));
        result.append(replacement);
        from = found + name.size();
    }
    result.append(text.substr(from));
    return result;
}
} // namespace

std::vector<TeskExpression> compileExpressions(const std::string& text, ExpressionVariables* variables)
{
    if (text.size() > maxFormulaLength)
        throw ParseError("formula too long");
    std::vector<TeskExpression> expressions;
    int cost = 0;
    const std::string_view whole = trimmed(text);
    if (whole.empty())
        return expressions;

    size_t lineStart = 0;
    // i runs one past the end so that the last line, which has no separator after it, is closed as
    // well.
    for (size_t i = 0; i <= whole.size(); ++i)
    {
        if (i < whole.size() && whole[i] != '\n' && whole[i] != ',')
            continue;
        const std::string_view line = whole.substr(lineStart, i - lineStart);
        lineStart = i + 1;

        const std::string_view content = trimmed(line);
        if (content.empty() || content.substr(0, 2) == "//")
            continue;

        // The untrimmed line is expanded, and any substring equal to a window name is replaced,
        // even one inside a longer word.
        std::string expanded(line);
        for (const auto& window : windowFunctions)
            expanded = replaceAll(expanded, window.name, window.formula);
        // The check follows each line, so the first line that lifts the total above maxFormulaCost
        // throws, and the expressions built so far are discarded with the vector.
        cost = Token::addCosts(cost, expressions.emplace_back(expanded, variables).getCost());
        if (cost > maxFormulaCost)
            throw ParseError("formula too complex");
    }
    return expressions;
}

std::vector<TeskExpression> compileExpressions(const char* text, ExpressionVariables* variables)
{
    return compileExpressions(std::string(text != nullptr ? text : ""), variables);
}

} // namespace TeskScript
