/*
 * Tests the text form of a saved sound. createStateText turns a Contents (table pointers, a
 * parameter array, names, a callback for the modulation list and an owned parameterHandler
 * element) into an XML document. readState parses text back into a Restored whose optional fields
 * stay empty where the document lacks them. The tests pin the exact bytes written and a
 * byte-identical write, read, write cycle. They also cover the defaults and clamping applied to
 * missing, out-of-range or malformed values, the Base64 handling of comments and wave-table names,
 * and the separate spline-shape documents. The embedded default preset is checked, and a
 * randomized damage run must end either in refusal or in values inside their ranges.
 */
#include "plugin/StateFormat.h"

#include "engine/shapes/BuiltInShapes.h"
#include "engine/oscillators/SplineOscillator.h"
#include "engine/shapes/SplinePoint.h"
#include "resources/defaultstate/DefaultStateRecipe.h"
#include "services/Base64.h"
#include "services/Resources.h"
#include "services/SafeXml.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
using StateFormat::ParameterValues;
using StateFormat::SplineTableValues;

// Passes the string's bytes and length, so embedded NULs and non-UTF-8 bytes reach the reader
// untouched; the result is null when the document is refused.
std::unique_ptr<StateFormat::Restored> read (const std::string& text)
{
    return StateFormat::readState (text.data(), text.size());
}

// Every section filled: tables, parameters, names, a route list and aux routings.
struct FullState
{
    // Owned here because Contents only holds pointers into these arrays, so a FullState must
    // outlive every Contents it hands out.
    std::array<SplineTableValues, 3> oscillators {};
    std::array<SplineTableValues, 5> envelopes {};
    ParameterValues parameters {};

    FullState()
    {
        // Each oscillator table gets one distinct nonzero entry (0.01 at index 7, 0.02 at 8, 0.03
        // at 9), so a swapped or dropped table shows in the comparison.
        for (int i = 0; i < 3; ++i)
            oscillators[(size_t) i][(size_t) (7 + i)] = 0.01 * (i + 1);
        // Envelope i gets 0.25*i + 0.125 in its last slot, 1023: 0.125, 0.375, … up to 1.125 for
        // envelope 4, which is above 1, so envelope values are not clamped as parameters are.
        for (int i = 0; i < 5; ++i)
            envelopes[(size_t) i][1023] = 0.25 * i + 0.125;
        // A float widened to double has a long binary expansion, so the exact round trip shows the
        // writer emits enough digits to restore every bit.
        parameters[0] = (double) 0.092f;
        parameters[71] = 0.02;
        // Set here but never written; the round trip expects 0 at this index.
        parameters[364] = 0.5;
        // 422 is the highest index the reader accepts; data_423 is ignored in the clamping test.
        parameters[422] = 1.0;
    }

    StateFormat::Contents contents() const
    {
        StateFormat::Contents c;
        // One of each cycle mode 0 to 3, all inside the accepted range.
        c.cycleModes = { 0, 1, 2, 3, 1 };
        // Multi-byte UTF-8, so the comment exercises the Base64 path with non-ASCII bytes.
        c.comment = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x80\x93 \xe9\x9f\xb3");
        for (int i = 0; i < 3; ++i)
            c.oscillatorSplines[(size_t) i] = oscillators[(size_t) i].data();
        for (int i = 0; i < 5; ++i)
            c.envelopeSplines[(size_t) i] = envelopes[(size_t) i].data();
        c.parameters = parameters.data();
        // A path with a non-ASCII byte, a formula name and a converter name; each must come back
        // unchanged.
        c.waveTableNames = { std::string ("/tables/Pads/warm \xc3\xa9.wav"), std::string ("expression_sin(x*2*pi)"),
                             std::string ("spline_to_wave_osc_2") };
        c.filterType = 5;
        // The callback appends the list to the root itself; the reader hands back the
        // ModulationList element it finds.
        c.writeModulationList = [] (juce::XmlElement& root)
        {
            auto* list = root.createNewChildElement ("ModulationList");
            auto* slot = list->createNewChildElement ("slot");
            slot->setAttribute ("target", 51);
            auto* source = slot->createNewChildElement ("source");
            source->setAttribute ("amount", "0.75");
            source->setAttribute ("sourceID", 0);
        };
        // Owned by Contents, so each contents() call builds a fresh element.
        c.parameterHandler = std::make_unique<juce::XmlElement> ("parameterHandler");
        auto* aux = c.parameterHandler->createNewChildElement ("auxMod");
        aux->setAttribute ("auxSource", 1);
        aux->setAttribute ("moddedParam", 1);
        aux->setAttribute ("amount", "0.5");
        c.noteMode = 2;
        c.classicShapes = { 0, 1, 3 };
        // Non-default flags, so these attributes are present in the document; false flags are not
        // written.
        c.lfoFreeRate = { false, true, false, false, true };
        c.lfoUnipolar = { true, false, false, true, false };
        return c;
    }
};

