// The built plug-ins as a host sees them: identity, buses, parameters, processing at
// common rates and block sizes, and state round trips.
#include "Bench.h"
#include "HostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
using morvel::test::documentOf;
using morvel::test::load;
using morvel::test::ownParameters;
using morvel::test::processOneBlock;

// Checks every sample of every channel and stops at the first NaN or infinity.
bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return false;
    return true;
}

// Four overlapping notes whose fields read as note, start and length in seconds; the last two
// carry a fourth field, 127 and 1. The phrase ends at 0.6 s, when note 67 (0.2 + 0.4) stops.
juce::MidiMessageSequence phrase()
{
    juce::MidiMessageSequence sequence;
    juce::String error;
    morvel::host::parseNotes ("60:0:0.3,64:0.1:0.3,67:0.2:0.4:127,72:0.25:0.1:1", sequence, error);
    return sequence;
}
} // namespace

TEST (Vst3Host, ShowsIdentityBusAndParameters)
{
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    const auto desc = plugin->getPluginDescription();
    EXPECT_EQ (desc.name, "Morvel");
    EXPECT_TRUE (desc.isInstrument);
    EXPECT_EQ (desc.version, "1.3.0");
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (false, 0)->getNumberOfChannels(), 2);

    // JUCE's VST3 wrapper appends its own bypass and MIDI-controller parameters: ours come first.
    const auto& parameters = plugin->getParameters();
    // The plug-in's own 423 parameters come before the wrapper's, and each must have a name within
    // 100 characters.
    ASSERT_GE (parameters.size(), 423);
    for (int i = 0; i < 423; ++i)
        EXPECT_FALSE (parameters[i]->getName (100).isEmpty()) << i;
}

TEST (Vst3Host, ProcessesCommonRatesAndBlockSizesWithFiniteOutput)
{
    // Twelve rate and block pairs, each with a fresh instance loaded at that pair, so preparation
    // matches what is rendered.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int block : { 1, 64, 512, 4096 })
        {
            auto plugin = load (MORVEL_VST3_PATH, rate, block);
            ASSERT_NE (plugin, nullptr);
            morvel::host::RenderOptions options;
            options.sampleRate = rate;
            options.blockSize = block;
            // One-sample blocks render only 0.05 s, already 2,400 blocks at 48 kHz. Larger blocks
            // render 0.6 s, which takes in the whole phrase.
            options.seconds = block == 1 ? 0.05 : 0.6;
            const auto audio = morvel::host::render (*plugin, phrase(), options);
            EXPECT_TRUE (allFinite (audio)) << rate << " Hz, block " << block;
        }
}

TEST (Vst2Host, SurvivesABlockLargerThanPrepared)
{
    // Prepared for 64-sample blocks, then handed 8,192 samples at once, four times. The MIDI
    // buffer is never cleared, so each call carries the same note-on at sample 10.
    auto plugin = load (MORVEL_VST2_PATH, 48000.0, 64);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginDescription().name, "Morvel");
    // The VST2 build exposes one program and exactly 423 parameters, where the VST3 test allows
    // more.
    EXPECT_EQ (plugin->getNumPrograms(), 1);
    EXPECT_EQ (plugin->getParameters().size(), 423);
    // Zero inputs and two outputs are set before preparing, matching the two-channel buffer below.
    plugin->setPlayConfigDetails (0, 2, 48000.0, 64);
    plugin->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> block (2, 8192);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
    for (int i = 0; i < 4; ++i)
        plugin->processBlock (block, midi);
    EXPECT_TRUE (allFinite (block));
    plugin->releaseResources();
}

TEST (Vst3Host, StateSurvivesARoundTripThroughAFreshInstance)
{
    auto first = load (MORVEL_VST3_PATH);
    auto second = load (MORVEL_VST3_PATH);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Parameter 1 starts at 1.0 (see ANewInstanceStartsFromTheDefaultState), so 0.25 differs from
    // its default and the round trip has something to carry.
    first->getParameters()[1]->setValueNotifyingHost (0.25f);
    first->getParameters()[400]->setValueNotifyingHost (0.75f);

    // The host blob from getState goes into the second instance. The comparisons below read each
    // instance's data through getPluginData.
    morvel::host::setState (*second, morvel::host::getState (*first));
    const auto state = morvel::host::getPluginData (*first);
    const auto again = morvel::host::getPluginData (*second);

    // The document ends at its root's end tag; JUCE's VST3 wrapper appends data of its own.
    const auto documentOf = [] (const juce::MemoryBlock& block)
    {
        const auto text = block.toString();
        // 9 is the length of "</Morvel>", so the end tag stays and whatever the wrapper appends
        // after it is cut.
        return text.substring (0, text.indexOf ("</Morvel>") + 9);
    };
    EXPECT_TRUE (documentOf (state).startsWith ("<?xml"));
    EXPECT_EQ (documentOf (state), documentOf (again));
    EXPECT_NEAR (second->getParameters()[1]->getValue(), 0.25f, 1e-6);
    EXPECT_NEAR (second->getParameters()[400]->getValue(), 0.75f, 1e-6);
}

