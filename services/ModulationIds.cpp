#include "services/ModulationIds.h"

#include <array>

namespace
{
constexpr int numParameters = 423;

constexpr int targetSlotOfOscillatorOffset (int offset)
{
    switch (offset)
    {
        case 0: return 0;
        case 2: return 1;
        case 3: return 2;
        case 4: return 3;
        case 10: return 4;
        case 12: return 5;
        case 13: return 6;
        default: return -1;
    }
}

constexpr int targetOfParameter (int parameter)
{
    if (parameter >= 310)
        return parameter - 250;
    if (parameter >= 60)
        return 10 * ((parameter - 60) / 50) + targetSlotOfOscillatorOffset ((parameter - 60) % 50);
    if (parameter >= 10)
        return parameter + 100;
    if (parameter < 0)
        return -1;
    return parameter + 50;
}

// Built at compile time, so the audio thread's first lookup never builds it. Ascending
// parameters make the lowest index win an id; ids past the table are left out.
constexpr std::array<int, modulation::numTargets> buildTargetTable()
{
    std::array<int, modulation::numTargets> table {};
    std::array<bool, modulation::numTargets> taken {};
    for (int p = 0; p < numParameters; ++p)
    {
        const int t = targetOfParameter (p);
        if (t < 0 || t >= modulation::numTargets || taken[(size_t) t])
            continue;
        taken[(size_t) t] = true;
        table[(size_t) t] = p;
    }
    return table;
}

constexpr auto targetToParameterTable = buildTargetTable();

static_assert (targetToParameterTable[13] == 114 && targetToParameterTable[113] == 13 && targetToParameterTable[90] == 340,
               "the envelope and LFO parameters own their ids");

const char* oscillatorSlotWord (int slot)
{
    static const char* const words[] = { "tune", "finetune", "pulse width", "volume", "sync", "mod", "w.t. pos" };
    return slot >= 0 && slot <= 6 ? words[slot] : "BAD TARGET";
}

const char* filterWord (int offset)
{
    switch (offset)
    {
        case 1: return "cutoff";
        case 2: return "resonance";
        case 3: return "overdrive";
        case 6: return "key track";
        default: return "BAD TARGET";
    }
}

const char* envelopeWord (int offset)
{
    static const char* const words[] = { "attack", "hold", "decay", "sustain", "release" };
    return offset >= 0 && offset <= 4 ? words[offset] : "";
}
} // namespace

int parameterToModulationTarget (int parameter)
{
    return targetOfParameter (parameter);
}

int oscillatorParameterToTargetSlot (int offset)
{
    return targetSlotOfOscillatorOffset (offset);
}

int modulationTargetToParameter (int target)
{
    if (! modulation::isValidTarget (target))
        return -1;
    return targetToParameterTable[(size_t) target];
}

std::string getModulationTargetName (int target)
{
    if (target < 0)
        return "unknown";
    if (target < 50)
        return "osc " + std::to_string (target / 10 + 1) + " " + oscillatorSlotWord (target % 10);
    if (target < 60)
        return std::string ("filter ") + filterWord (target - 50);
    if (target < 110)
        return (target - 60) % 10 == 0 ? "lfo " + std::to_string ((target - 60) / 10 + 1) + " tempo" : "unknown";
    // Offsets 5-9 have no word, so their names end with the space.
    return "env " + std::to_string ((target - 110) / 10 + 1) + " " + envelopeWord ((target - 110) % 10);
}

std::string getModulationSourceName (int source)
{
    if (source == modulation::noSource)
        return "nosource";
    if (source < -1)
        return "unknown";
    if (source <= 4)
        return "lfo " + std::to_string (source + 1);
    if (source <= 9)
        return "env " + std::to_string (source - 4);
    if (source <= 12)
        return "osc " + std::to_string (source - 9);
    if (source == modulation::modWheel)
        return "m. wh.";
    return "aux " + std::to_string (source - 12);
}
