// The modulation sections in the editor window: where the main component puts them, and a
// routing from each kind of source made through the sources' drags and the knobs' drop
// protocol, which the rows then show.
#include "ModulationPanelSupport.h"

#include "MessageLoop.h"
#include "window/MainGui.h"
#include "panels/modulation/AuxPanels.h"
#include "panels/modulation/EnvelopePanels.h"
#include "panels/modulation/LfoPanels.h"
#include "panels/modulation/ModulationRows.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
juce::Component* findByName (juce::Component& root, const juce::String& name)
{
    for (auto* child : root.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findByName (*child, name))
            return found;
    }
    return nullptr;
}

class ModulationInEditor : public ModulationPanelTest
{
protected:
    void SetUp() override
    {
        ModulationPanelTest::SetUp();
        main = editor()->getMainGui();
        // A fatal failure here ends SetUp, and gtest then skips the test body, so the bodies can
        // use these pointers without checking them again.
        ASSERT_NE (main, nullptr);
        // Each section is looked up by its component name and then cast. A renamed component, or
        // one of another type, gives nullptr, which the assertion at the end of SetUp reports.
        envelopes = dynamic_cast<TabbedEnvelopeGuiGroup*> (findByName (*main, "TabbedEnvelopeGuiGroup"));
        lfos = dynamic_cast<TabbedSplineEnvelopeGroup*> (findByName (*main, "splineEnvelopeGroup"));
        aux = dynamic_cast<AuxGuiGroup*> (findByName (*main, "auxGuiGroup"));
        rows = dynamic_cast<ModulationListGuiComponent*> (findByName (*main, "modulationListGuiComponent"));
        viewport = dynamic_cast<ModListViewport*> (findByName (*main, "ModListViewport"));
        ASSERT_TRUE (envelopes != nullptr && lfos != nullptr && aux != nullptr && rows != nullptr && viewport != nullptr);
    }

    std::vector<std::string> rowTitles()
    {
        std::vector<std::string> titles;
        for (auto& r : rows->getRows())
            titles.push_back (r->getTitle());
        return titles;
    }
    // The rows follow a routing change at their next tick.
    void waitForRows (size_t count)
    {
        // Both conditions are needed: a row count that already matches while a rebuild is still
        // queued could change again at the coming tick. The current size is printed only if the
        // wait fails.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! rows->isRebuildPending() && rows->getRows().size() == count; }, 3000))
            << rows->getRows().size();
    }

    MainGui* main = nullptr;
    TabbedEnvelopeGuiGroup* envelopes = nullptr;
    TabbedSplineEnvelopeGroup* lfos = nullptr;
    AuxGuiGroup* aux = nullptr;
    ModulationListGuiComponent* rows = nullptr;
    ModListViewport* viewport = nullptr;
};
} // namespace

// Pins the main component's layout: the envelopes at the top left, the LFOs below them, the aux
// column beside the LFOs, and the row list's viewport at the right, spanning both heights from 160
// to 545. With no routings, the list holds only the volume row.
TEST_F (ModulationInEditor, TheSectionsFillTheirAreas)
{
    EXPECT_EQ (envelopes->getBounds(), juce::Rectangle<int> (5, 160, 300, 150));
    EXPECT_EQ (lfos->getBounds(), juce::Rectangle<int> (5, 315, 525, 230));
    EXPECT_EQ (aux->getBounds(), juce::Rectangle<int> (535, 315, 75, 230));
    EXPECT_EQ (viewport->getBounds(), juce::Rectangle<int> (615, 160, 300, 385));
    EXPECT_EQ (viewport->getViewedComponent(), rows);
    EXPECT_EQ (envelopes->getPageCount(), 5);
    EXPECT_EQ (lfos->getTabCount(), 5);
    EXPECT_EQ (aux->getControllers().size(), 5u);
    EXPECT_NE (lfos->getLfoEditor (0)->getChain(), nullptr);
    waitForRows (1);
    EXPECT_EQ (rowTitles(), std::vector<std::string> { "volume" });
    // The list is expected to take the viewport's view width, and that happens later, so the
    // message loop runs until it does.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return rows->getWidth() == viewport->getViewWidth(); }, 3000));
}

