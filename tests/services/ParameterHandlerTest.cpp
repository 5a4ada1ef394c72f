/*
 * Tests ParameterHandler, which writes parameter values into a caller-owned array of doubles and
 * posts through an EventAggregator. With ramps on, a write to a smoothed parameter between blocks
 * is queued; startRamps fills each queued parameter's row with offsets from the stored value,
 * getRamp hands rows out and commitPendingValues stores the queued values, so the order is
 * prepareRamps, setRampsEnabled, writes, startRamps, reads, commit. Parameters 360 to 364 hold the
 * aux values, which route onto other parameters as base plus amount times aux, and onto voice
 * modulation slots through the FakeVoices lists. The routings round-trip through XML, where
 * unusable records are skipped.
 */
#include "plugin/MorvelAudioProcessor.h"
#include "services/ModulationTargets.h"
#include "services/ParameterHandler.h"
#include "services/XmlNumbers.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

namespace
{
struct EventLog : EventListener
{
    // Subscribes to each id given; onEvent then appends every delivered (id, value) pair in
    // arrival order, and count tells how often one exact pair came.
    EventLog (std::shared_ptr<EventAggregator> agg, std::vector<int> ids) : EventListener (std::move (agg))
    {
        for (int id : ids)
            aggregator->subscribe (id, this);
    }
    ~EventLog() override { stopListening(); }
    void onEvent (int id, int value) override { events.emplace_back (id, value); }
    int count (int id, int value) const { return (int) std::count (events.begin(), events.end(), std::make_pair (id, value)); }
    std::vector<std::pair<int, int>> events;
};

// A voice's list as far as the handler sees it: the routes it holds and the overrides
// pushed onto them.
struct FakeList : ModulationTargets
{
    // An override is kept only for a route this list holds; others are dropped, so tests see which
    // slots were reached.
    void setOverrideAmount (int target, int source, float amount) override
    {
        if (routes.count ({ target, source }) != 0)
            overrides[{ target, source }] = amount;
    }
    void clearOverrideAmount (int target, int source) override { overrides.erase ({ target, source }); }
    bool hasTarget (int target) override
    {
        for (const auto& r : routes)
            if (r.first == target)
                return true;
        return false;
    }
    bool isSourceUsed (int source) override
    {
        for (const auto& r : routes)
            if (r.second == source)
                return true;
        return false;
    }
    std::set<std::pair<int, int>> routes;
    std::map<std::pair<int, int>, float> overrides;
};

struct FakeVoices : VoiceModulationTargets
{
    explicit FakeVoices (int numLists) : lists ((size_t) numLists) {}
    void visitAllLists (ModulationTargetVisitor& visitor) override
    {
        for (auto& list : lists)
            visitor.visit (list);
    }
    // Visits only the first list; false means there was none.
    bool visitFirstVoiceList (ModulationTargetVisitor& visitor) override
    {
        if (lists.empty())
            return false;
        visitor.visit (lists.front());
        return true;
    }
    // Routes go to every list alike, so all lists report the same targets and sources.
    void addRoute (int target, int source)
    {
        for (auto& list : lists)
            list.routes.insert ({ target, source });
    }
    void removeRoute (int target, int source)
    {
        for (auto& list : lists)
            list.routes.erase ({ target, source });
    }
    std::vector<FakeList> lists;
};

class HandlerTest : public ::testing::Test
{
protected:
    // Values start at 0, which tests use to tell a queued write (still 0 in the array) from a
    // stored one.
    HandlerTest() { std::fill (std::begin (values), std::end (values), 0.0); }

    void enableRamps (int maxSamples = 512)
    {
        handler.prepareRamps (maxSamples);
        handler.setRampsEnabled (true);
    }

    double values[ParameterHandler::numParameters];
    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("parameter test");
    // Declared after values and aggregator, so both exist when the handler is built from them.
    ParameterHandler handler { values, aggregator };
};
} // namespace