// The root name is arbitrary for the reader: a bare <AnyRoot/> also reads.
std::string withAttribute (const std::string& name, const std::string& value)
{
    return "<Morvel " + name + "=\"" + value + "\"/>";
}
} // namespace

TEST (StateFormat, WritesAttributesAndChildrenInTheStoredOrder)
{
    std::array<SplineTableValues, 3> oscillators {};
    std::array<SplineTableValues, 5> envelopes {};
    ParameterValues parameters {};
    parameters[1] = 0.5;
    parameters[364] = 0.75;
    envelopes[1][2] = 1.0;

    StateFormat::Contents c;
    c.cycleModes = { 3, 0, 0, 0, 2 };
    for (int i = 0; i < 3; ++i)
        c.oscillatorSplines[(size_t) i] = oscillators[(size_t) i].data();
    for (int i = 0; i < 5; ++i)
        c.envelopeSplines[(size_t) i] = envelopes[(size_t) i].data();
    c.parameters = parameters.data();
    // Only name 1 is set; names 0 and 2 stay unset and get no attribute.
    c.waveTableNames[1] = "abc";
    // No writeModulationList is given, yet the expected text still holds an empty ModulationList.
    c.parameterHandler = std::make_unique<juce::XmlElement> ("parameterHandler");
    c.classicShapes = { 2, 0, 1 };

    // Zero-valued entries are left out, so only envelopeSpline_1's data_2 and params' data_1
    // appear. Index 364 is dropped although it holds 0.75. filter_type and note_mode are written
    // even at their defaults, 1 and 0. The CRLF endings, line wrapping and indentation come from
    // the XML writer, and the comparison is byte for byte.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<Morvel data_version=\"1\" splineEnvelopeCycleModes0=\"3\" splineEnvelopeCycleModes1=\"0\"\r\n"
        "        splineEnvelopeCycleModes2=\"0\" splineEnvelopeCycleModes3=\"0\" splineEnvelopeCycleModes4=\"2\"\r\n"
        "        comments=\"\" wave_table_1=\"YWJj\" filter_type=\"1\" note_mode=\"0\"\r\n"
        "        classic_oscillator_shape_0=\"2\" classic_oscillator_shape_1=\"0\"\r\n"
        "        classic_oscillator_shape_2=\"1\">\r\n"
        "  <oscillatorSpline_0/>\r\n"
        "  <oscillatorSpline_1/>\r\n"
        "  <oscillatorSpline_2/>\r\n"
        "  <envelopeSpline_0/>\r\n"
        "  <envelopeSpline_1>\r\n"
        "    <data_2 value=\"1\"/>\r\n"
        "  </envelopeSpline_1>\r\n"
        "  <envelopeSpline_2/>\r\n"
        "  <envelopeSpline_3/>\r\n"
        "  <envelopeSpline_4/>\r\n"
        "  <params>\r\n"
        "    <data_1 value=\"0.5\"/>\r\n"
        "  </params>\r\n"
        "  <ModulationList/>\r\n"
        "  <parameterHandler/>\r\n"
        "</Morvel>\r\n";
    EXPECT_EQ (StateFormat::createStateText (c), expected);
}

