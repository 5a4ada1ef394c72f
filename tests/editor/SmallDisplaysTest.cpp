/*
 * Paints the small editor displays into images and checks single pixels or returned values. It
 * covers the column maths of SmallWaveShower::makeCurve and a wave display that keeps painting
 * while another thread holds its RankedLock. It also covers hatching of empty areas, the
 * compressor bar sized from the compressor's meter value, the level meter's clip colour, clip hold
 * and repaint requests, the envelope position marker, the grid, and which edge the reflector
 * copies. Each display gets its bounds before it is read back through pixelAt, and the meter tests
 * feed peaks through the processor's output stage before reading.
 */
#include "EditorTestSupport.h"

#include "editor/SmallDisplays.h"
#include "engine/effects/CompressorEffect.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace morvel::test;

namespace
{
// Feeds a fixed vector to the display through the two overrides, so a test can change or empty the
// samples between paints.
struct Samples : SmallWaveShower
{
    Samples (std::vector<float> s, RankedLock* lock)
        : SmallWaveShower ("wave", nullptr, lock, 0, false), samples (std::move (s))
    {
    }
    // An empty vector yields a null pointer, so the display's handling of missing samples is
    // exercised too.
    const float* getSamples() override { return samples.empty() ? nullptr : samples.data(); }
    int getNumSamples() override { return (int) samples.size(); }
    // Public so the lock test can clear it while the other thread holds the lock.
    std::vector<float> samples;
};
} // namespace

TEST (SmallWaveShower, ColumnsAreMeansAndStayInsideTheSamples)
{
    const std::vector<float> four { 1.0f, 0.0f, -1.0f, 0.5f };
    // As many columns as samples, fewer (means of two), more (each sample repeated), one
    // pixel per sample wider than the samples.
    const auto same = SmallWaveShower::makeCurve (four.data(), 4, 4, 100, false, false, false);
    ASSERT_EQ (same.size(), 4u);
    // Sample 1 maps to the top and -1 to the bottom, so with height 100 a column's y is 50 × (1 −
    // value): 1 gives 0 and -1 gives 100.
    EXPECT_FLOAT_EQ (same[0].y, 0.0f);
    EXPECT_FLOAT_EQ (same[2].y, 100.0f);
    const auto halves = SmallWaveShower::makeCurve (four.data(), 4, 2, 100, false, false, false);
    // Two columns over four samples take pairs: (1 + 0) / 2 = 0.5, and 50 × (1 − 0.5) = 25.
    EXPECT_FLOAT_EQ (halves[0].y, 25.0f);  // mean 0.5
    // (-1 + 0.5) / 2 = -0.25, and 50 × 1.25 = 62.5.
    EXPECT_FLOAT_EQ (halves[1].y, 62.5f);  // mean -0.25
    const auto wide = SmallWaveShower::makeCurve (four.data(), 4, 9, 100, false, false, false);
    ASSERT_EQ (wide.size(), 9u);
    for (const auto& p : wide)
        EXPECT_TRUE (std::isfinite (p.y));
    // Nine columns over four samples must end on the last sample, 0.5, which gives 25 rather than
    // reading past the data.
    EXPECT_FLOAT_EQ (wide[8].y, 25.0f); // the last sample
    const auto perPixel = SmallWaveShower::makeCurve (four.data(), 4, 9, 100, true, false, false);
    EXPECT_FLOAT_EQ (perPixel[8].y, 25.0f);
    // A zero count and a null pointer both give an empty curve rather than columns built from
    // nothing.
    EXPECT_TRUE (SmallWaveShower::makeCurve (four.data(), 0, 9, 100, false, false, false).empty());
    EXPECT_TRUE (SmallWaveShower::makeCurve (nullptr, 4, 9, 100, false, false, false).empty());

    // Faded to the centre line at the right edge, or to the bottom when unipolar.
    const std::vector<float> ones (64, 1.0f);
    // All-ones input would sit at y 0; with the sixth argument true, the last point comes down to
    // the centre, 50.
    const auto faded = SmallWaveShower::makeCurve (ones.data(), 64, 64, 100, false, true, false);
    EXPECT_NEAR (faded.back().y, 50.0f, 0.1f);
    // With the seventh argument also true, the fade ends at the bottom, 100, instead of the
    // centre.
    const auto fadedUnipolar = SmallWaveShower::makeCurve (ones.data(), 64, 64, 100, false, true, true);
    EXPECT_NEAR (fadedUnipolar.back().y, 100.0f, 0.1f);
}

