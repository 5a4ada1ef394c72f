// SplineOscillator: validation, the rendering of segments, continuity between calls, the
// sub-step search's accuracy across sub-step counts, and hostile tables from files.
#include "BoundsTest.h"
#include "../SplineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace splinetest;
using namespace SplineSegmentKind;

namespace
{
bool allEqual (const std::vector<float>& v, float value)
{
    for (float x : v)
        if (x != value)
            return false;
    return true;
}

bool allFinite (const std::vector<float>& v)
{
    for (float x : v)
        if (! std::isfinite (x))
            return false;
    return true;
}
} // namespace

TEST (SplineOscillator, ShapesWithoutSegmentsRenderZeros)
{
    // A table of zeros: every point a start. Then only linear points, point 0 included.
    Table zeros {};
    auto allLinear = emptyTable();
    for (int k = 0; k < SplineTable::numPoints; ++k)
        setPoint (allLinear, k, k / 15.0, 0.3, linear);
    // Point 1 ends the shape at once: the linear points after it are leftovers.
    auto leftovers = emptyTable();
    setPoint (leftovers, 0, 0, 0, start);
    setPoint (leftovers, 2, 0.5, 0.8, linear);
    setPoint (leftovers, 3, 1, 0.8, linear);

    for (const Table* t : { &zeros, &allLinear, &leftovers })
    {
        ShapeRenderer r;
        r.load (*t);
        EXPECT_FALSE (r.oscillator.isRenderable());
        EXPECT_TRUE (allEqual (r.cycle (64, false), -0.0f));
    }
}

TEST (SplineOscillator, NoChangeCounterMeansNothingToRender)
{
    auto t = emptyTable();
    setPoint (t, 0, 0, 0, start);
    setPoint (t, 1, 1, 1, linear);
    SplinePointSet points {};
    unpackSplinePoints (points.data(), t.data(), nullptr);
    SplineOscillator oscillator (4);
    oscillator.setPointSource (points.data());
    EXPECT_FALSE (oscillator.isRenderable());
}

TEST (SplineOscillator, LinearSegmentsAndVerticalSteps)
{
    // Two linear points at the same x read as a vertical step at that x.
    auto t = emptyTable();
    setPoint (t, 0, 0, 1, start);
    setPoint (t, 1, 0.5, 1, linear);
    setPoint (t, 2, 0.5, 0, linear);
    setPoint (t, 3, 1, 0, linear);
    ShapeRenderer r;
    r.load (t);
    const auto out = r.cycle (8, true);
    EXPECT_EQ (r.points[2].kind, linear) << "the source points are never rewritten";
    EXPECT_EQ (r.oscillator.getPoints()[2].kind, jump);
    const std::vector<float> expected { 0, 0, 0, 0, 1, 1, 1, 1 };
    EXPECT_EQ (out, expected);

    // A plain ramp: bipolar 1 - 2y from y = 0 to y = 1 over 4 samples.
    auto ramp = emptyTable();
    setPoint (ramp, 0, 0, 0, start);
    setPoint (ramp, 1, 1, 1, linear);
    r.load (ramp);
    const std::vector<float> rampExpected { 1.0f, 0.5f, 0.0f, -0.5f };
    EXPECT_EQ (r.cycle (4, false), rampExpected);
}

TEST (SplineOscillator, BackwardsLinearPointRendersUpToItThenZerosUntilReset)
{
    auto t = emptyTable();
    setPoint (t, 0, 0, 1, start);
    setPoint (t, 1, 0.5, 0, linear);
    setPoint (t, 2, 0.25, 0, linear); // left of its predecessor
    setPoint (t, 3, 1, 1, linear);
    ShapeRenderer r;
    r.load (t);
    ASSERT_TRUE (r.oscillator.isRenderable());

    auto first = r.cycle (16, true);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (first[(size_t) i], i / 8.0f, 1.0e-6f);
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ (first[(size_t) i], 0.5f) << "unipolar zero level";

    // Without a reset it stays silent for a whole LFO table, cheaply.
    std::vector<float> more (8192, 7.0f);
    r.oscillator.render (8192, more.data(), 1.0f / 16.0f);
    EXPECT_TRUE (allEqual (more, 0.0f));

    EXPECT_EQ (r.cycle (16, true), first) << "a reset starts the shape again";
}

