// A shape dropped on an editor (or chosen by quick load) whose host replaces the editor while
// loading: the editor hands the shape over only after its own callback has returned, so
// nothing of the old editor, its callbacks or what they captured is used once it is gone.
// This binary alone is also run under AddressSanitizer.
#include "SplineEditorTestSupport.h"

using namespace morvel::test;

namespace
{
using SplineDrop = SplineEditorFixture;

TEST_F (SplineDrop, ADropThatReplacesTheEditorLoadsTheShapeIntoTheNewOne)
{
    const auto file = writeShape ("ramp.ostrovikshape", { { 0.0, 0.2 }, { 0.25, 0.9 }, { 1.0, 0.2 } });
    ReplacingHost host (*processor, parent);
    host.buildEditor();
    juce::Component::SafePointer<SplineOscillatorEditor> first (host.editor.get());

    PresetWaveShower thumbnail (file.getFullPathName().toStdString(), processor->getEventAggregator(), nullptr, {}, {}, {});
    const juce::DragAndDropTarget::SourceDetails details (PresetWaveShower::dragDescription(), &thumbnail, { 10, 10 });
    ASSERT_TRUE (first->isInterestedInDragSource (details));
    first->itemDropped (details);
    // Nothing is replaced inside the drop.
    EXPECT_NE (first.getComponent(), nullptr);
    EXPECT_EQ (host.builds, 1);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.builds == 2; }));
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (host.loaded, std::vector<std::string> { file.getFullPathName().toStdString() });
    auto* chain = host.editor->getChain();
    ASSERT_NE (chain, nullptr);
    ASSERT_EQ (chain->getNumPoints(), 3);
    EXPECT_DOUBLE_EQ (chain->getStart()->next->x, 0.25 * 400);
    EXPECT_DOUBLE_EQ (chain->getStart()->next->y, 0.9 * 200);
    EXPECT_EQ (table()[SplineTable::index (1, SplineTable::yValue)], 0.9);
}

TEST_F (SplineDrop, AQuickLoadThatReplacesTheEditorLoadsAfterTheMenuResult)
{
    const auto file = writeShape ("steps.ostrovikshape", { { 0.0, 0.5 }, { 0.5, 0.1 }, { 1.0, 0.5 } });
    ReplacingHost host (*processor, parent);
    host.buildEditor();
    juce::Component::SafePointer<SplineOscillatorEditor> first (host.editor.get());
    const auto menu = first->createEditorMenu();
    const auto items = itemsOf (menu);
    const auto entry = std::find_if (items.begin(), items.end(), [] (const MenuItem& i) { return i.text == "steps"; });
    ASSERT_NE (entry, items.end());
    first->handleMenuResult (entry->id);
    EXPECT_EQ (host.builds, 1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.builds == 2; }));
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (host.loaded, std::vector<std::string> { file.getFullPathName().toStdString() });
    EXPECT_EQ (table()[SplineTable::index (1, SplineTable::yValue)], 0.1);
}

TEST_F (SplineDrop, ALoadRequestedByAnEditorThatIsGoneIsDropped)
{
    const auto file = writeShape ("gone.ostrovikshape", { { 0.0, 0.5 }, { 0.5, 0.1 }, { 1.0, 0.5 } });
    ReplacingHost host (*processor, parent);
    host.buildEditor();
    PresetWaveShower thumbnail (file.getFullPathName().toStdString(), processor->getEventAggregator(), nullptr, {}, {}, {});
    host.editor->itemDropped ({ PresetWaveShower::dragDescription(), &thumbnail, { 1, 1 } });
    parent.removeChildComponent (host.editor.get());
    host.editor.reset();
    runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_TRUE (host.loaded.empty());
}
} // namespace
