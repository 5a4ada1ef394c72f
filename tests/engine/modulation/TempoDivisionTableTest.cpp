/*
 * Tests the shared division table: the order of its named divisions, which division and text a
 * knob value from 0 to 1 maps to, the search for the first division at least as fast as a given
 * rate, and cycle lengths in beats. Synced results depend on the host tempo. The fixture therefore
 * sets 120 bpm before and after every test, so no test leaks its tempo into the next.
 */
#include "engine/modulation/TempoDivisionTable.h"
#include "services/HostTiming.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace
{
// Sets the host tempo for one test and puts 120 bpm back afterwards.
class TempoDivisionTest : public testing::Test
{
protected:
    void setTempo (double bpm)
    {
        HostTiming::hostTempo = bpm;
    }
    void SetUp() override { setTempo (120.0); }
    void TearDown() override { setTempo (120.0); }

    // Every fixture refers to the same instance, so the divisions and rates read through it follow
    // whatever tempo setTempo last wrote.
    TempoDivisionTable& table = TempoDivisionTable::getInstance();
};

TEST_F (TempoDivisionTest, DivisionsAreSortedLongestFirst)
{
    const char* const expected[] = {
        "64/1", "48/1", "128/3", "32/1", "24/1", "64/3", "20/1", "16/1", "15/1", "14/1", "13/1", "12/1", "11/1", "32/3",
        "10/1", "9/1", "8/1", "7/1", "6/1", "16/3", "5/1", "4/1", "3/1", "8/3", "2/1", "5/3", "8/5", "3/2", "6/4",
        "4/3", "5/4", "1/1", "3/4", "2/3", "5/8", "3/5", "3/5", "1/2", "2/5", "3/8", "1/3", "1/4", "1/5", "3/16",
        "1/8", "3/32", "1/12", "1/16", "3/64", "1/32", "3/128", "1/48", "1/64", "3/256", "1/128"
    };
    const auto& divisions = table.getDivisions();
    ASSERT_EQ (divisions.size(), std::size (expected));
    for (size_t i = 0; i < divisions.size(); ++i)
        EXPECT_EQ (divisions[i].getName(), expected[i]) << i;
}

TEST_F (TempoDivisionTest, RateTextsAt120Bpm)
{
    struct Case { double r; const char* freeText; const char* division; };
    // At 120 bpm (two beats a second) a division of b beats runs at 2/b Hz, and the synced column
    // is the longest division at least as fast as the free rate. For example, 0.25 gives 1.61 Hz:
    // 5/4 runs at 1.6 Hz and falls short, so 1/1 at 2 Hz is picked.
    const Case cases[] = {
        { 0.0, "0.05 hz", "32/1" }, { 0.1, "0.15 hz", "13/1" }, { 0.2, "0.85 hz", "2/1" }, { 0.25, "1.61 hz", "1/1" },
        { 0.3, "2.75 hz", "2/3" }, { 0.4, "6.45 hz", "1/4" }, { 0.5, "12.54 hz", "1/8" }, { 0.6, "21.64 hz", "1/12" },
        { 0.7, "34.33 hz", "3/64" }, { 0.8, "51.22 hz", "1/32" }, { 0.9, "72.91 hz", "3/128" }, { 1.0, "100.00 hz", "1/64" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (table.getRateText (c.r, true), c.freeText) << "r " << c.r;
        EXPECT_EQ (table.getRateText (c.r, false), std::string (c.division) + " bpm") << "r " << c.r;
    }
}

TEST_F (TempoDivisionTest, TheSameKnobPicksOtherDivisionsAtOtherTempos)
{
    setTempo (60.0);
    // At 60 bpm a beat lasts a second, so 20/1 runs at exactly 0.05 Hz, the knob's lowest free
    // rate, and the tie selects it. At 120 bpm the same rate picked 32/1.
    EXPECT_EQ (table.getRateText (0.0, false), "20/1 bpm");
    EXPECT_EQ (table.getRateText (0.5, false), "1/16 bpm");
    EXPECT_EQ (table.getRateText (1.0, false), "1/128 bpm");
    // Above every division's rate: the shortest.
    EXPECT_EQ (table.findDivision (1.0e9).getName(), "1/128");
    // At 60 bpm knob 0.5 picks 1/16, because 12.54 Hz is more than 1/12's 12 Hz. The synced rate
    // is then that division's: one beat a second over a sixteenth of a beat, 16 Hz.
    EXPECT_DOUBLE_EQ (table.getRateHz (0.5, false), 60.0 / 60.0 / (1.0 / 16.0));
}

TEST_F (TempoDivisionTest, FindsTheFirstDivisionFastEnoughAsAScanWould)
{
    // Every rate a knob gives and each division's own rate (ties included), below, between
    // and beyond them, not a number: the division a scan from the longest picks.
    for (const double bpm : { 120.0, 60.0, 173.5, 20.0, 999.0 })
    {
        setTempo (bpm);
        const auto& divisions = table.getDivisions();
        // Negative, zero, far too fast and NaN. For NaN every comparison in the reference scan is
        // false, so the scan falls back to the last, shortest division.
        std::vector<double> rates { -1.0, 0.0, 1.0e9, std::nan ("") };
        for (int i = 0; i <= 1000; ++i)
            rates.push_back (freeRateHz (i / 1000.0));
        // Adds each division's exact rate plus the adjacent floats below and above it, so exact
        // ties and one-step misses must both agree with the scan.
        for (const auto& d : divisions)
            for (const double hz : { d.getRateHz(), std::nextafter (d.getRateHz(), 0.0), std::nextafter (d.getRateHz(), 1.0e9) })
                rates.push_back (hz);
        for (const double hz : rates)
        {
            const TempoDivision* scanned = &divisions.back();
            for (const auto& d : divisions)
                if (d.getRateHz() >= hz)
                {
                    scanned = &d;
                    break;
                }
            // Addresses are compared, so findDivision has to return the element held in the vector
            // getDivisions exposes.
            EXPECT_EQ (&table.findDivision (hz), scanned) << bpm << " bpm, " << hz << " Hz";
        }
    }
}

TEST_F (TempoDivisionTest, RatesAndCycleLengths)
{
    // At 120 bpm a quarter-beat cycle repeats eight times a second, so asking for exactly 8 Hz
    // lands on 1/4 through the tie.
    const auto& quarter = table.findDivision (8.0);
    EXPECT_EQ (quarter.getName(), "1/4");
    EXPECT_DOUBLE_EQ (quarter.getRateHz(), 8.0);
    EXPECT_DOUBLE_EQ (quarter.getCycleBeats(), 0.25);

    // A free cycle lasts beats per second over the rate: at 120 bpm, knob 0.25 gives 2 / 1.6117 ≈
    // 1.24 beats.
    EXPECT_NEAR (table.getCycleBeats (0.25, true), 2.0 / 1.6117, 1e-3);
    EXPECT_DOUBLE_EQ (table.getCycleBeats (0.4, false), 0.25);
    EXPECT_DOUBLE_EQ (table.getRateHz (0.5, true), freeRateHz (0.5));
    EXPECT_DOUBLE_EQ (freeRateHz (0.0), 0.05);
    EXPECT_DOUBLE_EQ (freeRateHz (1.0), 100.0);
}

TEST_F (TempoDivisionTest, OutOfRangeKnobValuesStillGiveAText)
{
    // 100 lies outside 0..1 and is not clamped. The expected text fits 0.05 + 99.95 × r³, which at
    // r = 0.5 also gives the 12.54 Hz seen at 120 bpm.
    EXPECT_EQ (table.getRateText (100.0, true), "99950000.05 hz");
    EXPECT_EQ (table.getRateText (std::nan (""), false), "1/128 bpm");
}
} // namespace