TEST (SplineOscillator, CycleLongerThanTheLimitLeavesTheOutputAlone)
{
    auto t = emptyTable();
    setPoint (t, 0, 0, 0, start);
    setPoint (t, 1, 1, 1, linear);
    ShapeRenderer r;
    r.load (t);
    std::vector<float> out (32, 3.0f);
    r.oscillator.reset();
    for (float cyclesPerSample : { 1.0f / 50000.0f, 0.0f, -0.01f, std::numeric_limits<float>::quiet_NaN() })
    {
        r.oscillator.render (32, out.data(), cyclesPerSample);
        EXPECT_TRUE (allEqual (out, 3.0f)) << cyclesPerSample;
    }
    // The longest allowed cycle renders, whichever way 1 / (1 / 44100) rounds.
    std::vector<float> longest (44100, 3.0f);
    r.oscillator.renderCycle (44100, longest.data(), true);
    EXPECT_NEAR (longest[22050], 0.5f, 1.0e-4f);
}

TEST (SplineOscillator, RendersAreRepeatableAndContinueAcrossCalls)
{
    const auto t = factoryTable ("whackyshape");
    ShapeRenderer r (3);
    r.load (t);
    const auto a = r.cycle (1000, false);
    EXPECT_EQ (r.cycle (1000, false), a);

    // 2n samples in one call equal two calls of n, also across cycle ends.
    const float cps = 1.0f / 700.0f;
    std::vector<float> whole (2000), halves (2000);
    r.oscillator.reset();
    r.oscillator.render (2000, whole.data(), cps);
    r.oscillator.reset();
    r.oscillator.render (1000, halves.data(), cps);
    r.oscillator.render (1000, halves.data() + 1000, cps);
    EXPECT_EQ (whole, halves);
}

TEST (SplineOscillator, LongerRequestsThanOneCallAreCutUp)
{
    auto t = emptyTable();
    setPoint (t, 0, 0, 0, start);
    setPoint (t, 1, 1, 1, linear);
    ShapeRenderer r;
    r.load (t);
    std::vector<float> out (100000, 9.0f);
    r.oscillator.reset();
    r.oscillator.render (100000, out.data(), 1.0f / 40000.0f);
    EXPECT_TRUE (allFinite (out));
    EXPECT_NEAR (out[90000], 2.0f * 0.25f - 1.0f, 1.0e-3f) << "a quarter into the third cycle, unmapped";
}

// Self-test of the sub-step search: a jump at x = 0 from the top to the bottom, then a
// quadratic curve back to the top whose control point lies on the straight line. Wherever
// the control point lies on that line, the render stays within 0.02 / sqrt (subSteps).
TEST (SplineOscillator, QuadraticOnItsChordMatchesTheLineForEverySubStepCount)
{
    SplinePointSet points {};
    SplinePointSetInfo info;
    points[0].kind = start;
    points[1].kind = jump;
    points[1].y = 1.0f;
    points[2].x = 1.0f;
    points[2].kind = quadratic;
    points[2].control1X = 0.5f;
    points[2].control1Y = 0.5f;

    auto renderWith = [&] (SplineOscillator& oscillator, float cx, float cy) {
        points[2].control1X = cx;
        points[2].control1Y = cy;
        ++info.changeCount;
        oscillator.reset();
        std::vector<float> out (128);
        oscillator.render (128, out.data(), 1.0f / 128.0f);
        return out;
    };

    for (int subSteps = 2; subSteps <= 99; ++subSteps)
    {
        auto oscillator = std::make_unique<SplineOscillator> (subSteps);
        oscillator->attachChangeCounter (&info.changeCount);
        oscillator->setPointSource (points.data());

        const float cx = points[2].control1X, cy = points[2].control1Y;
        const auto a = renderWith (*oscillator, cx, cy);
        const auto b = renderWith (*oscillator, cx, cy);
        const auto c = renderWith (*oscillator, 0.25f, 0.75f);
        const auto d = renderWith (*oscillator, 0.75f, 0.25f);
        const auto e = renderWith (*oscillator, 0.9f, 0.1f);
        const auto f = renderWith (*oscillator, 0.1f, 0.9f);

        const double tolerance = 0.02 / std::sqrt ((double) subSteps);
        int failures = 0;
        for (size_t s = 0; s < 128 && failures < 3; ++s)
        {
            const bool ok = std::abs (a[s] - b[s]) <= 1.0e-6 && std::abs (b[s] - c[s]) <= tolerance
                            && std::abs (c[s] - d[s]) <= tolerance && std::abs (a[s] - d[s]) <= tolerance
                            && std::abs (a[s] - e[s]) <= tolerance && std::abs (a[s] - f[s]) <= tolerance;
            if (! ok)
            {
                ++failures;
                ADD_FAILURE() << "sub-steps " << subSteps << ", sample " << s << ": " << a[s] << " " << b[s] << " " << c[s]
                              << " " << d[s] << " " << e[s] << " " << f[s] << " (tolerance " << tolerance << ")";
            }
        }
        // The jump yields no samples: the render starts at the top and ends near the bottom.
        EXPECT_NEAR (a[0], 1.0f, 1.0e-6f) << subSteps;
        EXPECT_NEAR (a[127], -1.0f + 2.0f / 128.0f, 0.02f) << subSteps;
    }
}

