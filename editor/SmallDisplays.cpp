/*
 * Draws the small read-outs of the panels: a waveform thumbnail, a two-channel level meter, a
 * gain-reduction bar, a hatched backdrop, a grid, a position marker and a copy of one edge of
 * another component. The waveform caches its drawing in a PixelScaledImage and only reads its
 * samples while holding the try-lock. The meter, gain bar and marker each remember what their last
 * paint showed. Their needsRepaint compares that with the current reading, so the repaint timer
 * only repaints what moved.
 */
#include "editor/SmallDisplays.h"

#include "plugin/MorvelAudioProcessor.h"

#include <algorithm>
#include <cmath>

SmallWaveShower::SmallWaveShower (const juce::String& name, std::shared_ptr<EventAggregator> agg, RankedLock* lock,
                                  int, bool isUnipolar)
    : Colorable (name, std::move (agg)), dataLock (lock), unipolar (isUnipolar)
{
    // Makes the component's own painting follow the display's pixel scale.
    bufferAtPixelScale (*this);
}

std::vector<juce::Point<float>> SmallWaveShower::makeCurve (const float* samples, int numSamples, int width, int height,
                                                           bool onePixelPerSample, bool fadeRight, bool unipolar)
{
    std::vector<juce::Point<float>> points;
    if (samples == nullptr || numSamples <= 0 || width <= 0)
        return points;
    points.reserve ((size_t) width);
    // Sample columns per pixel. For 100 samples over 40 pixels the step is 2.5 and span is 3, so
    // column 0 averages samples 0 to 2. With onePixelPerSample, or more pixels than samples, the
    // span is 1.
    const double step = onePixelPerSample ? 1.0 : (double) numSamples / (double) width;
    const int span = std::max (1, (int) std::ceil (step));
    const float h = (float) height;
    for (int x = 0; x < width; ++x)
    {
        // Held inside the samples: a column past the last one shows the last one.
        const int start = std::min ((int) ((double) x * step), numSamples - 1);
        // Near the end the average takes fewer samples: with 100 samples and a step of 2.5, column
        // 39 starts at 97 and averages 3.
        const int count = std::min (span, numSamples - start);
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += samples[start + i];
        const float v = (float) (sum / count);
        // A raised cosine that is 1 at the left, 0.5 at mid-width and close to 0 at the right
        // edge.
        const float fade = fadeRight ? 0.5f + 0.5f * std::cos ((float) x * juce::MathConstants<float>::pi / (float) width) : 1.0f;
        // The fade scales the value, so a faded curve ends on its zero line: the centre, or
        // the bottom when unipolar.
        const float y = unipolar ? (1.0f - v * fade) * h : h / 2.0f - v * fade * h / 2.0f;
        points.emplace_back ((float) x, y);
    }
    return points;
}

void SmallWaveShower::paint (juce::Graphics& g)
{
    if (paused)
        return;
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    if (cachedImage.needsRender (g, w, h) || imageDirty)
    {
        imageDirty = false;
        cachedImage.clear();
    }

    // Only tries the lock and never waits for it: the message thread must not stall while the
    // writer holds the samples.
    const bool locked = dataLock == nullptr || dataLock->tryEnter();
    if (! locked)
    {
        // Busy writer: asks for another paint and shows the image as it last was.
        repaintFromAnyThread();
        cachedImage.draw (g);
        return;
    }
    const float* samples = getSamples();
    const int numSamples = getNumSamples();
    // Every paint that gets the lock redraws from the current samples, so the image never shows
    // stale data.
    cachedImage.clear();
    cachedImage.render ([&] (juce::Graphics& ig)
    {
        ig.setColour (juce::Colours::black);
        ig.drawRect (0, 0, w, h, 1);
        ig.fillAll (juce::Colour (0x64646464));
        const auto points = makeCurve (samples, numSamples, w, h, onePixelPerSample, fadeRight, unipolar);
        if (! points.empty())
        {
            juce::Path curve;
            curve.startNewSubPath (points.front());
            for (size_t i = 1; i < points.size(); ++i)
                curve.lineTo (points[i]);
            ig.setColour (juce::Colour (0x30dcf0ff));
            // A wide faint stroke under a thin solid one of the same hue gives the line a soft
            // glow.
            ig.strokePath (curve, juce::PathStrokeType (2.5f));
            ig.setColour (juce::Colour (0xffdcf0ff));
            ig.strokePath (curve, juce::PathStrokeType (1.0f));
        }
    });
    // Released before the blit to the screen. Everything that reads samples has finished by this
    // point.
    if (dataLock != nullptr)
        dataLock->exit();
    cachedImage.draw (g);
}

