/*
 * Tests ModulationList, which sums source blocks scaled by route amounts into one block per
 * target, along with the events it posts and its XML form. The fixture fills every voice source
 * with a constant, 0.1 × (source + 1), so sums can be checked by hand, and registers those blocks
 * in the ModulationSourceTable the list reads from. Tests add, remove, override and read routes,
 * then compare getModulationBlock, getRoutes and EventLog counts with the expected results.
 * Removals announce routing changes later, on the message thread, which runMessageLoopUntil lets
 * run.
 */
#include "engine/modulation/ModulationList.h"
#include "engine/modulation/ModulationSources.h"

#include "MessageLoop.h"
#include "../voice/VoiceBlockFixture.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <functional>

namespace
{
// These are the target slots the status messages call filter cutoff and filter resonance. The ramp
// tests use parameters 1 and 2 for the same two controls.
constexpr int cutoffTarget = 51;
constexpr int resonanceTarget = 52;

// A voice's source blocks: source s holds the constant value sourceValue (s).
class ModulationListTest : public VoiceBlockTest
{
protected:
    // Source 0 gives 0.1, source 4 gives 0.5 and source 9 gives 1.0, which makes the worked sums
    // below easy to check.
    static float sourceValue (int source) { return 0.1f * (float) (source + 1); }

    void SetUp() override
    {
        VoiceBlockTest::SetUp();
        for (int s = 0; s < modulation::numVoiceSources; ++s)
        {
            // Each block holds its source's constant for 256 samples, the most that any test asks
            // for.
            blocks[(size_t) s].fill (sourceValue (s));
            sources.setSourceBlock (s, blocks[(size_t) s].data());
        }
    }

    std::vector<float> block (int target, int n, bool clip)
    {
        // A null block means the list has nothing for the target. The helper turns that into an
        // empty vector, so tests can check emptiness and length the same way.
        const float* b = list->getModulationBlock (target, n, clip);
        return b == nullptr ? std::vector<float>() : std::vector<float> (b, b + n);
    }