TEST_F (ModulationInEditor, EverySourceKindRoutesThroughItsDragAndADrop)
{
    ExpectJuceAssertions fakeMouse; // made-up drags: JUCE's drag start asserts on them
    const int cutoff = params::filter::cutoff;
    const int cutoffTarget = parameterToModulationTarget (cutoff);

    // An LFO tab, dropped where the filter takes it.
    auto& lfoTabs = lfos->getTabButton();
    // The x is at the middle of the second of five equal tab widths (1.5 / 5 of the width), so the
    // press lands on the second tab, and the drag from there selects lfo2.
    const juce::Point<float> onSecond (1.5f * lfoTabs.getWidth() / 5.0f, 10.0f);
    lfoTabs.mouseDown (mouseEvent (lfoTabs, onSecond));
    lfoTabs.mouseDrag (dragEvent (lfoTabs, onSecond, onSecond.translated (30.0f, 30.0f)));
    lfoTabs.mouseUp (mouseEvent (lfoTabs, onSecond));
    EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::lfo2);
    // Stands in for a drop on the filter's cutoff knob. The route must then reach every voice
    // list, master and sub-voice alike, since numVoiceLists counts them all.
    main->onModulationDrop (cutoff);
    EXPECT_EQ (voicesWithRoute (cutoffTarget, modulation::lfo2), numVoiceLists());

    // An envelope page, dropped on LFO 2's rate knob.
    envelopes->showTab (3);
    auto& page = *envelopes->getPage (3);
    page.mouseDown (mouseEvent (page, { 150.0f, 70.0f }));
    page.mouseDrag (dragEvent (page, { 150.0f, 70.0f }, { 170.0f, 90.0f }));
    EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::envelope4);
    auto& rate = *lfos->getTempoKnob();
    drop (rate, editor()->getSelectedModulationSource());
    // params::lfo::index (1, 0) is the second LFO's first parameter, whose row shows later as "lfo
    // 2 tempo".
    EXPECT_EQ (voicesWithRoute (parameterToModulationTarget (params::lfo::index (1, 0)), modulation::envelope4), numVoiceLists());

    // An oscillator, as its panel records it.
    main->onSourceDragStart (modulation::oscillator3);
    main->onModulationDrop (cutoff);
    EXPECT_EQ (voicesWithRoute (cutoffTarget, modulation::oscillator3), numVoiceLists());

    // Aux 3 from its controller onto the envelope's attack knob.
    auto& aux3 = *aux->getControllers()[2];
    aux3.mouseDown (mouseEvent (aux3, { 10.0f, 5.0f }));
    aux3.mouseDrag (dragEvent (aux3, { 10.0f, 5.0f }, { 30.0f, 25.0f }));
    EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::aux3);
    drop (*page.getKnob (params::envelope::attack), editor()->getSelectedModulationSource());
    const int attack = params::envelope::index (3, params::envelope::attack);
    // An aux dropped on a parameter knob adds no voice route. It lands in the handler's aux
    // parameter modulations, so it is checked there instead.
    ASSERT_EQ (handler().getAuxParameterModulations (attack).size(), 1u);

    waitForRows (4);
    EXPECT_EQ (rowTitles(), (std::vector<std::string> { "filter cutoff", "lfo 2 tempo", "env 4 attack", "volume" }));
    // The cutoff row holds two entries, because lfo2 and oscillator3 were both routed to the
    // cutoff.
    EXPECT_EQ (rows->getRows()[0]->getEntries().size(), 2u);

    // The mod wheel from its controller onto the amount knob of the LFO's entry.
    auto& wheel = *aux->getControllers()[4];
    wheel.mouseDown (mouseEvent (wheel, { 10.0f, 5.0f }));
    wheel.mouseDrag (dragEvent (wheel, { 10.0f, 5.0f }, { 30.0f, 25.0f }));
    EXPECT_EQ (editor()->getSelectedModulationSource(), modulation::modWheel);
    // Dropping the mod wheel on the amount knob of the cutoff row's first entry (lfo2) scales that
    // routing. This shows up as a fifth row, "lfo 2->filter cutoff", ahead of volume.
    drop (*rows->getRows()[0]->getAmountKnob (0), editor()->getSelectedModulationSource());
    waitForRows (5);
    EXPECT_EQ (rowTitles(),
               (std::vector<std::string> { "filter cutoff", "lfo 2 tempo", "env 4 attack", "lfo 2->filter cutoff", "volume" }));

    // Removed from its row, the LFO's routing leaves every voice and the rows.
    auto& cutoffRow = *rows->getRows()[0];
    // A press at the centre of the first remove mark takes the lfo2 routing out of every voice at
    // once. The rows only follow at a later tick, hence the wait, which expects five rows to
    // become four and the cutoff row to keep its one oscillator entry.
    cutoffRow.mouseDown (mouseEvent (cutoffRow, cutoffRow.removeMarks[0].getCentre()));
    EXPECT_EQ (voicesWithRoute (cutoffTarget, modulation::lfo2), 0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return rows->getRows().size() == 4 && rows->getRows()[0]->getEntries().size() == 1; }, 3000));
}
