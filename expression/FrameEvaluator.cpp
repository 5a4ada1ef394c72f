/*
 * Turns the lines' token trees into a flat program of array instructions and runs it over the
 * points in blocks of blockSize. The Translator first analyses every tree and rejects the whole
 * set if any node could raise an error. It then emits instructions only for the parts that mix
 * point values with anything else: parts with no point input go to frameNodes, and parts reading
 * only x and w go to pointNodes. setPoints must run before evaluateFrame, because it fills inputs
 * and pointValues, which the program reads alongside frameValues and the work slots.
 */
#include "expression/FrameEvaluator.h"

#include "expression/BuiltInFunctions.h"
#include "expression/TeskFunction1.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

namespace TeskScript
{

namespace
{
// What a node reads: nothing (a constant), the points' x or w, the frame's y or z.
enum : uint8_t
{
    // Bit flags, merged with |= up the tree; a node reading both holds readsPoint | readsFrame.
    readsPoint = 1,
    readsFrame = 2
};

// How getValue evaluates a node, as far as its values go. Anything that getValue would
// answer with an error is "invalid".
struct Shape
{
    enum Kind : uint8_t
    {
        invalid,
        number,
        variable,
        forward, // a group of one token, or a unary "+": the child's value
        negate,
        binary,
        call
    };
    Kind kind = invalid;
    // How many entries of children are set: 0 for leaves, 1 or 2 otherwise.
    int count = 0;
    const Token* children[2] {};
    int code = 0; // the operator type of a binary node, the function index of a call
};

// Only the patterns that getValue evaluates get a kind. A group with a null token, a two-token
// group not led by a sign, a three-token group whose middle is not an operator, a group of any
// other size, and a call with no argument or an index out of range all stay invalid.
Shape shapeOf(const Token& token)
{
    Shape shape;
    switch (token.getType())
    {
    case numberToken: shape.kind = Shape::number; break;
    case variableToken: shape.kind = Shape::variable; break;
    case composedToken:
        if (const auto* group = dynamic_cast<const TeskExpression*>(&token))
        {
            const auto& tokens = group->getTokens();
            if (std::any_of(tokens.begin(), tokens.end(), [](const auto& t) { return t == nullptr; }))
                break;
            if (tokens.size() == 1)
            {
                shape = { Shape::forward, 1, { tokens[0].get() } };
            }
            else if (tokens.size() == 2 && tokens[0]->isSign())
            {
                // A leading minus negates the second token; a leading plus only passes its value
                // on.
                shape = { tokens[0]->getType() == minusToken ? Shape::negate : Shape::forward, 1, { tokens[1].get() } };
            }
            else if (tokens.size() == 3 && tokens[1]->isOperator())
            {
                // code holds the operator's token type, which finish uses directly as an index
                // into its operation table.
                shape = { Shape::binary, 2, { tokens[0].get(), tokens[2].get() }, tokens[1]->getType() };
            }
        }
        break;
    case functionToken:
        if (const auto* function = dynamic_cast<const TeskFunction1*>(&token))
            if (function->getArgument() != nullptr && function->getFunctionIndex() >= 0
                && function->getFunctionIndex() < numBuiltInFunctions)
                shape = { Shape::call, 1, { function->getArgument().get() }, function->getFunctionIndex() };
        break;
    default: break; // an operator asked for a value
    }
    return shape;
}

// An operand of one loop: an array of the block's points, or one value for all of them.
struct Source
{
    // Set for an operand that varies per point; value is read only when array is null.
    const double* array;
    double value;
};

// The restrict qualifiers rely on acquire giving each result a slot that none of its operands
// occupies.
template <typename F>
void unaryLoop(const double* __restrict a, double* __restrict out, int count, F f)
{
    for (int k = 0; k < count; ++k)
        out[k] = f(a[k]);
}

// A node that reads the points has at least one array operand.
template <typename F>
void binaryLoop(Source a, Source b, double* __restrict out, int count, F f)
{
    // The case is chosen once per block rather than per point, so each loop reads at most one
    // array on each side.
    if (a.array != nullptr && b.array != nullptr)
    {
        const double* __restrict l = a.array;
        const double* __restrict r = b.array;
        for (int k = 0; k < count; ++k)
            out[k] = f(l[k], r[k]);
    }
    else if (a.array != nullptr)
    {
        const double* __restrict l = a.array;
        const double r = b.value;
        for (int k = 0; k < count; ++k)
            out[k] = f(l[k], r);
    }
    else
    {
        // Here b holds the array: a binary node that reaches the program reads the points, so at
        // least one of its operands is an array.
        const double l = a.value;
        const double* __restrict r = b.array;
        for (int k = 0; k < count; ++k)
            out[k] = f(l, r[k]);
    }
}

// index is a template parameter, so each instantiation calls builtInFunction with a constant index
// instead of switching on a runtime value at every point.
template <int index>
void callLoop(const double* __restrict a, double* __restrict out, int count)
{
    for (int k = 0; k < count; ++k)
        out[k] = builtInFunction(index, a[k]);
}

using CallLoop = void (*)(const double*, double*, int);

template <int... index>
constexpr std::array<CallLoop, sizeof...(index)> makeCallLoops(std::integer_sequence<int, index...>)
{
    return { &callLoop<index>... };
}

// One loop per built-in function, in functionNames order; run selects one by the call's function
// index, which shapeOf has kept within [0, numBuiltInFunctions).
constexpr auto callLoops = makeCallLoops(std::make_integer_sequence<int, numBuiltInFunctions>());
} // namespace

//==============================================================================
// Turns the trees into a program of array operations. Parts that read only constants, only
// the frame's y and z, or only the points' x and w are left to getValue: once, once per frame
// or once per point for all frames. Children that need more working arrays go first,
// which keeps the arrays in use near the logarithm of the tree's size. Iterative, so that
// the deepest accepted tree needs no more stack than evaluating it does.
class FrameEvaluator::Translator
{
public:
    explicit Translator(FrameEvaluator& e) : evaluator(e) {}

