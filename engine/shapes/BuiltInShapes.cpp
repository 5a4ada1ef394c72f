/*
 * Builds the built-in spline shapes from fixed point lists and serves them as shape documents by
 * name. Each shape's points are spread into the flat spline table: the values of each point, its
 * kind divided by 100, an editor default in a modulation block, and a discontinuity worked out
 * from neighbouring slopes. The table is then written as an XML number array and kept as text.
 * FactoryShapes does this once inside a function-local static, so the first lookup pays the cost.
 * Its name list keeps display order while its map serves lookups, and shapeKey strips an init:
 * prefix before each lookup.
 */
#include "engine/shapes/BuiltInShapes.h"

#include "engine/shapes/SplinePoint.h"
#include "services/XmlNumbers.h"

#include <array>
#include <map>

namespace
{
using namespace SplineSegmentKind;

// One point of a built-in shape: its position, its segment kind from SplineSegmentKind, and Bezier
// control points that only quadratic (first pair) and cubic (both pairs) segments read; other
// kinds leave them 0.
struct ShapePoint
{
    double x, y;
    int kind;
    double control1X = 0.0, control1Y = 0.0, control2X = 0.0, control2Y = 0.0;
};

// The name serves both as display name and lookup key; point 0 of every list is a start.
struct ShapeData
{
    const char* name;
    std::vector<ShapePoint> points;
};

// The shapes in display order. Points are (x, y) with y 0 at the top (highest output);
// control points lie between their segment's end points in x, so every curve runs forwards.
const std::vector<ShapeData>& shapeData()
{
    static const std::vector<ShapeData> shapes {
        { "initshape", { { 0, 0, start }, { 1, 0, linear } } },
        { "sidechain_long",
          { { 0, 0.9286, start },
            { 0.0441, 1, quadratic, 0.022, 0.99 },
            { 0.3559, 0.8229, quadratic, 0.2, 1.0 },
            { 0.5353, 0.0314, cubic, 0.42, 0.75, 0.46, 0.05 },
            { 0.975, 0, quadratic, 0.75, 0.0 },
            { 1, 0.9286, quadratic, 0.99, 0.2 } } },
        { "sidechain_medium",
          { { 0, 0.6829, start },
            { 0.0441, 1, quadratic, 0.02, 0.95 },
            { 0.3191, 0.0914, cubic, 0.15, 1.0, 0.22, 0.1 },
            { 0.9824, 0.0029, quadratic, 0.6, 0.0 },
            { 1, 0.6829, quadratic, 0.995, 0.2 } } },
        { "sidechain_short",
          { { 0, 0.8657, start },
            { 0.0441, 1, quadratic, 0.02, 0.98 },
            { 0.2397, 0.0571, cubic, 0.1, 1.0, 0.16, 0.08 },
            { 0.9824, 0.0029, quadratic, 0.55, 0.0 },
            { 1, 0.8657, quadratic, 0.995, 0.3 } } },
        { "sine",
          { { 0, 0, start },
            { 0.5, 1, cubic, 0.21875, 0, 0.28125, 1 },
            { 1, 0, cubic, 0.71875, 1, 0.78125, 0 } } },
        { "filtershape_1",
          { { 0, 0.9657, start },
            { 0.0309, 0.8029, linear },
            { 0.2441, 0.9086, quadratic, 0.08, 0.95 },
            { 1, 0.9657, linear } } },
        { "filtershape_2",
          { { 0, 0.9657, start },
            { 0.0015, 0.2829, linear },
            { 0.5515, 0.9771, cubic, 0.1, 0.9, 0.3, 0.98 },
            { 1, 0.9657, linear } } },
        { "filtershape_3",
          { { 0, 0.9257, start }, { 0.1015, 0.7057, linear }, { 0.5941, 0.8771, linear }, { 1, 0.9257, linear } } },
        { "filtershape_4",
          { { 0, 0.7971, start },
            { 0.0206, 0.08, linear },
            { 0.55, 0.8086, cubic, 0.15, 0.75, 0.35, 0.82 },
            { 1, 0.7971, linear } } },
        { "almost_square",
          { { 0, 0.8776, start },
            { 0.0248, 0, linear },
            { 0.4609, 0.1075, linear },
            { 0.5106, 0.994, linear },
            { 1, 0.8776, linear } } },
        { "analog_square",
          { { 0, 0.8776, start },
            { 0.0248, 0, quadratic, 0.0124, 0.0 },
            { 0.4994, 0.1099, quadratic, 0.1, 0.1 },
            { 0.5491, 0.9965, quadratic, 0.5243, 1.0 },
            { 1, 0.8776, quadratic, 0.62, 0.8776 } } },
        { "basic envelope1",
          { { 0, 1, start },
            { 0, 0, jump },
            { 0.20579710144927535, 0.6442953020134228, linear },
            { 1, 1, linear } } },
        { "pointy_triangle",
          { { 0, 1, start },
            { 0.4986, 0, cubic, 0.25, 0.95, 0.45, 0.5 },
            { 1, 1, cubic, 0.55, 0.5, 0.75, 0.95 } } },
        { "pulse",
          { { 0, 0.8776, start },
            { 0.0248, 0, linear },
            { 0.1483, 0.1099, linear },
            { 0.198, 0.9965, linear },
            { 1, 0.8776, linear } } },
        { "saturated_sine",
          { { 0, 0, start },
            { 0.25, 0.5, quadratic, 0.15, 0.0 },
            { 0.5, 1, quadratic, 0.35, 1.0 },
            { 0.75, 0.5, quadratic, 0.65, 1.0 },
            { 1, 0, quadratic, 0.85, 0.0 } } },
        { "triangle", { { 0, 1, start }, { 0.4986, 0, linear }, { 1, 1, linear } } },
        { "whackyshape",
          { { 0, 0.7383, start },
            { 0.3188, 0.2819, cubic, 0.1, 0.9, 0.2, 0.1 },
            { 0.5, 1, cubic, 0.4, 0.3, 0.45, 1.0 },
            { 0.6725, 0.1141, linear },
            { 0.8261, 0.745, cubic, 0.72, 0.0, 0.78, 0.9 },
            { 1, 0.7383, linear } } },
    };
    return shapes;
}

// Slopes in y per x where a segment leaves its start and where it reaches its end.
double slopeOf (double dx, double dy)
{
    // A vertical step (dx of 0 or less) counts as flat rather than dividing by zero.
    return dx > 0.0 ? dy / dx : 0.0;
}

// Quadratic and cubic segments leave their start along the line to the first control point; other
// kinds leave it along the chord.
double startSlope (const ShapePoint& prev, const ShapePoint& p)
{
    if (p.kind == quadratic || p.kind == cubic)
        return slopeOf (p.control1X - prev.x, p.control1Y - prev.y);
    return slopeOf (p.x - prev.x, p.y - prev.y);
}

// The tangent at a curve's end runs from its last control point: control1 for quadratic, control2
// for cubic.
double endSlope (const ShapePoint& prev, const ShapePoint& p)
{
    if (p.kind == quadratic)
        return slopeOf (p.x - p.control1X, p.y - p.control1Y);
    if (p.kind == cubic)
        return slopeOf (p.x - p.control2X, p.y - p.control2Y);
    return slopeOf (p.x - prev.x, p.y - prev.y);
}

std::array<double, SplineTable::size> makeTable (const ShapeData& shape)
{
    using namespace SplineTable;
    // The editor stores this in every point it writes (the real of modulation block 2).
    constexpr double editorBlockDefault = 0.49751243;

    // Zero-filled, so unset fields and every point beyond the shape start at 0.
    std::array<double, size> table {};
    const auto& pts = shape.points;
    const int count = (int) pts.size();
    for (int k = 0; k < numPoints; ++k)
    {
        double* g = table.data() + k * valuesPerPoint;
        // Points past the shape's end get only kind none; their positions stay 0.
        if (k >= count)
        {
            g[kindValue] = none / 100.0;
            continue;
        }
        const auto& p = pts[(size_t) k];
        g[xValue] = p.x;
        g[yValue] = p.y;
        g[control1XValue] = p.control1X;
        g[control1YValue] = p.control1Y;
        g[control2XValue] = p.control2X;
        g[control2YValue] = p.control2Y;
        // Stored divided by 100; SplineTable::readInteger multiplies by 100 and rounds to get the
        // kind back.
        g[kindValue] = p.kind / 100.0;
        // Offset 8 is the fourth value of the second five-value block, which unpackSplinePoints
        // reads as secondReal.
        g[firstModulationValue + 8] = editorBlockDefault;

        // The editor's discontinuity at the start of the segment: after a jump the jump's
        // height in bipolar units, else half the change of bipolar slope (the first segment
        // follows the last one, the shape being a cycle).
        if (k == 0 || p.kind == jump)
            continue;
        const auto& prev = pts[(size_t) k - 1];
        if (prev.kind == jump)
        {
            // Example from basic envelope1: at k = 2 the previous point is the jump at y 0 and
            // point 0 sits at y 1, giving 2 * (0 - 1) = -2.
            g[discontinuityValue] = 2.0 * (prev.y - pts[(size_t) k - 2].y);
            g[discontinuityKindValue] = 1.0;
        }
        else
        {
            // The first segment's incoming slope is the last segment's end slope. Example,
            // triangle at k = 1: before is 2, and the incoming slope 1 / 0.5014 is about 1.994.
            // The start slope -1 / 0.4986 is about -2.006, so the stored discontinuity is about
            // -4.0.
            const int before = k == 1 ? count - 1 : k - 1;
            const double incoming = before >= 1 ? endSlope (pts[(size_t) before - 1], pts[(size_t) before]) : 0.0;
            g[discontinuityValue] = startSlope (prev, p) - incoming;
        }
    }
    return table;
}

struct FactoryShapes
{
    std::vector<std::string> names;
    std::map<std::string, std::string> xmlByName;

