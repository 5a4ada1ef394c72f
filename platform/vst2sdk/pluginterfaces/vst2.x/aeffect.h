// VST2 interface for JUCE's wrapper, taken from the free FST headers.
#pragma once
#define FST_DONT_DEPRECATE_UNKNOWN 1
// FST declares the speaker list as a flexible array; JUCE's code assumes 8 entries.
#define VstSpeakerArrangement FstSpeakerArrangementFlexible
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement
struct VstSpeakerArrangement
{
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};