namespace
{
// Hz from the positive-going zero crossings of channel 0 in [from, to) seconds.
double measureFrequency (const juce::AudioBuffer<float>& audio, double rate, double from, double to)
{
    // Each crossing is placed between samples by linear interpolation. The frequency is the number
    // of whole periods between the first and last crossing, divided by the samples they span,
    // times the rate. At 440 Hz and 48 kHz crossings fall about 109.09 samples apart, and 100
    // periods over 10,909 samples give 100 × 48000 / 10909 ≈ 440.0. With fewer than two crossings
    // it returns 0.
    const float* x = audio.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    // Starting at 1 or later keeps x[i - 1] inside the buffer, and the end is clipped to the
    // samples rendered.
    for (int i = std::max (1, (int) (from * rate)); i < std::min (audio.getNumSamples(), (int) (to * rate)); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // The fraction of the step where the line through the two samples meets zero: x[i-1] =
            // -0.2 and x[i] = 0.6 give 0.2 / 0.8 = 0.25, so t = i - 0.75.
            const double t = (i - 1) + (double) -x[i - 1] / ((double) x[i] - (double) x[i - 1]);
            first = crossings == 0 ? t : first;
            last = t;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

juce::MidiMessageSequence notes (const char* text)
{
    juce::MidiMessageSequence sequence;
    juce::String error;
    // Unlike phrase(), a note text that does not parse fails the test and prints the parser's
    // message.
    EXPECT_TRUE (morvel::host::parseNotes (text, sequence, error)) << error;
    return sequence;
}
} // namespace

TEST (Vst3Host, Note69Sounds440HzAt48kHz)
{
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    morvel::host::RenderOptions options;
    options.seconds = 1.0;
    const auto audio = morvel::host::render (*plugin, notes ("69:0:1"), options);
    // The window leaves out the first 0.2 s and the note's end at 1 s. The figure assumes render's
    // default rate is 48 kHz, which renderLength's 12,000 samples for 0.25 s below also shows.
    EXPECT_NEAR (measureFrequency (audio, 48000.0, 0.2, 0.95), 440.0, 0.05);
    // The pitch alone does not show the note is audible, so its peak must also pass 0.05.
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.05f);
}

TEST (Vst3Host, PitchWheelBendsByItsRange)
{
    // The default range is one semitone.
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    auto sequence = notes ("69:0.01:1");
    // A full upward bend at time 0, before the note at 0.01 s; sort puts the added event back in
    // time order.
    sequence.addEvent (juce::MidiMessage::pitchWheel (1, 16383).withTimeStamp (0.0));
    sequence.sort();
    morvel::host::RenderOptions options;
    options.seconds = 1.0;
    const auto audio = morvel::host::render (*plugin, sequence, options);
    // With a one-semitone range, a full bend from 440 Hz gives 440 × 2^(1/12) ≈ 466.16 Hz.
    EXPECT_NEAR (measureFrequency (audio, 48000.0, 0.2, 0.95), 440.0 * std::pow (2.0, 1.0 / 12.0), 0.05);
}

TEST (Vst3Host, ANoteOnAtHostSamplePSoundsAtP)
{
    // Note-ons at samples 0, 300 and 700 at 48 kHz. The start is written with nine decimals so it
    // maps back to exactly p: 300 gives 0.006250000 s.
    for (const int p : { 0, 300, 700 })
    {
        auto plugin = load (MORVEL_VST3_PATH);
        ASSERT_NE (plugin, nullptr);
        morvel::host::RenderOptions options;
        options.seconds = 0.05;
        const auto audio = morvel::host::render (*plugin, notes (("60:" + juce::String (p / 48000.0, 9) + ":0.04").toRawUTF8()), options);
        int onset = -1;
        // The onset is the first sample of channel 0 whose magnitude is above 1e-5.
        for (int i = 0; i < audio.getNumSamples() && onset < 0; ++i)
            if (std::abs (audio.getSample (0, i)) > 1.0e-5f)
                onset = i;
        // No output may come before p, and sound must begin within two samples after it.
        EXPECT_EQ (audio.getMagnitude (0, 0, p), 0.0f) << p;
        EXPECT_GE (onset, p);
        EXPECT_LE (onset, p + 2) << p;
    }
}

TEST (Vst3Host, AMonoOutputLayoutSounds)
{
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    // The output bus is switched to mono, and the instance must accept that and report one output
    // channel before preparing.
    auto layout = plugin->getBusesLayout();
    layout.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    ASSERT_EQ (plugin->getTotalNumOutputChannels(), 1);
    plugin->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (1, 512);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    // Twenty blocks of 512 samples, about 0.21 s at 48 kHz. The note-on goes only into the first
    // block, since the MIDI buffer is cleared before each one.
    for (int i = 0; i < 20; ++i)
    {
        midi.clear();
        if (i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        block.clear();
        plugin->processBlock (block, midi);
        ASSERT_TRUE (allFinite (block));
        peak = std::max (peak, block.getMagnitude (0, 0, 512));
    }
    plugin->releaseResources();
    EXPECT_GT (peak, 0.05f);
}

TEST (Vst2Host, ModWheelSetsItsParameter)
{
    auto plugin = load (MORVEL_VST2_PATH);
    ASSERT_NE (plugin, nullptr);
    juce::MidiMessageSequence sequence;
    // Controller 1 at 127; after the render, parameter 364 must read its maximum, 1.0, which ties
    // it to the mod wheel.
    sequence.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127).withTimeStamp (0.0));
    morvel::host::RenderOptions options;
    options.seconds = 0.05;
    morvel::host::render (*plugin, sequence, options);
    EXPECT_FLOAT_EQ (plugin->getParameters()[364]->getValue(), 1.0f);
}