    std::array<std::array<float, 256>, modulation::numVoiceSources> blocks {};
    ModulationSourceTable sources;
    // Held by unique_ptr so tests can rebuild it fresh for each case, or destroy it while a post
    // is still pending.
    std::unique_ptr<ModulationList> list = std::make_unique<ModulationList> (aggregator, &sources, &handler);
    // Records only routing-changed and status-message events, which are the two kinds the tests
    // count.
    EventLog log { aggregator, { EventIds::modulationRoutingChanged, EventIds::statusMessage } };
};

TEST_F (ModulationListTest, BlockIsTheSumOfAmountTimesSourceClippedWhereAsked)
{
    struct Route { int source; float amount; };
    struct Case { std::vector<Route> routes; bool clip; float expected; };
    // Worked sums: 0.5 × 1 + 1.0 × 0.5 = 1.0. Sources 9 and 4 at amount 1 give 1.5, clipped to 1.0
    // or -1.0 when asked. Source 12 at amount 0 still yields a block of zeros.
    const Case cases[] = {
        { { { 0, 0.75f } }, false, 0.075f },
        { { { 4, 1.0f }, { 9, 0.5f } }, false, 0.5f + 0.5f },
        { { { 9, 1.0f }, { 4, 1.0f } }, false, 1.5f },
        { { { 9, 1.0f }, { 4, 1.0f } }, true, 1.0f },
        { { { 9, -1.0f }, { 4, -1.0f } }, true, -1.0f },
        { { { 12, 0.0f } }, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A fresh list per case, so routes from earlier cases don't add into this sum.
        list = std::make_unique<ModulationList> (aggregator, &sources, &handler);
        for (const auto& r : c.routes)
            list->addModulation (cutoffTarget, r.source, r.amount);
        const auto b = block (cutoffTarget, 64, c.clip);
        ASSERT_EQ (b.size(), 64u);
        EXPECT_FLOAT_EQ (b[0], c.expected);
        EXPECT_FLOAT_EQ (b[63], c.expected);
    }
    // No route to resonance gives a null block, seen here as empty.
    EXPECT_TRUE (block (resonanceTarget, 64, false).empty());
}

TEST_F (ModulationListTest, AnEnvelopeIsARealSource)
{
    std::array<std::shared_ptr<AHDSREnvelope>, 5> envelopes;
    // Envelope i reads parameters from 10 + 10i, so envelope 2's sustain is parameter 23.
    for (int i = 0; i < 5; ++i)
        envelopes[(size_t) i] = std::make_shared<AHDSREnvelope> (&handler, 10 + 10 * i);
    sources.setEnvelopes (envelopes);
    list->addModulation (cutoffTarget, modulation::envelope2, 0.5f);

    set (20 + 3, 0.8); // envelope 2 sustain
    envelopes[1]->noteOn();
    // Renders 2,560 samples of envelope 2 before the list reads its block as the source.
    for (int i = 0; i < 10; ++i)
        envelopes[1]->render (256);
    const auto b = block (cutoffTarget, 256, false);
    ASSERT_EQ (b.size(), 256u);
    // 0.5 × the sustain of 0.8 = 0.4, so the route carries the envelope's own output.
    EXPECT_FLOAT_EQ (b[100], 0.4f);
}

TEST_F (ModulationListTest, AuxOverrideScalesTheRouteAndSurvivesTheSlotGrowing)
{
    list->addModulation (cutoffTarget, 9, 0.75f); // source value 1.0
    struct Case { float override; float expected; };
    // The expected values fit the amount plus the override, held within -1 and 1: 0.75 + 0.5 =
    // 1.25 reads as 1.0, 0.75 - 2 as -1.0, and 0.75 - 0.25 as 0.5.
    for (const auto& c : { Case { 0.5f, 1.0f }, Case { -2.0f, -1.0f }, Case { -0.25f, 0.5f } })
    {
        list->setOverrideAmount (cutoffTarget, 9, c.override);
        EXPECT_FLOAT_EQ (block (cutoffTarget, 8, false)[0], c.expected) << "override " << c.override;
    }

    // Adding routes grows the slot's storage; the first route keeps its override.
    list->setOverrideAmount (cutoffTarget, 9, 0.25f);
    // Each added route has amount 0, so the sum still shows only source 9: 0.75 + 0.25 = 1.0.
    for (int source = 0; source < 5; ++source)
        list->addModulation (cutoffTarget, source, 0.0f);
    EXPECT_FLOAT_EQ (block (cutoffTarget, 8, false)[0], 1.0f);

    list->clearOverrideAmount (cutoffTarget, 9);
    // With the override cleared, the sum falls back to the stored amount of 0.75.
    EXPECT_FLOAT_EQ (block (cutoffTarget, 8, false)[0], 0.75f);
    // A list without the route is left alone.
    list->setOverrideAmount (resonanceTarget, 9, 0.5f);
    EXPECT_FALSE (list->hasTarget (resonanceTarget));
}

TEST_F (ModulationListTest, RampOfTheTargetParameterIsAddedOrStandsAlone)
{
    set (1, 0.5); // cutoff, stored at once while ramps are off
    handler.prepareRamps (256);
    handler.setRampsEnabled (true);
    handler.setParameter (1, 0.7); // queued: ramps over the next block
    handler.setParameter (2, 0.9); // resonance too
    // Starts ramps over a 4-sample block. The cutoff's ramp is its offset from 0.5: the 0.2 change
    // in steps of 0.05, starting from 0.
    handler.startRamps (4);

    // A running ramp alone makes the target modulated, even before any route exists.
    EXPECT_TRUE (list->isTargetModulated (cutoffTarget));
    auto ramp = block (cutoffTarget, 4, false);
    ASSERT_EQ (ramp.size(), 4u);
    EXPECT_NEAR (ramp[0], 0.0f, 1e-6f);
    EXPECT_NEAR (ramp[1], 0.05f, 1e-6f);
    EXPECT_NEAR (ramp[3], 0.15f, 1e-6f);

    list->addModulation (cutoffTarget, 0, 1.0f); // source value 0.1
    ramp = block (cutoffTarget, 4, false);
    // The route's 0.1 adds on top of the ramp: 0 + 0.1 at the first sample, 0.15 + 0.1 at the
    // last.
    EXPECT_NEAR (ramp[0], 0.1f, 1e-6f);
    EXPECT_NEAR (ramp[3], 0.25f, 1e-6f);

    // Committing ends the queued ramps, so resonance, which has no route, is no longer modulated.
    handler.commitPendingValues();
    EXPECT_FALSE (list->isTargetModulated (resonanceTarget));
    EXPECT_TRUE (block (resonanceTarget, 4, false).empty());
    handler.setRampsEnabled (false);
}

// The block is summed in one pass: it must hold, bit for bit, what clearing it, adding each
// route and the ramp and clipping it one after another gave, non-finite values, signed zeros
// and the samples past the last whole four included.
TEST_F (ModulationListTest, OnePassSumMatchesTheStepByStepSum)
{
    // Covers NaN, both infinities, both zeros and 1e-39, which lies below float's smallest normal
    // value, so the sum's IEEE behaviour is exercised.
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -0.0f, 3.0f,
                               -std::numeric_limits<float>::infinity(), 0.0f, 1.0e-39f, -2.5f };
    // For sources 0 to 2, sample i takes a special value where i % 5 equals the source, cycling
    // through the eight. Elsewhere it is a sine of amplitude 1.7, so clipping at ±1 matters.
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 256; ++i)
            blocks[(size_t) s][(size_t) i] = i % 5 == s ? specials[(size_t) (i / 5 + s) % 8] : std::sin (0.37f * (float) (i + 40 * s)) * 1.7f;

