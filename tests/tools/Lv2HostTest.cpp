// The LV2 build as a host sees it, against the VST3 of the same build: what a host shows of
// the parameters, the sound, and state carried from one format to the other.
#include "HostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

using morvel::test::documentOf;
using morvel::test::load;
using morvel::test::ownParameters;
using morvel::test::processOneBlock;

namespace
{
juce::MemoryBlock factoryPreset (const char* name)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (juce::File (MORVEL_FACTORY_PRESETS_DIR).getChildFile (juce::String (name) + ".morvelpreset").loadFileAsData (data)) << name;
    return data;
}
} // namespace

TEST (Lv2Host, ShowsTheVst3sIdentityBusesAndParameters)
{
    auto lv2 = load (MORVEL_LV2_PATH);
    auto vst3 = load (MORVEL_VST3_PATH);
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);
    const auto desc = lv2->getPluginDescription();
    EXPECT_EQ (desc.pluginFormatName, "LV2");
    EXPECT_EQ (desc.fileOrIdentifier, "https://www.morvel.example/lv2/morvel");
    EXPECT_EQ (desc.name, "Morvel");
    EXPECT_TRUE (desc.isInstrument);
    EXPECT_TRUE (lv2->acceptsMidi());
    EXPECT_FALSE (lv2->producesMidi());
    EXPECT_EQ (lv2->getBusCount (true), 0);
    ASSERT_EQ (lv2->getBusCount (false), 1);
    EXPECT_EQ (lv2->getBus (false, 0)->getNumberOfChannels(), 2);
    EXPECT_TRUE (lv2->hasEditor());

    const auto lv2Parameters = ownParameters (*lv2);
    const auto vst3Parameters = ownParameters (*vst3);
    ASSERT_EQ (lv2Parameters.size(), 423u);
    ASSERT_EQ (vst3Parameters.size(), 423u);
    EXPECT_EQ (lv2->getParameters().size(), 424) << "the bypass and ours";
    for (size_t i = 0; i < lv2Parameters.size(); ++i)
    {
        EXPECT_EQ (lv2Parameters[i]->getName (1024), vst3Parameters[i]->getName (1024)) << i;
        EXPECT_EQ (lv2Parameters[i]->getDefaultValue(), vst3Parameters[i]->getDefaultValue()) << i;
        EXPECT_EQ (lv2Parameters[i]->isDiscrete(), vst3Parameters[i]->isDiscrete()) << i;
    }
}

TEST (Lv2Host, EveryParameterDefaultsToWhereANewInstanceStarts)
{
    // A host's reset and a new automation lane go to the default; the LV2's comes from dsp.ttl.
    // Then every parameter is moved and reset, as a host's "reset" does, which gives back the
    // default state itself.
    auto reference = load (MORVEL_VST3_PATH);
    ASSERT_NE (reference, nullptr);
    const auto defaultDocument = documentOf (*reference);
    for (const auto* path : { MORVEL_VST3_PATH, MORVEL_LV2_PATH })
    {
        auto plugin = load (path);
        ASSERT_NE (plugin, nullptr);
        processOneBlock (*plugin);
        const auto parameters = ownParameters (*plugin);
        ASSERT_EQ (parameters.size(), 423u);
        for (size_t i = 0; i < parameters.size(); ++i)
            EXPECT_EQ (parameters[i]->getDefaultValue(), parameters[i]->getValue()) << path << " " << i;
        EXPECT_EQ (parameters[1]->getDefaultValue(), 1.0f) << "the cutoff, open";

        for (auto* parameter : parameters)
            parameter->setValue (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
        processOneBlock (*plugin);
        ASSERT_NE (documentOf (*plugin), defaultDocument) << path;
        for (auto* parameter : parameters)
            parameter->setValue (parameter->getDefaultValue());
        processOneBlock (*plugin);
        EXPECT_EQ (documentOf (*plugin), defaultDocument) << path;
    }
}

TEST (Lv2Host, TheBundleDescribesEachParametersDefault)
{
    // What LV2 hosts read without loading the plug-in: each parameter's entry in dsp.ttl.
    const auto ttl = juce::File (MORVEL_LV2_PATH).getChildFile ("dsp.ttl").loadFileAsString();
    auto reference = load (MORVEL_VST3_PATH);
    ASSERT_NE (reference, nullptr);
    const auto parameters = ownParameters (*reference);
    ASSERT_EQ (parameters.size(), 423u);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto entry = ttl.fromFirstOccurrenceOf ("\nplug:p" + juce::String (i).paddedLeft ('0', 4) + "\n", false, false)
                              .upToFirstOccurrenceOf ("\n\n", false, false);
        ASSERT_TRUE (entry.contains ("a lv2:Parameter ;")) << i;
        const auto stored = entry.fromFirstOccurrenceOf ("lv2:default ", false, false).upToFirstOccurrenceOf (" ;", false, false);
        ASSERT_TRUE (stored.isNotEmpty() && stored.containsOnly ("0123456789.e-")) << i << ": \"" << stored << "\"";
        EXPECT_EQ ((float) stored.getDoubleValue(), parameters[i]->getValue()) << i << ": " << stored;
    }
}