namespace
{
// Hands the plug-in a document as a host restoring a project would.
void restoreDocument (juce::AudioPluginInstance& plugin, const std::string& document)
{
    // The document goes into an IComponent element as Base64 text under a VST3PluginState root,
    // and copyXmlToBinary turns that into the blob setState takes.
    juce::MemoryBlock component (document.data(), document.size());
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    morvel::host::setState (plugin, blob);
}

std::string base64 (const std::string& bytes)
{
    return juce::Base64::toBase64 (bytes.data(), bytes.size()).toStdString();
}

juce::File writeWaveTableFile()
{
    // Four frames of 2,048 samples: a whole wave table.
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile ("tables").getChildFile (juce::String::fromUTF8 ("warm pad \xc3\xa9.wav"));
    // JUCE's FileOutputStream writes after any existing content, so an earlier file is deleted
    // first and the writer starts on an empty one.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> frames (1, 4 * 2048);
    for (int i = 0; i < frames.getNumSamples(); ++i)
        frames.setSample (0, i, (float) std::sin (juce::MathConstants<double>::twoPi * (i % 2048) / 2048.0 * (1 + i / 2048)));
    juce::WavAudioFormat wav;
    // Mono, 48 kHz, 24-bit samples.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (frames, 0, frames.getNumSamples());
    return file;
}

// A document with every section filled: shapes, routes, aux routings, a comment outside
// ASCII, a file and two formula tables on oscillators of type wave table.
std::string fullDocument (const juce::String& wavePath)
{
    juce::XmlElement root ("Morvel");
    root.setAttribute ("data_version", "1");
    // (i + 1) % 4 gives 1, 2, 3, 0, 1, which is why the saved document is expected to show modes 0
    // and 4 as "1".
    for (int i = 0; i < 5; ++i)
        root.setAttribute ("splineEnvelopeCycleModes" + juce::String (i), (i + 1) % 4);
    root.setAttribute ("comments", base64 ("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x80\x93 \xe9\x9f\xb3 \xe2\x99\xaa"));
    const auto shape = [&root] (const juce::String& name, int variant)
    {
        // A rising ramp whose corner moves with the variant: point 1 at x = 0.1 + 0.1 variant.
        auto* array = root.createNewChildElement (name);
        const auto value = [array] (int index, double v) { array->createNewChildElement ("data_" + juce::String (index))->setAttribute ("value", v); };
        value (2, 1.0);
        value (31, 0.1 + 0.1 * variant);
        value (37, 0.01);
        value (61, 1.0);
        value (62, 0.5);
        value (67, 0.01);
        // Thirteen more points, at indexes 97, 127 up to 457, each set to 0.1.
        for (int k = 3; k < 16; ++k)
            value (30 * k + 7, 0.1);
    };
    // Variants 0 to 2 for the oscillator shapes and 3 to 7 for the envelope shapes, so point 1
    // lies between x = 0.1 and 0.8 and every table differs.
    for (int i = 0; i < 3; ++i)
        shape ("oscillatorSpline_" + juce::String (i), i);
    for (int i = 0; i < 5; ++i)
        shape ("envelopeSpline_" + juce::String (i), i + 3);
    auto* params = root.createNewChildElement ("params");
    // None of these is index 364, which the saved document must not contain in any case.
    const std::pair<int, double> values[] = { { 1, 0.75 }, { 2, 0.25 }, { 13, 0.5 }, { 64, 0.9 }, { 71, 0.02 },
                                              { 114, 0.5 }, { 121, 0.02 }, { 164, 0.25 }, { 171, 0.02 },
                                              { 365, 1.0 }, { 368, 0.02 }, { 397, 0.5 } };
    for (const auto& [index, value] : values)
        params->createNewChildElement ("data_" + juce::String (index))->setAttribute ("value", value);
    // Slot 0 names the wave file by its path, and slots 1 and 2 carry formulas after the prefix
    // "expression_"; all three are Base64-encoded.
    root.setAttribute ("wave_table_0", base64 (wavePath.toStdString()));
    root.setAttribute ("wave_table_1", base64 ("expression_sin(2*pi*x)*0.5"));
    root.setAttribute ("wave_table_2", base64 ("expression_x*2-1"));
    root.setAttribute ("filter_type", 4);
    root.setAttribute ("lfo_free_rate_1", 1);
    root.setAttribute ("lfo_unipolar_3", 1);
    // The slot for target 51 comes first here, with two sources, one of them negative. The saved
    // document must list target 2 before target 51, so this input order is not what gets written.
    auto* list = root.createNewChildElement ("ModulationList");
    auto* slot = list->createNewChildElement ("slot");
    slot->setAttribute ("target", 51);
    auto* route = slot->createNewChildElement ("source");
    route->setAttribute ("amount", 0.75);
    route->setAttribute ("sourceID", 0);
    route = slot->createNewChildElement ("source");
    route->setAttribute ("amount", -0.5);
    route->setAttribute ("sourceID", 6);
    slot = list->createNewChildElement ("slot");
    slot->setAttribute ("target", 2);
    route = slot->createNewChildElement ("source");
    route->setAttribute ("amount", 0.25);
    route->setAttribute ("sourceID", 10);
    // One aux routing, and a scaling entry for the route from source 0 to target 51 that modulates
    // only in position 2, by 0.25.
    auto* handler = root.createNewChildElement ("parameterHandler");
    auto* aux = handler->createNewChildElement ("auxMod");
    aux->setAttribute ("auxSource", 1);
    aux->setAttribute ("moddedParam", 2);
    aux->setAttribute ("amount", 0.5);
    auto* scaling = handler->createNewChildElement ("modulationSlotAuxModulation");
    scaling->setAttribute ("targetTarget", 51);
    scaling->setAttribute ("targetSource", 0);
    for (int k = 0; k < 5; ++k)
    {
        scaling->setAttribute ("isModulating_" + juce::String (k), k == 2 ? 1 : 0);
        scaling->setAttribute ("modulation_" + juce::String (k), k == 2 ? 0.25 : 0.0);
    }
    root.setAttribute ("note_mode", 2);
    root.setAttribute ("classic_oscillator_shape_0", 0);
    root.setAttribute ("classic_oscillator_shape_1", 1);
    root.setAttribute ("classic_oscillator_shape_2", 3);
    return root.toString().toStdString();
}

// Whether every text occurs, each after the one before it.
bool appearInOrder (const juce::String& text, std::initializer_list<const char*> items)
{
    // Each search starts one character past the previous match, so the items must appear in the
    // given order; an empty list always passes.
    int from = 0;
    for (const auto* item : items)
    {
        const int at = text.indexOf (from, item);
        if (at < 0)
            return false;
        from = at + 1;
    }
    return true;
}
} // namespace

