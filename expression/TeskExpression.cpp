/*
 * Turns one formula line into a tree and evaluates it. Parsing reads the line into numbers,
 * operators, variable references, parenthesised groups and one-argument calls, and each group
 * parses its own range of the shared Source. Reduction then nests each group's token list into
 * groups of at most three tokens, which getValue evaluates as a value, a signed value or a binary
 * operation. Height and cost are worked out after reduction. The destructor releases the tree with
 * a loop, so deep trees do not recurse.
 */
#include "expression/TeskExpression.h"

#include "expression/BuiltInFunctions.h"
#include "expression/ExpressionTables.h"
#include "expression/ExpressionVariables.h"
#include "expression/ScriptErrors.h"
#include "expression/TeskFunction1.h"
#include "expression/WhiteSpace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace TeskScript
{

namespace
{
// Shared by checkedHeight and parseParenthesis, so both depth limits report the same text.
constexpr const char* nestingMessage = "formula nested too deeply";
// Sentinel for a "(" that no ")" closes.
constexpr size_t noPosition = std::numeric_limits<size_t>::max();

// Maps an operator character to its token type, or -1 for any other character. A "-" always
// becomes minusToken here; reduction decides later whether it is unary.
int operatorTypeOf(char c)
{
    switch (c)
    {
    case '+': return plusToken;
    case '-': return minusToken;
    case '*': return timesToken;
    case '/': return divideToken;
    case '^': return powerToken;
    case '%': return moduloToken;
    default: return -1;
    }
}

// Counts leading digits and the first "." only. For "12.5.3" it returns 4 ("12.5"), for ".5" it
// returns 2, and for "-3" it returns 0, because signs are separate tokens.
size_t numberLiteralLength(std::string_view s)
{
    size_t length = 0;
    bool point = false;
    for (; length < s.size(); ++length)
    {
        const char c = s[length];
        if (c == '.' && !point)
            point = true;
        else if (c < '0' || c > '9')
            break;
    }
    return length;
}

// from_chars reads the same way whatever the process locale is.
double numberLiteralValue(std::string_view literal)
{
    double number = 0.0;
    // from_chars accepts forms such as "12." and ".5", which numberLiteralLength can produce.
    const auto result = std::from_chars(literal.data(), literal.data() + literal.size(), number);
    // An out-of-range result is split by its integer part. "1" followed by 400 digits has a
    // nonzero digit and gives infinity, while "0.000…1" underflows and gives 0.0. With no "." the
    // whole literal counts as the integer part.
    if (result.ec == std::errc::result_out_of_range)
    {
        const auto integerPart = literal.substr(0, literal.find('.'));
        const bool huge = integerPart.find_first_not_of('0') != std::string_view::npos;
        return huge ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (result.ec != std::errc())
        return 0.0; // a lone "."
    return number;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Kept out of line so that the recursive evaluation's frames stay small.
[[noreturn]] __attribute__((noinline, cold)) void throwUnhandledCase(const TeskExpression& expression)
{
    throw ParseError("Syntax error, unhandled case " + expression.getText());
}

[[noreturn]] __attribute__((noinline, cold)) void throwUnableToSplit()
{
    throw ParseError("Syntax error, unable to split tokens");
}
} // namespace

// A line's text and the parenthesis pairs in it, found once for all its groups.
struct TeskExpression::Source
{
    // One scan with a stack of indices pairs each ")" with the latest unclosed "(". A stray ")" is
    // ignored, and an unclosed "(" keeps noPosition. For "(1+(2))", openPositions is {0,3} and
    // closePositions is {6,5}.
    explicit Source(const std::string& line) : text(line)
    {
        std::vector<size_t> open;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '(')
            {
                open.push_back(openPositions.size());
                openPositions.push_back(i);
                closePositions.push_back(noPosition);
            }
            else if (text[i] == ')' && !open.empty())
            {
                closePositions[open.back()] = i;
                open.pop_back();
            }
        }
    }

    // The ")" that closes the "(" at position open, or noPosition.
    size_t closingOf(size_t open) const
    {
        // The binary search works because openPositions is filled in scan order and so is sorted
        // ascending. A position that holds no "(" is not found.
        const auto found = std::lower_bound(openPositions.begin(), openPositions.end(), open);
        if (found == openPositions.end() || *found != open)
            return noPosition;
        return closePositions[static_cast<size_t>(found - openPositions.begin())];
    }

    std::string text;
    // Parallel arrays, indexed by the order in which each "(" appears.
    std::vector<size_t> openPositions;
    std::vector<size_t> closePositions;
};

TeskExpression::TeskExpression(const std::string& text, ExpressionVariables* variableSet)
    : Token(composedToken), source(std::make_shared<Source>(text)), variables(variableSet)
{
    // The top level parses the whole line at depth 0.
    parse(0, text.size(), 0);
}

TeskExpression::TeskExpression(TokenList tokenList, ExpressionVariables* variableSet)
    : Token(composedToken), tokens(std::move(tokenList)), variables(variableSet)
{
    // parse never runs for these lists, so height and cost are set here. checkedHeight can still
    // throw.
    updateHeight();
    updateCost();
}

TeskExpression::TeskExpression(std::shared_ptr<const Source> lineSource, size_t begin, size_t end,
                               ExpressionVariables* variableSet, int depth)
    : Token(composedToken), source(std::move(lineSource)), variables(variableSet)
{
    parse(begin, end, depth);
}

TeskExpression::~TeskExpression()
{
    // Children of tokens that only this tree owns are moved here before their parent
    // goes, so every token is destroyed with no children left.
    TokenList pending = std::move(tokens);
    while (!pending.empty())
    {
        // Each token is popped before its children are moved. The local pointer then destroys a
        // node whose own list is already empty, so its destructor does no more work.
        std::shared_ptr<Token> token = std::move(pending.back());
        pending.pop_back();
        if (token.use_count() != 1)
            continue; // shared with a copy, which releases it later
        if (auto* group = dynamic_cast<TeskExpression*>(token.get()))
        {
            for (auto& child : group->tokens)
                pending.push_back(std::move(child));
            group->tokens.clear();
        }
        else if (auto* call = dynamic_cast<TeskFunction1*>(token.get()))
        {
            // The call's argument is handed over like a group's children, so deep chains of calls
            // are unwound the same way.
            pending.push_back(std::move(call->argument));
        }
    }
}

std::string TeskExpression::getText() const
{
    if (source == nullptr)
        return {};
    return source->text.substr(textBegin, textLength);
}

// Also called by TeskFunction1, so both groups and calls keep to the same height bound.
int TeskExpression::checkedHeight(int h)
{
    if (h > maxHeight)
        throw ParseError(nestingMessage);
    return h;
}

void TeskExpression::updateHeight()
{
    int childHeight = 0;
    for (const auto& token : tokens)
        childHeight = std::max(childHeight, token->getHeight());
    // Plain tokens have height 0, so a group of plain tokens has height 1 and each level of
    // nesting adds one.
    height = checkedHeight(childHeight + 1);
}

void TeskExpression::updateCost()
{
    // The group counts one for itself plus its children, saturating through addCosts. For {2, ^,
    // x} the cost is 1 + 1 + 4 + 1 = 7.
    cost = 1;
    for (const auto& token : tokens)
        cost = addCosts(cost, token->getCost());
}

void TeskExpression::parse(size_t begin, size_t end, int depth)
{
    const std::string& text = source->text;
    const std::string_view content = trimmed(std::string_view(text).substr(begin, end - begin));
    // content is a view into text, so the pointer difference is its offset in the line.
    const size_t first = static_cast<size_t>(content.data() - text.data());
    const size_t last = first + content.size();
    textBegin = first;
    textLength = content.size();

    size_t position = first;
    // The order of the tests matters. "(" is tried before function names. Function names need a
    // directly following "(". Constants are tried before variables, and for both the first entry
    // in list order that prefixes the rest wins, not the longest one.
    while (position < last)
    {
        const std::string_view rest(text.data() + position, last - position);
        size_t length = 0;
        std::string name;
        if (rest[0] == ' ')
        {
            ++position;
        }
        else if (matchNumberLiteral(rest, length))
        {
            // Literals never carry a sign. "-3" becomes a minus token and 3, which groupUnarySigns
            // wraps later.
            tokens.push_back(std::make_shared<Token>(numberToken, numberLiteralValue(rest.substr(0, length))));
            position += length;
        }
        else if (const int operatorType = operatorTypeOf(rest[0]); operatorType >= 0)
        {
            tokens.push_back(std::make_shared<Token>(operatorType));
            ++position;
        }
        else if (rest[0] == '(')
        {
            tokens.push_back(parseParenthesis(position, last, depth, length));
            position += length;
        }
        else if (matchFunctionName(rest, name))
        {
            // matchFunctionName guaranteed a "(" right after the name, so the argument is parsed
            // as a parenthesised group one level deeper.
            auto argument = parseParenthesis(position + name.size(), last, depth, length);
            tokens.push_back(std::make_shared<TeskFunction1>(name, std::move(argument)));
            position += name.size() + length;
        }
        else if (matchConstant(rest, length) || matchVariable(rest, length))
        {
            position += length;
        }
        else
        {
            throw ParseError("syntax error " + text.substr(begin, end - begin));
        }
    }
    // Reduction runs first because it wraps tokens in new groups, and height and cost must include
    // those groups.
    reduce();
    updateHeight();
    updateCost();
}

std::shared_ptr<Token> TeskExpression::parseParenthesis(size_t open, size_t end, int depth, size_t& consumed)
{
    const size_t close = source->closingOf(open);
    // A pair whose ")" lies past this group's range, or that has no ")", is rejected.
    if (close == noPosition || close >= end)
        throw ParseError("no matching parenthesis");
    if (close == open + 1)
        throw ParseError("empty parenthesis");
    // Parsing, evaluating and destroying recurse once per group.
    if (depth >= maxGroupDepth)
        throw ParseError(nestingMessage);
    // consumed counts both parentheses. For "(2+3)*4" with open 0 and close 4, it is 5.
    consumed = close - open + 1;
    // Built with new because this constructor is private, which make_shared cannot reach.
    return std::shared_ptr<Token>(new TeskExpression(source, open + 1, close, variables, depth + 1));
}

bool TeskExpression::matchConstant(std::string_view rest, size_t& length)
{
    for (const auto& constant : namedConstants)
    {
        const std::string_view name(constant.name);
        if (startsWith(rest, name))
        {
            // Constants become plain number tokens, so their values are fixed when the line is
            // compiled.
            tokens.push_back(std::make_shared<Token>(numberToken, constant.value));
            length = name.size();
            return true;
        }
    }
    return false;
}

bool TeskExpression::matchVariable(std::string_view rest, size_t& length)
{
    if (variables == nullptr)
        return false;
    for (const auto& variable : variables->getVariables())
    {
        if (startsWith(rest, variable.name))
        {
            // The token keeps the variable's address and reads it on every evaluation, so the
            // variable set must outlive the expression.
            tokens.push_back(std::make_shared<Token>(variableToken, 0.0, variables->getVariable(variable.name)));
            length = variable.name.size();
            return true;
        }
    }
    return false;
}

int TeskExpression::reduce()
{
    // Lists of up to three tokens, such as "-x" or "a+b", are left as they are. For "2+3*4", the
    // five tokens are reduced by the times pass to [2, +, (3*4)], and the passes after it stop
    // because three tokens remain.
    if (tokens.size() <= 3)
        return static_cast<int>(tokens.size());
    foldSigns(tokens);
    for (const int operatorType : { powerToken, divideToken, timesToken, minusToken, plusToken })
        groupOperator(tokens, operatorType);
    if (tokens.size() > 3)
        throw ParseError("Syntax error, unable to split tokens");
    return static_cast<int>(tokens.size());
}

std::shared_ptr<Token> TeskExpression::makeGroup(TokenList list) const
{
    // Groups made here have no source, so their getText is empty.
    return std::make_shared<TeskExpression>(std::move(list), variables);
}

void TeskExpression::foldSigns(TokenList& list) const
{
    // Each step starts the whole pass again when it changed something.
    while (foldSignPairs(list) || groupUnarySigns(list))
    {
    }
}

// Replaces each adjacent pair of signs with "+" when the two are alike and with "-" otherwise,
// taking the pairs left to right. "- - - 3" becomes "+ - 3" in one pass and "- 3" in the next.
// foldSigns runs groupUnarySigns only after no pairs are left.
bool TeskExpression::foldSignPairs(TokenList& list) const
{
    // Most lists have nothing to fold: find that out before copying anything.
    const auto signPair = std::adjacent_find(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->isSign() && b->isSign();
    });
    if (signPair == list.end())
        return false;

    TokenList result;
    result.reserve(list.size());
    // The pair found above guarantees at least two tokens.
    const size_t lastIndex = list.size() - 1;
    size_t i = 0;
    while (i < lastIndex)
    {
        if (list[i]->isSign() && list[i + 1]->isSign())
        {
            const bool same = list[i]->getType() == list[i + 1]->getType();
            result.push_back(std::make_shared<Token>(same ? plusToken : minusToken));
            i += 2;
        }
        else
        {
            result.push_back(list[i]);
            ++i;
        }
    }
    // The final token is copied only if the last pair did not consume it.
    if (i == lastIndex)
        result.push_back(list[lastIndex]);
    list.swap(result);
    return true;
}

