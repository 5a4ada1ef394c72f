// Evaluates compiled lines over a whole frame of points in one pass over each tree: x and w
// change from point to point, y and z hold for the whole frame. Every point's value is the
// double that TeskExpression::getValue gives there. Built and used by one thread at a time,
// the one that owns the lines' ExpressionVariables (it sets their values while evaluating).
#pragma once

#include "expression/ExpressionVariables.h"
#include "expression/TeskExpression.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TeskScript
{

class FrameEvaluator
{
public:
    // Points are evaluated this many at a time, so that intermediate arrays stay in cache.
    static constexpr int blockSize = 256;
    // Parts of the lines that read only x and w are kept for all frames, up to this many.
    static constexpr int maxPointParts = 64;

    // lines and variables must outlive the evaluator and stay unchanged. Allocates.
    FrameEvaluator(const std::vector<TeskExpression>& lines, ExpressionVariables& variables);
    ~FrameEvaluator();

    // False when some line may raise an error (or reads another variable set). The caller
    // then evaluates point by point, which raises the error where and as it occurs.
    bool canEvaluate() const { return usable; }

    // Takes the points' x and w values (count of each) and evaluates the parts of the lines
    // that read nothing else, once for all frames. Leaves x and w set in the variables. Allocates.
    void setPoints(const double* x, const double* w, int count);
    int getNumPoints() const { return numPoints; }

    // For every point k: out[k] = 0.0 + the first line's value + the second's ..., in line
    // order, at x[k], w[k], y and z. Leaves y and z set in the variables. Allocates nothing.
    void evaluateFrame(double y, double z, double* out);

private:
    enum class OperandKind : uint8_t
    {
        constant, // a value fixed at construction
        frame,    // a value fixed for a frame: frameValues[index]
        input,    // the points' x (index 0) or w (index 1)
        points,   // a part that reads only x and w, evaluated once for all frames
        work      // a working array: index is its slot
    };

    struct Operand
    {
        OperandKind kind = OperandKind::constant;
        int index = 0;
        double value = 0.0;
    };

    enum class Operation : uint8_t
    {
        negate,
        add,
        subtract,
        multiply,
        divide,
        power,
        modulo,
        call,
        accumulate // adds a line's value to the output
    };

    struct Instruction
    {
        Operation operation;
        int function; // for call
        Operand a, b;
        int result;   // work slot
    };

    class Translator;

    void run(const Instruction& instruction, int start, int count, double* out);

    ExpressionVariables& variables;
    bool usable = false;
    std::vector<Instruction> program;
    std::vector<const Token*> frameNodes; // evaluated once per frame into frameValues
    std::vector<double> frameValues;
    std::vector<const Token*> pointNodes; // evaluated at every point into pointValues
    std::vector<double> pointValues;      // pointNodes.size() * numPoints
    int numWorkSlots = 0;
    std::vector<double> work; // numWorkSlots * blockSize
    std::vector<double> inputs[2];
    int numPoints = 0;
};

} // namespace TeskScript