    // False when some node may raise an error: nothing is translated then.
    bool translate(const std::vector<TeskExpression>& lines)
    {
        // Every line is checked before anything is emitted, so a rejected set adds no
        // instructions, frame nodes or point nodes.
        for (const auto& line : lines)
            if (!analyse(line).valid)
                return false;
        for (const auto& line : lines)
        {
            const Operand value = emit(line);
            // The accumulate instruction reads the line's value as operand a; run does not write
            // to its result slot.
            evaluator.program.push_back({ Operation::accumulate, 0, value, {}, 0 });
            // A line's final value may sit in a work slot; releasing it lets the next line reuse
            // that slot.
            release(value);
        }
        // busy only grows, so its size is the largest number of slots held at once, and that size
        // sets how large work is.
        evaluator.numWorkSlots = static_cast<int>(busy.size());
        return true;
    }

private:
    struct Info
    {
        bool valid = false;
        uint8_t reads = 0;
        // Stays 0 for nodes that read no point value, since those become leaf operands and take no
        // slot.
        int need = 0; // working arrays that evaluating the node takes
    };

    // Post-order walk with an explicit stack. A node is first popped unmarked and pushed back
    // marked, with its children above it, so its Info is computed only after every child has one.
    // A token that already has an Info is skipped, so each node is analysed once.
    const Info& analyse(const Token& root)
    {
        std::vector<std::pair<const Token*, bool>> stack { { &root, false } };
        while (!stack.empty())
        {
            const auto [token, childrenDone] = stack.back();
            stack.pop_back();
            if (infos.count(token) != 0)
                continue;
            const Shape shape = shapeOf(*token);
            if (!childrenDone)
            {
                stack.push_back({ token, true });
                for (int i = 0; i < shape.count; ++i)
                    stack.push_back({ shape.children[i], false });
                continue;
            }
            infos[token] = infoOf(*token, shape);
        }
        return infos.at(&root);
    }

