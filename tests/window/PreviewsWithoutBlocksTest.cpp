// While no audio block comes (the standalone without an audio device, a host that paused the
// plug-in), the editor renders the oscillator previews itself at its tick, and shows them as
// the window paints; once blocks come, the audio thread renders them and the editor none.
#include "EditorTestSupport.h"
#include "oscillators/OscillatorTestSupport.h"

#include "engine/shapes/BuiltInShapes.h"
#include "engine/voice/OscillatorSlot.h"
#include "window/MainGui.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <thread>

using namespace morvel::test;

namespace
{
constexpr int splineOscillator = 0;
constexpr int tableOscillator = 1;

struct Previews
{
    Previews()
    {
        auto& waveTables = processor->getWaveTables();
        waveTables.setOscillatorType (splineOscillator, OscillatorSlot::splineType);
        loadShape ("triangle");
        waveTables.setOscillatorType (tableOscillator, OscillatorSlot::waveTableType);
        waveTables.loadExpressionWaveTable (tableOscillator, "sin(2*pi*w)");
        editor = makeTestEditor (*processor, dialogs);
    }
    ~Previews()
    {
        stopBlocks();
        editor.reset();
    }

    void loadShape (const std::string& name)
    {
        processor->getSplines().loadSplineFromXml (splineOscillator, getFactorySplineShapeXml (name), false);
        processor->getSplines().unpackOscillatorSplinePoints (splineOscillator);
    }

    // The row of the curve the window shows at a fraction of the preview's width, through
    // every buffer on the way (a preview not repainted shows its old picture).
    int rowAt (juce::Component& preview, float fraction)
    {
        const auto area = editor->getLocalArea (&preview, preview.getLocalBounds());
        const auto image = editor->createComponentSnapshot (area);
        return curveRowAt (image, (int) (fraction * (float) image.getWidth()));
    }

    juce::Component& splinePreview()
    {
        auto* panel = dynamic_cast<SplineOscillatorGuiGroup*> (editor->getMainGui()->getOscillatorPanel (splineOscillator));
        return panel->getShapePreview();
    }

    juce::Component& tablePreview()
    {
        auto* panel = dynamic_cast<WaveTableOscillatorGuiGroup*> (editor->getMainGui()->getOscillatorPanel (tableOscillator));
        return panel->getShapePreview();
    }

    // The triangle peaks at half the cycle and crosses the centre line (row 20 of 40) at a
    // quarter; a sine (the picture before the conversion) has its crest there.
    bool showsTriangle() { return std::abs (rowAt (splinePreview(), 0.5f) - 20) >= 7 && std::abs (rowAt (splinePreview(), 0.25f) - 20) <= 4; }
    bool showsAnotherShape() { return std::abs (rowAt (splinePreview(), 0.25f) - 20) >= 7; }
    // The table's sine (or its inverse) has its crest at a quarter and its trough at three quarters.
    bool showsSine (bool inverted)
    {
        const int quarter = rowAt (tablePreview(), 0.25f);
        const int threeQuarters = rowAt (tablePreview(), 0.75f);
        return inverted ? quarter >= 34 && threeQuarters <= 5 : quarter <= 5 && threeQuarters >= 34;
    }

    void startBlocks()
    {
        processor->prepareToPlay (48000.0, 256);
        audio = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! stop)
            {
                processor->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    void stopBlocks()
    {
        stop = true;
        if (audio.joinable())
            audio.join();
    }

    HeadlessDialogs dialogs;
    std::unique_ptr<MorvelAudioProcessor> processor = std::make_unique<MorvelAudioProcessor>();
    std::unique_ptr<MorvelAudioProcessorEditor> editor;
    std::atomic<bool> stop { false };
    std::thread audio;
};
} // namespace

TEST (PreviewsWithoutBlocks, TheEditorRendersThemAtItsFirstTickAndLeavesThemToTheAudioThreadOnceBlocksCome)
{
    Previews p;
    ASSERT_TRUE (p.processor->areBlocksStalled());
    // Not one block yet: the previews still show their first pictures.
    EXPECT_FALSE (p.showsTriangle());
    EXPECT_FALSE (p.showsSine (false));
    // The group ticker looks every 100 ms: the first look renders both.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return p.showsTriangle() && p.showsSine (false); }, 200));
    EXPECT_GE (p.processor->getPreviewsRenderedWithoutBlocks(), 2);

    p.startBlocks();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! p.processor->areBlocksStalled(); }, 1000));
    const int renderedByTheEditor = p.processor->getPreviewsRenderedWithoutBlocks();
    p.loadShape ("almost_square");
    ASSERT_TRUE (p.processor->getWaveTables().loadExpressionWaveTable (tableOscillator, "-sin(2*pi*w)"));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return p.showsAnotherShape() && p.showsSine (true); }, 3000));
    EXPECT_EQ (p.processor->getPreviewsRenderedWithoutBlocks(), renderedByTheEditor);
}
