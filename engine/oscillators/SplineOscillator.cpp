#include "engine/oscillators/SplineOscillator.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int scratchSize = SplineOscillator::maxSamplesPerCall + 16;
constexpr int ringSize = 2 * SplineOscillator::maxSamplesPerCall + 64;
// Levels beyond this are no drawing: they only keep a broken file's values finite.

float clampCarry (float carry)
{
    if (carry >= 1.0f)
        return 0.9999f;
    if (! (carry >= 0.0f)) // negative or NaN
        return 0.0f;
    return carry;
}

bool hasWrongWidth (int kind, float width)
{
    if (kind == SplineSegmentKind::jump)
        return width != 0.0f;
    return ! (width > 0.0f);
}

bool isFinitePoint (const SplinePoint& p)
{
    return std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.control1X) && std::isfinite (p.control1Y)
           && std::isfinite (p.control2X) && std::isfinite (p.control2Y);
}

bool endsShape (int kind)
{
    return kind == SplineSegmentKind::none || kind == SplineSegmentKind::start;
}

// de Casteljau: repeated linear interpolation over the order + 1 control values.
inline double lerp (double a, double b, double u)
{
    return a + (b - a) * u;
}

inline double evaluateBezier (int order, const double* v, double u)
{
    const double a = lerp (v[0], v[1], u);
    const double b = lerp (v[1], v[2], u);
    if (order == 2)
        return lerp (a, b, u);
    const double c = lerp (v[2], v[3], u);
    return lerp (lerp (a, b, u), lerp (b, c, u), u);
}
} // namespace

SplineOscillator::SplineOscillator (int subStepsPerSample)
    : subSteps (juce::jlimit (1, 1000, subStepsPerSample)),
      scratch ((size_t) scratchSize),
      ring ((size_t) ringSize)
{
}

void SplineOscillator::attachChangeCounter (int* counter)
{
    changeCounter = counter;
}

void SplineOscillator::setPointSource (const SplinePoint* sourcePoints)
{
    source = sourcePoints;
    copyPoints();
}

void SplineOscillator::copyPoints()
{
    if (source == nullptr)
    {
        renderable = false;
        return;
    }
    bool allSameKind = true;
    for (int k = 1; k < SplineTable::numPoints; ++k)
        allSameKind = allSameKind && source[k].kind == source[0].kind;
    renderable = ! allSameKind;
    std::copy (source, source + SplineTable::numPoints, points.begin());
    validatePoints();
}

void SplineOscillator::validatePoints()
{
    using namespace SplineSegmentKind;
    if (changeCounter == nullptr)
    {
        renderable = false;
        return;
    }

    bool allNone = true, allStart = true;
    for (const auto& p : points)
    {
        allNone = allNone && p.kind == none;
        allStart = allStart && p.kind == start;
    }
    if (allNone || allStart)
    {
        renderable = false;
        return;
    }

    // Point 0 has no incoming segment whatever a file says: rendering it as one would read
    // the point before it.
    if (points[0].kind != start && points[0].kind != none)
        points[0].kind = start;

    // Positions come from files: a position that is not a number or lies outside the cycle
    // would make the segment loops run without end.
    for (int k = 0; k < SplineTable::numPoints; ++k)
    {
        auto& p = points[(size_t) k];
        if (k > 0 && p.kind == none)
            continue;
        if (! isFinitePoint (p))
        {
            renderable = false;
            return;
        }
        p.x = juce::jlimit (0.0f, 1.0f, p.x);
        // Levels and their control points lie within the editor's area (0..1), so every
        // curve stays within it; a damaged file could otherwise ask for any level.
        p.y = juce::jlimit (0.0f, 1.0f, p.y);
        p.control1Y = juce::jlimit (0.0f, 1.0f, p.control1Y);
        p.control2Y = juce::jlimit (0.0f, 1.0f, p.control2Y);
    }

    for (int k = 1; k < SplineTable::numPoints; ++k)
    {
        const auto& prev = points[(size_t) k - 1];
        auto& cur = points[(size_t) k];
        if (cur.kind == none)
            continue;
        if (! hasWrongWidth (cur.kind, cur.x - prev.x))
            continue;
        // Two linear points with a backwards or zero step read as a vertical jump.
        if (cur.kind == linear && prev.kind == linear)
            cur.kind = jump;
        else
        {
            renderable = false;
            return;
        }
    }

    for (auto& p : points)
        if (! ((p.kind >= start && p.kind <= jump) || p.kind == none))
            p.kind = none;

    // Without a segment after point 0 there is no shape (what follows is leftover data).
    if (endsShape (points[1].kind))
    {
        renderable = false;
        return;
    }

    // A chain that still holds a wrong width (a backwards jump) renders zeros from there on,
    // so only chains without one need a pass of at least a sample.
    chainWidth = 0.0f;
    for (int k = 1; k < SplineTable::numPoints && ! endsShape (points[(size_t) k].kind); ++k)
    {
        const float width = points[(size_t) k].x - points[(size_t) k - 1].x;
        if (hasWrongWidth (points[(size_t) k].kind, width))
        {
            chainWidth = 1.0f;
            break;
        }
        chainWidth += width;
    }
}

