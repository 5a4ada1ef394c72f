// The oscillator shape previews: the wave-table cycle rendered by the audio callback and
// copied by the paint, the display callback slots across panel exchanges, the converted
// spline shape read through the store, and the wave-table panel's answers to events.
#include "OscillatorTestSupport.h"

#include "panels/oscillators/OscillatorShapePreviews.h"
#include "panels/oscillators/SplineOscillatorGuiGroup.h"
#include "panels/oscillators/WaveTableOscillatorGuiGroup.h"
#include "services/SharedObjects.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace morvel::test;
namespace osc = params::oscillator;

namespace
{
class OscillatorPreviews : public ::testing::Test, public PanelFixture
{
protected:
    std::unique_ptr<WaveTableOscillatorGuiGroup> tablePanel (int oscillator)
    {
        auto panel = std::make_unique<WaveTableOscillatorGuiGroup> ("osc " + juce::String (oscillator + 1), *page, oscillator,
                                                                    std::function<void (int)>(), repaintTimer, [] {});
        show (*panel);
        panel->getShapePreview().setBounds (0, 0, 128, 40);
        letOtherThreadsReach (*panel);
        return panel;
    }
};
} // namespace

TEST_F (OscillatorPreviews, WaveTablePreviewShowsTheCycleTheAudioCallbackRendersWhileThePaintRuns)
{
    ASSERT_TRUE (processor->getWaveTables().loadExpressionWaveTable (0, "sin(2*pi*w)"));
    auto panel = tablePanel (0);
    auto& preview = panel->getShapePreview();
    EXPECT_EQ (preview.getName(), "SplineOscillatorShapePreview_0");
    // Nothing rendered yet: a flat line at the centre.
    EXPECT_NEAR (curveRowAt (preview, 32), 20, 1);
    EXPECT_NEAR (curveRowAt (preview, 96), 20, 1);

    std::atomic<bool> rendered { false };
    std::thread audio ([&]
    {
        renderUntil ([&] { return preview.getRenderGeneration() > 0; });
        // More renders while the message thread paints.
        for (int i = 0; i < 4; ++i)
        {
            preview.markDirty();
            const auto generation = preview.getRenderGeneration();
            renderUntil ([&] { return preview.getRenderGeneration() > generation; });
        }
        rendered = true;
    });
    while (! rendered)
        curveRowAt (preview, 32);
    audio.join();
    EXPECT_LE (curveRowAt (preview, 32), 3);  // the crest at a quarter cycle
    EXPECT_GE (curveRowAt (preview, 96), 36); // the trough at three quarters
    EXPECT_FALSE (preview.isDirty());
}

TEST_F (OscillatorPreviews, DisplayCallbackSlotsFollowThePanels)
{
    auto first = tablePanel (0);
    auto second = tablePanel (1);
    // The main component makes the new panel before it lets the old one go.
    auto replacement = tablePanel (0);
    first.reset();
    for (auto* panel : { replacement.get(), second.get() })
    {
        auto& preview = panel->getShapePreview();
        preview.markDirty();
        const auto generation = preview.getRenderGeneration();
        EXPECT_TRUE (renderUntil ([&] { return preview.getRenderGeneration() > generation; }));
    }
    // A removed panel leaves its slot empty; the others keep theirs.
    replacement.reset();
    auto& preview = second->getShapePreview();
    preview.markDirty();
    const auto generation = preview.getRenderGeneration();
    EXPECT_TRUE (renderUntil ([&] { return preview.getRenderGeneration() > generation; }));
}

TEST_F (OscillatorPreviews, WaveTablePanelAnswersEventsWithMarksAndRepaintsOnItsTimer)
{
    auto panel = tablePanel (2);
    auto& preview = panel->getShapePreview();
    renderUntil ([&] { return ! preview.isDirty(); });
    auto& probe = RepaintProbe::attachTo (preview);
    // As the audio thread posts it when a preview oscillator takes a new table.
    std::thread ([&] { processor->getEventAggregator()->postEvent (EventIds::waveTableChanged, -1); }).join();
    EXPECT_TRUE (preview.isDirty());
    EXPECT_EQ (probe.offMessageThread(), 0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return probe.count() > 0; }, 1000));

    // Another oscillator's table, or a parameter outside the block, is no business of it.
    renderUntil ([&] { return ! preview.isDirty(); });
    processor->getEventAggregator()->postEvent (EventIds::waveTableChanged, 1);
    processor->setParameter (osc::index (1, osc::tablePosition), 0.5f);
    EXPECT_FALSE (preview.isDirty());
    processor->setParameter (osc::index (2, osc::tablePosition), 0.5f);
    EXPECT_TRUE (preview.isDirty());
}

TEST_F (OscillatorPreviews, SplinePreviewShowsTheConvertedCycleOnceFilled)
{
    int clicks = 0;
    SplineOscillatorGuiGroup panel ("osc 2", *page, 1, {}, [&] { ++clicks; });
    show (panel);
    auto& preview = panel.getShapePreview();
    EXPECT_EQ (preview.getBounds(), juce::Rectangle<int> (100, 100, 100, 40));
    const float* sine = SplineOscillatorShapePreview::fallbackSineTable();
    EXPECT_FLOAT_EQ (sine[512], 1.0f);
    EXPECT_EQ (preview.getSamples(), sine);

    auto& store = processor->getWaveTables().getStore();
    const std::string name = morvel::splineToWavePrefix + "1";
    store.insert (name, std::make_shared<WaveTable> (1));
    EXPECT_EQ (preview.getSamples(), sine); // created, not filled yet

    auto filled = std::make_shared<WaveTable> (1);
    for (int i = 0; i < WaveTable::frameLength; ++i)
        filled->getLevelForWriting (0, 0)[i] = i < 1024 ? -0.5f : 0.5f;
    store.insert (name, filled);
    EXPECT_EQ (preview.getSamples(), filled->getLevel (0, SplineOscillatorShapePreview::previewLevel));
    preview.setBounds (0, 0, 100, 40);
    EXPECT_NEAR (curveRowAt (preview, 25), 30, 1);
    EXPECT_NEAR (curveRowAt (preview, 75), 10, 1);

    // The converter publishes new tables while the paint reads.
    std::atomic<bool> stop { false };
    std::thread converter ([&]
    {
        while (! stop)
            store.insert (name, std::make_shared<WaveTable> (1));
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_NE (preview.getSamples(), nullptr);
    stop = true;
    converter.join();

    preview.mouseDown (mouseEvent (preview, { 3.0f, 3.0f }));
    EXPECT_EQ (clicks, 1);
}
