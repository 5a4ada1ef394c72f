// Spline-to-wave conversion: a shape becomes a band-limited one-frame table in the store,
// rendered on the worker while the audio thread's update only queues and acknowledges, or at
// once on the calling thread while no block comes.
#include "../SplineTestSupport.h"
#include "../WaitUntil.h"

#include "engine/wavetables/LowPassingThreadPool.h"
#include "engine/wavetables/SplineToWaveConverter.h"
#include "engine/wavetables/WaveTable.h"
#include "engine/wavetables/WaveTableOscillator.h"
#include "engine/wavetables/WaveTableStore.h"
#include "services/Events.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

using namespace splinetest;
using namespace SplineSegmentKind;

namespace
{
class ConverterTest : public testing::Test
{
protected:
    // Calls update as the audio thread would, block after block, until a result was
    // published; false only when the worker never publishes.
    bool updateUntilPublished()
    {
        return testwait::waitUntil ([this] {
            converter->update();
            return converter->updated.exchange (false);
        });
    }

    void setShape (const Table& t)
    {
        const SplineShapeLock::ScopedLockType sl (shapeLock);
        unpackSplinePoints (points.data(), t.data(), &info);
    }

    std::shared_ptr<WaveTable> stored() { return store.find ("spline_to_wave_osc_1"); }

    // Amplitude of harmonic k of a 2,048-sample frame.
    static double harmonic (const float* frame, int k)
    {
        std::complex<double> sum;
        for (int i = 0; i < 2048; ++i)
            sum += (double) frame[i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * i / 2048.0);
        return 2.0 * std::abs (sum) / 2048.0;
    }

    LowPassingThreadPool pool;
    std::shared_ptr<EventAggregator> aggregator = std::make_shared<EventAggregator> ("converter test");
    WaveTableStore store { pool, aggregator };
    SplineToWaveWorker worker;
    SplinePointSet points {};
    SplinePointSetInfo info;
    SplineShapeLock shapeLock;
    std::unique_ptr<SplineToWaveConverter> converter =
        std::make_unique<SplineToWaveConverter> (1, points.data(), &info, &shapeLock, store, worker);
};

Table triangle()
{
    auto t = emptyTable();
    setPoint (t, 0, 0, 1, start);
    setPoint (t, 1, 0.5, 0, linear);
    setPoint (t, 2, 1, 1, linear);
    return t;
}
} // namespace

TEST_F (ConverterTest, FirstUpdateQueuesAJobAndTheTableAppearsLater)
{
    setShape (triangle());
    EXPECT_EQ (stored(), nullptr);
    converter->update();
    EXPECT_EQ (converter->getJobCount(), 1);
    ASSERT_TRUE (updateUntilPublished());
    const auto table = stored();
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->frames, 1);
    EXPECT_TRUE (table->isFiltered (0));
    EXPECT_EQ (converter->getCompletedGeneration(), info.changeCount);

    // Nothing changed: no further job, no further update flag.
    for (int i = 0; i < 20; ++i)
        converter->update();
    EXPECT_EQ (converter->getJobCount(), 1);
    EXPECT_FALSE (converter->updated.load());
    EXPECT_EQ (stored(), table);
}

TEST_F (ConverterTest, TriangleGivesOddHarmonicsFallingWithTheSquare)
{
    setShape (triangle());
    ASSERT_TRUE (updateUntilPublished());
    const float* frame = stored()->getLevel (0, 0);
    const double pi2 = juce::MathConstants<double>::pi * juce::MathConstants<double>::pi;
    EXPECT_NEAR (frame[1024], 1.0f, 2.0e-3f) << "the peak lies mid-cycle";
    EXPECT_NEAR (harmonic (frame, 0) / 2.0, 0.0, 1.0e-6) << "no offset";
    for (int k : { 1, 3, 5, 7 })
        EXPECT_NEAR (harmonic (frame, k), 8.0 / (pi2 * k * k), 2.0e-3) << k;
    for (int k : { 2, 4, 6 })
        EXPECT_NEAR (harmonic (frame, k), 0.0, 2.0e-3) << k;
    // The highest level keeps the fundamental and damps the upper harmonics.
    const float* top = stored()->getLevel (0, 9);
    EXPECT_GT (harmonic (top, 1), 0.9 * harmonic (frame, 1));
    EXPECT_LT (harmonic (top, 7), 0.5 * harmonic (frame, 7));
}

TEST_F (ConverterTest, ConstantAndUnrenderableShapesGiveSilence)
{
    for (const auto& t : { factoryTable ("initshape"), Table {} })
    {
        setShape (t);
        ASSERT_TRUE (updateUntilPublished());
        const auto table = stored();
        for (int level = 0; level < WaveTable::numLevels; ++level)
            for (int i = 0; i < 2048; ++i)
                ASSERT_NEAR (table->getLevel (0, level)[i], 0.0f, 1.0e-6f) << level << " " << i;
    }
}

TEST_F (ConverterTest, EditsDuringAJobMakeOneFurtherJobWithTheLatestShape)
{
    setShape (triangle());
    converter->update();
    // Two edits before the audio thread looks again.
    setShape (factoryTable ("sine"));
    setShape (factoryTable ("initshape"));
    ASSERT_TRUE (updateUntilPublished());
    if (converter->getCompletedGeneration() != info.changeCount)
    {
        ASSERT_TRUE (updateUntilPublished());
    }
    EXPECT_EQ (converter->getJobCount(), 2);
    EXPECT_EQ (converter->getCompletedGeneration(), info.changeCount);
    EXPECT_NEAR (harmonic (stored()->getLevel (0, 0), 1), 0.0, 1.0e-6) << "the latest shape: constant";
}