    // valid requires the node's own shape and all of its children to be valid, and reads is the
    // union of the children's reads. need ranks the children for emit: a leaf takes 0, a negate or
    // call takes its child's need plus 1, and a binary node takes the larger need of its children,
    // or that need plus 1 when they tie. So sin(x) gets 1, x * sin(x) gets 1, and sin(x) + sin(w)
    // gets 2.
    Info infoOf(const Token& token, const Shape& shape) const
    {
        Info info;
        switch (shape.kind)
        {
        // valid stays false, and the check in the child loop passes that on to every ancestor.
        case Shape::invalid: return info;
        case Shape::number: info.valid = true; return info;
        case Shape::variable:
        {
            const double* address = token.getValueAddress();
            info.valid = true;
            // A variable from another ExpressionVariables matches none of these addresses and
            // makes the tree invalid.
            if (address == evaluator.variables.x || address == evaluator.variables.w)
                info.reads = readsPoint;
            else if (address == evaluator.variables.y || address == evaluator.variables.z)
                info.reads = readsFrame;
            else
                info.valid = false;
            return info;
        }
        default: break;
        }
        info.valid = true;
        int needs[2] {};
        for (int i = 0; i < shape.count; ++i)
        {
            const Info& child = infos.at(shape.children[i]);
            info.valid = info.valid && child.valid;
            info.reads |= child.reads;
            needs[i] = child.need;
        }
        // A node that reads no point value becomes a leaf operand, so its need stays 0.
        if ((info.reads & readsPoint) == 0)
            return info;
        if (shape.kind == Shape::forward)
            info.need = needs[0];
        else if (shape.kind == Shape::binary)
            info.need = needs[0] == needs[1] ? needs[0] + 1 : std::max(needs[0], needs[1]);
        else
            info.need = needs[0] + 1;
        return info;
    }

    bool isInput(const Token& token) const { return token.getType() == variableToken; }

    // The node's value as an operand, when getting it needs no instruction.
    bool leafOperand(const Token& token, Operand& operand)
    {
        const Info& info = infos.at(&token);
        if ((info.reads & readsPoint) == 0)
        {
            // A node that reads nothing is evaluated once here with getValue, and its value is
            // stored in the instruction.
            if (info.reads == 0)
            {
                operand = { OperandKind::constant, 0, token.getValue() };
            }
            else
            {
                // Every frame-only node gets its own entry, which evaluateFrame refreshes once per
                // frame.
                operand = { OperandKind::frame, static_cast<int>(evaluator.frameNodes.size()), 0.0 };
                evaluator.frameNodes.push_back(&token);
            }
            return true;
        }
        if (isInput(token))
        {
            // Index 0 selects inputs[0], which holds x; index 1 selects inputs[1], which holds w.
            operand = { OperandKind::input, token.getValueAddress() == evaluator.variables.x ? 0 : 1, 0.0 };
            return true;
        }
        // A subtree that reads only x and w is cached for all frames, up to maxPointParts of them.
        // Past that limit it is emitted as instructions like any other node.
        if (info.reads == readsPoint && evaluator.pointNodes.size() < static_cast<size_t>(maxPointParts))
        {
            operand = { OperandKind::points, static_cast<int>(evaluator.pointNodes.size()), 0.0 };
            evaluator.pointNodes.push_back(&token);
            return true;
        }
        return false;
    }

    // Depth-first over the nodes that need instructions, using an explicit stack of Frames. The
    // root is returned directly when it is itself a leaf operand.
    Operand emit(const Token& root)
    {
        Operand result;
        if (leafOperand(root, result))
            return result;

        // next counts the children already handled, order[next] names the child to handle next,
        // and values holds each child's operand at that child's position.
        struct Frame
        {
            Shape shape;
            int next = 0;
            int order[2] { 0, 1 };
            Operand values[2];
        };
        std::vector<Frame> stack;
        const auto push = [&](const Token& token) {
            Frame frame { shapeOf(token) };
            // For a binary node, the child that needs more slots is evaluated first, while no
            // result of its sibling is being held.
            if (frame.shape.count == 2 && infos.at(frame.shape.children[1]).need > infos.at(frame.shape.children[0]).need)
                std::swap(frame.order[0], frame.order[1]);
            stack.push_back(frame);
        };
        push(root);
        while (true)
        {
            // frame is not used after push, which may reallocate the stack and move it.
            Frame& frame = stack.back();
            if (frame.next < frame.shape.count)
            {
                const int child = frame.order[frame.next];
                const Token& token = *frame.shape.children[child];
                if (leafOperand(token, frame.values[child]))
                    ++frame.next;
                else
                    push(token);
                continue;
            }
            const Operand value = finish(frame.shape, frame.values);
            stack.pop_back();
            if (stack.empty())
                return value;
            Frame& parent = stack.back();
            // The value is stored at the child's position rather than its evaluation position, so
            // the operands of subtract, divide, power and modulo keep their sides.
            parent.values[parent.order[parent.next]] = value;
            ++parent.next;
        }
    }