    FactoryShapes()
    {
        for (const auto& shape : shapeData())
        {
            const auto table = makeTable (shape);
            juce::XmlElement root ("Spline");
            // The number array goes under a Spline root as an element named spline. The text is
            // made once here, so each later lookup only copies a string.
            writeNumberArrayXml (root, SplineTable::size, table.data(), "spline", {});
            names.emplace_back (shape.name);
            xmlByName[shape.name] = createDocumentText (root).toStdString();
        }
    }
};

const FactoryShapes& factoryShapes()
{
    // Static local: built on the first call to any of the three public functions, and its
    // construction runs only once.
    static const FactoryShapes shapes;
    return shapes;
}

std::string shapeKey (const std::string& name)
{
    static const std::string prefix = "init:";
    // The prefix is found with find, not a starts-with test: both "init:sine" and "x init:sine"
    // give "sine", and a name without it is used whole.
    const auto at = name.find (prefix);
    return at == std::string::npos ? name : name.substr (at + prefix.size());
}
} // namespace

const std::vector<std::string>& factorySplineShapeNames()
{
    return factoryShapes().names;
}

bool isFactorySplineShape (const std::string& name)
{
    // count on the map, so checking a name never inserts one.
    return factoryShapes().xmlByName.count (shapeKey (name)) > 0;
}

std::string getFactorySplineShapeXml (const std::string& name)
{
    return factoryShapes().xmlByName.at (shapeKey (name));
}