TEST_F (ConverterTest, AShapeBeingWrittenIsCopiedOnlyOnceTheWriterIsDone)
{
    setShape (triangle());
    {
        const WriterHoldingLock writer (shapeLock);
        converter->update();
        EXPECT_EQ (converter->getJobCount(), 0) << "the audio thread does not wait for the editor";
    }
    converter->update();
    EXPECT_EQ (converter->getJobCount(), 1);
    EXPECT_TRUE (updateUntilPublished());
}

TEST_F (ConverterTest, WithoutBlocksTheShapeIsConvertedAtOnceUnlessBeingWrittenOrInTheWorkersHands)
{
    setShape (triangle());
    {
        const WriterHoldingLock writer (shapeLock);
        EXPECT_FALSE (converter->convertNow());
        EXPECT_EQ (stored(), nullptr);
    }
    EXPECT_TRUE (converter->convertNow());
    ASSERT_NE (stored(), nullptr);
    EXPECT_NEAR (stored()->getLevel (0, 0)[1024], 1.0f, 2.0e-3f);
    EXPECT_TRUE (converter->isCurrent());
    EXPECT_TRUE (converter->convertNow());
    EXPECT_EQ (converter->getJobCount(), 1);

    // A job a block queued stays the worker's; once done, it is taken up as a block would.
    setShape (factoryTable ("sine"));
    converter->update();
    ASSERT_TRUE (testwait::waitUntil ([this] { return converter->convertNow(); }));
    EXPECT_EQ (converter->getJobCount(), 2);
    EXPECT_TRUE (converter->updated.load());
    EXPECT_TRUE (converter->isCurrent());
}

TEST_F (ConverterTest, DestroyingWaitsForTheRunningJob)
{
    setShape (factoryTable ("whackyshape"));
    converter->update();
    converter.reset(); // must not leave the worker with a dangling job
    SplineToWaveConverter second (1, points.data(), &info, &shapeLock, store, worker);
    EXPECT_TRUE (testwait::waitUntil ([&second] {
        second.update();
        return second.updated.load();
    }));
}

TEST_F (ConverterTest, AFreshOscillatorPlaysSilenceUntilTheFirstShapeIsReady)
{
    setShape (triangle());
    {
        // The writer keeps the job from starting, so the first table is certainly the placeholder.
        const WriterHoldingLock writer (shapeLock);
        converter->update();
        EXPECT_EQ (converter->getJobCount(), 0);
    }
    const auto placeholder = stored();
    ASSERT_NE (placeholder, nullptr);
    EXPECT_EQ (placeholder->frames, 1);
    for (int level = 0; level < WaveTable::numLevels; ++level)
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (placeholder->getLevel (0, level)[i], 0.0f) << level << " " << i;

    ASSERT_TRUE (updateUntilPublished());
    EXPECT_NE (stored(), placeholder);
}

// Every voice's oscillator takes up a new version of the table, but the publish is announced
// once, by the converter, with its oscillator's number.
TEST_F (ConverterTest, EachPublishIsAnnouncedOnce)
{
    struct Announcements : EventListener
    {
        explicit Announcements (std::shared_ptr<EventAggregator> agg) : EventListener (agg)
        {
            aggregator->subscribe (EventIds::waveTableChanged, this);
        }
        ~Announcements() override { stopListening(); }
        void onEvent (int, int value) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            values.push_back (value);
        }
        std::vector<int> taken()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::exchange (values, {});
        }
        std::mutex mutex;
        std::vector<int> values;
    } announcements (aggregator);

    std::vector<std::unique_ptr<WaveTableOscillator>> voices;
    for (int i = 0; i < 4; ++i)
        voices.push_back (std::make_unique<WaveTableOscillator> (nullptr, nullptr, 60, 1, nullptr, &store));
    announcements.taken(); // whatever the voices' own first tables announced
    // A voice that finds the store's lock busy stays as it is for that call; the audio thread
    // calls again at its next block, and so does this until every voice plays the table.
    const auto selectEverywhere = [&] {
        return testwait::waitUntil ([&] {
            for (auto& voice : voices)
                voice->selectStoredWaveTable ("spline_to_wave_osc_1");
            return std::all_of (voices.begin(), voices.end(), [&] (const auto& voice) { return voice->getCurrentTable() == stored(); });
        });
    };

    setShape (triangle());
    ASSERT_TRUE (updateUntilPublished());
    ASSERT_TRUE (testwait::waitUntil ([&] { return announcements.taken() == std::vector<int> { 1 }; }));
    ASSERT_TRUE (selectEverywhere()); // each voice switches to the spline table: a change of name, announced
    EXPECT_EQ (announcements.taken(), std::vector<int> (voices.size(), -1));

    for (const char* shape : { "sine", "whackyshape" })
    {
        SCOPED_TRACE (shape);
        setShape (factoryTable (shape));
        ASSERT_TRUE (updateUntilPublished());
        ASSERT_TRUE (testwait::waitUntil ([&] { return announcements.taken() == std::vector<int> { 1 }; }));
        ASSERT_TRUE (selectEverywhere());
        EXPECT_TRUE (announcements.taken().empty());
    }
}