TEST (Vst3State, ANewInstanceStartsFromTheDefaultState)
{
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    const auto& p = plugin->getParameters();
    // The default normalised values: parameter 364, which the mod wheel drives, starts at 0, and
    // parameter 64 at exactly 0.972f.
    EXPECT_EQ (p[1]->getValue(), 1.0f);
    EXPECT_EQ (p[64]->getValue(), 0.972f);
    EXPECT_EQ (p[365]->getValue(), 1.0f);
    EXPECT_EQ (p[71]->getValue(), 0.0f);
    EXPECT_EQ (p[364]->getValue(), 0.0f);

    const auto document = documentOf (*plugin);
    // The default document begins with the header the writer test expects: the XML declaration,
    // CRLF, a blank line, then the root with data_version first.
    EXPECT_TRUE (document.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Morvel data_version=\"1\""));
    EXPECT_TRUE (document.contains (" comments=\"\""));
    EXPECT_TRUE (document.contains (" filter_type=\"1\" note_mode=\"0\""));
    // With no routings, the modulation list and parameter handler are written as empty elements
    // and close the document.
    EXPECT_TRUE (document.contains ("<ModulationList/>\r\n  <parameterHandler/>\r\n</Morvel>\r\n"));
}

TEST (Vst3State, TheDefaultStateIsByteIdenticalThroughAFreshInstance)
{
    auto first = load (MORVEL_VST3_PATH);
    auto second = load (MORVEL_VST3_PATH);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // The default state goes through a fresh instance, which after one processed block must give
    // the first's document byte for byte.
    const auto state = morvel::host::getState (*first);
    morvel::host::setState (*second, state);
    processOneBlock (*second);
    EXPECT_EQ (documentOf (*second), documentOf (morvel::host::getPluginData (*first)));
}

TEST (Vst3State, AFullStateIsByteIdenticalThroughAFreshInstance)
{
    const auto wavePath = writeWaveTableFile().getFullPathName();
    auto first = load (MORVEL_VST3_PATH);
    auto second = load (MORVEL_VST3_PATH);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // The full document reaches the first instance as a host would restore a project, and its
    // document is read after a processed block.
    restoreDocument (*first, fullDocument (wavePath));
    processOneBlock (*first);
    const auto document = documentOf (*first);

    // Every section arrived and is written in its order.
    EXPECT_TRUE (appearInOrder (document, { "data_version=", "splineEnvelopeCycleModes0=\"1\"", "splineEnvelopeCycleModes4=\"1\"",
                                            "comments=", "wave_table_0=", "wave_table_1=", "wave_table_2=", "filter_type=\"4\"",
                                            "note_mode=\"2\"", "classic_oscillator_shape_0=\"0\"", "classic_oscillator_shape_1=\"1\"",
                                            "classic_oscillator_shape_2=\"3\"", "lfo_free_rate_1=\"1\"", "lfo_unipolar_3=\"1\"",
                                            "<oscillatorSpline_0>", "<oscillatorSpline_2>",
                                            "<envelopeSpline_0>", "<envelopeSpline_4>", "<params>", "<ModulationList>",
                                            "<slot target=\"2\">", "<slot target=\"51\">", "<parameterHandler>", "<auxMod",
                                            "<modulationSlotAuxModulation" }))
        << document;
    // The comment and the wave-table paths come back in the same Base64 they were given in.
    EXPECT_TRUE (document.contains ("comments=\"" + base64 ("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x80\x93 \xe9\x9f\xb3 \xe2\x99\xaa") + "\""));
    EXPECT_TRUE (document.contains ("wave_table_0=\"" + base64 (wavePath.toStdString()) + "\""));
    EXPECT_TRUE (document.contains ("wave_table_1=\"" + base64 ("expression_sin(2*pi*x)*0.5") + "\""));
    // A negative route amount is written in its short form, -0.5.
    EXPECT_TRUE (document.contains ("<source amount=\"-0.5\" sourceID=\"6\"/>"));
    EXPECT_FALSE (document.contains ("data_364"));

    // The saved state, passed to a fresh instance, must come back unchanged byte for byte.
    morvel::host::setState (*second, morvel::host::getState (*first));
    processOneBlock (*second);
    EXPECT_EQ (documentOf (*second), document);
}

