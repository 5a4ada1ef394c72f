// Renders a 16-point spline shape as samples: the curve is sampled on a uniform grid of n
// samples per cycle, curved segments by a sub-step search along the curve parameter. Used
// by the LFO tables, the spline-to-wave jobs and the editor's previews. Takes no lock: one
// thread at a time, its owner serialises it.
#pragma once

#include "engine/shapes/SplinePoint.h"
#include "services/ZeroedArray.h"

#include <juce_core/juce_core.h>
#include <vector>

class SplineOscillator
{
public:
    // A call renders at most this many samples in one go (longer calls are cut up); a cycle
    // longer than this is not rendered.
    static constexpr int maxSamplesPerCall = 44100;

    explicit SplineOscillator (int subStepsPerSample);

    // The source points and their change counter stay owned by the caller and must outlive
    // the renders; without a counter the oscillator renders nothing but zeros.
    void attachChangeCounter (int* counter);
    void setPointSource (const SplinePoint* sourcePoints);
    void copyPoints();
    void validatePoints();

    // Back to the start of the shape; callers reset before each independent render.
    void reset();
    // n bipolar samples (2y - 1) continuing the curve where the last call stopped. A cycle
    // longer than maxSamplesPerCall (or not positive) leaves out unwritten; a shape that
    // cannot be rendered writes zeros.
    void render (int n, float* out, float cyclesPerSample);
    // One cycle in n samples: 1 - y (unipolar) or 1 - 2y (bipolar).
    void renderCycle (int n, float* out, bool unipolar);

    bool isRenderable() const { return renderable; }
    int getSubSteps() const { return subSteps; }
    const SplinePointSet& getPoints() const { return points; }

private:
    int renderSegment (int samplesWanted);
    int renderLinear (double length, float startLevel, float endLevel);
    int renderBezier (int order, const double* xs, const double* ys, double length);
    void writeRing (const float* samples, int count);
    void readRing (float* samples, int count);

    const int subSteps;
    const SplinePoint* source = nullptr;
    int* changeCounter = nullptr;
    SplinePointSet points {};
    bool renderable = false;
    // x extent of the rendered chain of segments: a pass over it shorter than one sample
    // would yield nothing, so such shapes render zeros.
    float chainWidth = 0.0f;

    int segmentIndex = 0;
    float sampleCarry = 0.0f;
    double curveCarry = 0.0;
    float samplesPerCycle = 100.0f;

    // Both allocated once here: rendering never allocates.
    ZeroedArray<float> scratch;
    ZeroedArray<float> ring;
    int readIndex = 0;
    int writeIndex = 0;
    int fill = 0;

    JUCE_DECLARE_NON_COPYABLE (SplineOscillator)
};
