// Compact modulation-target ids of the parameters, modulation-source ids, and the display
// names of both. Pure functions over tables fixed at compile time; any thread, the audio
// thread included.
#pragma once

#include <string>

namespace modulation
{
// Sources 0-12 have a block in every voice and are routed by the voices' lists; 13-17 are
// routed by the parameter handler's aux routings.
enum ModulationSource : int
{
    noSource = -1,
    lfo1 = 0, lfo2, lfo3, lfo4, lfo5,
    envelope1 = 5, envelope2, envelope3, envelope4, envelope5,
    oscillator1 = 10, oscillator2, oscillator3,
    aux1 = 13, aux2, aux3, aux4,
    modWheel = 17
};

constexpr int numTargets = 160;
constexpr int numVoiceSources = 13;

// Target ids come in groups of ten: the oscillators, the filter, the LFOs (whose group runs
// on over the parameters after them) and the envelopes.
constexpr int targetsPerGroup = 10;
constexpr int firstOscillatorTarget = 0;
constexpr int firstFilterTarget = 50;
constexpr int firstLfoTarget = 60;
constexpr int firstEnvelopeTarget = 110;

inline bool isValidTarget (int target) { return target >= 0 && target < numTargets; }
inline bool isVoiceSource (int source) { return source >= 0 && source < numVoiceSources; }
} // namespace modulation

// Target id of a parameter. Ids 160 and above (parameters 410-422) and negative ids are
// no modulation targets; ids 110-159 belong to the envelopes, not to 360-409.
int parameterToModulationTarget (int parameter);
// Target slot 0-6 of an offset within an oscillator block, or -1.
int oscillatorParameterToTargetSlot (int offset);
// The lowest parameter with the given target id; 0 for an id without one, and -1 for an id
// outside 0-159.
int modulationTargetToParameter (int target);

std::string getModulationTargetName (int target);
std::string getModulationSourceName (int source);