    set (1, 0.5);
    handler.prepareRamps (256);
    handler.setRampsEnabled (true);
    handler.setParameter (1, 0.9); // the cutoff ramps over the block
    handler.startRamps (256);
    // The cutoff's 256-sample ramp from 0.5 to 0.9, added to the expected sum only in the cutoff
    // case.
    const float* ramp = handler.getRamp (1, 0);
    ASSERT_NE (ramp, nullptr);

    struct Case { std::vector<std::pair<int, float>> routes; int target; };
    // The amount -0.0 in the third case checks signed-zero results alongside ordinary products and
    // the ramp.
    const Case cases[] = {
        { { { 0, 0.75f } }, resonanceTarget },
        { { { 1, -1.0f }, { 0, 0.3f } }, resonanceTarget },
        { { { 2, 0.5f }, { 0, -0.0f }, { 1, 1.0f } }, cutoffTarget }, // with the cutoff's ramp
    };
    for (const auto& c : cases)
        for (const bool clip : { false, true })
            for (const int n : { 256, 255, 6, 1 })
            {
                // A fresh list for each combination. n of 255, 6 and 1 leaves 3, 2 and 1 samples
                // past the last whole four.
                list = std::make_unique<ModulationList> (aggregator, &sources, &handler);
                float expected[256];
                // The expected block is built step by step with juce::FloatVectorOperations: clear
                // it, add each route times its amount, add the ramp, then clip.
                juce::FloatVectorOperations::clear (expected, n);
                for (const auto& [source, amount] : c.routes)
                {
                    list->addModulation (c.target, source, amount);
                    juce::FloatVectorOperations::addWithMultiply (expected, blocks[(size_t) source].data(), amount, n);
                }
                if (c.target == cutoffTarget)
                    juce::FloatVectorOperations::add (expected, ramp, n);
                if (clip)
                    juce::FloatVectorOperations::clip (expected, expected, -1.0f, 1.0f, n);
                const auto b = block (c.target, n, clip);
                ASSERT_EQ (b.size(), (size_t) n);
                // memcmp compares bits, so NaN must match NaN and -0.0 must differ from 0.0.
                // Neither would hold under ==.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (std::memcmp (&b[(size_t) i], &expected[i], sizeof (float)), 0)
                        << c.routes.size() << " routes, clip " << clip << ", n " << n << ", sample " << i << ": " << b[(size_t) i]
                        << " against " << expected[i];
            }
    // Ends the ramps and turns them off again, as the ramp test above does.
    handler.commitPendingValues();
    handler.setRampsEnabled (false);
}

