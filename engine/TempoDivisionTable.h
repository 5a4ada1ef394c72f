// The process-wide list of tempo divisions an LFO rate knob can pick, the mapping from a
// normalised rate to Hz, to a division and to a cycle length in beats, and the rate texts.
// The audio thread of any instance updates the tempo; audio and message threads read.
#pragma once

#include <atomic>
#include <string>
#include <vector>

// A free rate in Hz: 0.05 Hz at r = 0 to 100 Hz at r = 1.
double freeRateHz (double r);

class TempoDivision
{
public:
    TempoDivision (double numerator, double denominator);
    TempoDivision (const TempoDivision& other);
    TempoDivision& operator= (const TempoDivision& other);

    // The numerator and denominator as integers, joined by "/" ("3/16").
    std::string getName() const;
    double getCycleBeats() const { return numerator / denominator; }
    double getRateHz() const { return bpm.load (std::memory_order_relaxed) / 60.0 / getCycleBeats(); }
    void setBpm (double newBpm) { bpm.store (newBpm, std::memory_order_relaxed); }

    double numerator;
    double denominator;

private:
    // Written by whichever audio thread sees a new host tempo, read anywhere: a reader may
    // see old and new tempos mixed for one block.
    std::atomic<double> bpm { 120.0 };
};

class TempoDivisionTable
{
public:
    static TempoDivisionTable& getInstance();

    // Every division follows the process-wide host tempo.
    void updateBpm();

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
