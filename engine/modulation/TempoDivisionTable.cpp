/*
 * Maps a normalised rate r to Hz by a cubic curve. For synced LFOs, it then picks the longest of a
 * fixed list of beat fractions whose rate at the current host tempo is at least that Hz. The list
 * is built once in a function-local static and sorted longest first, so rates rise along it and
 * findDivision can halve the search range. It also produces the rate texts shown for free and
 * synced rates.
 */
#include "engine/modulation/TempoDivisionTable.h"

#include "services/HostTiming.h"

#include <algorithm>
#include <charconv>
#include <cmath>

double freeRateHz (double r)
{
    // Example: r = 0.5 gives 0.125·99.95 + 0.05 ≈ 12.54 Hz.
    return r * r * r * 99.95 + 0.05;
}

TempoDivision::TempoDivision (double num, double den)
    : numerator (num), denominator (den)
{
}

double TempoDivision::getRateHz() const
{
    return getRateHz (HostTiming::hostTempo.load());
}

std::string TempoDivision::getName() const
{
    // The parts are truncated to integers.
    return std::to_string ((int) numerator) + "/" + std::to_string ((int) denominator);
}

TempoDivisionTable::TempoDivisionTable()
{
    // Equal lengths keep this order after the sort: 3/2 stays ahead of 6/4, so 6/4 and the
    // second 3/5 are never picked.
    static const int fractions[][2] = {
        { 64, 1 }, { 48, 1 }, { 128, 3 }, { 32, 1 }, { 24, 1 }, { 64, 3 }, { 20, 1 }, { 16, 1 }, { 15, 1 },
        { 14, 1 }, { 13, 1 }, { 12, 1 }, { 11, 1 }, { 32, 3 }, { 10, 1 }, { 9, 1 }, { 8, 1 }, { 7, 1 },
        { 6, 1 }, { 16, 3 }, { 5, 1 }, { 4, 1 }, { 3, 1 }, { 8, 3 }, { 2, 1 }, { 5, 3 }, { 8, 5 },
        { 3, 2 }, { 6, 4 }, { 4, 3 }, { 5, 4 }, { 1, 1 }, { 3, 4 }, { 2, 3 }, { 5, 8 }, { 3, 5 },
        { 3, 5 }, { 1, 2 }, { 2, 5 }, { 3, 8 }, { 1, 3 }, { 1, 4 }, { 1, 5 }, { 3, 16 }, { 1, 8 },
        { 3, 32 }, { 1, 12 }, { 1, 16 }, { 3, 64 }, { 1, 32 }, { 3, 128 }, { 1, 48 }, { 1, 64 }, { 3, 256 },
        { 1, 128 }
    };
    divisions.reserve (std::size (fractions));
    for (const auto& f : fractions)
        divisions.emplace_back ((double) f[0], (double) f[1]);
    // A stable sort is needed so that equal lengths keep their listed order.
    std::stable_sort (divisions.begin(), divisions.end(), [] (const TempoDivision& a, const TempoDivision& b)
                      { return a.getCycleBeats() > b.getCycleBeats(); });
}

TempoDivisionTable& TempoDivisionTable::getInstance()
{
    static TempoDivisionTable table;
    return table;
}

TempoDivision& TempoDivisionTable::findDivision (double hz)
{
    // The rates rise along the list (one tempo for all, the lengths falling), so the first
    // division fast enough is found by halving.
    const double bpm = HostTiming::hostTempo.load();
    size_t low = 0, high = divisions.size();
    while (low < high)
    {
        const size_t middle = low + (high - low) / 2;
        // Example: at 120 bpm and 0.05 Hz, 64, 48 and 128/3 beats are all too slow (0.031, 0.042
        // and 0.047 Hz), so 32 beats at 0.0625 Hz is picked.
        if (divisions[middle].getRateHz (bpm) >= hz)
            high = middle;
        else
            low = middle + 1;
    }
    // When hz exceeds every rate, the result is 1/128. The same happens at a tempo of 0, where
    // every rate is 0.
    return low < divisions.size() ? divisions[low] : divisions.back();
}

double TempoDivisionTable::getRateHz (double r, bool freeRate)
{
    if (freeRate)
        return freeRateHz (r);
    const double bpm = HostTiming::hostTempo.load();
    // The result is the division's rate, which can be above the free Hz the knob maps to.
    return findDivision (freeRateHz (r)).getRateHz (bpm);
}

double TempoDivisionTable::getCycleBeats (double r, bool freeRate)
{
    if (freeRate)
        return HostTiming::hostTempo.load() / 60.0 / freeRateHz (r);
    return findDivision (freeRateHz (r)).getCycleBeats();
}

std::string TempoDivisionTable::getRateText (double r, bool freeRate)
{
    if (! freeRate)
        return findDivision (freeRateHz (r)).getName() + " bpm";

    const double hz = freeRateHz (r);
    if (! std::isfinite (hz))
        return std::string (std::isnan (hz) ? "nan" : (hz < 0 ? "-inf" : "inf")) + " hz";
    // Sized for any finite double, whatever r a caller passes; ignores the process locale.
    char buffer[400];
    // Fixed notation with two decimals, so 12.54 Hz reads "12.54 hz".
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), hz, std::chars_format::fixed, 2);
    return std::string (buffer, result.ptr) + " hz";
}