TEST_F (ModulationListTest, RefusedRoutesChangeNothingAndPostNothing)
{
    struct Case { int target; int source; float amount; };
    // Each entry must be rejected as a whole: no slot is made, no source is marked and no status
    // message is posted.
    const Case refused[] = {
        { cutoffTarget, 13, 0.5f }, { cutoffTarget, 17, 0.5f }, { cutoffTarget, -1, 0.5f }, { cutoffTarget, 18, 0.5f },
        { 61, 0, 0.5f },   // a target named "unknown"
        { -3, 0, 0.5f },
        { 160, 0, 0.5f },  // past the target table, though named "env 6 attack"
        { 1000, 0, 0.5f },
        { cutoffTarget, 0, std::numeric_limits<float>::quiet_NaN() },
        { cutoffTarget, 0, std::numeric_limits<float>::infinity() },
    };
    for (const auto& c : refused)
        list->addModulation (c.target, c.source, c.amount);
    EXPECT_FALSE (list->hasAnySlot());
    EXPECT_TRUE (log.events.empty());
    // Sources -1 through 17 cover every refused source and the accepted ones between them.
    for (int s = -1; s <= 17; ++s)
        EXPECT_FALSE (list->isSourceUsed (s));
}

TEST_F (ModulationListTest, NewRoutesAreAnnouncedAndExistingOnesOnlyChangeAmount)
{
    list->addModulation (cutoffTarget, 0, 0.75f);
    ASSERT_EQ (log.events.size(), 1u);
    // A new route posts exactly one event, a status message naming source and target.
    EXPECT_EQ (log.events[0], std::make_pair ((int) EventIds::statusMessage, 1));
    EXPECT_EQ (getStatusMessage(), "lfo 1 -> filter cutoff");
    EXPECT_EQ (list->getSlotName (cutoffTarget), "filter cutoff");

    // The same target and source again replaces the amount. It adds no second route and posts
    // nothing.
    list->addModulation (cutoffTarget, 0, -0.5f);
    EXPECT_EQ (log.events.size(), 1u);
    const auto routes = list->getRoutes();
    ASSERT_EQ (routes.size(), 1u);
    EXPECT_EQ (routes[0].amount, -0.5f);
    EXPECT_EQ (routes[0].sourceName, "lfo 1");

    // Slot numbers that name nothing are still accepted.
    list->addModulation (7, 11, 0.75f);
    // The status message for target 7 shows source 11 as "osc 2", just as for any route.
    EXPECT_EQ (list->getSlotName (7), "osc 1 BAD TARGET");
    EXPECT_EQ (getStatusMessage(), "osc 2 -> osc 1 BAD TARGET");

    EXPECT_TRUE (list->hasRoute (cutoffTarget, 0));
    EXPECT_TRUE (list->isSourceUsed (11));
    // A route exists only where it was made, not wherever its target and source occur.
    EXPECT_FALSE (list->hasRoute (cutoffTarget, 11));
}

