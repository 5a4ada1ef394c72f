/*
 * Tests the modulation row list as a panel standing alone in the drag container, along with the
 * mapping between its amount knobs and amounts. Each test puts routes straight into the voices or
 * the handler, then refreshes the rows either with rebuildRows or with a direct call to
 * timerCallback. It then checks the rows' titles, geometry and knobs, and what knob changes and
 * remove-mark clicks do to the voices and the handler. Some tests check the rebuild rules
 * directly: routing changes only mark a rebuild pending, and it is the panel's tick that rebuilds,
 * never painting and never an event from another thread.
 */
#include "ModulationPanelSupport.h"

#include "LockOrderBreaches.h"
#include "MessageLoop.h"
#include "panels/modulation/AuxPanels.h"
#include "panels/modulation/ModulationRows.h"
#include "panels/modulation/ModulationSourceDrag.h"
#include "services/ModulationIds.h"
#include "services/ParameterLayout.h"

#include <gtest/gtest.h>
#include <thread>

using namespace morvel::test;

namespace
{
// Builds a fresh list for each test, with 16- and 21-point fonts and the bounds the editor gives
// it.
class ModulationRows : public ModulationPanelTest
{
protected:
    void SetUp() override
    {
        ModulationPanelTest::SetUp();
        panel = std::make_unique<ModulationListGuiComponent> (&processor(), font (16.0f), font (21.0f), events(), editor(),
                                                              "modulationListGuiComponent", nullptr, &handler());
        panel->setBounds (615, 160, 300, 385);
        container.addAndMakeVisible (*panel);
        letOtherThreadsReach (*panel);
    }
    void TearDown() override
    {
        // The panel is removed from the container before it is destroyed, so the container never
        // holds a destroyed child.
        container.removeChildComponent (panel.get());
        panel.reset();
    }

    // at() throws when the row is missing, so a test with too few rows fails there instead of
    // reading past the vector.
    ModulationSlotGuiComponent& row (int i) { return *panel->getRows().at ((size_t) i); }
    std::vector<std::string> titles()
    {
        std::vector<std::string> result;
        for (auto& r : panel->getRows())
            result.push_back (r->getTitle());
        return result;
    }
    void clickMark (ModulationSlotGuiComponent& r, int entry)
    {
        const auto mark = r.removeMarks.at ((size_t) entry);
        r.mouseDown (mouseEvent (r, mark.getCentre()));
    }
    // Removals announce themselves through the shared timer; the rows follow at the panel's tick.
    void settle()
    {
        // The wait's result is ignored and timerCallback is called directly. The rebuild therefore
        // happens at a known point, even if the pending flag never rose.
        runMessageLoopUntil ([this] { return panel->isRebuildPending(); }, 2000);
        panel->timerCallback();
    }

    static constexpr int cutoffTarget = 51; // the filter's cutoff
    std::unique_ptr<ModulationListGuiComponent> panel;
};
} // namespace

// Knob 0.5 is amount 0, and the two ends are -1 and 1. The other pairs fit amount = sign × (2 ×
// (knob − 0.5))². For knob 0.6: 2 × 0.1 = 0.2, and 0.2² = 0.04. Going back, toKnob (0.5) = 0.5 +
// √0.5 / 2 ≈ 0.854.
TEST (ModulationAmount, KnobAndAmountMapBothWays)
{
    const std::pair<double, float> cases[] = { { 0.5, 0.0f }, { 0.0, -1.0f }, { 1.0, 1.0f }, { 0.75, 0.25f }, { 0.25, -0.25f },
                                               { 0.6, 0.04f } };
    for (const auto& [knob, amount] : cases)
    {
        EXPECT_NEAR (ModulationAmount::fromKnob (knob), amount, 1e-6) << knob;
        EXPECT_NEAR (ModulationAmount::toKnob (amount), knob, 1e-6) << amount;
    }
    EXPECT_NEAR (ModulationAmount::toKnob (0.5f), 0.854, 1e-3);
    EXPECT_EQ (ModulationAmount::toText (0.25f), "25.0%");
    EXPECT_EQ (ModulationAmount::toText (-1.0f), "-100.0%");
}