//==============================================================================
VuMeter::VuMeter (MorvelAudioProcessor* p, std::shared_ptr<EventAggregator> agg)
    : Colorable ("VuMeter", std::move (agg)), processor (p)
{
}

void VuMeter::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll (juce::Colour (0xff202020));
    // Merges any peaks read since needsRepaint into the levels drawn now. The levels are then
    // cleared, so the next paint shows only newer peaks.
    takePeaks();
    float levels[2] { unpainted[0], unpainted[1] };
    for (int i = 0; i < 2; ++i)
    {
        shown[i] = unpainted[i];
        unpainted[i] = 0.0f;
    }
    const float fh = (float) h;
    for (int i = 0; i < 2; ++i)
    {
        // Splits the width into two bars with a gap: for w = 40, channel 0 is at 0 and channel 1
        // at 21, both 19 wide.
        const float x = (float) (i * (w / 2 + 1));
        const float width = (float) (w / 2 - 1);
        // The square root spreads low levels: a peak of 0.25 fills half the height.
        float v = std::sqrt (std::max (0.0f, levels[i]));
        juce::Colour colour (0xff24c824);
        if (v >= 1.0f)
        {
            v = 1.0f;
            colour = juce::Colour (0xffe03030);
            // A clip keeps the hold segment highlighted for the next 15 paints.
            clipHold[i] = 15;
        }
        else if (v >= 0.9f)
        {
            colour = juce::Colour (0xffb0b030);
        }
        shownBars[i] = v;
        g.setColour (colour);
        g.fillRect (x, fh - v * fh, width, v * fh);

        float& H = held[i];
        int& C = clipHold[i];
        if (H > v)
        {
            bool highlight = C > 0;
            // A hold above 0.9 highlights for at least 5 paints, even without a clip.
            if (H > 0.9f && C < 5)
            {
                C = 5;
                highlight = true;
            }
            g.setColour (juce::Colour (highlight ? 0xff909028u : 0xff204820u));
            g.fillRect (x, fh - H * fh, width, (H - v) * fh);
        }
        else
        {
            H = v;
            // A new high resets the fall factor so the hold starts dropping slowly again.
            fall = 1.0f;
        }
    }
    // The fall factor moves 7.5 % of the way toward 0.8 each paint: 1, then 0.985, then about
    // 0.974. The hold therefore accelerates downward until its per-paint factor approaches 0.8.
    fall = fall - (fall - 0.8f) * 0.075f;
    for (int i = 0; i < 2; ++i)
    {
        held[i] *= fall;
        if (clipHold[i] > 0)
            --clipHold[i];
    }
}

//==============================================================================
void VuMeter::takePeaks()
{
    float levels[2] { 0.0f, 0.0f };
    // Without a processor both levels stay 0.
    if (processor != nullptr)
        processor->getOutputStage().getPeakLevels (levels[0], levels[1]);
    for (int i = 0; i < 2; ++i)
        unpainted[i] = std::max (unpainted[i], levels[i]);
}

bool VuMeter::needsRepaint()
{
    takePeaks();
    // A level that stands still draws the same again (also when no audio runs to take the
    // peak back): that reading counts as shown, so a later lower one is seen. Less than half
    // a pixel of a hold above the bar no longer shows.
    const float halfPixel = 0.5f / (float) juce::jmax (1, getHeight());
    bool moved = false;
    for (int i = 0; i < 2; ++i)
    {
        // Clearing unpainted here makes the next reading compare against 0 and not against a stale
        // peak.
        if (unpainted[i] != shown[i] || held[i] - shownBars[i] >= halfPixel)
            moved = true;
        else
            unpainted[i] = 0.0f;
    }
    return moved;
}

CompressorIndicator::CompressorIndicator (std::shared_ptr<EventAggregator> agg, const CompressorEffect* c)
    : Colorable ("VuMeter", std::move (agg)), compressor (c)
{
}

void CompressorIndicator::paint (juce::Graphics& g)
{
    if (compressor == nullptr)
        return;
    g.fillAll (juce::Colour (0xff202020));
    // The same clamp as in needsRepaint, so the two compare equal values.
    const float gain = juce::jlimit (0.0f, 1.0f, compressor->getMeterValue());
    // The initial -1 is outside 0..1, so the first check always asks for a paint.
    shownGain = gain;
    g.setColour (juce::Colour (0xff24c824));
    // The bar grows down from the top as gain drops: a gain of 0.25 fills half the height. A gain
    // of 1 draws nothing.
    g.fillRect (0.0f, 0.0f, (float) getWidth(), (1.0f - std::sqrt (gain)) * (float) getHeight());
}