TEST (Vst3State, TheModWheelIsNeverSavedAndZeroAfterARestore)
{
    auto first = load (MORVEL_VST3_PATH);
    auto second = load (MORVEL_VST3_PATH);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Both instances move the mod-wheel parameter away from zero before the state is passed on.
    // After the restore, the second reads 0, neither its own 0.7 nor the first's 0.6.
    first->getParameters()[364]->setValueNotifyingHost (0.6f);
    second->getParameters()[364]->setValueNotifyingHost (0.7f);
    const auto state = morvel::host::getState (*first);
    EXPECT_FALSE (documentOf (morvel::host::getPluginData (*first)).contains ("data_364"));
    morvel::host::setState (*second, state);
    EXPECT_EQ (second->getParameters()[364]->getValue(), 0.0f);
}

TEST (Vst3State, MissingAttributesTakeTheirDefaults)
{
    const auto wavePath = writeWaveTableFile().getFullPathName();
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    restoreDocument (*plugin, fullDocument (wavePath));
    processOneBlock (*plugin);
    const auto before = documentOf (*plugin);

    // A root with no attributes or children: every attribute listed below reverts to its default,
    // which is filter 1, note mode 0, classic shapes 2 and cycle modes 0.
    restoreDocument (*plugin, "<Morvel/>");
    processOneBlock (*plugin);
    const auto after = documentOf (*plugin);
    for (const auto* expected : { "splineEnvelopeCycleModes0=\"0\"", "splineEnvelopeCycleModes4=\"0\"", "comments=\"\"",
                                  "filter_type=\"1\"", "note_mode=\"0\"", "classic_oscillator_shape_0=\"2\"",
                                  "classic_oscillator_shape_2=\"2\"", "<ModulationList/>", "<parameterHandler/>" })
        EXPECT_TRUE (after.contains (expected)) << expected;
    // Tables, values and wave tables the document does not carry stay as they were.
    const auto section = [] (const juce::String& text, const char* from, const char* to)
    { return text.fromFirstOccurrenceOf (from, true, false).upToFirstOccurrenceOf (to, false, false); };
    // The compared spans run from the first oscillator table through params, and across the three
    // wave-table attributes.
    EXPECT_EQ (section (after, "<oscillatorSpline_0>", "<ModulationList"), section (before, "<oscillatorSpline_0>", "<ModulationList"));
    EXPECT_EQ (section (after, "wave_table_0", "filter_type"), section (before, "wave_table_0", "filter_type"));
}