// The volume row is fixed: one entry (envelope1), no remove mark and no knob. It is inset 2 px on
// each side of the 300-px panel. A press where a mark would sit removes nothing, so the row count
// stays at one.
TEST_F (ModulationRows, WithoutRoutingsOnlyTheFixedVolumeRowShows)
{
    panel->rebuildRows();
    ASSERT_EQ (panel->getRows().size(), 1u);
    auto& volume = row (0);
    EXPECT_EQ (volume.getTitle(), "volume");
    EXPECT_EQ (volume.getBounds(), juce::Rectangle<int> (2, 0, 296, 35));
    ASSERT_EQ (volume.getEntries().size(), 1u);
    EXPECT_EQ (volume.getEntries()[0].source, modulation::envelope1);
    EXPECT_TRUE (volume.removeMarks.empty());
    EXPECT_EQ (volume.getAmountKnob (0), nullptr);
    EXPECT_EQ (volume.fillColour, juce::Colour (0xff606060));
    EXPECT_EQ (panel->getHeight(), 35);
    volume.mouseDown (mouseEvent (volume, { 11.0f, 17.0f }));
    panel->timerCallback();
    EXPECT_EQ (panel->getRows().size(), 1u);
}

TEST_F (ModulationRows, ARowHoldsABoxAndAKnobPerSource)
{
    addRoute (cutoffTarget, modulation::lfo1, 0.25f);
    addRoute (cutoffTarget, modulation::envelope2, -1.0f);
    addRoute (cutoffTarget, modulation::oscillator3, 0.0f);
    addRoute (0, modulation::lfo2, 0.75f); // osc 1 tune: the first row, by target
    int fits = 0;
    // onRowsRebuilt is expected to fire once for each rebuild.
    panel->onRowsRebuilt = [&] { ++fits; };
    panel->rebuildRows();
    EXPECT_EQ (fits, 1);

    EXPECT_EQ (titles(), (std::vector<std::string> { "osc 1 tune", "filter cutoff", "volume" }));
    auto& cutoff = row (1);
    EXPECT_EQ (cutoff.getName(), "ModulationSlotGuiComponent");
    // Each entry takes 35 px, so three entries give 105. The volume row then starts at 35 + 105 =
    // 140, and the panel is 140 + 35 = 175 tall.
    EXPECT_EQ (cutoff.getBounds(), juce::Rectangle<int> (2, 35, 296, 105));
    EXPECT_EQ (row (2).getY(), 140);
    EXPECT_EQ (panel->getHeight(), 175);
    EXPECT_EQ (panel->getWidth(), 300);
    const int sources[] = { modulation::lfo1, modulation::envelope2, modulation::oscillator3 };
    // Amounts 0.25, -1 and 0 give knob values 0.75, 0 and 0.5 under the mapping tested above.
    const double knobValues[] = { 0.75, 0.0, 0.5 };
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ (cutoff.getEntries()[(size_t) k].source, sources[k]);
        auto* knob = cutoff.getAmountKnob (k);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (60, 5 + 35 * k, 25, 25));
        EXPECT_EQ (knob->bipolar, 1);
        EXPECT_EQ (dynamic_cast<TeskJuceImageKnob*> (knob)->imageSetName, "modList");
        EXPECT_NEAR (knob->getValue(), knobValues[k], 1e-3);
        // Each mark sits at x 7 and is centred in its 35-px entry: (35 − 8.75) / 2 = 13.125.
        EXPECT_EQ (cutoff.removeMarks[(size_t) k], juce::Rectangle<float> (7.0f, 35.0f * k + 13.125f, 8.75f, 8.75f));
    }
    // The boxes merge into one shape that narrows to the row's middle at its right edge.
    const auto box = ModulationSlotGuiComponent::makeEntryBox (296.0f, 105.0f, 70.0f);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<float> (0.0f, 38.0f, 296.0f, 64.0f).getUnion ({ 0.0f, 73.0f, 296.0f, 29.0f }));
    // The point at y 52.5 is half the 105-px height, where the shape narrows to at its right edge.
    // A point lower down at the same x lies outside it.
    EXPECT_TRUE (box.contains (290.0f, 52.5f));
    EXPECT_FALSE (box.contains (290.0f, 80.0f));
}