TEST (SplineOscillator, BadPointZeroIsRepairedToAStart)
{
    // A file may give point 0 an incoming segment; it would be rendered from point -1.
    auto t = emptyTable();
    setPoint (t, 0, 0, 0, cubic, 0.5, 0.5, 0.5, 0.5);
    setPoint (t, 1, 1, 1, linear);
    ShapeRenderer r;
    r.load (t);
    ASSERT_TRUE (r.oscillator.isRenderable());
    EXPECT_EQ (r.oscillator.getPoints()[0].kind, start);
    const std::vector<float> expected { 1.0f, 0.5f, 0.0f, -0.5f };
    EXPECT_EQ (r.cycle (4, false), expected);
}

TEST (SplineOscillator, HostilePositionsRenderFiniteAndStop)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        double x1, y1, c1x, c1y;
        int kind1;
    };
    const Case cases[] = {
        { "huge x", 1.0e30, 1, 0, 0, linear },
        { "huge x, curve", 1.0e30, 1, 0.5, 0.5, quadratic },
        { "negative x", -5.0, 1, 0, 0, linear },
        { "infinite x", inf, 1, 0, 0, linear },
        { "NaN x", nan, 1, 0, 0, linear },
        { "NaN y", 1, nan, 0, 0, linear },
        { "huge y", 1, 1.0e300, 0, 0, linear },
        { "huge control", 1, 1, 1.0e30, -1.0e30, quadratic },
        { "NaN control", 1, 1, nan, 0.5, quadratic },
        { "tiny segment", 1.0e-30, 1, 0, 0, linear },
    };
    for (const auto& c : cases)
    {
        auto t = emptyTable();
        setPoint (t, 0, 0, 0, start);
        setPoint (t, 1, c.x1, c.y1, c.kind1, c.c1x, c.c1y);
        setPoint (t, 2, 1, 0, linear);
        ShapeRenderer r (3);
        r.load (t);
        const auto out = r.cycle (8192, true);
        EXPECT_TRUE (allFinite (out)) << c.what;
        // Levels outside the editor's area are held to it, so a damaged shape stays at
        // the level of any drawn one (a huge level used to reach every voice).
        for (const float v : out)
            ASSERT_LE (std::abs (v), 1.0f) << c.what;
    }

    // Only jumps: a pass over the shape is no sample long, so nothing but silence.
    auto jumps = emptyTable();
    setPoint (jumps, 0, 0, 0, start);
    setPoint (jumps, 1, 0, 1, jump);
    ShapeRenderer r;
    r.load (jumps);
    EXPECT_TRUE (allEqual (r.cycle (8192, true), 0.5f));
}

TEST (SplineOscillator, RandomTablesStayFinite)
{
    // Shapes that mostly hold together (rising x, renderable kinds) with values from the
    // bounds test's extremes and ranges mixed into every field, so that rendering runs.
    ShapeRenderer r (3);
    std::mt19937 rng (7);
    int renderable = 0;
    boundstest::Options options;
    options.numChannels = 1;
    options.inputLevels = { 0.0f };
    options.blocksPerRound = 8;
    options.randomRounds = 200;
    EXPECT_TRUE (boundstest::run (
        [&] (boundstest::Controls& c) {
            auto pick = [&] (int outOf) { return std::uniform_int_distribution<int> (0, outOf - 1) (rng) == 0; };
            auto t = emptyTable();
            const int count = std::uniform_int_distribution<int> (2, SplineTable::numPoints) (rng);
            for (int k = 0; k < count; ++k)
            {
                const double x = pick (6) ? c.next() : k / (count - 1.0);
                const int kind = k == 0 ? (pick (4) ? std::uniform_int_distribution<int> (0, 12) (rng) : start)
                                        : (pick (8) ? std::uniform_int_distribution<int> (-2, 12) (rng)
                                                    : std::uniform_int_distribution<int> (1, 4) (rng));
                setPoint (t, k, x, pick (3) ? c.next() : 0.5, kind, c.next(), c.next(), c.next(), c.next());
            }
            r.load (t);
            r.oscillator.reset();
            renderable += r.oscillator.isRenderable() ? 1 : 0;
        },
        [&] (float* const* ch, int n) { r.oscillator.render (n, ch[0], 1.0f / 300.0f); },
        options));
    EXPECT_GT (renderable, 20) << "the fuzz must reach the renderer";
}