TEST (Vst3State, DamagedDocumentsRestoreWithoutHarm)
{
    const auto wavePath = writeWaveTableFile().getFullPathName();
    const auto good = fullDocument (wavePath);
    // 100,000 opening tags that are never closed.
    std::string deep = "<Morvel>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    struct Case
    {
        const char* what;
        std::string document;
        bool readable;
        std::vector<const char*> expected; // texts of the document saved afterwards
    };
    // Unreadable cases must leave the state exactly as the good document made it. Readable ones
    // are read as far as they go: a root not named Morvel still gives its filter_type, and
    // out-of-range choices come back as the defaults 1, 0, 2 and 0. Values of 7 and 1e300 come
    // back as 1.
    const Case cases[] = {
        { "empty", "", false, {} },
        { "not XML", "this is no state \x01\x02", false, {} },
        { "truncated", good.substr (0, good.size() / 2), false, {} },
        { "deeply nested", deep, false, {} },
        { "invalid UTF-8", "<Morvel comments=\"\xc3\x28\" filter_type=\"3\"/>", false, {} },
        { "a DTD with entities", "<!DOCTYPE m [<!ENTITY e \"&#60;a/&#62;\">]><Morvel comments=\"&e;\"/>", false, {} },
        { "another root", "<Preset filter_type=\"3\"/>", true, { "filter_type=\"3\"" } },
        { "bad Base64", "<Morvel comments=\"QUJD!!\" wave_table_0=\"%%%\"/>", true, { "comments=\"QUJD\"" } },
        { "out-of-range choices",
          "<Morvel filter_type=\"9\" note_mode=\"-1\" classic_oscillator_shape_0=\"4\" splineEnvelopeCycleModes0=\"99999999999\"/>",
          true, { "filter_type=\"1\"", "note_mode=\"0\"", "classic_oscillator_shape_0=\"2\"", "splineEnvelopeCycleModes0=\"0\"" } },
        { "non-finite and out-of-range values",
          "<Morvel><params><data_1 value=\"nan\"/><data_2 value=\"inf\"/><data_13 value=\"1e999\"/><data_64 value=\"-3\"/>"
          "<data_71 value=\"7\"/><data_368 value=\"1e300\"/></params></Morvel>",
          true, { "<data_71 value=\"1\"/>", "<data_368 value=\"1\"/>" } },
    };

    // One instance takes every case in turn.
    auto plugin = load (MORVEL_VST3_PATH);
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
    {
        // Each case starts from the good document, so before always holds the full state.
        restoreDocument (*plugin, good);
        processOneBlock (*plugin);
        const auto before = documentOf (*plugin);

        restoreDocument (*plugin, c.document);
        processOneBlock (*plugin);
        const auto after = documentOf (*plugin);
        // Only an unreadable document must leave every byte as it was; a readable one is checked
        // through its expected texts.
        if (! c.readable)
            EXPECT_EQ (after, before) << c.what;
        for (const auto* text : c.expected)
            EXPECT_TRUE (after.contains (text)) << c.what << ": " << text;

        // Still an instrument: it plays finite sound and takes the next state.
        morvel::host::RenderOptions options;
        // 0.2 s of the phrase after each case.
        options.seconds = 0.2;
        EXPECT_TRUE (allFinite (morvel::host::render (*plugin, phrase(), options))) << c.what;
    }
    // After all the damaged documents, the good one restored again must give the same bytes as in
    // an instance that never saw them.
    restoreDocument (*plugin, good);
    processOneBlock (*plugin);
    const auto restored = documentOf (*plugin);
    auto fresh = load (MORVEL_VST3_PATH);
    ASSERT_NE (fresh, nullptr);
    restoreDocument (*fresh, good);
    processOneBlock (*fresh);
    EXPECT_EQ (documentOf (*fresh), restored);
}

TEST (HostTool, RefusesNoteTimesAndLengthsItCannotRender)
{
    juce::MidiMessageSequence sequence;
    juce::String error;
    // Overflowing numbers read as infinities; a render until then would overflow its length.
    for (const char* text : { "60:1e400:1", "60:0:1e400", "60:-1:1", "60:0:0" })
    {
        sequence.clear();
        error.clear();
        // Each text is refused and the error is filled: infinite start, infinite length, a
        // negative start and a zero length.
        EXPECT_FALSE (morvel::host::parseNotes (text, sequence, error)) << text;
        EXPECT_TRUE (error.isNotEmpty()) << text;
    }

    morvel::host::RenderOptions options;
    ASSERT_TRUE (morvel::host::parseNotes ("60:0.5:0.5", sequence, error));
    // The note ends at 1 s, yet the default render is 96,000 samples. With seconds at 0.25 it is
    // 12,000, so seconds sets the length and the default rate is 48 kHz (0.25 × 48000), making
    // 96,000 two seconds.
    EXPECT_EQ (morvel::host::renderLength (sequence, options), 96000);
    options.seconds = 0.25;
    EXPECT_EQ (morvel::host::renderLength (sequence, options), 12000);

    // Starts from default options, changes one field and reports whether renderLength refuses by
    // giving a negative length.
    const auto refused = [&] (auto change)
    {
        auto o = morvel::host::RenderOptions {};
        change (o);
        return morvel::host::renderLength (sequence, o) < 0;
    };
    // 1e12 s at 48 kHz would be 4.8e16 samples.
    EXPECT_TRUE (refused ([] (auto& o) { o.seconds = 1e12; }));
    EXPECT_TRUE (refused ([] (auto& o) { o.seconds = std::numeric_limits<double>::infinity(); }));
    EXPECT_TRUE (refused ([] (auto& o) { o.seconds = std::numeric_limits<double>::quiet_NaN(); }));
    EXPECT_TRUE (refused ([] (auto& o) { o.sampleRate = std::numeric_limits<double>::infinity(); }));
    EXPECT_TRUE (refused ([] (auto& o) { o.sampleRate = 0.0; }));
    EXPECT_TRUE (refused ([] (auto& o) { o.blockSize = morvel::host::RenderOptions::maxBlockSize + 1; }));

    juce::MidiMessageSequence late;
    // A start of 1e9 s parses, but the render it would need, 4.8e13 samples at 48 kHz, is refused.
    ASSERT_TRUE (morvel::host::parseNotes ("60:1e9:1", late, error));
    EXPECT_LT (morvel::host::renderLength (late, {}), 0);
}