TEST_F (ModulationRows, SourceNamesEndBeforeTheAmountKnob)
{
    for (int source : { modulation::oscillator3, modulation::envelope2, modulation::lfo1 })
        addRoute (cutoffTarget, source, 0.5f);
    // modWheel − aux1 turns the source into the zero-based aux index that the handler takes.
    handler().addAuxParameterModulation (modulation::modWheel - modulation::aux1, params::filter::overdrive);
    // In the editor's own font, wider than the framework's default.
    ModulationListGuiComponent rows (&processor(), editor()->getLabelFont(), editor()->getTitleFont(), events(), editor(),
                                     "modulationListGuiComponent", nullptr, &handler());
    rows.setBounds (615, 160, 300, 385);
    rows.rebuildRows();
    for (auto& r : rows.getRows())
    {
        SCOPED_TRACE (r->getTitle());
        if (r->getAmountKnob (0) == nullptr) // the fixed volume row: no knob beside its name
            continue;
        // The row's own drawing, without the knobs over it.
        juce::Image image (juce::Image::ARGB, r->getWidth(), r->getHeight(), true);
        {
            juce::Graphics g (image);
            r->paint (g);
        }
        int under = 0, beside = 0;
        // Only the strip from x 22 to the knob's right edge is scanned. Dark, mostly opaque pixels
        // left of knobX − 1 count as the name beside the knob; any from there on count as text
        // under it.
        for (int y = 0; y < r->getHeight(); ++y)
            for (int x = 22; x < ModulationSlotGuiComponent::knobX + ModulationSlotGuiComponent::knobSize; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 128 && c.getBrightness() < 0.3f) // black text, smoothed
                    ++(x < ModulationSlotGuiComponent::knobX - 1 ? beside : under);
        EXPECT_EQ (under, 0);
        EXPECT_GT (beside, 0);
    }
}

TEST_F (ModulationRows, RemoveMarksAreHitWithAPixelToSpare)
{
    const auto mark = ModulationSlotGuiComponent::removeMarkArea (35.0f);
    // Each refused click lies one step past an accepted extreme: 5 against 6 and 19 against 18 in
    // x, 46 against 47 and 61 against 60 in y. This pins the edges of the tolerance exactly.
    const std::tuple<int, int, bool> clicks[] = { { 6, 47, true }, { 18, 60, true }, { 11, 52, true }, { 5, 52, false },
                                                  { 19, 52, false }, { 11, 46, false }, { 11, 61, false } };
    for (const auto& [x, y, hit] : clicks)
        EXPECT_EQ (ModulationSlotGuiComponent::hitsMark (mark, x, y), hit) << x << ", " << y;
}

TEST_F (ModulationRows, AnAmountKnobSetsTheRouteInEveryVoice)
{
    addRoute (cutoffTarget, modulation::lfo1, 0.25f);
    addRoute (cutoffTarget, modulation::envelope2, 0.5f);
    panel->rebuildRows();
    // Knob 0.25 maps to amount −0.25. Only envelope2's routes change, while lfo1's keep 0.25, and
    // the status line shows the amount as a percentage.
    row (0).getAmountKnob (1)->setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (getStatusMessage(), "-25.0%");
    for (auto* voice : processor().getAllVoices())
        for (const auto& route : voice->getModulationList().getRoutes())
            EXPECT_FLOAT_EQ (route.amount, route.source == modulation::envelope2 ? -0.25f : 0.25f);
    // The centre keeps the routing at amount 0.
    row (0).getAmountKnob (1)->setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (voicesWithRoute (cutoffTarget, modulation::envelope2), numVoiceLists());
    EXPECT_EQ (getStatusMessage(), "0.0%");
}

TEST_F (ModulationRows, AnAmountChangesOnlyTheRoutesThereAreAndAnnouncesNothingUnderAListLock)
{
    // Per the fixture's note, this value gives each master two sub-voices, so the first family has
    // three voice lists.
    handler().setParameter (params::voice::unison, 0.02); // each master with two sub-voices
    addRoute (cutoffTarget, modulation::lfo1, 0.25f);
    panel->rebuildRows();
    // A restore on a host thread removes the route from the first family after the row read it.
    auto* first = processor().getMasterVoices().front();
    ASSERT_EQ (first->getSubVoices().size(), 2u);
    for (auto& sub : first->getSubVoices())
        sub->getModulationList().removeModulation (cutoffTarget, modulation::lfo1);
    first->getModulationList().removeModulation (cutoffTarget, modulation::lfo1);

    // Collects the lock-order breaches made while it is in scope; the knob change must not make
    // any.
    const LockOrderBreaches breaches;
    row (0).getAmountKnob (0)->setValue (0.25, juce::sendNotificationSync);
    // Announcing under a master's list lock could deadlock with a restore, whose walk holds the
    // dispatch lock while it takes the first voice's list lock.
    const auto found = breaches.take();
    EXPECT_TRUE (found.empty()) << LockOrderBreaches::join (found);
    EXPECT_FALSE (first->getModulationList().hasRoute (cutoffTarget, modulation::lfo1));
    for (auto& sub : first->getSubVoices())
        EXPECT_FALSE (sub->getModulationList().hasRoute (cutoffTarget, modulation::lfo1));
    // The three lists of the first family stay without the route, because the knob only changes
    // routes that exist and adds none back.
    EXPECT_EQ (voicesWithRoute (cutoffTarget, modulation::lfo1), numVoiceLists() - 3);
    for (auto* voice : processor().getAllVoices())
        for (const auto& route : voice->getModulationList().getRoutes())
            EXPECT_FLOAT_EQ (route.amount, -0.25f);
}