TEST (Lv2Host, TheHostSeesTheInstancesValuesOnceMadeAndAfterARestore)
{
    // Cutoff, the first envelope's decay and sustain: the default state's, then a preset's.
    auto plugin = load (MORVEL_LV2_PATH);
    ASSERT_NE (plugin, nullptr);
    processOneBlock (*plugin);
    const auto parameters = ownParameters (*plugin);
    EXPECT_EQ (parameters[1]->getValue(), 1.0f);
    EXPECT_EQ (parameters[12]->getValue(), 0.28f);
    EXPECT_EQ (parameters[13]->getValue(), 0.508f);

    const auto preset = factoryPreset ("LD Supersaw");
    morvel::host::setStateOrPluginData (*plugin, preset);
    processOneBlock (*plugin);
    auto vst3 = load (MORVEL_VST3_PATH);
    ASSERT_NE (vst3, nullptr);
    morvel::host::setStateOrPluginData (*vst3, preset);
    const auto expected = ownParameters (*vst3);
    for (size_t i = 0; i < parameters.size(); ++i)
        if (i != 364) // the mod wheel, which no state holds
            EXPECT_EQ (parameters[i]->getValue(), expected[i]->getValue()) << i;
}

TEST (Lv2Host, AValueSetThroughEitherFormatReachesThePluginAlike)
{
    // The range a host sees: its normalised value is the plug-in's own in both formats.
    auto lv2 = load (MORVEL_LV2_PATH);
    auto vst3 = load (MORVEL_VST3_PATH);
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);
    for (auto* plugin : { lv2.get(), vst3.get() })
    {
        const auto parameters = ownParameters (*plugin);
        for (const auto& [index, value] : { std::pair { 0, 1.0f }, { 1, 0.25f }, { 120, 0.0f }, { 368, 0.5f }, { 422, 0.75f } })
            parameters[(size_t) index]->setValue (value);
        processOneBlock (*plugin);
    }
    const auto document = documentOf (*vst3);
    EXPECT_TRUE (document.contains ("<data_1 value=\"0.25\"/>")) << document;
    EXPECT_EQ (documentOf (*lv2), document);
}

TEST (Lv2Host, RendersThePhraseTheVst3RendersSampleForSample)
{
    morvel::host::RenderOptions options;
    options.seconds = 1.6;
    juce::MidiMessageSequence phrase;
    juce::String error;
    ASSERT_TRUE (morvel::host::parseNotes ("60:0:0.4,64:0.2:0.4:90,67:0.45:0.6:127,48:0.5:0.8:60", phrase, error)) << error;
    // The VST3 carries the wheels as parameters, which JUCE's VST3 host and client move at
    // the start of a block: here they come at the start of one (LV2 keeps their sample).
    const auto blockStart = [&] (int block) { return block * options.blockSize / options.sampleRate; };
    phrase.addEvent (juce::MidiMessage::pitchWheel (1, 12000).withTimeStamp (blockStart (56)));
    phrase.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100).withTimeStamp (blockStart (66)));
    phrase.sort();

    // The default state; unison with the chorus; a tempo-synced echo, which follows the host's
    // transport (LV2 sends it as time:Position).
    for (const char* preset : { "", "LD Supersaw", "PL Dotted Echo Pluck" })
    {
        juce::AudioBuffer<float> renders[2];
        int k = 0;
        for (const auto* path : { MORVEL_VST3_PATH, MORVEL_LV2_PATH })
        {
            auto plugin = load (path);
            ASSERT_NE (plugin, nullptr);
            if (*preset != 0)
                morvel::host::setStateOrPluginData (*plugin, factoryPreset (preset));
            renders[k++] = morvel::host::render (*plugin, phrase, options);
        }
        ASSERT_EQ (renders[1].getNumSamples(), renders[0].getNumSamples());
        EXPECT_GT (renders[0].getMagnitude (0, renders[0].getNumSamples()), 0.01f) << preset;
        int firstDifference = -1;
        for (int c = 0; c < 2 && firstDifference < 0; ++c)
            for (int i = 0; i < renders[0].getNumSamples() && firstDifference < 0; ++i)
                if (renders[0].getSample (c, i) != renders[1].getSample (c, i))
                    firstDifference = i;
        EXPECT_EQ (firstDifference, -1) << (*preset != 0 ? preset : "the default state");
    }
}

TEST (Lv2Host, AStateSavedThroughOneFormatRestoresThroughTheOtherWithTheSameBytes)
{
    for (const auto& [from, to] : { std::pair { MORVEL_LV2_PATH, MORVEL_VST3_PATH }, { MORVEL_VST3_PATH, MORVEL_LV2_PATH } })
    {
        auto source = load (from);
        auto target = load (to);
        ASSERT_NE (source, nullptr);
        ASSERT_NE (target, nullptr);
        morvel::host::setStateOrPluginData (*source, factoryPreset ("PD Evolving Spline"));
        ownParameters (*source)[2]->setValue (0.125f);
        processOneBlock (*source);
        const auto saved = morvel::host::getPluginData (*source);
        ASSERT_TRUE (documentOf (saved).contains ("<data_2 value=\"0.125\"/>")) << from;

        morvel::host::setStateOrPluginData (*target, saved);
        processOneBlock (*target);
        EXPECT_EQ (documentOf (*target), documentOf (saved)) << from << " to " << to;
    }

    // The LV2 host's own blob (what a session stores) into a new instance.
    auto first = load (MORVEL_LV2_PATH);
    auto second = load (MORVEL_LV2_PATH);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    morvel::host::setStateOrPluginData (*first, factoryPreset ("LD Supersaw"));
    processOneBlock (*first);
    const auto blob = morvel::host::getState (*first);
    ASSERT_TRUE (morvel::host::isHostState (*second, blob));
    morvel::host::setState (*second, blob);
    processOneBlock (*second);
    EXPECT_EQ (documentOf (*second), documentOf (*first));
}