TEST_F (ModulationListTest, RemovingTheLastRouteErasesTheSlotAndAnnouncesLater)
{
    list->addModulation (cutoffTarget, 0, 0.75f);
    list->addModulation (resonanceTarget, 5, 0.75f);
    // Removing the only cutoff route deletes the slot and frees source 0. The resonance route is
    // unaffected.
    list->removeModulation (cutoffTarget, 0);
    EXPECT_FALSE (list->hasTarget (cutoffTarget));
    EXPECT_FALSE (list->isSourceUsed (0));
    EXPECT_TRUE (list->hasTarget (resonanceTarget));
    // Deferred to the message thread's next timer tick.
    EXPECT_EQ (log.count (EventIds::modulationRoutingChanged), 0);
    // Pumps the message loop until the one deferred routing change has arrived.
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return log.count (EventIds::modulationRoutingChanged) == 1; }));

    // A route that does not exist still announces.
    list->removeModulation (cutoffTarget, 3);
    EXPECT_TRUE (list->hasTarget (resonanceTarget));
    // A second removal gives a second deferred routing change.
    EXPECT_TRUE (morvel::test::runMessageLoopUntil ([&] { return log.count (EventIds::modulationRoutingChanged) == 2; }));
}

TEST_F (ModulationListTest, ADestroyedListAnnouncesNothing)
{
    list->addModulation (cutoffTarget, 0, 0.75f);
    list->removeModulation (cutoffTarget, 0);
    // Destroyed while the removal's routing change is still pending.
    list.reset();
    // The predicate never succeeds, so the loop runs to its limit of 200, giving any pending post
    // time to arrive.
    morvel::test::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (log.count (EventIds::modulationRoutingChanged), 0);
}

TEST_F (ModulationListTest, XmlFormReadsBackIntoTheSameRoutes)
{
    list->addModulation (cutoffTarget, 0, 0.75f);
    juce::XmlElement parent ("state");
    // writeToXml appends a ModulationList child to the given parent rather than returning a new
    // element.
    list->writeToXml (parent);
    auto* written = parent.getChildByName ("ModulationList");
    ASSERT_NE (written, nullptr);
    // Single-line text without a header fixes the exact form: one slot per target, one source
    // element per route, with attributes amount then sourceID.
    EXPECT_EQ (written->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()),
               "<ModulationList><slot target=\"51\"><source amount=\"0.75\" sourceID=\"0\"/></slot></ModulationList>");

    list->addModulation (cutoffTarget, 12, 1.0f);
    // Target 113 with source 6 adds a second slot to the written form.
    list->addModulation (113, 6, -0.125f);
    juce::XmlElement again ("state");
    list->writeToXml (again);

    ModulationList other (aggregator, &sources, &handler);
    other.addModulation (resonanceTarget, 3, 0.5f); // replaced by the read
    // Cleared so that only the read's events are counted.
    log.events.clear();
    other.readFromXml (*again.getChildByName ("ModulationList"));
    const auto expected = list->getRoutes();
    const auto read = other.getRoutes();
    ASSERT_EQ (read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ (read[i].target, expected[i].target);
        EXPECT_EQ (read[i].source, expected[i].source);
        EXPECT_EQ (read[i].amount, expected[i].amount);
    }
    // One routing change for the whole read, and one status message for each route new to other:
    // 51/0, 51/12 and 113/6.
    EXPECT_EQ (log.count (EventIds::modulationRoutingChanged), 1);
    EXPECT_EQ (log.count (EventIds::statusMessage), 3);

    // An empty list writes an element without children.
    ModulationList empty (aggregator, &sources, &handler);
    juce::XmlElement emptyParent ("state");
    empty.writeToXml (emptyParent);
    EXPECT_EQ (emptyParent.getChildByName ("ModulationList")->getNumChildElements(), 0);
}