TEST_F (ModulationRows, ARemoveMarkReachesEveryVoiceAndSubVoice)
{
    addRoute (cutoffTarget, modulation::lfo1, 0.25f);
    addRoute (cutoffTarget, modulation::envelope2, 0.5f);
    panel->rebuildRows();
    // The routing leaves every voice at the click. The rows change only after settle, and the
    // remaining one-entry row shrinks to 35 px.
    clickMark (row (0), 0);
    EXPECT_EQ (voicesWithRoute (cutoffTarget, modulation::lfo1), 0);
    EXPECT_EQ (voicesWithRoute (cutoffTarget, modulation::envelope2), numVoiceLists());
    settle();
    ASSERT_EQ (panel->getRows().size(), 2u);
    ASSERT_EQ (row (0).getEntries().size(), 1u);
    EXPECT_EQ (row (0).getHeight(), 35);

    // The last entry gone, the row goes too.
    clickMark (row (0), 0);
    EXPECT_EQ (voicesWithRoute (cutoffTarget, modulation::envelope2), 0);
    settle();
    EXPECT_EQ (titles(), (std::vector<std::string> { "volume" }));
}

TEST_F (ModulationRows, AnAuxDroppedOnAnEntryScalesThatRouting)
{
    addRoute (cutoffTarget, modulation::lfo1, 0.25f);
    panel->rebuildRows();
    auto& knob = *row (0).getAmountKnob (0);
    // Of these source values, only 13 through 17 are offered a drop. The values around them,
    // including −1 and 12, are refused.
    for (int source : { -1, 0, 5, 9, 10, 12 })
        EXPECT_FALSE (offersDrop (knob, source)) << source;
    for (int source : { 13, 14, 15, 16, 17 })
        EXPECT_TRUE (offersDrop (knob, source)) << source;

    EventCounter counter (events(), { EventIds::modulationRoutingChanged });
    drop (knob, modulation::aux2);
    EXPECT_GE (counter.count (EventIds::modulationRoutingChanged), 1);
    // The drop only marks a rebuild pending. The new scaling row shows after the tick, placed
    // right after the row of the routing it scales.
    EXPECT_TRUE (panel->isRebuildPending());
    panel->timerCallback();
    EXPECT_EQ (titles(), (std::vector<std::string> { "filter cutoff", "lfo 1->filter cutoff", "volume" }));
    auto& scaling = row (1);
    EXPECT_EQ (scaling.getName(), "AuxSlotGuiComponent");
    EXPECT_EQ (scaling.fillColour, juce::Colour (0xff9c9c9c));
    ASSERT_EQ (scaling.getEntries().size(), 1u);
    EXPECT_EQ (scaling.getEntries()[0].source, modulation::aux2);
    // 0.854 is toKnob (0.5), the amount a new scaling starts with.
    EXPECT_NEAR (scaling.getAmountKnob (0)->getValue(), 0.854, 1e-3);
    // A scaling entry takes no drops, so a scaling cannot itself be scaled.
    EXPECT_FALSE (scaling.getAmountKnob (0)->acceptsDrops);

    const std::pair<int, int> slot { cutoffTarget, modulation::lfo1 };
    scaling.getAmountKnob (0)->setValue (0.75, juce::sendNotificationSync);
    // Knob 0.75 gives amount 0.25, stored under aux index 1, which is aux2 counted from zero.
    EXPECT_FLOAT_EQ (handler().getSlotAuxAmount (slot, 1), 0.25f);
    EXPECT_EQ (getStatusMessage(), "25.0%");

    clickMark (scaling, 0);
    EXPECT_TRUE (handler().getSlotAuxSources (slot).empty());
    panel->timerCallback();
    EXPECT_EQ (titles(), (std::vector<std::string> { "filter cutoff", "volume" }));
}

TEST_F (ModulationRows, RoutingChangesOffTheMessageThreadWaitForThePanelsTick)
{
    panel->rebuildRows();
    ASSERT_FALSE (panel->isRebuildPending());
    addRoute (cutoffTarget, modulation::lfo3, 0.5f);
    // An event posted from another thread only marks the rebuild. The rows stay as they were until
    // the panel's tick runs on the message thread.
    std::thread host ([this] { events()->postEvent (EventIds::modulationRoutingChanged, 0); });
    host.join();
    EXPECT_TRUE (panel->isRebuildPending());
    EXPECT_EQ (panel->getRows().size(), 1u);
    // Painting only draws.
    (void) panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_EQ (panel->getRows().size(), 1u);
    panel->timerCallback();
    EXPECT_EQ (titles(), (std::vector<std::string> { "filter cutoff", "volume" }));
    EXPECT_FALSE (panel->isRebuildPending());
}

