/*
 * Provides the base token's evaluation, its debug text and the saturating cost sum shared by all
 * token kinds.
 */
#include "expression/Token.h"

#include "expression/ScriptErrors.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace TeskScript
{

namespace
{
[[noreturn]] __attribute__((noinline, cold)) void throwNoValue(const Token& token)
{
    throw RunTimeError("can't get value from " + token.toString());
}

std::string numberText(double number)
{
    // 400 bytes holds any double in fixed form with six decimals, since the largest has 309
    // integer digits.
    char buffer[400];
    std::to_chars_result result;
    // Whole values within int range print without decimals, so 3.0 gives "3" and 2.5 gives
    // "2.500000".
    if (number == std::trunc(number) && number >= -2147483648.0 && number <= 2147483647.0)
        result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<int>(number));
    else // six decimals, independent of the process locale
        result = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}
} // namespace

int Token::addCosts(int a, int b)
{
    // The sum is widened to long long so it cannot overflow. Costs only ever grow from positive
    // values, so only the upper end is clamped.
    const long long sum = static_cast<long long>(a) + b;
    return sum > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(sum);
}

double Token::getValue() const
{
    if (type == numberToken)
        return value;
    if (type == variableToken)
        return *valueAddress;
    throwNoValue(*this);
}

std::string Token::toString() const
{
    switch (type)
    {
    case plusToken: return "(+)";
    case minusToken: return "(-)";
    case timesToken: return "(*)";
    case divideToken: return "(/)";
    case composedToken: return "(composed)";
    case numberToken: return "(nr: " + numberText(value) + ")";
    // Power, modulo and variable tokens print as their numeric type.
    default: return "(" + std::to_string(type) + ")";
    }
}

} // namespace TeskScript