void SplineOscillator::reset()
{
    segmentIndex = 0;
    sampleCarry = 0.0f;
    curveCarry = 0.0;
    readIndex = 0;
    writeIndex = 0;
    fill = 0;
    validatePoints();
}

void SplineOscillator::render (int n, float* out, float cyclesPerSample)
{
    if (n < 1 || out == nullptr)
        return;
    if (changeCounter != nullptr)
        copyPoints();

    const float cycleLength = 1.0f / cyclesPerSample;
    // The tolerance lets 1 / (1 / 44100) through whichever way the division rounds.
    if (! (cycleLength > 0.0f && cycleLength <= (float) maxSamplesPerCall * 1.000001f))
        return;
    samplesPerCycle = cycleLength;

    if (! renderable || chainWidth * samplesPerCycle < 1.0f)
    {
        std::fill (out, out + n, 0.0f);
        return;
    }

    for (int done = 0; done < n;)
    {
        const int part = std::min (n - done, maxSamplesPerCall);
        // A pass over the shape yields at least one sample, so this is never reached by a
        // shape that passed validation; it only bounds the work for anything missed there.
        long budget = 16L * (part + 1) + 64;
        while (fill < part)
        {
            if (--budget < 0)
            {
                const int missing = part - fill;
                std::fill (scratch.begin(), scratch.begin() + missing, 0.0f);
                writeRing (scratch.data(), missing);
                break;
            }
            const int count = renderSegment (part - fill);
            if (count < 0)
                return;
            writeRing (scratch.data(), count);
        }
        readRing (out + done, part);
        done += part;
    }
}

void SplineOscillator::renderCycle (int n, float* out, bool unipolar)
{
    if (n < 1 || out == nullptr)
        return;
    render (n, out, 1.0f / (float) n);
    if (unipolar)
        for (int i = 0; i < n; ++i)
            out[i] = (1.0f - out[i]) * 0.5f;
    else
        for (int i = 0; i < n; ++i)
            out[i] = -out[i];
}