//==============================================================================
TEST_F (HandlerTest, QueuedValueRampsAcrossTheNextBlock)
{
    handler.setParameter (1, 0.5);
    EXPECT_EQ (values[1], 0.5) << "before ramps are enabled every write is stored at once";

    enableRamps();
    handler.setParameter (1, 0.7);
    EXPECT_EQ (values[1], 0.5);
    // Queued values are held as float: 0.7 comes back as (double) 0.7f, while the array keeps 0.5
    // until the commit.
    EXPECT_EQ (handler.getNewestValue (1), (double) 0.7f);
    EXPECT_TRUE (handler.hasPendingValue (1));

    handler.startRamps (4);
    const float* ramp = handler.getRamp (1);
    ASSERT_NE (ramp, nullptr);
    // The row holds offsets from the stored 0.5: a rise of about 0.2 over 4 samples gives steps of
    // 0.05, so 0, 0.05, 0.1, 0.15.
    EXPECT_FLOAT_EQ (ramp[0], 0.0f);
    EXPECT_FLOAT_EQ (ramp[1], 0.05f);
    EXPECT_FLOAT_EQ (ramp[2], 0.1f);
    EXPECT_FLOAT_EQ (ramp[3], 0.15f);
    // Readers may take a whole chunk from the last position: past the block the ramp holds
    // its full rise.
    EXPECT_FLOAT_EQ (handler.getRamp (1, 4)[255], 0.2f);
    // A start position gives a pointer into the same row, not a copy.
    EXPECT_EQ (handler.getRamp (1, 2), ramp + 2);
    EXPECT_EQ (values[1], 0.5) << "the stored value keeps the old value during the block";
    EXPECT_EQ (handler.getNewestValue (1), (double) 0.7f);

    handler.commitPendingValues();
    EXPECT_EQ (values[1], (double) 0.7f);
    EXPECT_FALSE (handler.hasPendingValue (1));
    // After the commit no block is running, so the ramp length reads 0.
    EXPECT_EQ (handler.getRampLength(), 0);
}

TEST_F (HandlerTest, OnlyTheSmoothedParametersAreQueued)
{
    // The parameters whose writes queue while ramps are on; every other one is stored at once.
    const std::set<int> smoothed { 1, 2, 3, 13, 23, 33, 43, 53, 62, 63, 64, 70, 72, 73,
                                   112, 113, 114, 120, 122, 123, 162, 163, 164, 170, 172, 173 };
    enableRamps();
    for (int i = 0; i < ParameterHandler::numParameters; ++i)
    {
        if (i >= 360 && i <= 364)
            continue;
        handler.setParameter (i, 0.25);
        // values starts at 0, so a 0 here means the write was queued, which must hold exactly for
        // the smoothed set.
        EXPECT_EQ (values[i] == 0.0, smoothed.count (i) == 1) << "parameter " << i;
        // 0.25 is exact as a float, so queued and stored values both read back as 0.25.
        EXPECT_EQ (handler.getNewestValue (i), 0.25) << "parameter " << i;
    }
    // The aux values are in the list but always take the aux path, at once.
    for (int i = 360; i <= 363; ++i)
    {
        // Though listed as smoothed, 360 to 363 are stored at once.
        EXPECT_TRUE (ParameterHandler::isSmoothedParameter (i));
        handler.setParameter (i, 0.5);
        EXPECT_EQ (values[i], 0.5);
    }
}

TEST_F (HandlerTest, WritesBeforeAndDuringABlock)
{
    handler.setParameter (2, 0.2);
    enableRamps();

    // Two writes before a block: only the last is ramped to.
    handler.setParameter (2, 0.9);
    handler.setParameter (2, 0.6);
    handler.startRamps (8);
    // The ramp aims at the last write only: sample 7 of 8 is 7 × (0.6f − 0.2f) / 8 = 0.35, and 0.9
    // never shows.
    EXPECT_FLOAT_EQ (handler.getRamp (2)[7], 7.0f * (0.6f - 0.2f) / 8.0f);
    handler.commitPendingValues();
    EXPECT_EQ (values[2], (double) 0.6f);

    // A write during a block is stored at once.
    handler.startRamps (8);
    handler.setParameter (2, 0.1);
    // Written during the block, the value is stored as given, as a double not rounded through
    // float, and its ramp goes.
    EXPECT_EQ (values[2], 0.1);
    EXPECT_EQ (handler.getRamp (2), nullptr);
    handler.commitPendingValues();
    // Nothing was queued for this block, so the commit leaves the direct write.
    EXPECT_EQ (values[2], 0.1);
}

TEST_F (HandlerTest, ADirectWriteDuringTheBlockWinsOverTheRampingValue)
{
    handler.setParameter (3, 0.5);
    enableRamps();
    handler.setParameter (3, 0.9);
    handler.startRamps (64);
    ASSERT_NE (handler.getRamp (3), nullptr);

    // The direct 0.3 replaces the queued 0.9f, so the commit must not bring 0.9f back.
    handler.setParameter (3, 0.3);
    EXPECT_EQ (handler.getRamp (3), nullptr) << "the ramp no longer applies to the new stored value";
    EXPECT_EQ (handler.getNewestValue (3), 0.3);
    handler.commitPendingValues();
    EXPECT_EQ (values[3], 0.3);
}

