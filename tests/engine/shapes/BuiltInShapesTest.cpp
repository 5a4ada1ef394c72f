// The built-in shapes: lookup by name and "init:" id, their documents, and that each
// renders through the points it lists.
#include "../SplineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace splinetest;

// The display order is not alphabetical: the init shape and the sidechain shapes come first.
// Lookup takes the bare name or an "init:" prefix, matching case exactly, and both forms give the
// same document. The XML getter throws std::out_of_range for an unknown name.
TEST (BuiltInShapes, NamesInDisplayOrderAndLookup)
{
    const std::vector<std::string> expected { "initshape", "sidechain_long", "sidechain_medium", "sidechain_short", "sine",
                                              "filtershape_1", "filtershape_2", "filtershape_3", "filtershape_4",
                                              "almost_square", "analog_square", "basic envelope1", "pointy_triangle",
                                              "pulse", "saturated_sine", "triangle", "whackyshape" };
    EXPECT_EQ (factorySplineShapeNames(), expected);

    EXPECT_TRUE (isFactorySplineShape ("sine"));
    EXPECT_TRUE (isFactorySplineShape ("init:sine"));
    EXPECT_EQ (getFactorySplineShapeXml ("init:sine"), getFactorySplineShapeXml ("sine"));
    EXPECT_TRUE (isFactorySplineShape ("init:basic envelope1"));
    EXPECT_FALSE (isFactorySplineShape ("init:saw"));
    EXPECT_FALSE (isFactorySplineShape ("Sine"));
    EXPECT_FALSE (isFactorySplineShape ("INIT:sine"));
    EXPECT_THROW (getFactorySplineShapeXml ("init:saw"), std::out_of_range);
}

TEST (BuiltInShapes, DocumentsHaveTheShapeLayout)
{
    const auto text = getFactorySplineShapeXml ("sine");
    // rfind at position 0 works as a starts-with test. The document must open with the XML
    // declaration, CRLF line ends, a blank line and the Spline root.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Spline>", 0), 0u) << text;
    const auto t = factoryTable ("sine");
    using namespace SplineTable;
    EXPECT_EQ (t[(size_t) index (1, xValue)], 0.5);
    EXPECT_EQ (t[(size_t) index (1, control1XValue)], 0.21875);
    EXPECT_EQ (t[(size_t) index (2, control2XValue)], 0.78125);
    // Integer fields are stored as hundredths, as readInteger reads them, so kind values 0.03 and
    // 0.1 stand for 3 and 10.
    EXPECT_EQ (t[(size_t) index (2, kindValue)], 0.03);
    EXPECT_EQ (t[(size_t) index (3, kindValue)], 0.1);

    const auto env = factoryTable ("basic envelope1");
    EXPECT_EQ (env[(size_t) index (2, xValue)], 0.20579710144927535);
    EXPECT_EQ (env[(size_t) index (2, discontinuityValue)], -2.0);
    EXPECT_EQ (env[(size_t) index (2, discontinuityKindValue)], 1.0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (env[(size_t) index (k, firstModulationValue + 8)], 0.49751243) << "the editor's block default";
}

TEST (BuiltInShapes, EveryShapeRendersThroughItsPoints)
{
    constexpr int n = 4096;
    for (const auto& name : factorySplineShapeNames())
    {
        ShapeRenderer r (3);
        r.load (factoryTable (name));
        ASSERT_TRUE (r.oscillator.isRenderable()) << name;
        const auto out = r.cycle (n, true);

        // count stops at the first later point whose kind is none or start. Points after that are
        // not part of the rendered shape.
        int count = 0;
        for (int k = 0; k < SplineTable::numPoints; ++k)
        {
            const auto& p = r.points[(size_t) k];
            if (k > 0 && (p.kind == SplineSegmentKind::none || p.kind == SplineSegmentKind::start))
                break;
            ++count;
            // The level 1 - y must lie among the samples around x (both sides of a jump).
            const int centre = (int) std::lround (p.x * n);
            float lo = 2.0f, hi = -2.0f;
            for (int i = centre - 2; i <= centre + 2; ++i)
            {
                const float v = out[(size_t) ((i + n) % n)];
                lo = std::min (lo, v);
                hi = std::max (hi, v);
            }
            // Unipolar output inverts y, so a point at y = 0.25 should be met near level 0.75. The
            // 0.01 slack covers the sub-step search's error.
            const float target = 1.0f - p.y;
            EXPECT_TRUE (target >= lo - 0.01f && target <= hi + 0.01f)
                << name << " point " << k << " (" << p.x << ", " << p.y << "): samples " << lo << " .. " << hi;
        }
        EXPECT_GE (count, 2) << name;
        for (float v : out)
            ASSERT_TRUE (v >= -0.05f && v <= 1.05f) << name << " leaves the editor area: " << v;
    }
}

TEST (BuiltInShapes, InitShapeSineAndEnvelopeOutlines)
{
    ShapeRenderer r (3);
    r.load (factoryTable ("init:initshape"));
    const auto ones = r.cycle (512, true);
    // Every unipolar sample of the init shape must be exactly 1.
    EXPECT_TRUE (std::all_of (ones.begin(), ones.end(), [] (float v) { return v == 1.0f; }));

    r.load (factoryTable ("sine"));
    // In a bipolar 1024-sample cycle the sine starts at the top, reaches the bottom at the
    // half-cycle sample 512 and is near zero at the quarter, 256.
    const auto sine = r.cycle (1024, false);
    EXPECT_NEAR (sine[0], 1.0f, 1.0e-6f);
    EXPECT_NEAR (sine[512], -1.0f, 1.0e-3f);
    EXPECT_GT (sine[1023], 0.99f);
    EXPECT_NEAR (sine[256], 0.0f, 0.05f);
    EXPECT_LT (*std::min_element (sine.begin(), sine.end()), -0.999f);

    r.load (factoryTable ("basic envelope1"));
    const auto env = r.cycle (8192, true);
    EXPECT_EQ (env[0], 1.0f) << "jumps to the top at the start";
    // 0.2058·8192 rounds to 1686, the sample at point 2's x of 0.20579… checked above. The
    // envelope should be near 0.356 there and should reach 0 at the last sample.
    EXPECT_NEAR (env[(size_t) std::lround (0.2058 * 8192)], 0.356f, 0.01f);
    EXPECT_NEAR (env[8191], 0.0f, 1.0e-3f);
}
