// A compiled formula line, or a group inside one: the token list that tokenising and
// the reduction passes leave (at most three tokens per group). Compiled on any thread;
// evaluated, without allocating, by the thread that owns its ExpressionVariables.
#pragma once

#include "expression/Token.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TeskScript
{

class ExpressionVariables;

class TeskExpression : public Token
{
public:
    using TokenList = std::vector<std::shared_ptr<Token>>;

    // Deepest accepted nesting of parenthesised groups (function arguments included).
    static constexpr int maxGroupDepth = 256;
    // Deepest accepted tree of groups and calls, which bounds the stack that evaluation
    // uses. Far above what 256 written groups of ordinary formulas make.
    static constexpr int maxHeight = 2048;

    // Tokenises and reduces text against variables; throws ParseError.
    TeskExpression(const std::string& text, ExpressionVariables* variables);
    // A group of ready tokens: no parsing, no reduction, empty text.
    TeskExpression(TokenList tokens, ExpressionVariables* variables);
    TeskExpression(const TeskExpression&) = default;
    TeskExpression(TeskExpression&&) = default;
    TeskExpression& operator=(const TeskExpression&) = default;
    TeskExpression& operator=(TeskExpression&&) = default;
    // Releases the tree without recursing, however tall it is.
    ~TeskExpression() override;

    double getValue() const override;

    // The trimmed source text; empty for groups that reduction made.
    std::string getText() const;
    const TokenList& getTokens() const { return tokens; }
    ExpressionVariables* getVariables() const { return variables; }

    // height, or ParseError when it is above maxHeight.
    static int checkedHeight(int height);

private:
    struct Source;

    TeskExpression(std::shared_ptr<const Source> source, size_t begin, size_t end,
                   ExpressionVariables* variables, int depth);

    void parse(size_t begin, size_t end, int depth);
    std::shared_ptr<Token> parseParenthesis(size_t open, size_t end, int depth, size_t& consumed);
    bool matchConstant(std::string_view rest, size_t& length);
    bool matchVariable(std::string_view rest, size_t& length);

    int reduce();
    void foldSigns(TokenList& list) const;
    bool foldSignPairs(TokenList& list) const;
    bool groupUnarySigns(TokenList& list) const;
    void groupOperator(TokenList& list, int operatorType) const;
    std::shared_ptr<Token> makeGroup(TokenList list) const;
    void updateHeight();
    void updateCost();

    // Groups share their line's text and keep only their range of it, so compiling
    // stays linear in the text's length however deeply it nests.
    std::shared_ptr<const Source> source;
    size_t textBegin = 0;
    size_t textLength = 0;
    TokenList tokens;
    ExpressionVariables* variables = nullptr;
};

// The length of the longest prefix of rest made of digits and at most one "."; false when none.
bool matchNumberLiteral(std::string_view rest, size_t& length);
// True when every character of s is a digit or ".", with at most one ".".
bool isNumberLiteral(std::string_view s);

} // namespace TeskScript
