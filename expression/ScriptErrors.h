// Errors of the formula language. Callers catch the base TeskScriptError and treat
// every error alike; the message is fixed when the error is made. Any thread.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace TeskScript
{

class TeskScriptError : public std::exception
{
public:
    explicit TeskScriptError(std::string text) : message(std::move(text)) {}
    const char* what() const noexcept override { return message.c_str(); }
    const std::string& getMessage() const noexcept { return message; }

private:
    std::string message;
};

// Lexing, grouping and variable-lookup errors, and token patterns that cannot be evaluated.
class ParseError : public TeskScriptError
{
public:
    using TeskScriptError::TeskScriptError;
};

// An operator token asked for a value.
class RunTimeError : public TeskScriptError
{
public:
    using TeskScriptError::TeskScriptError;
};

} // namespace TeskScript
