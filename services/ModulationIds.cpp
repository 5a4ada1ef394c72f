/*
 * Maps parameter indices to compact modulation-target ids and back, and turns target and source
 * ids into display names. targetOfParameter places a parameter by the block bases of the parameter
 * layout. The reverse map is a table built from it at compile time. The name functions split an id
 * at the group boundaries in modulation.
 */
#include "services/ModulationIds.h"

#include "services/ParameterLayout.h"

#include <array>

namespace
{
constexpr int numParameters = params::numParameters;

// Seven offsets of an oscillator block are targets, at slots 0 to 6 in this order; every other
// offset gives -1.
constexpr int targetSlotOfOscillatorOffset (int offset)
{
    using namespace params::oscillator;
    switch (offset)
    {
        case tune: return 0;
        case fineTune: return 1;
        case pulseWidth: return 2;
        case volume: return 3;
        case sync: return 4;
        case mod: return 5;
        case tablePosition: return 6;
        default: return -1;
    }
}

// The tests run from the LFO base down to the filter base, so a parameter lands in the highest
// block base it reaches. Example: a second oscillator block's fineTune gives 0 + 10 * 1 + 1 = 11.
constexpr int targetOfParameter (int parameter)
{
    using namespace params;
    if (parameter >= lfo::base)
        return parameter - lfo::base + modulation::firstLfoTarget;
    if (parameter >= oscillator::base)
        return modulation::firstOscillatorTarget + modulation::targetsPerGroup * ((parameter - oscillator::base) / oscillator::size)
               + targetSlotOfOscillatorOffset ((parameter - oscillator::base) % oscillator::size);
    if (parameter >= envelope::base)
        return parameter - envelope::base + modulation::firstEnvelopeTarget;
    if (parameter < filter::base)
        return -1;
    return parameter - filter::base + modulation::firstFilterTarget;
}

// Built at compile time, so the audio thread's first lookup never builds it. Ascending
// parameters make the lowest index win an id; ids past the table are left out.
constexpr std::array<int, modulation::numTargets> buildTargetTable()
{
    std::array<int, modulation::numTargets> table {};
    // Marks ids already claimed. Table entries that no parameter claims stay value-initialised to
    // 0.
    std::array<bool, modulation::numTargets> taken {};
    for (int p = 0; p < numParameters; ++p)
    {
        const int t = targetOfParameter (p);
        // Because p rises, the first parameter to reach an id keeps it. Negative ids and ids of
        // numTargets (160) or more are skipped.
        if (t < 0 || t >= modulation::numTargets || taken[(size_t) t])
            continue;
        taken[(size_t) t] = true;
        table[(size_t) t] = p;
    }
    return table;
}

constexpr auto targetToParameterTable = buildTargetTable();

// A change to the layout or to the claiming order that moves these ids stops the build here.
static_assert (targetToParameterTable[13] == 114 && targetToParameterTable[113] == 13 && targetToParameterTable[90] == 340,
               "the envelope and LFO parameters own their ids");

const char* oscillatorSlotWord (int slot)
{
    static const char* const words[] = { "tune", "finetune", "pulse width", "volume", "sync", "mod", "w.t. pos" };
    // Oscillator slots 7 to 9 have no word and give "BAD TARGET".
    return slot >= 0 && slot <= 6 ? words[slot] : "BAD TARGET";
}

const char* filterWord (int offset)
{
    switch (offset)
    {
        case params::filter::cutoff: return "cutoff";
        case params::filter::resonance: return "resonance";
        case params::filter::overdrive: return "overdrive";
        case params::filter::keyTrack: return "key track";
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
    using namespace modulation;
    // Example: offset 23 gives 23 / 10 + 1 = "3".
    const auto group = [] (int offset) { return std::to_string (offset / targetsPerGroup + 1); };
    // Example: target 23 gives group 3 and slot 23 % 10 = 3, so the name is "osc 3 volume".
    if (target < firstFilterTarget)
        return "osc " + group (target) + " " + oscillatorSlotWord (target % targetsPerGroup);
    if (target < firstLfoTarget)
        return std::string ("filter ") + filterWord (target - firstFilterTarget);
    if (target < firstEnvelopeTarget)
        return (target - firstLfoTarget) % targetsPerGroup == 0 ? "lfo " + group (target - firstLfoTarget) + " tempo" : "unknown";
    // Offsets 5-9 have no word, so their names end with the space.
    return "env " + group (target - firstEnvelopeTarget) + " " + envelopeWord ((target - firstEnvelopeTarget) % targetsPerGroup);
}

std::string getModulationSourceName (int source)
{
    if (source == modulation::noSource)
        return "nosource";
    if (source < -1)
        return "unknown";
    // Sources run in blocks of five LFOs, five envelopes and three oscillators. Example: source 7
    // gives "env 3" and source 12 gives "osc 3".
    if (source <= 4)
        return "lfo " + std::to_string (source + 1);
    if (source <= 9)
        return "env " + std::to_string (source - 4);
    if (source <= 12)
        return "osc " + std::to_string (source - 9);
    // The check comes before the aux fallthrough, so source 17 is never named "aux 5"; source 13
    // gives "aux 1".
    if (source == modulation::modWheel)
        return "m. wh.";
    return "aux " + std::to_string (source - 12);
}