TEST_F (HandlerTest, RampRowsAreSizedBeforeTheBlocks)
{
    handler.prepareRamps (2048);
    // Rows are sized by the largest block: 2048 fits as it is, while 2049 rounds up to 4096.
    EXPECT_EQ (handler.getRampCapacity (1), 2048);
    EXPECT_EQ (handler.getRampCapacity (0), 0) << "only smoothed parameters get rows";
    EXPECT_EQ (handler.getRampCapacity (360), 0) << "aux values never ramp";
    handler.prepareRamps (2049);
    EXPECT_EQ (handler.getRampCapacity (1), 4096);
    handler.prepareRamps (16);
    EXPECT_EQ (handler.getRampCapacity (1), 4096) << "rows never shrink";

    // A block longer than the rows is not ramped (nothing is allocated on the audio
    // thread); its value still arrives at the commit.
    handler.setRampsEnabled (true);
    handler.setParameter (1, 0.4);
    // 8192 samples exceed the 4096-sample rows, so no ramp is filled.
    handler.startRamps (8192);
    EXPECT_EQ (handler.getRamp (1), nullptr);
    EXPECT_EQ (handler.getNewestValue (1), (double) 0.4f);
    handler.commitPendingValues();
    EXPECT_EQ (values[1], (double) 0.4f);
}

TEST_F (HandlerTest, CommitOutsideABlockStoresQueuedValues)
{
    // State save and restore commit between blocks, then switch ramps off.
    enableRamps();
    handler.setParameter (13, 0.8);
    handler.commitPendingValues();
    EXPECT_EQ (values[13], (double) 0.8f);
    // With ramps off, writes go straight to the array again.
    handler.setRampsEnabled (false);
    handler.setParameter (13, 0.1);
    EXPECT_EQ (values[13], 0.1);
}

TEST_F (HandlerTest, RampsSeenByABlockAreAlwaysComplete)
{
    // Automation on a host thread while the audio thread runs blocks: every ramp a block
    // sees was filled for that block, rises from 0 in equal steps and ends at a value
    // the writer wrote; a value queued during the block waits for the next one.
    handler.setParameter (1, 0.25);
    enableRamps (512);
    std::atomic<bool> stop { false };
    std::atomic<bool> started { false };
    std::thread writer ([&]
    {
        started = true;
        for (int i = 0; ! stop.load(); ++i)
            handler.setParameter (1, (i & 1) != 0 ? 0.75 : 0.25);
    });
    while (! started.load())
        std::this_thread::yield();

    int rampedBlocks = 0;
    // At least 4000 blocks, and more until 20 blocks were ramped, up to a million blocks in all.
    for (int block = 0; block < 4000 || (rampedBlocks < 20 && block < 1000000); ++block)
    {
        // The time between two blocks, when the writer's values queue.
        for (volatile int idle = 0; idle < 200; ++idle) {}

        // Block lengths alternate between 256 and 512, both within the 512 samples prepared.
        const int n = (block & 1) != 0 ? 512 : 256;
        handler.startRamps (n);
        const double stored = handler.getStoredValue (1);
        if (const float* ramp = handler.getRamp (1))
        {
            ++rampedBlocks;
            // ramp[1] is one step, so sample n − 1 must be that step times n − 1: equal steps from
            // 0.
            const float step = ramp[1];
            ASSERT_EQ (ramp[0], 0.0f);
            ASSERT_NEAR (ramp[n - 1], step * (float) (n - 1), 1.0e-4f);
            // Past the block the row holds the full rise, so stored value plus ramp[n] is where
            // the ramp ends, which must be one of the two values the writer writes.
            const float end = (float) stored + ramp[n];
            ASSERT_TRUE (std::abs (end - 0.25f) < 1.0e-6f || std::abs (end - 0.75f) < 1.0e-6f) << end;
        }
        handler.commitPendingValues();
    }
    stop = true;
    writer.join();
    // The writer has stopped; these commits store its last queued value, which must be one of its
    // two values as a float.
    handler.commitPendingValues();
    handler.startRamps (4);
    handler.commitPendingValues();
    EXPECT_TRUE (values[1] == (double) 0.25f || values[1] == (double) 0.75f);
    EXPECT_GT (rampedBlocks, 0);
}