TEST_F (ModulationRows, ThePanelFitsTheViewportsVisibleWidth)
{
    container.removeChildComponent (panel.get());
    ModListViewport viewport;
    EXPECT_EQ (viewport.getName(), "ModListViewport");
    viewport.setViewedComponent (panel.get(), false);
    viewport.setBounds (615, 160, 300, 385);
    container.addAndMakeVisible (viewport);
    for (int source = 0; source < 13; ++source)
        addRoute (source < 5 ? source * 10 : 51 + (source % 3), source, 0.5f); // enough rows to scroll
    // The panel starts narrower than the viewport, so a matching width can only come from the
    // viewport fitting the panel.
    panel->setSize (250, 10);
    panel->rebuildRows();
    ASSERT_GT (panel->getHeight(), 385);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return panel->getWidth() == viewport.getViewWidth(); }, 3000));
    EXPECT_LT (viewport.getViewWidth(), 300); // the scroll bar takes its share
    viewport.setSize (200, 385);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return panel->getWidth() == viewport.getViewWidth(); }, 3000));
    EXPECT_LT (panel->getWidth(), 200);
    // The rows follow the new width at the next tick.
    panel->timerCallback();
    // Rows keep the 2-px inset on each side, so they are 4 px narrower than the panel.
    EXPECT_EQ (row (0).getWidth(), panel->getWidth() - 4);
    container.removeChildComponent (&viewport);
    viewport.setViewedComponent (nullptr, false);
}

TEST_F (ModulationRows, AuxRoutingsOfAParameterShowAsOneRow)
{
    const int cutoff = params::filter::cutoff;
    // The first argument is the zero-based aux index: 1 is aux2 and 3 is aux4, which is the order
    // the row's entries are expected in.
    handler().addAuxParameterModulation (1, cutoff);
    handler().addAuxParameterModulation (3, cutoff);
    handler().addAuxParameterModulation (0, params::reverb::mix);
    panel->rebuildRows();
    EXPECT_EQ (titles(), (std::vector<std::string> { "filter cutoff", "reverb mix", "volume" }));
    auto& aux = row (0);
    EXPECT_EQ (aux.getName(), "AuxSlotGuiComponent");
    EXPECT_EQ (aux.fillColour, juce::Colour (0xff9c9c9c));
    EXPECT_EQ (aux.getHeight(), 70);
    ASSERT_EQ (aux.getEntries().size(), 2u);
    EXPECT_EQ (aux.getEntries()[0].source, modulation::aux2);
    EXPECT_EQ (aux.getEntries()[1].source, modulation::aux4);
    // Knob 1.0 is amount 1, the amount a new aux parameter modulation starts with.
    EXPECT_NEAR (aux.getAmountKnob (1)->getValue(), 1.0, 1e-9);
    EXPECT_FALSE (aux.getAmountKnob (0)->acceptsDrops);

    // A new amount acts at once, before aux 2 moves again.
    processor().setParameter (cutoff, 0.2f);
    processor().setParameter (params::aux::index (1), 0.5f);
    const double before = handler().getModulatedValue (cutoff);
    EventCounter changes (events(), { EventIds::parameterChanged });
    // With aux2 at 0.5, setting its amount to −0.25 must lower the cutoff's modulated value right
    // away. Exactly one parameterChanged, for the cutoff, is expected.
    aux.getAmountKnob (0)->setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (handler().getAuxParameterModulationAmount (1, cutoff), -0.25f);
    EXPECT_LT (handler().getModulatedValue (cutoff), before);
    EXPECT_EQ (changes.valuesOf (EventIds::parameterChanged), std::vector<int> { cutoff });
    EXPECT_EQ (getStatusMessage(), "-25.0%");

    // Removing aux4 leaves one entry. Removing the last one then removes the whole row, leaving
    // reverb mix first.
    clickMark (aux, 1);
    EXPECT_EQ (handler().getAuxParameterModulations (cutoff).size(), 1u);
    panel->timerCallback();
    EXPECT_EQ (row (0).getEntries().size(), 1u);
    clickMark (row (0), 0);
    panel->timerCallback();
    EXPECT_EQ (titles(), (std::vector<std::string> { "reverb mix", "volume" }));
}