    // A forward node adds no instruction and passes its child's operand up unchanged. Any other
    // node becomes one instruction that starts as negate and is retyped for call and binary nodes;
    // for negate, values[1] is a default operand that run never reads.
    Operand finish(const Shape& shape, const Operand* values)
    {
        if (shape.kind == Shape::forward)
            return values[0];
        // The result slot is acquired before the operands are released, so it differs from both of
        // them.
        Instruction instruction { Operation::negate, shape.code, values[0], values[1], acquire() };
        if (shape.kind == Shape::call)
        {
            instruction.operation = Operation::call;
        }
        else if (shape.kind == Shape::binary)
        {
            // shape.code, the operator's token type, is used directly as the index, so these
            // entries follow the order of those types.
            static constexpr Operation operations[] = { Operation::add,    Operation::subtract, Operation::multiply,
                                                        Operation::divide, Operation::power,    Operation::modulo };
            instruction.operation = operations[shape.code];
        }
        evaluator.program.push_back(instruction);
        // Releasing after the push lets later instructions reuse the operands' slots; constants,
        // frame values, inputs and cached parts hold no slot.
        for (int i = 0; i < shape.count; ++i)
            release(values[i]);
        return { OperandKind::work, instruction.result, 0.0 };
    }

    // The result gets a slot of its own, never an operand's, so that the loops can assume
    // that their arrays do not overlap.
    int acquire()
    {
        // The lowest free slot is reused first, and a new one is added only when every slot is
        // busy.
        const auto free = std::find(busy.begin(), busy.end(), false);
        if (free != busy.end())
        {
            *free = true;
            return static_cast<int>(free - busy.begin());
        }
        busy.push_back(true);
        return static_cast<int>(busy.size()) - 1;
    }

    void release(const Operand& operand)
    {
        if (operand.kind == OperandKind::work)
            busy[static_cast<size_t>(operand.index)] = false;
    }

