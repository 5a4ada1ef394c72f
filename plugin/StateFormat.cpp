#include "plugin/StateFormat.h"

#include "services/Base64.h"
#include "services/SafeXml.h"
#include "services/XmlNumbers.h"

#include <cmath>

namespace StateFormat
{
namespace
{
juce::String indexed (const char* name, int index)
{
    return juce::String (name) + juce::String (index);
}

// An integer attribute: its leading decimal integer, or the fallback when it is missing
// or names no valid choice (files are exchanged between users and may hold anything).
int readChoice (const juce::XmlElement& element, const juce::String& name, int count, int fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    const auto value = parseLeadingInteger (element.getStringAttribute (name));
    return value >= 0 && value < count ? (int) value : fallback;
}

std::string bytesOf (const juce::String& text)
{
    return text.toStdString();
}

// Bytes known to be valid UTF-8 without zeros, copied as they are: JUCE's other ways of
// making a text convert it character by character, which long comments made slow.
juce::String fromValidUtf8 (const char* data, std::size_t size)
{
    if (size == 0)
        return {};
    return juce::String (juce::CharPointer_UTF8 (data), juce::CharPointer_UTF8 (data + size));
}

// A decoded text as UTF-8: up to its first zero byte, and only as far as it is valid.
juce::String textFromBytes (const std::string& bytes)
{
    auto length = bytes.find ('\0');
    if (length == std::string::npos)
        length = bytes.size();
    // One pass: shortening the text byte by byte until it reads whole took quadratic time,
    // which a long comment with a bad byte in its middle turned into a hang.
    length = SafeXml::validUtf8Prefix (bytes.data(), length);
    return fromValidUtf8 (bytes.data(), length);
}

std::optional<SplineTableValues> readSplineChild (const juce::XmlElement& root, const juce::String& name)
{
    const auto* child = root.getChildByName (name);
    if (child == nullptr)
        return std::nullopt;
    SplineTableValues table {};
    readNumberArrayXml (*child, table.data(), splineTableSize);
    return table;
}
} // namespace

juce::String encodeComment (const juce::String& comment)
{
    // Encoded from the text's own bytes, without a copy of them.
    const auto text = Base64::encode (comment.toRawUTF8(), comment.getNumBytesAsUTF8());
    return fromValidUtf8 (text.data(), text.size());
}

juce::String decodeComment (const juce::String& stored)
{
    return textFromBytes (Base64::decodeTolerant (bytesOf (stored)));
}

double clampParameterValue (double value)
{
    if (std::isnan (value))
        return 0.0;
    return juce::jlimit (0.0, 1.0, value);
}

std::string createStateText (Contents& contents)
{
    juce::XmlElement root ("Morvel");
    root.setAttribute ("data_version", "1");
    for (int i = 0; i < numLfos; ++i)
        root.setAttribute (indexed ("splineEnvelopeCycleModes", i), contents.cycleModes[(size_t) i]);
    root.setAttribute ("comments", encodeComment (contents.comment));

    for (int i = 0; i < numOscillators; ++i)
        writeNumberArrayXml (root, splineTableSize, contents.oscillatorSplines[(size_t) i], "oscillatorSpline_" + std::to_string (i), {});
    for (int i = 0; i < numLfos; ++i)
        writeNumberArrayXml (root, splineTableSize, contents.envelopeSplines[(size_t) i], "envelopeSpline_" + std::to_string (i), {});
    writeNumberArrayXml (root, numParameters, contents.parameters, "params", { modWheelParameter });

    for (int i = 0; i < numOscillators; ++i)
        if (const auto& name = contents.waveTableNames[(size_t) i])
            root.setAttribute (indexed ("wave_table_", i), juce::String (Base64::encode (*name)));
    root.setAttribute ("filter_type", contents.filterType);

    if (contents.hasFirstVoice)
    {
        if (contents.writeModulationList)
            contents.writeModulationList (root);
        else
            root.createNewChildElement ("ModulationList");
        if (contents.parameterHandler != nullptr)
            root.addChildElement (contents.parameterHandler.release());
        root.setAttribute ("note_mode", contents.noteMode);
        for (int i = 0; i < numOscillators; ++i)
            root.setAttribute (indexed ("classic_oscillator_shape_", i), contents.classicShapes[(size_t) i]);
    }
    for (int i = 0; i < numLfos; ++i)
        if (contents.lfoFreeRate[(size_t) i])
            root.setAttribute (indexed ("lfo_free_rate_", i), 1);
    for (int i = 0; i < numLfos; ++i)
        if (contents.lfoUnipolar[(size_t) i])
            root.setAttribute (indexed ("lfo_unipolar_", i), 1);

    return createDocumentText (root).toStdString();
}

std::unique_ptr<Restored> readState (const void* data, std::size_t size)
{
    return readState (SafeXml::parse (data, size));
}

std::unique_ptr<Restored> readState (std::unique_ptr<juce::XmlElement> root)
{
    if (root == nullptr)
        return nullptr;

    auto state = std::make_unique<Restored>();
    // A broken comment keeps what can be read of it.
    state->comment = decodeComment (root->getStringAttribute ("comments"));
    for (int i = 0; i < numLfos; ++i)
        state->cycleModes[(size_t) i] = readChoice (*root, indexed ("splineEnvelopeCycleModes", i), numCycleModes, defaultCycleMode);

    for (int i = 0; i < numOscillators; ++i)
        state->oscillatorSplines[(size_t) i] = readSplineChild (*root, indexed ("oscillatorSpline_", i));
    for (int i = 0; i < numLfos; ++i)
        state->envelopeSplines[(size_t) i] = readSplineChild (*root, indexed ("envelopeSpline_", i));

    if (const auto* params = root->getChildByName ("params"))
    {
        ParameterValues values {};
        readNumberArrayXml (*params, values.data(), numParameters);
        for (auto& value : values)
            value = clampParameterValue (value);
        // The mod wheel is a performance control, never part of a sound.
        values[(size_t) modWheelParameter] = 0.0;
        state->parameters = values;
    }

    for (int i = 0; i < numOscillators; ++i)
    {
        const auto name = indexed ("wave_table_", i);
        std::string bytes;
        // A name that is not valid Base64 or not a whole UTF-8 text is skipped whole.
        if (root->hasAttribute (name) && Base64::decode (bytesOf (root->getStringAttribute (name)), bytes)
            && bytes.find ('\0') == std::string::npos && SafeXml::isValidUtf8 (bytes.data(), bytes.size()))
            state->waveTableNames[(size_t) i] = bytes;
    }

    state->filterType = readChoice (*root, "filter_type", numFilterTypes, defaultFilterType);
    state->noteMode = readChoice (*root, "note_mode", numNoteModes, defaultNoteMode);
    for (int i = 0; i < numOscillators; ++i)
        state->classicShapes[(size_t) i] = readChoice (*root, indexed ("classic_oscillator_shape_", i), numClassicShapes, defaultClassicShape);
    for (int i = 0; i < numLfos; ++i)
    {
        state->lfoFreeRate[(size_t) i] = readChoice (*root, indexed ("lfo_free_rate_", i), 2, 0) == 1;
        state->lfoUnipolar[(size_t) i] = readChoice (*root, indexed ("lfo_unipolar_", i), 2, 0) == 1;
    }

    state->modulationList = root->getChildByName ("ModulationList");
    state->parameterHandler = root->getChildByName ("parameterHandler");
    state->root = std::move (root);
    return state;
}

std::string createSplineText (const double* table)
{
    juce::XmlElement root ("Spline");
    writeNumberArrayXml (root, splineTableSize, table, "spline", {});
    return createDocumentText (root).toStdString();
}

bool readSplineText (const std::string& text, double* table)
{
    if (table == nullptr)
        return false;
    const auto root = SafeXml::parse (text);
    if (root == nullptr)
        return false;
    const auto* array = root->getChildByName ("spline");
    if (array == nullptr)
        return false;
    readNumberArrayXml (*array, table, splineTableSize);
    return true;
}
} // namespace StateFormat
