// VST2 interface for JUCE's wrapper, taken from the free FST headers.
#pragma once
#define FST_DONT_DEPRECATE_UNKNOWN 1
// FST declares the speaker list as a flexible array; JUCE's code assumes 8 entries.
#define VstSpeakerArrangement FstSpeakerArrangementFlexible
// FST's pin properties stop after the short label; the real layout has 48 more bytes,
// which hosts allocate and JUCE's wrapper writes into (the short label's terminator).
#define VstPinProperties FstPinPropertiesShort
#include <pluginterfaces/fst/aeffect.h>
#undef VstSpeakerArrangement
#undef VstPinProperties
struct VstPinProperties
{
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};
static_assert (sizeof (VstPinProperties) == 128, "VST2 pin properties are 128 bytes");
struct VstSpeakerArrangement
{
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};