TEST (SmallWaveShower, PaintsWithoutWaitingForABusyLock)
{
    RankedLock lock { LockRank::previewPaint };
    Samples wave ({ 0.5f, -0.5f }, &lock);
    wave.setBounds (0, 0, 50, 20);
    // The first paint happens with the lock free, so it produces the picture that the blocked
    // paint is later expected to fall back on.
    const auto first = pixelAt (wave, 25, 2);
    EXPECT_NEAR (first.getRed(), 0x64, 1);
    EXPECT_EQ (first.getAlpha(), 0x64);

    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&]
    {
        const RankedLock::ScopedLockType sl (lock);
        held = true;
        while (! release)
            juce::Thread::sleep (1);
    });
    // Spins until the holder owns the lock, so the next paint is certain to meet a busy lock; if
    // that paint waited, the test would hang here.
    while (! held)
        juce::Thread::sleep (1);
    wave.samples.clear();
    pixelAt (wave, 25, 2); // returns at once with the last picture
    // Released only after the paint has returned, otherwise join would wait forever on the
    // holder's loop.
    release = true;
    holder.join();
    // A display with no lock, no samples and zero size must still paint without failing.
    Samples empty ({}, nullptr);
    empty.setBounds (0, 0, 0, 0);
    pixelAt (empty, 0, 0);
}

TEST (SmallDisplays, HatchingOfAnEmptyAreaDrawsNothing)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    // Negative and zero widths, then a zero height, must leave the image untouched, which the next
    // check reads at (25, 10).
    for (int width : { -22, -1, 0 })
        drawHatching (g, 0, 0, width, 30, juce::Colours::white);
    drawHatching (g, 0, 0, 10, 0, juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (25, 10).getAlpha(), 0);
    // A real area must light some pixels on row 20, while x 5 on that row stays transparent.
    drawHatching (g, 0, 0, 18, 38, juce::Colours::white);
    int lit = 0;
    for (int x = 0; x < 40; ++x)
        lit += image.getPixelAt (x, 20).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (lit, 0);
    EXPECT_EQ (image.getPixelAt (5, 20).getAlpha(), 0); // drawn from x 21 on
}