//==============================================================================
TEST_F (HandlerTest, AuxValuesAreSetAtOnceAndRunTheirCallback)
{
    enableRamps();
    int calls = 0;
    double seen = -1.0;
    // Aux 2 is parameter 362: the callback reads getAuxValue (2) and sees the new value, so the
    // write is stored before the callback runs.
    handler.setParameterCallback ([&] { ++calls; seen = handler.getAuxValue (2); }, 362);
    handler.setParameter (362, 0.4);
    EXPECT_EQ (values[362], 0.4);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (seen, 0.4);

    handler.setModWheel (0.5f);
    // The mod wheel writes parameter 364.
    EXPECT_EQ (values[364], 0.5);

    handler.clearParameterCallbacks();
    handler.setParameter (362, 0.1);
    // With the callbacks cleared, writing 362 runs none.
    EXPECT_EQ (calls, 1);
}

TEST_F (HandlerTest, AuxRoutingGivesBasePlusAmountTimesAuxClamped)
{
    struct Case
    {
        double base;
        std::vector<std::tuple<int, float, double>> routes; // aux, amount, aux value
        double expected;
    };
    // The modulated value is base plus the sum of amount × aux value, held to 0..1: 0.8 + 1 × 0.5
    // = 1.3 gives 1.0, 0.8 − 1 × 1.0 = −0.2 gives 0.0, and 0.2 + 0.5 × 0.4 + 0.25 × 0.8 gives 0.6.
    const Case cases[] = {
        { 0.8, { { 0, 1.0f, 0.5 } }, 1.0 },
        { 0.8, { { 0, -1.0f, 1.0 } }, 0.0 },
        { 0.3, { { 1, 0.5f, 0.4 } }, 0.5 },
        { 0.2, { { 1, 0.5f, 0.4 }, { 4, 0.25f, 0.8 } }, 0.6 },
        { 0.5, {}, 0.5 },
    };
    for (const auto& c : cases)
    {
        // The last case's routes are cleared; the aux values it set stay but act through no route.
        handler.resetAuxModulations();
        handler.setParameter (5, c.base);
        for (const auto& [aux, amount, auxValue] : c.routes)
        {
            ASSERT_TRUE (handler.addAuxParameterModulation (aux, 5));
            handler.setAuxParameterModulationAmount (aux, 5, amount);
            handler.setAuxValue (aux, auxValue);
        }
        EXPECT_NEAR (handler.getModulatedValue (5), c.expected, 1e-6) << "base " << c.base;
        // Moving an aux writes its targets again with their host (float) value.
        EXPECT_EQ (handler.getStoredValue (5), (double) (float) c.base);
    }
    EXPECT_EQ (handler.getModulatedValue (6), 0.0) << "a parameter without routings reads its stored value";
}

TEST_F (HandlerTest, AuxRoutingTableEdits)
{
    EXPECT_TRUE (handler.addAuxParameterModulation (2, 40));
    // Adding the same pair twice succeeds and keeps one record.
    EXPECT_TRUE (handler.addAuxParameterModulation (2, 40));
    handler.addAuxParameterModulation (0, 40);
    handler.addAuxParameterModulation (1, 7);
    const auto records = handler.getAuxParameterModulations (40);
    ASSERT_EQ (records.size(), 2u);
    // Records come sorted by aux source, not in adding order, and a new routing's amount is 1.
    EXPECT_EQ (records[0].auxSource, 0);
    EXPECT_EQ (records[1].auxSource, 2);
    EXPECT_EQ (records[1].amount, 1.0f);
    // The routed parameters come back sorted, each once.
    EXPECT_EQ (handler.getAuxModulatedParameters(), (std::vector<int> { 7, 40 }));

    handler.removeAuxParameterModulation (2, 40);
    handler.removeAuxParameterModulation (0, 40);
    EXPECT_EQ (handler.getAuxModulatedParameters(), (std::vector<int> { 7 }));
    // A removed routing reads its amount as 0.
    EXPECT_EQ (handler.getAuxParameterModulationAmount (0, 40), 0.0f);

    // Routings onto the aux values would make setting an aux value re-enter itself.
    for (int target = 360; target <= 364; ++target)
        EXPECT_FALSE (handler.addAuxParameterModulation (0, target)) << target;
    // Aux sources run 0 to 4, so 5 and −1 are refused, as is parameter 423.
    EXPECT_FALSE (handler.addAuxParameterModulation (5, 7));
    EXPECT_FALSE (handler.addAuxParameterModulation (-1, 7));
    EXPECT_FALSE (handler.addAuxParameterModulation (0, 423));
    EXPECT_EQ (handler.getAuxModulatedParameters(), (std::vector<int> { 7 }));
}