    FrameEvaluator& evaluator;
    std::unordered_map<const Token*, Info> infos;
    std::vector<bool> busy;
};

//==============================================================================
FrameEvaluator::FrameEvaluator(const std::vector<TeskExpression>& lines, ExpressionVariables& variableSet)
    : variables(variableSet)
{
    // On failure everything the translator added is dropped and usable stays false, so
    // evaluateFrame does nothing.
    usable = Translator(*this).translate(lines);
    if (!usable)
    {
        program.clear();
        frameNodes.clear();
        pointNodes.clear();
        return;
    }
    // Sized here, once, so that evaluateFrame needs no allocation.
    frameValues.assign(frameNodes.size(), 0.0);
    work.assign(static_cast<size_t>(numWorkSlots) * blockSize, 0.0);
}

FrameEvaluator::~FrameEvaluator() = default;

void FrameEvaluator::setPoints(const double* x, const double* w, int count)
{
    // A negative count is treated as 0.
    numPoints = std::max(count, 0);
    inputs[0].assign(x, x + numPoints);
    inputs[1].assign(w, w + numPoints);
    // Each cached part's values for all points are contiguous, starting at i * numPoints, so run
    // can hand out a block of them as a plain array.
    pointValues.resize(pointNodes.size() * static_cast<size_t>(numPoints));
    // Each cached part reads x and w through the shared variables, so both are set before its
    // getValue is called.
    for (int k = 0; k < numPoints; ++k)
    {
        *variables.x = x[k];
        *variables.w = w[k];
        for (size_t i = 0; i < pointNodes.size(); ++i)
            pointValues[i * static_cast<size_t>(numPoints) + static_cast<size_t>(k)] = pointNodes[i]->getValue();
    }
}

void FrameEvaluator::evaluateFrame(double y, double z, double* out)
{
    if (!usable)
        return;
    *variables.y = y;
    *variables.z = z;
    // Frame-only parts are evaluated after y and z are set and before any block reads frameValues.
    for (size_t i = 0; i < frameNodes.size(); ++i)
        frameValues[i] = frameNodes[i]->getValue();

    // Each block runs the whole program before the next one starts, so the work slots only ever
    // hold one block; for example, 600 points run as blocks of 256, 256 and 88.
    for (int start = 0; start < numPoints; start += blockSize)
    {
        const int count = std::min(blockSize, numPoints - start);
        // Cleared first because every line's accumulate instruction adds into out.
        std::fill(out + start, out + start + count, 0.0);
        for (const auto& instruction : program)
            run(instruction, start, count, out + start);
    }
}

void FrameEvaluator::run(const Instruction& instruction, int start, int count, double* out)
{
    const auto source = [&](const Operand& operand) -> Source {
        switch (operand.kind)
        {
        case OperandKind::constant: return { nullptr, operand.value };
        case OperandKind::frame: return { nullptr, frameValues[static_cast<size_t>(operand.index)] };
        // Inputs and cached parts are indexed by absolute point, so they are offset by start; work
        // slots hold only the current block, so they are not.
        case OperandKind::input: return { inputs[operand.index].data() + start, 0.0 };
        case OperandKind::points:
            return { pointValues.data() + static_cast<size_t>(operand.index) * static_cast<size_t>(numPoints) + start, 0.0 };
        default: return { work.data() + static_cast<size_t>(operand.index) * blockSize, 0.0 };
        }
    };
    const Source a = source(instruction.a);
    double* result = work.data() + static_cast<size_t>(instruction.result) * blockSize;

    // Each operation is the one that getValue applies, in double precision, so every
    // point's value is the same. A divisor or modulus of zero gives 0: the left operand is
    // computed anyway, which changes nothing, since translated trees raise no errors.
    switch (instruction.operation)
    {
    // Negate and call nodes reach the program only when they read the points, so their operand is
    // an array here.
    case Operation::negate: unaryLoop(a.array, result, count, [](double v) { return -v; }); break;
    case Operation::call: callLoops[static_cast<size_t>(instruction.function)](a.array, result, count); break;
    case Operation::add:
        binaryLoop(a, source(instruction.b), result, count, [](double l, double r) { return l + r; });
        break;
    case Operation::subtract:
        binaryLoop(a, source(instruction.b), result, count, [](double l, double r) { return l - r; });
        break;
    case Operation::multiply:
        binaryLoop(a, source(instruction.b), result, count, [](double l, double r) { return l * r; });
        break;
    case Operation::divide:
        binaryLoop(a, source(instruction.b), result, count, [](double l, double r) { return r == 0.0 ? 0.0 : l / r; });
        break;
    case Operation::power:
        binaryLoop(a, source(instruction.b), result, count, [](double l, double r) { return std::pow(l, r); });
        break;
    case Operation::modulo:
        binaryLoop(a, source(instruction.b), result, count, [](double l, double r) {
            // For example, 7.4 % 2.6 rounds to 7 % 3 and gives 1, and -7 % 3 gives -1, taking the
            // sign of the left operand.
            const double m = roundedOperand(r);
            return m == 0.0 ? 0.0 : integerRemainder(roundedOperand(l), m);
        });
        break;
    case Operation::accumulate:
        // A line that reads no point value arrives as a single value, which is added to every
        // point.
        if (a.array != nullptr)
            for (int k = 0; k < count; ++k)
                out[k] += a.array[k];
        else
            for (int k = 0; k < count; ++k)
                out[k] += a.value;
        break;
    }
}

} // namespace TeskScript