// A sign is unary at the start of the list or after another operator. Each one is wrapped with the
// token after it into a two-token group that getValue treats as a negation or as the value itself.
// For example, [2, *, -, 3] becomes [2, *, (-3)].
bool TeskExpression::groupUnarySigns(TokenList& list) const
{
    const auto isUnary = [&list](size_t w) { return list[w]->isSign() && (w == 0 || list[w - 1]->isOperator()); };
    size_t w = 0;
    while (w < list.size() && !isUnary(w))
        ++w;
    if (w == list.size())
        return false;

    // Tokens before the first unary sign are copied unchanged.
    TokenList result(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(w));
    result.reserve(list.size());
    while (w < list.size())
    {
        if (!isUnary(w))
        {
            result.push_back(list[w]);
            ++w;
            continue;
        }
        if (w + 1 >= list.size())
            throw ParseError("bad end in -");
        result.push_back(makeGroup({ list[w], list[w + 1] }));
        w += 2;
    }
    list.swap(result);
    return true;
}

// Each pass wraps non-overlapping "a op b" triples from left to right. The passes repeat until
// three tokens remain or the operator no longer stands between two tokens.
void TeskExpression::groupOperator(TokenList& list, int operatorType) const
{
    // A pass groups something exactly when the operator stands between two tokens.
    const auto groupsSomething = [&list, operatorType] {
        for (size_t i = 1; i + 1 < list.size(); ++i)
            if (list[i]->getType() == operatorType)
                return true;
        return false;
    };
    TokenList result;
    while (list.size() > 3 && groupsSomething())
    {
        result.clear();
        result.reserve(list.size());
        size_t c = 0;
        while (c < list.size())
        {
            if (c + 2 < list.size() && list[c + 1]->getType() == operatorType)
            {
                result.push_back(makeGroup({ list[c], list[c + 1], list[c + 2] }));
                c += 3;
            }
            else
            {
                result.push_back(list[c]);
                ++c;
            }
        }
        list.swap(result);
    }
}