TEST (ProcessorAuxRouting, MovingAnAuxReappliesItsTargets)
{
    auto owner = std::make_unique<MorvelAudioProcessor>();
    auto& processor = *owner;
    auto& handler = processor.getParameterHandler();
    EventLog log (processor.getEventAggregator(), { EventIds::parameterChanged });
    int callbacks = 0;
    handler.setParameterCallback ([&] { ++callbacks; }, 6);
    handler.addAuxParameterModulation (1, 6);
    handler.addAuxParameterModulation (3, 6); // another aux: not re-applied
    processor.setParameter (6, 0.25f);
    // The setup write posted events and ran the callback; both are cleared so only the aux move is
    // counted.
    log.events.clear();
    callbacks = 0;

    // 361 is aux 1: moving it posts one change for itself and one for its target 6, and runs 6's
    // callback once.
    processor.setParameter (361, 0.5f);
    EXPECT_EQ (log.count (EventIds::parameterChanged, 6), 1);
    EXPECT_EQ (log.count (EventIds::parameterChanged, 361), 1);
    EXPECT_EQ (callbacks, 1);
    EXPECT_EQ (handler.getStoredValue (6), 0.25);
    // 0.25 + 1 × 0.5 = 0.75 with the default amount 1, while the stored 0.25 stays.
    EXPECT_NEAR (handler.getModulatedValue (6), 0.75, 1e-6);
    // callbacks and log are destroyed before owner, so the callback that captures callbacks, and
    // the routings, are removed here first.
    handler.setParameterCallback (nullptr, 6);
    handler.resetAuxModulations();
}

//==============================================================================
TEST_F (HandlerTest, SlotAuxScalingIsPushedToEveryList)
{
    FakeVoices voices (3);
    voices.addRoute (13, 0);
    handler.setModulationTargets (&voices);

    handler.setAuxValue (0, 0.5);
    handler.setAuxValue (1, 1.0);
    ASSERT_TRUE (handler.addSlotAuxModulation (13, 0, 0));
    // A new scaling starts at amount 0.5; with aux 0 at 0.5 each list gets 0.5 × 0.5 = 0.25.
    EXPECT_EQ (handler.getSlotAuxAmount ({ 13, 0 }, 0), 0.5f);
    for (auto& list : voices.lists)
        EXPECT_FLOAT_EQ (list.overrides.at ({ 13, 0 }), 0.25f);

    handler.setSlotAuxAmount ({ 13, 0 }, 0, -0.8f);
    handler.addSlotAuxModulation (13, 0, 0); // already enabled: keeps its amount
    EXPECT_EQ (handler.getSlotAuxAmount ({ 13, 0 }, 0), -0.8f);
    handler.addSlotAuxModulation (13, 0, 1);
    EXPECT_EQ (handler.getSlotAuxSources ({ 13, 0 }), (std::vector<int> { 0, 1 }));
    // −0.8 × 0.5 + 0.5 × 1.0 = 0.1, so aux 1's new scaling also started at 0.5.
    EXPECT_FLOAT_EQ (voices.lists[2].overrides.at ({ 13, 0 }), -0.4f + 0.5f);

    // The combined amount is clamped, and follows the aux values.
    handler.setSlotAuxAmount ({ 13, 0 }, 1, 2.0f);
    // −0.4 + 2.0 × 1.0 = 1.6, held to 1.
    EXPECT_FLOAT_EQ (voices.lists[0].overrides.at ({ 13, 0 }), 1.0f);
    handler.setAuxValue (1, 0.0);
    // Aux 1 at 0 leaves −0.8 × 0.5 = −0.4.
    EXPECT_FLOAT_EQ (voices.lists[0].overrides.at ({ 13, 0 }), -0.4f);

    // Removing a scaling acts at once: first one aux, then the last.
    handler.setAuxValue (1, 1.0);
    handler.removeSlotAuxModulation ({ 13, 0 }, 1);
    // Aux 1 is back at 1.0, so −0.4 here shows its term is gone.
    EXPECT_FLOAT_EQ (voices.lists[1].overrides.at ({ 13, 0 }), -0.4f);
    handler.removeSlotAuxModulation ({ 13, 0 }, 0);
    EXPECT_TRUE (handler.getSlotsWithAuxModulation().empty());
    for (auto& list : voices.lists)
        EXPECT_EQ (list.overrides.count ({ 13, 0 }), 0u) << "a removed scaling must stop acting";

    // Keys outside the targets and voice sources are refused.
    EXPECT_FALSE (handler.addSlotAuxModulation (160, 0, 0));
    EXPECT_FALSE (handler.addSlotAuxModulation (13, 13, 0));
    EXPECT_FALSE (handler.addSlotAuxModulation (13, 0, 5));
    EXPECT_TRUE (handler.getSlotAuxSources ({ 99, 1 }).empty());
    // voices is a local that goes at the end of the test, so the handler must let go of it first.
    handler.setModulationTargets (nullptr);
}

