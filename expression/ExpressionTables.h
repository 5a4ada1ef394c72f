// The formula language's fixed name tables: constants, function names and window
// macros. Constant data, read by any thread.
#pragma once

#include <array>

namespace TeskScript
{

struct NamedConstant
{
    const char* name;
    double value;
};

struct WindowFunction
{
    const char* name;
    const char* formula;
};

// Tried in this order; the first name that prefixes the text wins.
inline constexpr std::array<NamedConstant, 2> namedConstants { {
    { "pi", 3.141592653589793 },
    { "e", 2.718281828459045 },
} };

// A function's index in this table selects its definition.
inline constexpr std::array<const char*, 13> functionNames {
    "sin", "cos", "tan", "abs", "sign", "sqrt", "rint", "atan", "tfold", "tri", "saw", "wrap", "square"
};

// Each formula is one parenthesised group of w, so it can stand wherever an operand can.
inline constexpr std::array<WindowFunction, 3> windowFunctions { {
    { "window1", "((-cos(2*pi*w)/2)+0.5)" },
    { "window2", "(sin(w*pi))" },
    { "window3", "(1-((-cos(2*pi*cos(-(pi/3)+(8/3)*0.25*pi*w))/2)+0.5))" },
} };

} // namespace TeskScript