TEST_F (ModulationListTest, ARouteReadAgainKeepsItsPlaceAndTakesTheLaterAmount)
{
    // Target 52 appears twice. Its second slot repeats source 0 with a new amount and source 3
    // with an unusable nan.
    const auto xml = juce::parseXML (
        "<ModulationList>"
        "<slot target=\"52\"><source amount=\"0.75\" sourceID=\"0\"/><source amount=\"0.5\" sourceID=\"3\"/></slot>"
        "<slot target=\"51\"><source amount=\"0.5\" sourceID=\"1\"/></slot>"
        "<slot target=\"52\"><source amount=\"-0.25\" sourceID=\"0\"/><source amount=\"nan\" sourceID=\"3\"/></slot>"
        "</ModulationList>");
    ASSERT_NE (xml, nullptr);
    // readRoutes is static and parses routes without needing a list. A repeated route merges into
    // its first place.
    const auto stored = ModulationList::readRoutes (*xml);
    ASSERT_EQ (stored.size(), 3u);
    EXPECT_EQ (stored[0].amount, -0.25f);
    EXPECT_EQ (stored[1].amount, 0.5f) << "an unusable amount changes nothing";
    // Named once here for every list that takes them.
    EXPECT_EQ (stored[0].sourceName + " -> " + stored[0].targetName, "lfo 1 -> filter resonance");

    // Set as adding each route in document order would: each new route announced once.
    log.events.clear();
    list->setRoutes (stored);
    const auto routes = list->getRoutes();
    ASSERT_EQ (routes.size(), 3u);
    // getRoutes lists target 51 before 52 here, although stored holds 52's routes first.
    EXPECT_EQ (std::make_pair (routes[0].target, routes[0].source), std::make_pair (51, 1));
    EXPECT_EQ (std::make_pair (routes[1].target, routes[1].source), std::make_pair (52, 0));
    EXPECT_EQ (routes[1].amount, -0.25f);
    EXPECT_EQ (std::make_pair (routes[2].target, routes[2].source), std::make_pair (52, 3));
    // Three status messages, one for each new route, and a single routing change for the whole
    // set.
    EXPECT_EQ (log.count (EventIds::statusMessage), 3);
    EXPECT_EQ (log.count (EventIds::modulationRoutingChanged), 1);
}

TEST_F (ModulationListTest, ReadingSkipsWhatCannotBeARoute)
{
    // Only the slot for 51 and the element holding target 52 survive. 160 is past the table, the
    // 20-digit target cannot be a slot, nan and 1e300 amounts are unusable, and source 15 and
    // target 61 are refused.
    const auto xml = juce::parseXML (
        "<ModulationList>"
        "<slot target=\"51\"><source amount=\"0.5\"/></slot>"                 // no sourceID: LFO 1
        "<anything target=\"52\"><x amount=\"0.25\" sourceID=\"7\"/></anything>" // tags are not examined
        "<slot target=\"160\"><source amount=\"0.5\" sourceID=\"1\"/></slot>"
        "<slot target=\"99999999999999999999\"><source amount=\"0.5\" sourceID=\"1\"/></slot>"
        "<slot target=\"53\"><source amount=\"nan\" sourceID=\"1\"/><source amount=\"1e300\" sourceID=\"2\"/></slot>"
        "<slot target=\"56\"><source amount=\"0.5\" sourceID=\"15\"/></slot>"
        "<slot target=\"61\"><source amount=\"0.5\" sourceID=\"1\"/></slot>"            // named "unknown"
        "</ModulationList>");
    ASSERT_NE (xml, nullptr);
    list->readFromXml (*xml);
    const auto routes = list->getRoutes();
    ASSERT_EQ (routes.size(), 2u);
    EXPECT_EQ (routes[0].target, 51);
    EXPECT_EQ (routes[0].source, 0);
    EXPECT_EQ (routes[0].amount, 0.5f);
    EXPECT_EQ (routes[1].target, 52);
    EXPECT_EQ (routes[1].source, 7);
    EXPECT_FALSE (list->hasTarget (160));
    // readRoutes applies the same filters as readFromXml and keeps the same two routes.
    EXPECT_EQ (ModulationList::readRoutes (*xml).size(), 2u);
}

