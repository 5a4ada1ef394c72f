// The 17 built-in spline shapes, as shape documents ("Spline" root, "spline" number array)
// found by name. Built once on first use, read-only afterwards; any thread.
#pragma once

#include <string>
#include <vector>

// The names in display order; the editor offers each as "init:" followed by the name.
const std::vector<std::string>& factorySplineShapeNames();

// A name may carry the "init:" prefix: the text after its first occurrence is the key.
bool isFactorySplineShape (const std::string& name);
// The shape document's text; throws std::out_of_range for a name that is not built in.
std::string getFactorySplineShapeXml (const std::string& name);