TEST (HostTool, TakesAStateAsTheHostsBlobOrThePluginsOwnData)
{
    // A bare document, the plug-in's own data rather than a host blob, with values for parameters
    // 1 and 400 to check.
    const std::string document = "<Morvel><params><data_1 value=\"0.25\"/><data_400 value=\"0.75\"/></params></Morvel>";
    const juce::MemoryBlock own (document.data(), document.size());
    for (const auto* path : { MORVEL_VST3_PATH, MORVEL_VST2_PATH, MORVEL_LV2_PATH })
    {
        auto first = load (path);
        auto second = load (path);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);
        // isHostState must tell the two apart: the bare document is not a host blob, while the
        // blob from getState is. setStateOrPluginData takes either.
        EXPECT_FALSE (morvel::host::isHostState (*first, own)) << path;
        morvel::host::setStateOrPluginData (*first, own);
        processOneBlock (*first);
        EXPECT_NEAR (ownParameters (*first)[1]->getValue(), 0.25f, 1e-6) << path;

        const auto blob = morvel::host::getState (*first);
        EXPECT_TRUE (morvel::host::isHostState (*second, blob)) << path;
        morvel::host::setStateOrPluginData (*second, blob);
        processOneBlock (*second);
        EXPECT_NEAR (ownParameters (*second)[400]->getValue(), 0.75f, 1e-6) << path;
    }
}

TEST (HostTool, ChordsHoldDistinctNotesOverAMusicalRange)
{
    // Counts up to 49 fit in notes 36 to 84, which hold exactly 49 notes, while larger counts may
    // use 0 to 127. Strictly rising notes are distinct.
    for (const int count : { 1, 2, 8, 32, 49, 50, 128 })
    {
        const auto notes = morvel::host::chordNotes (count);
        ASSERT_EQ ((int) notes.size(), count);
        EXPECT_GE (notes.front(), count <= 49 ? 36 : 0) << count;
        EXPECT_LE (notes.back(), count <= 49 ? 84 : 127) << count;
        for (size_t i = 1; i < notes.size(); ++i)
            EXPECT_LT (notes[i - 1], notes[i]) << count;
    }
    // 0 and 129 give no notes, since MIDI has only 128.
    EXPECT_TRUE (morvel::host::chordNotes (0).empty());
    EXPECT_TRUE (morvel::host::chordNotes (129).empty());
}

namespace
{
// Result of one run of the host tool; exitCode stays -1 when the process cannot start.
struct ToolRun
{
    int exitCode = -1;
    juce::var json; // the last line of its output, parsed
};

// Runs the host tool with the given arguments, reads all its standard output and waits up to 120
// s. Only the last line of the trimmed output is parsed as JSON, so earlier lines may hold other
// text.
ToolRun runTool (const juce::StringArray& args)
{
    juce::ChildProcess child;
    juce::StringArray command { MORVEL_HOST_PATH };
    command.addArray (args);
    ToolRun run;
    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return run;
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    run.exitCode = (int) child.getExitCode();
    juce::StringArray lines;
    lines.addLines (output.trim());
    run.json = juce::JSON::parse (lines[lines.size() - 1]);
    return run;
}
} // namespace