bool CompressorIndicator::needsRepaint()
{
    return compressor != nullptr && juce::jlimit (0.0f, 1.0f, compressor->getMeterValue()) != shownGain;
}

//==============================================================================
void drawHatching (juce::Graphics& g, int, int, int width, int height, const juce::Colour& colour)
{
    // The effect panels pass their width less 22: a narrow panel has nothing to hatch.
    if (width <= 0 || height <= 0)
        return;
    PixelScaledImage image;
    // Sizes the image for the graphics' pixel scale before rendering into it.
    image.needsRender (g, width, height);
    image.render ([&] (juce::Graphics& ig)
    {
        ig.setColour (colour);
        // About 14.14: diagonal lines this far apart horizontally are 10 units apart at right
        // angles to them.
        const float spacing = 10.0f * std::sqrt (2.0f);
        for (int k = 1;; ++k)
        {
            const float start = -2.0f + (float) k * spacing;
            // Each line runs 45 degrees down-left from start. Once its lower end is past the right
            // edge, this and every later line miss the area. For width 100 and height 20 the lines
            // stop at k = 9.
            if (start - (float) height >= (float) width)
                break;
            // The ends go 2 units beyond the top and bottom so the thick line's caps fall outside
            // the area.
            ig.drawLine (start, -2.0f, start - (float) height, (float) height + 2.0f, 2.5f);
        }
    });
    image.draw (g, 21.0f, 1.0f);
}

void drawGrid (juce::Graphics& g, juce::Component& c)
{
    const int w = c.getWidth();
    const int h = c.getHeight();
    for (int i = 1; i <= 7; ++i)
    {
        // Odd lines are fainter. The even ones, at quarters and the centre, are darker: for w = 80
        // the verticals fall at 10, 20, …, 70, with 20, 40 and 60 darker.
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (i % 2 != 0 ? 64 : 128)));
        g.fillRect (i * w / 8, 0, 1, h);
    }
    for (int i = 1; i <= 3; ++i)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) (i % 2 != 0 ? 64 : 128)));
        g.fillRect (0, i * h / 4, w, 1);
    }
}

//==============================================================================
EnvelopePositionShower::EnvelopePositionShower (std::function<float()> p)
    : position (std::move (p))
{
}

void EnvelopePositionShower::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (drawPlate)
    {
        g.fillAll (juce::Colour (0x64646464));
        g.setColour (juce::Colours::black);
        g.drawRect (0, 0, w, h, 1);
    }
    if (showGrid)
        drawGrid (g, *this);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 196));
    g.drawRect (0, 0, w, h, 1);

    const float p = currentPosition();
    // Recorded so needsRepaint can tell whether the position has moved since this paint.
    shownPosition = p;
    const float x = (float) w * p;
    // A 3-unit trail left of the position, fading from the bright edge at x to transparent.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffafafa), x, 0.0f, juce::Colour (0x00646464), x - 3.0f, 0.0f, false));
    g.fillRect (x - 3.0f, 0.0f, 3.0f, (float) h);
}

float EnvelopePositionShower::currentPosition() const
{
    // A missing function shows position 0. Values outside 0..1 are pinned to the edges.
    return juce::jlimit (0.0f, 1.0f, position != nullptr ? position() : 0.0f);
}

bool EnvelopePositionShower::needsRepaint()
{
    return currentPosition() != shownPosition;
}

//==============================================================================
ComponentReflector::ComponentReflector (juce::Component& sourceComponent)
    : source (&sourceComponent)
{
}

void ComponentReflector::paint (juce::Graphics& g)
{
    auto* s = source.getComponent();
    const int w = getWidth();
    const int h = getHeight();
    if (s == nullptr || w <= 0 || h <= 0 || s->getWidth() <= 0 || s->getHeight() <= 0)
        return;
    // At the pixels it is shown at: a copy of the edge, as sharp as the source.
    const float scale = pixelscale::of (g);
    // The whole source is snapshotted at the output's pixel scale on every paint, so the copy
    // keeps up with the source.
    lastSnapshot = s->createComponentSnapshot (s->getLocalBounds(), true, scale);
    // The right edge takes the last w units: a 200-wide source and a 20-wide reflector give
    // sourceX 180.
    const int sourceX = showLeftEdge ? 0 : s->getWidth() - w;
    // In physical pixels: at scale 2 that edge starts at 360 and is 40 wide.
    const auto edge = pixelscale::pixelBounds (w, h, scale).withX ((int) std::floor ((float) sourceX * scale));
    // The intersection keeps the clip inside the snapshot when the reflector is wider than the
    // source.
    pixelscale::drawImage (g, lastSnapshot.getClippedImage (edge.getIntersection (lastSnapshot.getBounds())), scale, 0.0f, 0.0f);
}
