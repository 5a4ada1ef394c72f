// At 150, 200 and 299 % the editor's images (the background, knob and wheel frames, icons,
// previews, the logo, the effects' textures and boxes, the spline pop-up's edges) are made at
// the pixels they land on and copied, never resampled at a paint; a buffered component that
// lies between pixels is copied to the nearest one.
#include "EditorTestSupport.h"
#include "ResamplingProbe.h"
#include "sound/SoundPanelSupport.h"

#include "editor/PixelScale.h"
#include "engine/voice/OscillatorSlot.h"
#include "panels/sound/EffectsGuiGroup.h"
#include "services/ParameterLayout.h"
#include "window/MainGui.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
void dropBuffers (juce::Component& c)
{
    c.setCachedComponentImage (nullptr);
    for (auto* child : c.getChildren())
        dropBuffers (*child);
}

// What the window's paint resamples: every image drawn, with the buffers that would hide
// their owners' draws from it gone.
std::vector<std::string> resampledInAPaint (juce::Component& window)
{
    dropBuffers (window);
    juce::Image image (juce::Image::RGB, window.getWidth(), window.getHeight(), true);
    ResamplingProbe probe (image);
    juce::Graphics g (probe);
    window.paintEntireComponent (g, true);
    return probe.resampled;
}

std::string list (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "\n  " + line;
    return text;
}
} // namespace

TEST (PixelCopies, NoImageOfTheEditorIsResampledAtLargeSizes)
{
    for (int percent : { 150, 200, 299 })
    {
        SCOPED_TRACE (percent);
        auto processor = std::make_unique<MorvelAudioProcessor>();
        processor->getSettings().setValue ("gui_size", percent);
        MorvelAudioProcessorEditor editor (*processor, processor->getEventAggregator());
        auto& main = *editor.getMainGui();
        // Every effect on unfolds every section, with its hatching and the compressor's box.
        MorvelAudioProcessor source;
        for (int active : { params::reverb::mix, params::echo::mix, params::saturation::amount, params::chorus::mix, params::compressor::ratio })
            source.getParameterHandler().setParameter (active, 0.5);
        restoreOnHostThread (*processor, stateOf (source));
        const int kinds[] = { OscillatorSlot::classicType, OscillatorSlot::splineType, OscillatorSlot::waveTableType };
        for (int oscillator = 0; oscillator < 3; ++oscillator)
        {
            processor->getWaveTables().setOscillatorType (oscillator, kinds[oscillator]);
            main.setOscillatorPanel (oscillator);
        }
        ASSERT_TRUE (runMessageLoopUntil ([&]
        {
            for (auto* child : main.getChildren())
                if (auto* strip = dynamic_cast<EffectsGuiGroup*> (child); strip != nullptr && strip->compressorSection.getKnob (4) != nullptr)
                    return true;
            return false;
        }, 3000));
        // The spline pop-up, with the copies of its editor's edges.
        main.onEditShape (1);
        main.timerCallback();
        ASSERT_NE (main.getSplineEditor(), nullptr);

        const auto resampled = resampledInAPaint (editor);
        EXPECT_TRUE (resampled.empty()) << resampled.size() << " images resampled:" << list (resampled);
        processor->getSettings().setValue ("gui_size", 100);
    }
}

TEST (PixelCopies, ABufferedComponentBetweenPixelsIsCopiedToTheNearestPixel)
{
    struct Filled : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::red); }
    };
    juce::Component parent;
    Filled child;
    parent.setBounds (0, 0, 40, 40);
    parent.addAndMakeVisible (child);
    child.setBounds (3, 3, 20, 20);
    bufferAtPixelScale (child);

    // At 150 % the child starts at 4.5 pixels.
    juce::Image image (juce::Image::ARGB, 60, 60, true);
    ResamplingProbe probe (image);
    {
        juce::Graphics g (probe);
        g.addTransform (juce::AffineTransform::scale (1.5f));
        parent.paintEntireComponent (g, true);
    }
    EXPECT_TRUE (probe.resampled.empty()) << list (probe.resampled);
    // Whole red pixels from the nearest pixel on, none blended at the edge.
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (image.getPixelAt (34, 34).getARGB(), juce::Colours::red.getARGB());
    EXPECT_EQ (image.getPixelAt (35, 20).getAlpha(), 0);
}