TEST (StateFormat, AFullStateSurvivesAWriteAndReadUnchanged)
{
    const FullState full;
    auto contents = full.contents();
    const auto text = StateFormat::createStateText (contents);
    // Index 364 holds 0.5 in FullState, yet no entry for it is written.
    EXPECT_EQ (text.find ("data_364"), std::string::npos);
    // Comment and names go out as Base64, so the UTF-8 text never appears raw.
    for (const char c : text)
        EXPECT_LT ((unsigned char) c, 0x80) << "the document is all ASCII";

    const auto state = read (text);
    ASSERT_NE (state, nullptr);
    const auto expected = full.contents();
    EXPECT_EQ (state->cycleModes, expected.cycleModes);
    EXPECT_EQ (state->comment, expected.comment);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (state->oscillatorSplines[(size_t) i].has_value());
        EXPECT_EQ (*state->oscillatorSplines[(size_t) i], full.oscillators[(size_t) i]);
        EXPECT_EQ (state->waveTableNames[(size_t) i], expected.waveTableNames[(size_t) i]);
    }
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE (state->envelopeSplines[(size_t) i].has_value());
        EXPECT_EQ (*state->envelopeSplines[(size_t) i], full.envelopes[(size_t) i]);
    }
    ASSERT_TRUE (state->parameters.has_value());
    // The read parameters equal the written ones except index 364, which comes back as 0.
    auto parameters = full.parameters;
    parameters[364] = 0.0;
    EXPECT_EQ (*state->parameters, parameters);
    EXPECT_EQ (state->filterType, 5);
    EXPECT_EQ (state->noteMode, 2);
    EXPECT_EQ (state->classicShapes, expected.classicShapes);
    EXPECT_EQ (state->lfoFreeRate, expected.lfoFreeRate);
    EXPECT_EQ (state->lfoUnipolar, expected.lfoUnipolar);
    ASSERT_NE (state->modulationList, nullptr);
    // Only the first slot's target is checked; the slot itself is kept as an element.
    EXPECT_EQ (state->modulationList->getChildElement (0)->getIntAttribute ("target"), 51);
    ASSERT_NE (state->parameterHandler, nullptr);
    EXPECT_EQ (state->parameterHandler->getNumChildElements(), 1);

    // Written again from what was read, the document is the same to the byte.
    StateFormat::Contents again;
    again.cycleModes = state->cycleModes;
    again.comment = state->comment;
    for (int i = 0; i < 3; ++i)
        again.oscillatorSplines[(size_t) i] = state->oscillatorSplines[(size_t) i]->data();
    for (int i = 0; i < 5; ++i)
        again.envelopeSplines[(size_t) i] = state->envelopeSplines[(size_t) i]->data();
    again.parameters = state->parameters->data();
    again.waveTableNames = state->waveTableNames;
    again.filterType = state->filterType;
    // The lambda copies the read list into the new root, which takes ownership; state must stay
    // alive until createStateText runs.
    again.writeModulationList = [&] (juce::XmlElement& root) { root.addChildElement (new juce::XmlElement (*state->modulationList)); };
    again.parameterHandler = std::make_unique<juce::XmlElement> (*state->parameterHandler);
    again.noteMode = state->noteMode;
    again.classicShapes = state->classicShapes;
    again.lfoFreeRate = state->lfoFreeRate;
    again.lfoUnipolar = state->lfoUnipolar;
    // Byte equality shows reading loses nothing the writer emits, including the order of
    // attributes and children.
    EXPECT_EQ (StateFormat::createStateText (again), text);
}

TEST (StateFormat, LfoRatesAndRangesAreWrittenOnlyWhereTheyDifferFromTheDefaults)
{
    const FullState full;
    auto defaults = full.contents();
    // Empty braces give all-false arrays, the defaults.
    defaults.lfoFreeRate = {};
    defaults.lfoUnipolar = {};
    const auto plain = StateFormat::createStateText (defaults);
    EXPECT_EQ (plain.find ("lfo_"), std::string::npos);

    auto some = full.contents();
    some.lfoFreeRate = { false, false, true, false, false };
    some.lfoUnipolar = { false, false, false, false, true };
    const auto text = StateFormat::createStateText (some);
    // Written with a leading space and the value "1".
    EXPECT_NE (text.find (" lfo_free_rate_2=\"1\""), std::string::npos) << text;
    EXPECT_NE (text.find (" lfo_unipolar_4=\"1\""), std::string::npos) << text;
    // A false flag writes no attribute at all.
    EXPECT_EQ (text.find ("lfo_free_rate_0"), std::string::npos);

    // Anything but 1 is the default.
    const std::pair<const char*, bool> values[] = { { "1", true }, { " 1x", true }, { "0", false }, { "2", false },
                                                    { "-1", false }, { "yes", false }, { "", false } };
    // Each value goes into both attributes of one document. " 1x" still reads as set, so only the
    // leading integer counts; "2", "-1", "yes" and "" read as false.
    for (const auto& [value, set] : values)
    {
        const auto state = read ("<Morvel lfo_free_rate_3=\"" + std::string (value) + "\" lfo_unipolar_0=\"" + value + "\"/>");
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->lfoFreeRate, (std::array<bool, 5> { false, false, false, set, false })) << value;
        EXPECT_EQ (state->lfoUnipolar, (std::array<bool, 5> { set, false, false, false, false })) << value;
    }
}

