// Small displays of the panels: a waveform thumbnail over samples written by another thread
// (SmallWaveShower), the output level meter (VuMeter), a compressor's gain-reduction bar
// (CompressorIndicator), the striped backdrop of the effect sections (drawHatching), a
// position marker over a frame or grid (EnvelopePositionShower), and a copy of one edge of
// another component (ComponentReflector). Painted on the message thread; the samples, peak
// levels and gains they show are read with try-locks or atomics, never waited for. The meter,
// the gain bar and the position marker tell the repaint timer when they have moved.
#pragma once

#include "editor/Colorable.h"
#include "editor/ComponentRepaintTimer.h"
#include "services/RankedLock.h"
#include "editor/PixelScale.h"

#include <functional>
#include <memory>

class CompressorEffect;
class MorvelAudioProcessor;

class SmallWaveShower : public Colorable
{
public:
    // dataLock guards the samples that the subclass hands out; the fourth argument is unused.
    SmallWaveShower (const juce::String& name, std::shared_ptr<EventAggregator> aggregator, RankedLock* dataLock,
                     int unused, bool unipolar);

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;

    virtual const float* getSamples() = 0;
    virtual int getNumSamples() = 0;

    // The curve's points for a width: column x shows the mean of the samples it covers. A
    // component wider than its samples repeats them; none gives no points.
    static std::vector<juce::Point<float>> makeCurve (const float* samples, int numSamples, int width, int height,
                                                      bool onePixelPerSample, bool fadeRight, bool unipolar);

    bool paused = false;
    bool fadeRight = false;
    bool imageDirty = true;
    bool onePixelPerSample = false;

private:
    RankedLock* dataLock;
    PixelScaledImage cachedImage;
    bool unipolar;
};

class VuMeter : public Colorable,
                public RepaintWhenChanged
{
public:
    VuMeter (MorvelAudioProcessor* processor, std::shared_ptr<EventAggregator> aggregator);
    void paint (juce::Graphics&) override;
    // When the level moved since the last paint, or a hold still falls.
    bool needsRepaint() override;

    float fall = 0.8f;
    float held[2] { 0.0f, 0.0f };
    int clipHold[2] { 0, 0 };

private:
    // Reads the processor's peaks (which that restarts) into unpainted, keeping the highest.
    void takePeaks();

    MorvelAudioProcessor* processor;
    // Peaks read but not yet painted; the levels the last paint showed and their bars.
    float unpainted[2] { 0.0f, 0.0f };
    float shown[2] { 0.0f, 0.0f };
    float shownBars[2] { 0.0f, 0.0f };
};

class CompressorIndicator : public Colorable,
                            public RepaintWhenChanged
{
public:
    CompressorIndicator (std::shared_ptr<EventAggregator> aggregator, const CompressorEffect* compressor);
    void paint (juce::Graphics&) override;
    bool needsRepaint() override;

private:
    const CompressorEffect* compressor;
    float shownGain = -1.0f;
};

// Stripes 2.5 pixels wide, 10 x sqrt 2 apart, drawn at (21, 1); nothing for an empty area.
void drawHatching (juce::Graphics& g, int, int, int width, int height, const juce::Colour& colour);

// Seven vertical and three horizontal lines over the component's area.
void drawGrid (juce::Graphics& g, juce::Component& c);

class EnvelopePositionShower : public juce::Component,
                               public juce::DragAndDropTarget,
                               public RepaintWhenChanged
{
public:
    explicit EnvelopePositionShower (std::function<float()> position);
    void paint (juce::Graphics&) override;
    // When the position moved since the last paint.
    bool needsRepaint() override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override {}
    void itemDropped (const SourceDetails&) override {}

    bool drawPlate = false;
    bool showGrid = false;

private:
    float currentPosition() const;

    std::function<float()> position;
    float shownPosition = -1.0f;
};

class ComponentReflector : public juce::Component
{
public:
    explicit ComponentReflector (juce::Component& source);
    void paint (juce::Graphics&) override;

    bool showLeftEdge = true;

private:
    juce::Component::SafePointer<juce::Component> source;
    juce::Image lastSnapshot;
};