int SplineOscillator::renderSegment (int samplesWanted)
{
    using namespace SplineSegmentKind;
    sampleCarry = clampCarry (sampleCarry);
    if (std::isnan (curveCarry))
        curveCarry = 0.0;

    if (segmentIndex < 1 || segmentIndex >= SplineTable::numPoints || endsShape (points[(size_t) segmentIndex].kind))
        segmentIndex = 1;

    const auto& cur = points[(size_t) segmentIndex];
    const auto& prev = points[(size_t) segmentIndex - 1];
    const float width = cur.x - prev.x;

    if (hasWrongWidth (cur.kind, width) && cur.kind != none)
    {
        // Stuck until the next reset: silence, written in one piece rather than sample by
        // sample.
        const int count = juce::jlimit (1, scratchSize, samplesWanted);
        std::fill (scratch.begin(), scratch.begin() + count, 0.0f);
        return count;
    }

    const float startLevel = 2.0f * prev.y - 1.0f;
    const float endLevel = 2.0f * cur.y - 1.0f;
    const double length = (double) (samplesPerCycle * width);

    int count = 0;
    switch (cur.kind)
    {
        case linear:
            count = renderLinear (length, startLevel, endLevel);
            break;
        case quadratic:
        {
            const double xs[] = { 0.0, ((double) cur.control1X - prev.x) * samplesPerCycle, length };
            const double ys[] = { startLevel, 2.0 * cur.control1Y - 1.0, endLevel };
            count = renderBezier (2, xs, ys, length);
            break;
        }
        case cubic:
        {
            const double xs[] = { 0.0, ((double) cur.control1X - prev.x) * samplesPerCycle,
                                  ((double) cur.control2X - prev.x) * samplesPerCycle, length };
            const double ys[] = { startLevel, 2.0 * cur.control1Y - 1.0, 2.0 * cur.control2Y - 1.0, endLevel };
            count = renderBezier (3, xs, ys, length);
            break;
        }
        case none:
            scratch[0] = 0.0f;
            count = 1;
            break;
        default: // start, jump: no samples
            break;
    }
    if (count < 0)
        return -1;

    ++segmentIndex;
    sampleCarry = clampCarry (sampleCarry);
    if (std::isnan (curveCarry))
        curveCarry = 0.0;
    return count;
}

int SplineOscillator::renderLinear (double length, float startLevel, float endLevel)
{
    double t = sampleCarry;
    int i = 0;
    while (t < length)
    {
        if (i >= scratchSize)
            return -1;
        const double f = t / length;
        scratch[(size_t) i++] = (float) ((1.0 - f) * startLevel + f * endLevel);
        t += 1.0;
    }
    sampleCarry = (float) (t - length);
    return i;
}

int SplineOscillator::renderBezier (int order, const double* xs, const double* ys, double length)
{
    double m = sampleCarry;
    double u = curveCarry;
    const double du = 1.0 / ((double) subSteps * length);
    bool extraPass = false;
    int i = 0;
    for (;;)
    {
        // The pass after the end takes the end point itself: evaluating beyond it would
        // extrapolate the curve, far off when a step is long against the segment.
        const double at = std::min (u, 1.0);
        if (evaluateBezier (order, xs, at) >= m)
        {
            if (i >= scratchSize)
                return -1;
            scratch[(size_t) i++] = (float) evaluateBezier (order, ys, at);
            m += 1.0;
        }
        u += du;
        if (extraPass)
            break;
        if (u >= 1.0)
        {
            if (m < length)
                extraPass = true;
            else
                break;
        }
    }
    sampleCarry = clampCarry ((float) (m - length));
    curveCarry = u - 1.0;
    // A step longer than a whole segment leaves no meaningful remainder for the next one.
    if (! (curveCarry >= 0.0 && curveCarry < 1.0))
        curveCarry = 0.0;
    return i;
}

void SplineOscillator::writeRing (const float* samples, int count)
{
    count = std::min (count, ringSize - fill);
    for (int i = 0; i < count; ++i)
    {
        ring[(size_t) writeIndex] = samples[i];
        if (++writeIndex == ringSize)
            writeIndex = 0;
    }
    fill += count;
}

void SplineOscillator::readRing (float* samples, int count)
{
    for (int i = 0; i < count; ++i)
    {
        samples[i] = ring[(size_t) readIndex];
        if (++readIndex == ringSize)
            readIndex = 0;
    }
    fill -= count;
}