TEST (SmallDisplays, CompressorBarHangsFromTheTopBySquareRootOfReduction)
{
    CompressorEffect compressor;
    compressor.setParameters (0.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    std::vector<float> loud (4096, 0.9f);
    compressor.process (loud.data(), (int) loud.size());
    const float gain = compressor.getMeterValue();
    ASSERT_LT (gain, 0.9f);
    CompressorIndicator bar (nullptr, &compressor);
    bar.setBounds (0, 0, 10, 100);
    // The bar's expected height in pixels: for a gain of 0.25 it is ceil((1 − 0.5) × 100) = 50,
    // counted from the top.
    const int barHeight = (int) std::ceil ((1.0f - std::sqrt (gain)) * 100.0f);
    EXPECT_EQ (pixelAt (bar, 5, 0), juce::Colour (0xff24c824));
    // Checked two pixels inside and one pixel outside the computed edge, so rounding at the
    // boundary cannot flip the result.
    EXPECT_EQ (pixelAt (bar, 5, barHeight - 2), juce::Colour (0xff24c824));
    EXPECT_EQ (pixelAt (bar, 5, barHeight + 1), juce::Colour (0xff202020));
    // Without a compressor the bar paints nothing.
    CompressorIndicator none (nullptr, nullptr);
    none.setBounds (0, 0, 10, 10);
    EXPECT_EQ (pixelAt (none, 5, 5).getAlpha(), 0);
}

TEST (SmallDisplays, LevelMeterClipsRedAndHoldsTheHighlight)
{
    MorvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    VuMeter meter (&processor, processor.getEventAggregator());
    meter.setBounds (0, 0, 20, 100);
    // A peak above full scale, as the audio thread stores it.
    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    // Only channel 0 gets a peak, 1.5 at sample 3, so the right column (x 15) stays on the dark
    // background while the left turns red and starts a clip hold of 14.
    buffer.setSample (0, 3, 1.5f);
    processor.getOutputStage().updatePeakLevels (buffer);
    EXPECT_EQ (pixelAt (meter, 4, 50), juce::Colour (0xffe03030));
    EXPECT_EQ (meter.clipHold[0], 14);
    EXPECT_EQ (pixelAt (meter, 15, 50), juce::Colour (0xff202020));
    buffer.clear();
    // Silence after the clip lowers the level, but the held peak keeps the highlight colour while
    // the clip hold is still counting.
    processor.getOutputStage().updatePeakLevels (buffer);
    // The falling held peak keeps the highlight colour while the clip hold lasts.
    EXPECT_EQ (pixelAt (meter, 4, 50), juce::Colour (0xff909028));
}

TEST (SmallDisplays, LevelMeterAsksForRepaintsOnlyWhileItsLevelOrHoldMoves)
{
    MorvelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    VuMeter meter (&processor, processor.getEventAggregator());
    meter.setBounds (0, 0, 20, 100);
    juce::Image image (juce::Image::ARGB, 20, 100, true);
    const auto paint = [&]
    {
        juce::Graphics g (image);
        meter.paint (g);
    };
    // Before any audio, nothing moves, so no repaint is wanted.
    EXPECT_FALSE (meter.needsRepaint());

    juce::AudioBuffer<float> buffer (2, 16);
    buffer.clear();
    // Both channels get 0.25, so both bars and both holds have something to show.
    buffer.setSample (0, 3, 0.25f);
    buffer.setSample (1, 5, 0.25f);
    processor.getOutputStage().updatePeakLevels (buffer);
    EXPECT_TRUE (meter.needsRepaint());
    paint();
    // No audio runs to take the peak back: the same level would only be drawn again.
    EXPECT_FALSE (meter.needsRepaint());

    // Silence: the bar drops and the hold falls, paint by paint, until it no longer shows.
    buffer.clear();
    processor.getOutputStage().updatePeakLevels (buffer);
    int paints = 0;
    // Capped at 200 paints, so a meter that kept asking would fail the bound instead of looping
    // forever.
    for (; paints < 200 && meter.needsRepaint(); ++paints)
        paint();
    EXPECT_GT (paints, 5);
    EXPECT_LT (paints, 200);
    // The held levels have fallen below half a percent of full scale, where the loop stopped
    // asking for repaints.
    EXPECT_LT (meter.held[0] * 100.0f, 0.5f);
    EXPECT_LT (meter.held[1] * 100.0f, 0.5f);
}

TEST (SmallDisplays, PositionMarkerStaysInsideAndGridLines)
{
    // Positions outside 0..1 are drawn at the nearest edge: -0.5 still shows at x 0 and 1.5 at x
    // 79, while 0.5 lands mid-width at x 39.
    float position = -0.5f;
    EnvelopePositionShower shower ([&] { return position; });
    shower.setBounds (0, 0, 80, 40);
    EXPECT_GT (pixelAt (shower, 0, 20).getAlpha(), 0); // at the left edge (partly outside)
    position = 1.5f;
    EXPECT_GT (pixelAt (shower, 79, 20).getBrightness(), 0.8f);
    position = 0.5f;
    EXPECT_GT (pixelAt (shower, 39, 20).getBrightness(), 0.8f);

    juce::Component c;
    c.setBounds (0, 0, 80, 40);
    juce::Image image (juce::Image::ARGB, 80, 40, true);
    juce::Graphics g (image);
    drawGrid (g, c);
    // The grid gives alpha 64 at x 10, 128 at x 20 and at y 20, and nothing at (5, 5) between the
    // lines.
    EXPECT_EQ (image.getPixelAt (10, 5).getAlpha(), 64);
    EXPECT_EQ (image.getPixelAt (20, 5).getAlpha(), 128);
    EXPECT_EQ (image.getPixelAt (5, 20).getAlpha(), 128);
    EXPECT_EQ (image.getPixelAt (5, 5).getAlpha(), 0);
}

TEST (SmallDisplays, ReflectorCopiesOneEdge)
{
    // The source is red on its left half and blue on its right, so one pixel tells which edge the
    // reflector copied.
    struct Halves : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::red);
            g.setColour (juce::Colours::blue);
            g.fillRect (getWidth() / 2, 0, getWidth() / 2, getHeight());
        }
    } source;
    source.setBounds (0, 0, 100, 40);
    ComponentReflector reflector (source);
    reflector.setBounds (0, 0, 10, 40);
    EXPECT_EQ (pixelAt (reflector, 5, 20), juce::Colours::red);
    // Switching showLeftEdge off makes the same 10-pixel strip show the source's blue right edge.
    reflector.showLeftEdge = false;
    EXPECT_EQ (pixelAt (reflector, 5, 20), juce::Colours::blue);
}