TEST_F (HandlerTest, RoutingEventPrunesScalingsOfRemovedRoutes)
{
    FakeVoices voices (2);
    voices.addRoute (13, 0);
    voices.addRoute (51, 5);
    handler.setModulationTargets (&voices);
    handler.addSlotAuxModulation (13, 0, 0);
    handler.addSlotAuxModulation (51, 5, 2);

    EventLog log (aggregator, { EventIds::modulationRoutingChanged });
    aggregator->postEvent (EventIds::modulationRoutingChanged, 0);
    EXPECT_EQ (log.events.size(), 1u) << "nothing to prune: no second post";

    // The route leaves the lists, but its scaling stays until the next routing event.
    voices.removeRoute (51, 5);
    log.events.clear();
    aggregator->postEvent (EventIds::modulationRoutingChanged, 0);
    // Handling the event drops the scaling whose route is gone and posts the event again, so the
    // log sees it twice; both arrive before postEvent returns.
    EXPECT_EQ (handler.getSlotsWithAuxModulation(), (std::vector<ParameterHandler::SlotKey> { { 13, 0 } }));
    EXPECT_EQ (log.count (EventIds::modulationRoutingChanged, 0), 2) << "posted once more after pruning";
    handler.setModulationTargets (nullptr);
}

TEST_F (HandlerTest, RoutingEditsWhileTheAudioThreadReads)
{
    // The editor adds and removes routings while the audio thread reads modulated values
    // and moves the mod wheel: readers always see a whole table.
    FakeVoices voices (1);
    voices.addRoute (13, 0);
    handler.setModulationTargets (&voices);
    handler.setParameter (5, 0.5);
    std::atomic<bool> stop { false };
    std::thread editor ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            // The editor adds one aux and removes the aux two ahead, so routings keep appearing
            // and going in both tables.
            handler.addAuxParameterModulation (i % 5, 5);
            handler.addSlotAuxModulation (13, 0, i % 5);
            handler.removeAuxParameterModulation ((i + 2) % 5, 5);
            handler.removeSlotAuxModulation ({ 13, 0 }, (i + 2) % 5);
        }
    });
    for (int i = 0; i < 20000; ++i)
    {
        // The mod wheel is aux 4, so moving it re-applies its routes while the editor changes
        // them.
        handler.setModWheel ((float) (i % 128) / 127.0f);
        const double v = handler.getModulatedValue (5);
        // Whatever routings are present, the clamped value must stay within 0..1.
        ASSERT_TRUE (v >= 0.0 && v <= 1.0) << v;
    }
    stop = true;
    editor.join();
    handler.setModulationTargets (nullptr);
}

//==============================================================================
TEST_F (HandlerTest, RoutingsSurviveTheirXml)
{
    handler.addAuxParameterModulation (3, 52);
    handler.setAuxParameterModulationAmount (3, 52, 0.092f);
    handler.addAuxParameterModulation (0, 1);
    handler.addSlotAuxModulation (113, 5, 4);
    handler.setSlotAuxAmount ({ 113, 5 }, 4, -0.25f);

    const auto xml = handler.createXml ("parameterHandler");
    // Attributes wrap once a line holds more than 60 characters of them, under the
    // first attribute's column.
    const auto wrap = "\r\n" + juce::String::repeatedString (" ", 2 + 27 + 1);
    // Records are written sorted by aux source, 0.092f appears as its full double value, and the
    // slot record lists all five auxes, on or off.
    const juce::String expected =
        "<parameterHandler>\r\n"
        "  <auxMod auxSource=\"0\" moddedParam=\"1\" amount=\"1\"/>\r\n"
        "  <auxMod auxSource=\"3\" moddedParam=\"52\" amount=\"0.092000000178813934326\"/>\r\n"
        "  <modulationSlotAuxModulation targetTarget=\"113\" targetSource=\"5\" isModulating_0=\"0\" modulation_0=\"0\""
        + wrap + " isModulating_1=\"0\" modulation_1=\"0\" isModulating_2=\"0\" modulation_2=\"0\""
        + wrap + " isModulating_3=\"0\" modulation_3=\"0\" isModulating_4=\"1\" modulation_4=\"-0.25\"/>\r\n"
        "</parameterHandler>\r\n";
    // Everything up to the first empty line is dropped, leaving the elements.
    EXPECT_EQ (createDocumentText (*xml).fromFirstOccurrenceOf ("\r\n\r\n", false, false), expected);

    // A second handler over the same values reads the XML back; writing it again must give the
    // same elements.
    ParameterHandler other (values, aggregator);
    other.loadFromXml (*xml);
    const auto again = other.createXml ("parameterHandler");
    EXPECT_TRUE (again->isEquivalentTo (xml.get(), false));
    EXPECT_EQ (other.getAuxModulatedParameters(), (std::vector<int> { 1, 52 }));
    EXPECT_EQ (other.getSlotAuxAmount ({ 113, 5 }, 4), -0.25f);
}