TEST_F (ModulationListTest, ASumsLikeAnswerFollowsEveryChangeOfEitherList)
{
    // A sub-voice's list beside its master's: the answer is kept between questions, so each
    // change must be seen at the next one.
    ModulationList other (aggregator, &sources, &handler);
    // answer keeps its result between calls, so each step compares it against a fresh sumsLike.
    SumsLikeAnswer answer;
    const auto sumsLike = [&] { return answer.get (*list, cutoffTarget, other); };
    EXPECT_FALSE (sumsLike());
    // Matches the route both lists get in the first step. It is used to restore other after other
    // is emptied.
    const ModulationList::StoredRoute stored { cutoffTarget, 0, 0.5f, getModulationTargetName (cutoffTarget),
                                               getModulationSourceName (0) };

    struct Step { const char* change; std::function<void()> make; bool alike; };
    const Step steps[] = {
        { "both routed alike", [&] { list->addModulation (cutoffTarget, 0, 0.5f); other.addModulation (cutoffTarget, 0, 0.5f); }, true },
        { "an override on the other", [&] { other.setOverrideAmount (cutoffTarget, 0, 0.25f); }, false },
        { "the override cleared", [&] { other.clearOverrideAmount (cutoffTarget, 0); }, true },
        { "an amount changed", [&] { list->addModulation (cutoffTarget, 0, 0.25f); }, false },
        { "the amount back", [&] { list->addModulation (cutoffTarget, 0, 0.5f); }, true },
        { "a second route", [&] { list->addModulation (cutoffTarget, 1, 0.5f); }, false },
        { "the second removed", [&] { list->removeModulation (cutoffTarget, 1); }, true },
        { "the other's routes replaced by none", [&] { other.setRoutes ({}); }, false },
        { "the other's routes read again", [&] { other.setRoutes ({ stored }); }, true },
        { "the first's last route removed", [&] { list->removeModulation (cutoffTarget, 0); }, false },
    };
    // The steps run in order, and each one builds on the state the previous step left behind.
    for (const auto& step : steps)
    {
        step.make();
        EXPECT_EQ (sumsLike(), step.alike) << step.change;
        // The kept answer must equal the direct comparison after every change.
        EXPECT_EQ (sumsLike(), list->sumsLike (cutoffTarget, other)) << step.change;
    }
    // After the last step, list has no cutoff slot and returns a null block, while other still
    // holds its route.
    EXPECT_FALSE (list->hasTarget (cutoffTarget));
    EXPECT_TRUE (other.hasTarget (cutoffTarget));
    EXPECT_EQ (list->getModulationBlock (cutoffTarget, 8, false), nullptr);
}

TEST_F (ModulationListTest, AmountsStayWithinTheKnobsRange)
{
    // A document's -100 scaled an LFO a hundred times past any knob's range.
    const auto xml = juce::parseXML (
        "<ModulationList>"
        "<slot target=\"3\"><source amount=\"-100\" sourceID=\"0\"/></slot>"
        "<slot target=\"51\"><source amount=\"1.5\" sourceID=\"0\"/><source amount=\"-1\" sourceID=\"1\"/></slot>"
        "</ModulationList>");
    ASSERT_NE (xml, nullptr);
    list->readFromXml (*xml);
    // The read amounts -100 and 1.5 and the added 3.0 are held to -1 and 1. The read amount -1 is
    // already in range.
    list->addModulation (52, 2, 3.0f);
    const auto routes = list->getRoutes();
    ASSERT_EQ (routes.size(), 4u);
    // The routes come back as target 3, then 51's sources 0 and 1, then 52.
    for (const auto& [route, amount] : { std::pair { 0, -1.0f }, { 1, 1.0f }, { 2, -1.0f }, { 3, 1.0f } })
        EXPECT_EQ (routes[(size_t) route].amount, amount) << "route " << route;
}
} // namespace