TEST (StateFormat, MissingAttributesAndChildrenTakeTheirDefaults)
{
    // The root name is not checked.
    const auto state = read ("<AnyRoot/>");
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->cycleModes, (std::array<int, 5> {}));
    EXPECT_TRUE (state->comment.isEmpty());
    for (const auto& table : state->oscillatorSplines)
        EXPECT_FALSE (table.has_value());
    for (const auto& table : state->envelopeSplines)
        EXPECT_FALSE (table.has_value());
    // An absent params section stays empty rather than reading as all zeros, so a caller can tell
    // the two apart.
    EXPECT_FALSE (state->parameters.has_value());
    for (const auto& name : state->waveTableNames)
        EXPECT_FALSE (name.has_value());
    // Defaults: filter type 1, note mode 0, each classic shape 2.
    EXPECT_EQ (state->filterType, 1);
    EXPECT_EQ (state->noteMode, 0);
    EXPECT_EQ (state->classicShapes, (std::array<int, 3> { 2, 2, 2 }));
    EXPECT_EQ (state->lfoFreeRate, (std::array<bool, 5> {}));
    EXPECT_EQ (state->lfoUnipolar, (std::array<bool, 5> {}));
    EXPECT_EQ (state->modulationList, nullptr);
    EXPECT_EQ (state->parameterHandler, nullptr);
}

TEST (StateFormat, ChoicesOutsideTheirRangeTakeTheirDefaults)
{
    struct Case
    {
        const char* attribute;
        const char* text;
        int expected;
    };
    // filter_type accepts 0 to 7 and falls back to 1; note_mode 0 to 2, fallback 0; classic shapes
    // 0 to 3, fallback 2; cycle modes 0 to 3, fallback 0. Text reads as its leading integer: " 3x"
    // gives 3, "+0" gives 0, and "abc" gives 0, which is in range and kept. 4294967299 is 2^32 + 3
    // and reads as 1, not 3, so a too-large value counts as out of range rather than wrapping.
    const Case cases[] = {
        { "filter_type", "7", 7 },
        { "filter_type", " 3x", 3 },
        { "filter_type", "+0", 0 },
        { "filter_type", "8", 1 },
        { "filter_type", "-1", 1 },
        { "filter_type", "4294967299", 1 },
        { "filter_type", "99999999999999999999999", 1 },
        { "filter_type", "abc", 0 },
        { "note_mode", "2", 2 },
        { "note_mode", "3", 0 },
        { "note_mode", "-2147483648", 0 },
        { "classic_oscillator_shape_1", "3", 3 },
        { "classic_oscillator_shape_1", "4", 2 },
        { "splineEnvelopeCycleModes4", "3", 3 },
        { "splineEnvelopeCycleModes4", "4", 0 },
        { "splineEnvelopeCycleModes4", "-1", 0 },
    };
    for (const auto& c : cases)
    {
        const auto state = read (withAttribute (c.attribute, c.text));
        ASSERT_NE (state, nullptr);
        const std::string attribute = c.attribute;
        // Picks the field the case's attribute names; any other attribute is cycle mode 4.
        const int value = attribute == "filter_type"  ? state->filterType
                          : attribute == "note_mode" ? state->noteMode
                          : attribute == "classic_oscillator_shape_1" ? state->classicShapes[1]
                                                                      : state->cycleModes[4];
        EXPECT_EQ (value, c.expected) << c.attribute << "=" << c.text;
    }
}

