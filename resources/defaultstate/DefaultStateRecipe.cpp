/*
 * Builds the text of the default state. It fills the oscillator and envelope spline tables, either
 * from point lists or from a built-in shape. It widens a short list of non-zero parameter values
 * into a zeroed parameter array. It then hands pointers to all of them to
 * StateFormat::createStateText. makeShapeTable turns ShapePoint lists into the flat per-point
 * table layout, while builtInShapeTable parses the stored text of a named shape. The pointers
 * placed in StateFormat::Contents point into local arrays, so createStateText has to run before
 * createDefaultStateText returns.
 */
#include "resources/defaultstate/DefaultStateRecipe.h"

#include "engine/shapes/BuiltInShapes.h"
#include "engine/shapes/SplinePoint.h"
#include "plugin/StateFormat.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
using namespace SplineSegmentKind;

// Non-zero parameters, each a single-precision value widened to double.
const std::vector<std::pair<int, float>>& defaultParameters()
{
    // Any index missing from this list stays 0.0, because the parameter array is value-initialized
    // before these entries are written. Keeping the values as float means each widened double
    // carries float rounding. For example, 0.092f widened to double is not the double nearest
    // 0.092, and the widened value is the one written. If an index appeared twice, the loop would
    // keep the later value.
    static const std::vector<std::pair<int, float>> values {
        { 1, 1.0f },      { 10, 0.092f },   { 12, 0.28f },    { 13, 0.508f },   { 14, 0.072f },
        { 15, 0.516f },   { 20, 0.06f },    { 22, 0.216f },   { 23, 0.5f },     { 24, 0.028f },
        { 25, 0.34f },    { 30, 0.108f },   { 33, 0.5f },     { 34, 0.136f },   { 40, 0.144f },
        { 43, 0.5f },     { 44, 0.144f },   { 50, 0.112f },   { 53, 0.5f },     { 54, 0.132f },
        { 60, 0.5f },     { 62, 0.5f },     { 63, 0.5f },     { 64, 0.972f },   { 110, 0.5f },
        { 112, 0.5f },    { 113, 0.5f },    { 160, 0.5f },    { 162, 0.5f },    { 163, 0.5f },
        { 310, 0.3f },    { 320, 0.256f },  { 330, 0.164f },  { 340, 0.204f },  { 350, 0.264f },
        { 365, 1.0f },    { 375, 0.5f },    { 376, 0.423f },  { 385, 0.5f },    { 386, 0.5f },
        { 387, 0.246f },  { 388, 0.311f },  { 390, 0.338f },  { 391, 0.156f },  { 398, 0.671f },
        { 399, 0.315f },  { 400, 0.609f },  { 401, 0.178f },  { 402, 0.415f },  { 414, 0.5f },
        { 415, 0.248f },
    };
    // The list is a function-local static, so it is built on the first call and the same vector is
    // returned afterwards.
    return values;
}
} // namespace

// Writes the seven fields of point k into slots found by SplineTable::index. Every point slot from
// points.size() up to numPoints gets only the none kind and keeps the zero it was initialized to
// elsewhere. Points after the first numPoints are never read.
StateFormat::SplineTableValues makeShapeTable (const std::vector<ShapePoint>& points)
{
    using namespace SplineTable;
    // The editor stores this in every point it writes (the real of modulation block 2).
    constexpr double editorBlockDefault = 0.49751243;

    // The table is value-initialized, so every slot the loop does not write holds 0.0.
    StateFormat::SplineTableValues table {};
    for (int k = 0; k < numPoints; ++k)
    {
        // Example: with the two-point falling ramp, k = 0 and k = 1 take points and every k from 2
        // on takes this branch.
        if (k >= (int) points.size())
        {
            // Unused points get the same scaling by 100 as the kind of a used point.
            table[(size_t) index (k, kindValue)] = none / 100.0;
            continue;
        }
        const auto& p = points[(size_t) k];
        table[(size_t) index (k, xValue)] = p.x;
        table[(size_t) index (k, yValue)] = p.y;
        table[(size_t) index (k, control1XValue)] = p.control1X;
        table[(size_t) index (k, control1YValue)] = p.control1Y;
        table[(size_t) index (k, control2XValue)] = p.control2X;
        table[(size_t) index (k, control2YValue)] = p.control2Y;
        // Kinds are stored divided by 100, so a kind of 3 would be stored as 0.03.
        table[(size_t) index (k, kindValue)] = p.kind / 100.0;
        // Only this one modulation field of each used point is set; every other modulation field
        // stays 0.0.
        table[(size_t) index (k, firstModulationValue + 8)] = editorBlockDefault;
    }
    return table;
}