TEST (HostTool, BenchAndLoadTimePrintJsonWithPositiveFigures)
{
    // Four notes, 0.1 s per run after 0.05 s of warm-up, two runs, and parameter 1 set to 0.5. The
    // JSON must name that parameter cutoff and hold one factor per run. deadline_ms below is one
    // 256-sample block at 48 kHz: 1000 × 256 / 48000 ≈ 5.333 ms.
    const auto bench = runTool ({ "bench", MORVEL_VST3_PATH, "--notes", "4", "--seconds", "0.1", "--warmup", "0.05", "--runs", "2",
                                  "--param", "1=0.5" });
    ASSERT_EQ (bench.exitCode, 0);
    const auto& json = bench.json;
    EXPECT_EQ (json["plugin"].toString(), "Morvel");
    EXPECT_EQ (json["format"].toString(), "VST3");
    EXPECT_EQ ((int) json["settings"]["notes"], 4);
    EXPECT_EQ (json["settings"]["params"][0]["name"].toString(), "cutoff");
    ASSERT_EQ (json["factors"].size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_GT ((double) json["factors"][i], 0.0);
    EXPECT_GT ((double) json["median"], 0.0);
    EXPECT_GT ((double) json["load_ms"], 0.0);
    EXPECT_GT ((double) json["peak"], 0.0);
    // Single blocks beside the factors: the chord's first block, the median and the worst.
    EXPECT_NEAR ((double) json["deadline_ms"], 1000.0 * 256 / 48000, 0.001);
    EXPECT_GT ((double) json["first_block_ms"], 0.0);
    EXPECT_GT ((double) json["median_block_ms"], 0.0);
    EXPECT_GE ((double) json["worst_block_ms"], (double) json["median_block_ms"]);

    // Two VST2 instances give two load times, and the format is reported as VST.
    const auto loads = runTool ({ "load-time", MORVEL_VST2_PATH, "--instances", "2" });
    ASSERT_EQ (loads.exitCode, 0);
    EXPECT_EQ (loads.json["format"].toString(), "VST");
    ASSERT_EQ (loads.json["load_ms"].size(), 2);
    EXPECT_GT ((double) loads.json["later_median_ms"], 0.0);
}

TEST (HostTool, MemoryReadsTheResidentSizeAfterEachInstanceHasPlayed)
{
    // Three instances each play 0.1 s. Resident sizes come one per instance, and extra sizes one
    // per instance after the first.
    const auto run = runTool ({ "memory", MORVEL_VST3_PATH, "--instances", "3", "--seconds", "0.1" });
    ASSERT_EQ (run.exitCode, 0);
    const auto& json = run.json;
    EXPECT_EQ ((int) json["settings"]["instances"], 3);
    ASSERT_EQ (json["resident_mb"].size(), 3);
    ASSERT_EQ (json["extra_mb"].size(), 2);
    // The first instance brings the module in: it costs more than nothing.
    EXPECT_GT ((double) json["first_mb"], 0.0);
    EXPECT_GT ((double) json["resident_mb"][0], (double) json["baseline_mb"]);
    // The mean growth per added instance from the first to the third: 100 MB then 110 MB would
    // give 5 MB, which per_extra_mb must match within 0.02.
    const double slope = ((double) json["resident_mb"][2] - (double) json["resident_mb"][0]) / 2.0;
    EXPECT_NEAR ((double) json["per_extra_mb"], slope, 0.02);

    // The memory command must refuse zero instances, 65 instances and the --warmup option.
    for (const auto& options : std::vector<juce::StringArray> { { "--instances", "0" }, { "--instances", "65" }, { "--warmup", "1" } })
    {
        juce::StringArray args { "memory", MORVEL_VST3_PATH };
        args.addArray (options);
        EXPECT_NE (runTool (args).exitCode, 0) << options.joinIntoString (" ");
    }
}

TEST (HostTool, BenchRefusesOptionsItCannotRun)
{
    // Each must be refused with no JSON object printed: zero notes, a count with trailing text, a
    // NaN length, an option without its value, an unknown option, a parameter with no value, a
    // value outside 0 to 1, and a parameter index that does not exist.
    const std::vector<juce::StringArray> cases = { { "--notes", "0" },     { "--notes", "8x" },   { "--seconds", "nan" },
                                                   { "--runs" },           { "--bogus", "1" },    { "--param", "5" },
                                                   { "--param", "1=1.5" }, { "--param", "99999=0.5" } };
    for (const auto& options : cases)
    {
        juce::StringArray args { "bench", MORVEL_VST3_PATH };
        args.addArray (options);
        const auto run = runTool (args);
        EXPECT_NE (run.exitCode, 0) << options.joinIntoString (" ");
        EXPECT_FALSE (run.json.isObject()) << options.joinIntoString (" ");
    }
}

TEST (HostTool, RenderAndStateStopWhenThePluginDoesNotTakeTheStateGiven)
{
    // A folder name not yet in use, so what is written here cannot meet earlier files; it is
    // deleted at the end.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("host-state-in", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto garbage = folder.getChildFile ("notes.txt");
    const auto oneValue = folder.getChildFile ("one-value.xml");
    ASSERT_TRUE (garbage.replaceWithText ("no state at all"));
    ASSERT_TRUE (oneValue.replaceWithText ("<Morvel><params><data_1 value=\"0.25\"/></params></Morvel>"));

    // Unlike runTool, this keeps standard error too and returns the whole output with the exit
    // code, so the refusal message can be checked.
    const auto run = [] (const juce::StringArray& args)
    {
        juce::ChildProcess child;
        juce::StringArray command { MORVEL_HOST_PATH };
        command.addArray (args);
        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return std::make_pair (-1, juce::String());
        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (120000);
        return std::make_pair ((int) child.getExitCode(), output);
    };

    for (const auto* path : { MORVEL_VST3_PATH, MORVEL_VST2_PATH, MORVEL_LV2_PATH })
    {
        // The default state, written by the tool itself: a state equal to the default is taken.
        const auto defaultState = folder.getChildFile ("default.state");
        // The tool first writes the default state itself, and must then take that state back.
        ASSERT_EQ (run ({ "state", path, defaultState.getFullPathName() }).first, 0) << path;

        struct Case
        {
            juce::File state;
            bool taken;
        };
        // Text that is no state must be refused, while a one-value document and the default state
        // must be taken.
        for (const auto& c : { Case { garbage, false }, Case { oneValue, true }, Case { defaultState, true } })
        {
            const auto wav = folder.getChildFile ("out.wav");
            const auto saved = folder.getChildFile ("saved.state");
            // Outputs are deleted first, so their presence afterwards shows this run wrote them.
            wav.deleteFile();
            saved.deleteFile();
            const auto what = juce::String (path) + " with " + c.state.getFileName();
            const auto render = run ({ "render", path, wav.getFullPathName(), "--notes", "60:0:0.1", "--state-in", c.state.getFullPathName() });
            const auto state = run ({ "state", path, saved.getFullPathName(), "--state-in", c.state.getFullPathName() });
            // A state that is not taken ends both commands with exit code 2, leaves no output file
            // and names the state file in the message.
            EXPECT_EQ (render.first, c.taken ? 0 : 2) << what << "\n" << render.second;
            EXPECT_EQ (state.first, c.taken ? 0 : 2) << what << "\n" << state.second;
            EXPECT_EQ (wav.existsAsFile(), c.taken) << what;
            EXPECT_EQ (saved.existsAsFile(), c.taken) << what;
            EXPECT_EQ (render.second.contains ("the plug-in did not take the state in " + c.state.getFullPathName()), ! c.taken) << what;
        }
    }
    folder.deleteRecursively();
}