TEST (StateFormat, ParameterValuesAreClampedAndTheModWheelIsZero)
{
    // NaN, -inf and -0.5 become 0; inf, 1.5 and 1e308 become 1; 0.25 is kept; index 364 is zeroed.
    // Entries data_423, data_-1 and data_x are ignored.
    const auto state = read ("<Morvel><params>"
                             "<data_0 value=\"nan\"/><data_1 value=\"inf\"/><data_2 value=\"1.5\"/>"
                             "<data_3 value=\"-0.5\"/><data_4 value=\"1e308\"/><data_5 value=\"0.25\"/>"
                             "<data_6 value=\"-inf\"/><data_7 value=\"1e999\"/><data_364 value=\"0.7\"/>"
                             "<data_422 value=\"1\"/><data_423 value=\"1\"/><data_-1 value=\"1\"/><data_x value=\"1\"/>"
                             "</params></Morvel>");
    ASSERT_NE (state, nullptr);
    ASSERT_TRUE (state->parameters.has_value());
    ParameterValues expected {};
    expected[2] = 1.0;
    expected[4] = 1.0;
    expected[5] = 0.25;
    expected[422] = 1.0;
    const auto& values = *state->parameters;
    // Every index is compared, so an ignored entry must not land anywhere else.
    for (int i = 0; i < StateFormat::numParameters; ++i)
        EXPECT_EQ (values[(size_t) i], expected[(size_t) i]) << i;

    // NaN becomes 0 rather than passing through the clamp.
    EXPECT_EQ (StateFormat::clampParameterValue (std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ (StateFormat::clampParameterValue (std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ (StateFormat::clampParameterValue (-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ (StateFormat::clampParameterValue (0.3), 0.3);
}

TEST (StateFormat, CommentsAndWaveTableNamesAreBase64)
{
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f\x65 \xe9\x9f\xb3";
    const auto comment = [] (const std::string& value) { return read (withAttribute ("comments", value))->comment.toStdString(); };
    EXPECT_EQ (comment (Base64::encode (utf8)), utf8);
    // An empty attribute reads as an empty comment.
    EXPECT_EQ (comment (""), "");
    // A broken text keeps the bytes of the whole groups before its first bad character.
    EXPECT_EQ (comment ("SGVsbG8gV29ybGQ!!"), "Hello Wor");
    // Bytes that are not UTF-8 keep their valid beginning.
    EXPECT_EQ (comment (Base64::encode (std::string ("ab\xff" "cd"))), "ab");
    // A NUL byte also ends the kept prefix.
    EXPECT_EQ (comment (Base64::encode (std::string ("ab\0cd", 5))), "ab");
    // A long comment with a bad byte in its middle: its beginning is found in one pass
    // (shortening it byte by byte until it read whole took minutes).
    std::string longText (1 << 20, 'x');
    // 2^20 bytes with 0xff at offset 2^19 (524,288); the comment read back is exactly the 524,288
    // bytes before it.
    longText[1 << 19] = '\xff';
    EXPECT_EQ (comment (Base64::encode (longText)), longText.substr (0, 1 << 19));
    // A three-byte sequence cut after two bytes is not counted, so the prefix is 2.
    EXPECT_EQ (SafeXml::validUtf8Prefix ("ab\xe2\x82", 4), 2u);
    EXPECT_EQ (SafeXml::validUtf8Prefix ("ab\xe2\x82\xac", 5), 5u);
    // An overlong two-byte form is rejected at its first byte: prefix 0.
    EXPECT_EQ (SafeXml::validUtf8Prefix ("\xc0\x80", 2), 0u);

    // Unlike comments, a name is all or nothing: any fault gives nullopt rather than a prefix.
    const auto name = [] (const std::string& value) { return read (withAttribute ("wave_table_2", value))->waveTableNames[2]; };
    EXPECT_EQ (name (Base64::encode (std::string ("expression_sin(x)"))), "expression_sin(x)");
    // An empty attribute gives an empty name, not nullopt.
    EXPECT_EQ (name (""), "");
    // 23 characters with no padding, not a multiple of four, so the name is refused.
    EXPECT_EQ (name ("ZXhwcmVzc2lvbl9zaW4oeCk"), std::nullopt);
    EXPECT_EQ (name ("ZXhwcmVz!2lvbl9zaW4oeCk="), std::nullopt);
    // A non-UTF-8 byte or a NUL refuses the whole name.
    EXPECT_EQ (name (Base64::encode (std::string ("a\xff"))), std::nullopt);
    EXPECT_EQ (name (Base64::encode (std::string ("a\0b", 3))), std::nullopt);
}

TEST (StateFormat, UnreadableDocumentsGiveNoState)
{
    // Empty text, non-XML, an unclosed element, a raw 0xff byte in an attribute and an undeclared
    // entity reference; each gives null.
    const std::string documents[] = {
        "", "not XML", "<Morvel><params></Morvel>", "<Morvel comments=\"\xff\"/>", "<Morvel a=\"&xxe;\"/>",
    };
    for (const auto& text : documents)
        EXPECT_EQ (read (text), nullptr) << text;
}

TEST (StateFormat, ShapeDocumentsRoundTripAndBadTextChangesNothing)
{
    SplineTableValues table {};
    table[1] = 0.5;
    table[1023] = -0.25;
    // The shape document wraps a <spline> child in a <Spline> root.
    const auto text = StateFormat::createSplineText (table.data());
    EXPECT_NE (text.find ("<Spline>"), std::string::npos);
    EXPECT_NE (text.find ("<spline>"), std::string::npos);

    SplineTableValues copy;
    // Filled with 7 so any entry the read failed to set would show.
    copy.fill (7.0);
    // A successful read sets every entry: those not listed become 0, matching the zero-filled
    // source.
    ASSERT_TRUE (StateFormat::readSplineText (text, copy.data()));
    EXPECT_EQ (copy, table);

    SplineTableValues untouched;
    untouched.fill (7.0);
    // Empty text, non-XML, an unclosed root, a missing spline child and an unclosed spline; each
    // returns false and leaves copy as the previous read set it.
    const std::string bad[] = {
        "", "garbage", "<Spline>", "<Spline><other/></Spline>", "<Spline><spline><data_1 value=\"1\"/></Spline>",
    };
    for (const auto& b : bad)
    {
        EXPECT_FALSE (StateFormat::readSplineText (b, copy.data())) << b;
        EXPECT_EQ (copy, table) << b;
    }

    // The root name is not checked, data_1024 is past the end and ignored, and for data_5 given
    // twice the later value wins. Every 7 in untouched becomes 0 except index 5.
    ASSERT_TRUE (StateFormat::readSplineText ("<X><spline><data_1024 value=\"1\"/><data_5 value=\"1\"/><data_5 value=\"2\"/></spline></X>",
                                              untouched.data()));
    SplineTableValues expected {};
    expected[5] = 2.0;
    EXPECT_EQ (untouched, expected);
}

TEST (DefaultState, TheEmbeddedDocumentIsTheGeneratorsOutput)
{
    int size = 0;
    // getNamedResource reports the byte count through size.
    const char* data = getNamedResource ("init3_morvelpreset", size);
    ASSERT_NE (data, nullptr);
    // The stored preset must equal the generator's output, so a change to the format or the recipe
    // fails here until the file is written again.
    EXPECT_EQ (std::string (data, (size_t) size), createDefaultStateText())
        << "run morvel_generate_default_state to write resources/data/init3.morvelpreset again";
}

TEST (DefaultState, HoldsTheDefaultSound)
{
    const auto text = createDefaultStateText();
    // The default sound names no wave tables.
    EXPECT_EQ (text.find ("wave_table_"), std::string::npos);
    const auto state = read (text);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->cycleModes, (std::array<int, 5> {}));
    EXPECT_TRUE (state->comment.isEmpty());
    EXPECT_EQ (state->filterType, 1);
    EXPECT_EQ (state->noteMode, 0);
    EXPECT_EQ (state->classicShapes, (std::array<int, 3> { 2, 2, 2 }));
    ASSERT_NE (state->modulationList, nullptr);
    // The list and handler elements are present but empty, not absent.
    EXPECT_EQ (state->modulationList->getNumChildElements(), 0);
    ASSERT_NE (state->parameterHandler, nullptr);
    EXPECT_EQ (state->parameterHandler->getNumChildElements(), 0);

    ASSERT_TRUE (state->parameters.has_value());
    const auto& p = *state->parameters;
    EXPECT_EQ (p[1], 1.0);
    // Float constants widened to double, compared exactly.
    EXPECT_EQ (p[10], (double) 0.092f);
    EXPECT_EQ (p[64], (double) 0.972f);
    EXPECT_EQ (p[365], 1.0);
    EXPECT_EQ (p[415], (double) 0.248f);
    // Indices that must stay 0, among them 364 and 422.
    for (const int zero : { 0, 71, 114, 121, 171, 364, 422 })
        EXPECT_EQ (p[(size_t) zero], 0.0) << zero;
    int nonZero = 0;
    for (const double value : p)
        nonZero += value != 0.0 ? 1 : 0;
    // Exactly 51 nonzero values, so any default added or lost shows.
    EXPECT_EQ (nonZero, 51);

    SplineTableValues triangle {};
    // The expected triangle is read through the same reader from the factory shape.
    ASSERT_TRUE (StateFormat::readSplineText (getFactorySplineShapeXml ("triangle"), triangle.data()));
    ASSERT_TRUE (state->envelopeSplines[1].has_value());
    EXPECT_EQ (*state->envelopeSplines[1], triangle);

    // Every table is a shape the oscillator renders, and each is a different one.
    std::vector<SplineTableValues> tables;
    // value() throws std::bad_optional_access if a table is missing, failing the test.
    for (const auto& table : state->oscillatorSplines)
        tables.push_back (table.value());
    for (const auto& table : state->envelopeSplines)
        tables.push_back (table.value());
    for (size_t t = 0; t < tables.size(); ++t)
    {
        SplinePointSet points;
        SplinePointSetInfo info;
        // Unpacks the stored table into a point set plus its info, which the oscillator is wired
        // to next.
        unpackSplinePoints (points.data(), tables[t].data(), &info);
        SplineOscillator oscillator (4);
        oscillator.attachChangeCounter (&info.changeCount);
        oscillator.setPointSource (points.data());
        EXPECT_TRUE (oscillator.isRenderable()) << "table " << t;
        oscillator.reset();
        std::vector<float> cycle (512);
        // One 512-sample cycle; every sample must be finite and the peak-to-peak span above 0.5.
        oscillator.renderCycle ((int) cycle.size(), cycle.data(), false);
        // Bounds start inverted so the first sample sets both.
        float lowest = 1.0f, highest = -1.0f;
        for (const float v : cycle)
        {
            ASSERT_TRUE (std::isfinite (v));
            lowest = std::min (lowest, v);
            highest = std::max (highest, v);
        }
        EXPECT_GT (highest - lowest, 0.5f) << "table " << t;
        // Each table is compared with every earlier one: 8 tables, 28 pairs.
        for (size_t other = 0; other < t; ++other)
            EXPECT_NE (tables[t], tables[other]) << t << " " << other;
    }
}

TEST (StateFormat, RandomlyDamagedDocumentsAreRefusedOrReadWithinRange)
{
    const auto original = createDefaultStateText();
    // A fixed seed makes the 600 damaged documents the same on every run.
    juce::Random random (20261212);
    int refused = 0;
    for (int round = 0; round < 600; ++round)
    {
        auto text = original;
        // 1 to 8 edits per round.
        const int edits = 1 + random.nextInt (8);
        for (int e = 0; e < edits; ++e)
        {
            const auto at = (size_t) random.nextInt ((int) text.size());
            switch (random.nextInt (4))
            {
                // Replace a byte with any value, erase up to 39 bytes, insert one character, or
                // cut the text at the chosen position.
                case 0: text[at] = (char) random.nextInt (256); break;
                case 1: text.erase (at, (size_t) random.nextInt (40)); break;
                // The literal has 13 characters plus its terminating NUL, and nextInt(14) can
                // reach all 14, so a zero byte may be inserted too.
                case 2: text.insert (at, 1, "<>&\"'/=\xc3\xff-0e9"[random.nextInt (14)]); break;
                default: text.resize (at); break;
            }
        }

        const auto state = read (text);
        if (state == nullptr)
        {
            ++refused;
            continue;
        }
        // An accepted document must yield every choice inside its range, parameters within 0 to 1
        // and finite envelope values.
        for (const int mode : state->cycleModes)
            ASSERT_TRUE (mode >= 0 && mode < StateFormat::numCycleModes);
        ASSERT_TRUE (state->filterType >= 0 && state->filterType < StateFormat::numFilterTypes);
        ASSERT_TRUE (state->noteMode >= 0 && state->noteMode < StateFormat::numNoteModes);
        for (const int shape : state->classicShapes)
            ASSERT_TRUE (shape >= 0 && shape < StateFormat::numClassicShapes);
        if (state->parameters)
        {
            for (const double value : *state->parameters)
                ASSERT_TRUE (value >= 0.0 && value <= 1.0);
        }
        for (const auto& table : state->envelopeSplines)
        {
            if (table)
            {
                for (const double value : *table)
                    ASSERT_TRUE (std::isfinite (value));
            }
        }
    }
    // Both outcomes occur: the damage is neither always fatal nor always harmless.
    EXPECT_GT (refused, 0);
    EXPECT_LT (refused, 600);
}
