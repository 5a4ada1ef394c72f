/*
 * Checks the names and value texts that the processor gives hosts for its 423 parameters, and the
 * names built for unnamed or out-of-range indices. It also checks how numbers are formatted for
 * extreme values and the exceptions the per-group name builders throw. The rest covers the two-way
 * mapping between parameter indices and modulation target ids, and the display names of targets
 * and sources. Each table row is checked against a new processor or a free function, and the
 * failing index or id is streamed into the failure message.
 */
#include "plugin/MorvelAudioProcessor.h"
#include "services/ModulationIds.h"
#include "services/ParameterNames.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

TEST (ParameterNames, HostsSeeTheNamesAndTextsOfEveryGroup)
{
    struct Row
    {
        int index;
        const char* name;
        float value;
        const char* text;
    };
    // Rows take the first and last named slot of a group beside an unnamed neighbour, which falls
    // back to "param_" plus its index. The cutoff texts fit 22050 times the value squared with the
    // fraction dropped: 0.5 gives 5512.5 and shows 5512, and 0.1 gives 220.5 and shows 220. Other
    // values print with three decimals, so 0.12345 becomes 0.123 and 0.0005 becomes 0.001.
    const Row rows[] = {
        { 0, "decimate", 0.0f, "0.000" },
        { 1, "cutoff", 0.5f, "5512 hz" },
        { 1, "cutoff", 0.1f, "220 hz" },
        { 1, "cutoff", 1.0f, "22050 hz" },
        { 2, "resonance", 0.12345f, "0.123" },
        { 4, "param_4", 0.5f, "0.500" },
        { 6, "key track", 1.0f, "1.000" },
        { 7, "param_7", 0.0005f, "0.001" },
        { 10, "env 0 attack", 0.25f, "0.250" },
        { 15, "env 0 curvyness", 0.0f, "0.000" },
        { 16, "param_16", 0.0f, "0.000" },
        { 53, "env 4 sustain", 0.0f, "0.000" },
        { 60, "osc 0 tune", 0.0f, "0.000" },
        { 61, "param_61", 0.0f, "0.000" },
        { 67, "osc 0 sync to 2", 0.0f, "0.000" },
        { 121, "param_121", 0.02f, "0.020" },
        { 173, "osc 2 wt pos", 0.0f, "0.000" },
        { 273, "osc 4 wt pos", 0.0f, "0.000" },
        { 309, "param_309", 0.0f, "0.000" },
        { 310, "lfo 0 tempo", 0.0f, "0.000" },
        { 311, "param_311", 0.0f, "0.000" },
        { 350, "lfo 4 tempo", 0.0f, "0.000" },
        { 360, "aux 1", 0.0f, "0.000" },
        { 364, "aux 5", 0.0f, "0.000" },
        { 365, "volume", 0.0f, "0.000" },
        { 367, "pitch bend range", 0.0f, "0.000" },
        { 368, "param_368", 0.0f, "0.000" },
        { 375, "reverb size", 0.0f, "0.000" },
        { 376, "reverb color", 0.0f, "0.000" },
        { 379, "reverb mix", 0.0f, "0.000" },
        { 380, "param_380", 0.0f, "0.000" },
        { 385, "echo feedback", 0.0f, "0.000" },
        { 391, "echo saturation", 0.0f, "0.000" },
        { 392, "param_392", 0.0f, "0.000" },
        { 395, "saturation amount", 0.0f, "0.000" },
        { 396, "saturation type", 0.0f, "0.000" },
        { 397, "chorus mix", 0.0f, "0.000" },
        { 398, "chorus flange depth", 0.0f, "0.000" },
        { 399, "param_399", 0.0f, "0.000" },
        { 401, "param_401", 0.0f, "0.000" },
        { 402, "param_402", 0.0f, "0.000" },
        { 403, "bogus 0", 0.0f, "0.000" },
        { 422, "bogus 19", 0.0f, "0.000" },
    };

    const auto processor = std::make_unique<MorvelAudioProcessor>();
    const auto& parameters = processor->getParameters();
    // The count is asserted before the loop so the rows can index the array without leaving its
    // range; every row index is below 423.
    ASSERT_EQ (parameters.size(), 423);
    for (const auto& row : rows)
    {
        // The argument to getName is the longest name the caller accepts, and 1024 leaves every
        // name whole.
        EXPECT_EQ (parameters[row.index]->getName (1024), row.name) << row.index;
        EXPECT_EQ (parameters[row.index]->getText (row.value, 1024), row.text) << row.index;
    }
    // Indices outside 0..422, negative ones included, still get a name built from the number
    // instead of failing.
    EXPECT_EQ (getParameterNameString (423), "param_423");
    EXPECT_EQ (getParameterNameString (-1), "param_-1");
}

