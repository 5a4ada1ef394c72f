// The fixed list of tempo divisions an LFO rate knob can pick, the mapping from a normalised
// rate to Hz, to a division and to a cycle length in beats, and the rate texts. Rates follow
// the host tempo of the instance current on the calling thread (HostTiming); the list itself
// never changes, so any thread reads it.
#pragma once

#include <string>
#include <vector>

// A free rate in Hz: 0.05 Hz at r = 0 to 100 Hz at r = 1.
double freeRateHz (double r);

class TempoDivision
{
public:
    TempoDivision (double numerator, double denominator);

    // The numerator and denominator as integers, joined by "/" ("3/16").
    std::string getName() const;
    double getCycleBeats() const { return numerator / denominator; }
    double getRateHz (double bpm) const { return bpm / 60.0 / getCycleBeats(); }
    // At the current instance's host tempo.
    double getRateHz() const;

    double numerator;
    double denominator;
};

class TempoDivisionTable
{
public:
    static TempoDivisionTable& getInstance();

    // The longest division whose rate is at least hz (the rate rounds up); the shortest
    // when none is.
    TempoDivision& findDivision (double hz);

    double getRateHz (double r, bool freeRate);
    double getCycleBeats (double r, bool freeRate);
    std::string getRateText (double r, bool freeRate);

    const std::vector<TempoDivision>& getDivisions() const { return divisions; }

private:
    TempoDivisionTable();

    std::vector<TempoDivision> divisions; // longest first
};