TEST_F (HandlerTest, RoutingXmlSkipsWhatItCannotUse)
{
    handler.addAuxParameterModulation (1, 9); // replaced by the read
    const auto xml = juce::parseXML (
        "<parameterHandler>"
        "<auxMod auxSource=\"2\" moddedParam=\"40\"/>"                         // no amount: 0
        "<auxMod auxSource=\" +1\" moddedParam=\"20x\" amount=\"0.5\"/>"      // leading integers
        "<auxMod auxSource=\"0\" moddedParam=\"362\" amount=\"1\"/>"          // onto an aux value
        "<auxMod auxSource=\"5\" moddedParam=\"1\" amount=\"1\"/>"
        "<auxMod auxSource=\"0\" moddedParam=\"423\" amount=\"1\"/>"
        "<auxMod auxSource=\"4294967296\" moddedParam=\"1\" amount=\"1\"/>"   // no wrap to 0
        "<auxMod auxSource=\"0\" moddedParam=\"3\" amount=\"1e999\"/>"        // not finite: 0
        "<somethingElse auxSource=\"0\" moddedParam=\"4\"/>"
        "<modulationSlotAuxModulation targetTarget=\"160\" targetSource=\"0\" isModulating_0=\"1\" modulation_0=\"1\"/>"
        "<modulationSlotAuxModulation targetTarget=\"1\" targetSource=\"13\" isModulating_0=\"1\" modulation_0=\"1\"/>"
        "<modulationSlotAuxModulation targetTarget=\"-1\" targetSource=\"0\" isModulating_0=\"1\" modulation_0=\"1\"/>"
        "<modulationSlotAuxModulation targetTarget=\"2\" targetSource=\"12\" isModulating_1=\"1\" modulation_1=\"0.5\"/>"
        "<modulationSlotAuxModulation targetTarget=\"2\" targetSource=\"12\" isModulating_3=\"7\" modulation_3=\"0.75\"/>"
        "</parameterHandler>");
    ASSERT_NE (xml, nullptr);
    handler.loadFromXml (*xml);

    // Kept: param 40 with no amount, the record read by its leading integers (aux 1, param 20) and
    // param 3, whose infinite amount becomes 0; the routing onto 362, aux 5, param 423, the
    // too-large aux and the unknown element are dropped.
    EXPECT_EQ (handler.getAuxModulatedParameters(), (std::vector<int> { 3, 20, 40 }));
    EXPECT_EQ (handler.getAuxParameterModulationAmount (2, 40), 0.0f) << "a missing amount reads as 0, not 1";
    EXPECT_EQ (handler.getAuxParameterModulationAmount (1, 20), 0.5f);
    EXPECT_EQ (handler.getAuxParameterModulationAmount (0, 3), 0.0f);
    // Only the (2, 12) slot survives: target 160, source 13 and target −1 are refused.
    EXPECT_EQ (handler.getSlotsWithAuxModulation(), (std::vector<ParameterHandler::SlotKey> { { 2, 12 } }));
    EXPECT_EQ (handler.getSlotAuxSources ({ 2, 12 }), (std::vector<int> { 3 })) << "a later entry replaces an earlier one";
    // isModulating_3 of 7 counts as on.
    EXPECT_EQ (handler.getSlotAuxAmount ({ 2, 12 }, 3), 0.75f);

    // Setting every aux value now terminates: no routing leads back to an aux.
    for (int aux = 0; aux < 5; ++aux)
        handler.setAuxValue (aux, 0.5);

    // Reset empties both tables, so the XML then has no children.
    handler.resetAuxModulations();
    EXPECT_TRUE (handler.getAuxModulatedParameters().empty());
    EXPECT_TRUE (handler.getSlotsWithAuxModulation().empty());
    EXPECT_EQ (handler.createXml ("parameterHandler")->getNumChildElements(), 0);
}