TEST (ParameterNames, ValueTextsAreSafeForAnyValue)
{
    // floatToString writes every integer digit with no exponent and three decimals, so 3.0e38f
    // shows the exact value the float stores. A tiny negative rounds to "-0.000" and keeps its
    // sign, and infinity and NaN come out as words.
    EXPECT_EQ (floatToString (3.0e38f), "300000000549775575777803994281145270272.000");
    EXPECT_EQ (floatToString (-1.0e12f), "-999999995904.000");
    EXPECT_EQ (floatToString (-0.0004f), "-0.000");
    EXPECT_EQ (floatToString (std::numeric_limits<float>::infinity()), "inf");
    EXPECT_EQ (floatToString (std::numeric_limits<float>::quiet_NaN()), "nan");
    // A huge cutoff value yields "inf hz" instead of throwing, and 1.0e6 follows the same squared
    // rule: 22050 times 1.0e12.
    EXPECT_EQ (getParameterValueText (1, 1.0e200), "inf hz");
    EXPECT_EQ (getParameterValueText (1, 1.0e6), "22050000000000000 hz");
}

TEST (ParameterNames, BuildersThrowForOffsetsWithoutName)
{
    // A builder given an offset that has no name in its group throws MatchNotFoundError, and the
    // message carries the group and numbers worked out from the offset.
    EXPECT_THROW (getFilterParameterName (4), MatchNotFoundError);
    EXPECT_THROW (getLfoParameterName (11), MatchNotFoundError);
    try
    {
        getOscillatorParameterName (61);
        // FAIL is reached only when the builder returns normally instead of throwing.
        FAIL();
    }
    catch (const MatchNotFoundError& e)
    {
        EXPECT_STREQ (e.what(), "osc_1_11");
    }
    try
    {
        getEnvelopeParameterName (27);
        FAIL();
    }
    catch (const MatchNotFoundError& e)
    {
        EXPECT_STREQ (e.what(), "envelope_7_2");
    }
}

TEST (ModulationIds, ParametersAndTargetsMapBothWays)
{
    // Pairs of parameter index and expected target id. -1 means no target, as for the unnamed
    // param_61 and for negative indices. From 360 on a parameter maps to its index minus 250, so
    // 360 gives 110 and 422 gives 172.
    const std::pair<int, int> parameterToTarget[] = {
        { 1, 51 }, { 13, 113 }, { 62, 1 }, { 123, 16 }, { 310, 60 }, { 340, 90 }, { 61, -1 }, { 111, 9 },
        { 60, 0 }, { 73, 6 }, { 273, 46 }, { 0, 50 }, { 59, 159 }, { -5, -1 },
        { 360, 110 }, { 409, 159 }, { 410, 160 }, { 422, 172 },
    };
    for (const auto& [parameter, target] : parameterToTarget)
        EXPECT_EQ (parameterToModulationTarget (parameter), target) << parameter;

    // Reverse lookups: ids past 159, and negative ones, give -1. Id 7, which the loop below treats
    // as naming no parameter, gives 0.
    const std::pair<int, int> targetToParameter[] = {
        { 51, 1 }, { 113, 13 }, { 16, 123 }, { 90, 340 }, { 7, 0 }, { 13, 114 }, { 9, 111 }, { 46, 273 },
        { 110, 10 }, { 159, 59 }, { 160, -1 }, { 172, -1 }, { -1, -1 }, { 100000, -1 },
    };
    for (const auto& [target, parameter] : targetToParameter)
        EXPECT_EQ (modulationTargetToParameter (target), parameter) << target;

    // Every id that names a parameter leads back to itself.
    for (int target = 0; target < modulation::numTargets; ++target)
    {
        const int parameter = modulationTargetToParameter (target);
        // A result of 0 also stands for no parameter, so among those results only target 50 is
        // checked, the one parameter 0 really maps to.
        if (parameter != 0 || target == 50)
        {
            EXPECT_EQ (parameterToModulationTarget (parameter), target) << target;
        }
    }

    // Oscillator parameter 13 falls in target slot 6, while 11 has no slot and gives -1.
    EXPECT_EQ (oscillatorParameterToTargetSlot (13), 6);
    EXPECT_EQ (oscillatorParameterToTargetSlot (11), -1);
}

TEST (ModulationIds, TargetAndSourceNames)
{
    // Target names count from 1 where parameter names count from 0: target 0 is "osc 1 tune" and
    // parameter 60 is "osc 0 tune". Unknown ids give "unknown", and some slots inside a group give
    // the group label followed by "BAD TARGET".
    const std::pair<int, const char*> targets[] = {
        { 113, "env 1 sustain" }, { 115, "env 1 " }, { 61, "unknown" }, { 57, "filter BAD TARGET" },
        { 0, "osc 1 tune" }, { 26, "osc 3 w.t. pos" }, { 11, "osc 2 finetune" }, { 8, "osc 1 BAD TARGET" },
        { 51, "filter cutoff" }, { 56, "filter key track" }, { 100, "lfo 5 tempo" }, { -1, "unknown" }, { 154, "env 5 release" },
    };
    for (const auto& [id, name] : targets)
        EXPECT_EQ (getModulationTargetName (id), name) << id;

    // Source -1 reads "nosource", unlike another bad id such as -2, which gives "unknown".
    const std::pair<int, const char*> sources[] = {
        { 9, "env 5" }, { 12, "osc 3" }, { 16, "aux 4" }, { 17, "m. wh." }, { -1, "nosource" },
        { 0, "lfo 1" }, { 5, "env 1" }, { 13, "aux 1" }, { 18, "aux 6" }, { -2, "unknown" },
    };
    for (const auto& [id, name] : sources)
        EXPECT_EQ (getModulationSourceName (id), name) << id;
}
