// Small helpers for the spline tests: writing spline tables point by point, loading the
// built-in shapes and rendering shapes through a SplineOscillator.
#pragma once

#include "engine/shapes/BuiltInShapes.h"
#include "engine/oscillators/SplineOscillator.h"
#include "engine/shapes/SplinePoint.h"
#include "services/XmlNumbers.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace splinetest
{
using Table = std::array<double, SplineTable::size>;

// A table whose points all have kind none until set.
inline Table emptyTable()
{
    Table t {};
    for (int k = 0; k < SplineTable::numPoints; ++k)
        t[(size_t) SplineTable::index (k, SplineTable::kindValue)] = SplineSegmentKind::none / 100.0;
    return t;
}

inline void setPoint (Table& t, int k, double x, double y, int kind, double c1x = 0, double c1y = 0, double c2x = 0, double c2y = 0)
{
    using namespace SplineTable;
    t[(size_t) index (k, xValue)] = x;
    t[(size_t) index (k, yValue)] = y;
    t[(size_t) index (k, control1XValue)] = c1x;
    t[(size_t) index (k, control1YValue)] = c1y;
    t[(size_t) index (k, control2XValue)] = c2x;
    t[(size_t) index (k, control2YValue)] = c2y;
    t[(size_t) index (k, kindValue)] = kind / 100.0;
}

// Reads a built-in shape through its shape document, as the editor loads it.
inline Table factoryTable (const std::string& name)
{
    Table t {};
    const auto xml = juce::parseXML (juce::String (getFactorySplineShapeXml (name)));
    if (xml != nullptr && xml->hasTagName ("Spline"))
        if (auto* array = xml->getChildByName ("spline"))
            readNumberArrayXml (*array, t.data(), SplineTable::size);
    return t;
}

// Holds a shape lock on another thread, as an editor writing the shape would (the lock is
// recursive, so the test's own thread could always take it).
class WriterHoldingLock
{
public:
    explicit WriterHoldingLock (SplineShapeLock& lock)
        : thread ([this, &lock] {
              const SplineShapeLock::ScopedLockType sl (lock);
              holding = true;
              while (! release)
                  std::this_thread::yield();
          })
    {
        while (! holding)
            std::this_thread::yield();
    }
    ~WriterHoldingLock()
    {
        release = true;
        thread.join();
    }

private:
    std::atomic<bool> holding { false }, release { false };
    std::thread thread;
};

// A point set with its info and an oscillator rendering from it.
struct ShapeRenderer
{
    SplinePointSet points {};
    SplinePointSetInfo info;
    SplineOscillator oscillator;

    explicit ShapeRenderer (int subSteps = 4) : oscillator (subSteps)
    {
        oscillator.attachChangeCounter (&info.changeCount);
        oscillator.setPointSource (points.data());
    }

    void load (const Table& table)
    {
        unpackSplinePoints (points.data(), table.data(), &info);
        oscillator.copyPoints();
    }

    std::vector<float> cycle (int n, bool unipolar)
    {
        std::vector<float> out ((size_t) n, -99.0f);
        oscillator.reset();
        oscillator.renderCycle (n, out.data(), unipolar);
        return out;
    }
};
} // namespace splinetest