TEST_F (HandlerTest, RecordsOfOnePairActAsOneWithTheSummedAmount)
{
    const auto xml = juce::parseXML (
        "<parameterHandler>"
        "<auxMod auxSource=\"4\" moddedParam=\"1\" amount=\"0.5\"/>"
        "<auxMod auxSource=\"0\" moddedParam=\"1\" amount=\"0.25\"/>"
        "<auxMod auxSource=\"4\" moddedParam=\"1\" amount=\"0.5\"/>"
        "<auxMod auxSource=\"4\" moddedParam=\"1\" amount=\"-0.25\"/>"
        "<auxMod auxSource=\"4\" moddedParam=\"1\" amount=\"nan\"/>"
        "</parameterHandler>");
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (handler.loadFromXml (*xml));
    // Records of one pair become one routing: aux 4 sums 0.5 + 0.5 − 0.25 = 0.75 and the NaN
    // record adds nothing.
    EXPECT_EQ (handler.getAuxParameterModulations (1).size(), 2u);
    EXPECT_EQ (handler.getAuxParameterModulationAmount (4, 1), 0.75f);

    // The value is what the records' sum gave: 0.125 + 0.75 x 0.5 + 0.25 x 1.
    values[1] = 0.125;
    // Writing the array directly sets the stored value and aux 0 (parameter 360) without running
    // any routing.
    values[360] = 1.0;
    int applied = 0;
    handler.setParameterCallback ([&applied] { ++applied; }, 1);
    // The mod wheel is aux 4; its move re-applies parameter 1 once although several records named
    // the pair.
    handler.setModWheel (0.5f);
    EXPECT_EQ (handler.getModulatedValue (1), 0.75);
    EXPECT_EQ (applied, 1) << "a mod wheel move re-applies its target once";
}

TEST_F (HandlerTest, AStoredTableBringsAtMostTheCapOfRecords)
{
    const int cap = ParameterHandler::maxStoredRecords;
    juce::XmlElement xml ("parameterHandler");
    xml.createNewChildElement ("somethingElse"); // not a record
    for (int i = 0; i < cap; ++i)
    {
        auto* record = xml.createNewChildElement ("auxMod");
        record->setAttribute ("auxSource", 1);
        record->setAttribute ("moddedParam", 7);
        record->setAttribute ("amount", 0.25);
    }
    EXPECT_TRUE (handler.loadFromXml (xml));
    // All cap records are read and summed into one routing of 0.25 × cap; the element that is not
    // a record does not count.
    EXPECT_EQ (handler.getAuxParameterModulationAmount (1, 7), 0.25f * (float) cap);

    // One record more, of either kind, is one too many: it and what follows are not read.
    auto* slot = xml.createNewChildElement ("modulationSlotAuxModulation");
    slot->setAttribute ("targetTarget", 2);
    slot->setAttribute ("targetSource", 12);
    slot->setAttribute ("isModulating_1", 1);
    xml.createNewChildElement ("auxMod")->setAttribute ("moddedParam", 9);
    // The slot record is record cap + 1: the load reports false and neither it nor the auxMod
    // after it is read, while the routing read before it stays.
    EXPECT_FALSE (handler.loadFromXml (xml));
    EXPECT_EQ (handler.getAuxModulatedParameters(), (std::vector<int> { 7 }));
    EXPECT_TRUE (handler.getSlotsWithAuxModulation().empty());
}

TEST_F (HandlerTest, ChoiceValuesReadAsPercent)
{
    handler.setOscillatorType (1, 2);
    // A choice is stored as index / 100 in float: type 2 of oscillator 1 becomes 0.02f in
    // parameter 121.
    EXPECT_EQ (values[121], (double) 0.02f);
    EXPECT_EQ (handler.getOscillatorType (1), 2);
    handler.setParameter (365 + 4, 0.03);
    // 0.03 reads back as 3 percent.
    EXPECT_EQ (handler.getValuePercent (369), 3);
    handler.setParameter (5, 1.0e30);
    EXPECT_EQ (handler.getValuePercent (5), 100) << "held to 1 on the way in";
    values[5] = 1.0e30; // past the handler, straight into the shared array
    EXPECT_EQ (handler.getValuePercent (5), 0) << "a broken value gives no undefined conversion";
}