// Parses the stored spline text of the shape directly into the table's storage. When
// readSplineText reports failure, the table is not returned: the runtime_error names the shape and
// ends the whole default-state build.
StateFormat::SplineTableValues builtInShapeTable (const std::string& name)
{
    StateFormat::SplineTableValues table {};
    // table.data() hands readSplineText the flat storage of the zero-filled table, so any field
    // the text does not set stays 0.0.
    if (! StateFormat::readSplineText (getFactorySplineShapeXml (name), table.data()))
        throw std::runtime_error ("unreadable built-in shape " + name);
    return table;
}

std::string createDefaultStateText()
{
    // The std::array has numOscillators entries. If that constant exceeded the three tables
    // listed, the rest would be value-initialized; more initializers than the constant would not
    // compile.
    const std::array<StateFormat::SplineTableValues, StateFormat::numOscillators> oscillatorTables {
        // A rounded falling ramp.
        makeShapeTable ({ { 0, 0, start }, { 1, 1, cubic, 0.35, 0.05, 0.75, 0.6 } }),
        // A narrow rounded pulse.
        makeShapeTable ({ { 0, 1, start },
                          { 0.15, 0.05, quadratic, 0.02, 0.1 },
                          { 0.3, 1, quadratic, 0.28, 0.1 },
                          { 1, 1, linear } }),
        // A skewed triangle.
        makeShapeTable ({ { 0, 0.5, start }, { 0.35, 0, linear }, { 0.85, 1, linear }, { 1, 0.5, linear } }),
    };

    // The square draws its step as two points at x 0.5, the second of kind jump, so the curve goes
    // from y 0 to y 1 with no slope between them.
    const std::array<StateFormat::SplineTableValues, StateFormat::numLfos> envelopeTables {
        // A sine-like wave in four curves.
        makeShapeTable ({ { 0, 0.5, start },
                          { 0.25, 0, quadratic, 0.1, 0.02 },
                          { 0.5, 0.5, quadratic, 0.4, 0.02 },
                          { 0.75, 1, quadratic, 0.6, 0.98 },
                          { 1, 0.5, quadratic, 0.9, 0.98 } }),
        builtInShapeTable ("triangle"),
        // A falling ramp.
        makeShapeTable ({ { 0, 0, start }, { 1, 1, linear } }),
        // A square: high for the first half, then a step down.
        makeShapeTable ({ { 0, 0, start }, { 0.5, 0, linear }, { 0.5, 1, jump }, { 1, 1, linear } }),
        // A curved rise that settles at the top.
        makeShapeTable ({ { 0, 1, start }, { 1, 0, cubic, 0.2, 0.2, 0.5, 0 } }),
    };

    // All parameters start at 0.0, and only the indices in defaultParameters are overwritten.
    StateFormat::ParameterValues parameters {};
    for (const auto& [index, value] : defaultParameters())
        parameters[(size_t) index] = (double) value;

    // Contents holds raw pointers into oscillatorTables, envelopeTables and parameters, so those
    // locals must outlive createStateText below. They do, because that call is the last use.
    StateFormat::Contents contents;
    for (int i = 0; i < StateFormat::numOscillators; ++i)
        contents.oscillatorSplines[(size_t) i] = oscillatorTables[(size_t) i].data();
    for (int i = 0; i < StateFormat::numLfos; ++i)
        contents.envelopeSplines[(size_t) i] = envelopeTables[(size_t) i].data();
    contents.parameters = parameters.data();
    // Written by a version before the wave-table names: no "wave_table_" attributes.
    contents.parameterHandler = std::make_unique<juce::XmlElement> ("parameterHandler");
    return StateFormat::createStateText (contents);
}