double TeskExpression::getValue() const
{
    switch (tokens.size())
    {
    case 1:
        // The single-token case covers a group that holds one value, such as a parenthesised
        // number.
        return tokens[0]->valueOf();
    case 2:
        if (tokens[0]->getType() == minusToken)
            return -tokens[1]->valueOf();
        if (tokens[0]->getType() == plusToken)
            return tokens[1]->valueOf();
        // The thrower is noreturn, so control never falls through into case 3.
        throwUnhandledCase(*this);
    case 3:
    {
        const Token& left = *tokens[0];
        const Token& right = *tokens[2];
        switch (tokens[1]->getType())
        {
        case plusToken:
        {
            const double r = right.valueOf();
            return left.valueOf() + r;
        }
        case minusToken:
        {
            const double l = left.valueOf();
            return l - right.valueOf();
        }
        case timesToken:
        {
            const double l = left.valueOf();
            return l * right.valueOf();
        }
        case divideToken:
        {
            const double r = right.valueOf();
            // Division by zero yields 0.0 rather than an infinity or NaN, so 5/0 evaluates to 0.
            if (r == 0.0)
                return 0.0;
            return left.valueOf() / r;
        }
        case powerToken:
        {
            const double l = left.valueOf();
            return std::pow(l, right.valueOf());
        }
        case moduloToken:
        {
            const double m = roundedOperand(right.valueOf());
            // A zero divisor after rounding likewise yields 0.0.
            if (m == 0.0)
                return 0.0;
            return integerRemainder(roundedOperand(left.valueOf()), m);
        }
        default:
            throwUnhandledCase(*this);
        }
    }
    default:
        throwUnableToSplit();
    }
}

bool matchNumberLiteral(std::string_view rest, size_t& length)
{
    length = numberLiteralLength(rest);
    return length > 0;
}

bool isNumberLiteral(std::string_view s)
{
    return numberLiteralLength(s) == s.size();
}

} // namespace TeskScript
