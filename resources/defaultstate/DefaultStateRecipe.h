// The embedded default state: the sound a new instance starts with. The generator writes it
// to resources/data/init3.morvelpreset; the tests compare the embedded copy with it.
#pragma once

#include "plugin/StateFormat.h"

#include <string>
#include <vector>

std::string createDefaultStateText();

// A point of a spline shape as the shape editor writes it (the factory preset recipes draw
// their shapes with these too). y is 0 at the top, the highest output; kind is a
// SplineSegmentKind.
struct ShapePoint
{
    double x, y;
    int kind;
    double control1X = 0.0, control1Y = 0.0, control2X = 0.0, control2Y = 0.0;
};

// The spline table of the points; points after the last are not part of the shape.
StateFormat::SplineTableValues makeShapeTable (const std::vector<ShapePoint>& points);
// The table of a built-in shape; throws for a name that is not built in.
StateFormat::SplineTableValues builtInShapeTable (const std::string& name);
