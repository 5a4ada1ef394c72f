// The state document (host state and preset files) and the shape document: what they hold,
// how they are written, and how a document from outside is read and checked before anything
// is applied. Pure functions over plain data: the processor calls them under its state
// lock, the default-state generator offline.
#pragma once

#include "services/ParameterLayout.h"

#include <juce_core/juce_core.h>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace StateFormat
{
inline constexpr int numParameters = params::numParameters;
inline constexpr int modWheelParameter = params::aux::modWheel;
inline constexpr int splineTableSize = 1024;
inline constexpr int numOscillators = 3;
inline constexpr int numLfos = 5;

// Choices the document stores as integers, with the values that replace a missing or
// out-of-range one.
inline constexpr int numFilterTypes = 8;
inline constexpr int defaultFilterType = 1;
inline constexpr int numNoteModes = 3;
inline constexpr int defaultNoteMode = 0;
inline constexpr int numClassicShapes = 4;
inline constexpr int defaultClassicShape = 2;
inline constexpr int numCycleModes = 4;
inline constexpr int defaultCycleMode = 0;

using SplineTableValues = std::array<double, splineTableSize>;
using ParameterValues = std::array<double, numParameters>;

// What a save writes. The pointers must stay valid while the document is built.
struct Contents
{
    std::array<int, numLfos> cycleModes {};
    juce::String comment;
    std::array<const double*, numOscillators> oscillatorSplines {};
    std::array<const double*, numLfos> envelopeSplines {};
    const double* parameters = nullptr;
    // An oscillator without a name gets no "wave_table_" attribute.
    std::array<std::optional<std::string>, numOscillators> waveTableNames;
    int filterType = defaultFilterType;

    // The parts the first voice carries, written only while it exists.
    bool hasFirstVoice = true;
    // Appends the "ModulationList" element; an empty one is written when this is not set.
    std::function<void (juce::XmlElement& root)> writeModulationList;
    std::unique_ptr<juce::XmlElement> parameterHandler;
    int noteMode = defaultNoteMode;
    std::array<int, numOscillators> classicShapes { defaultClassicShape, defaultClassicShape, defaultClassicShape };

    // Each written only when set ("lfo_free_rate_0", "lfo_unipolar_0"...), so that a document
    // of the defaults (tempo-synced, -1..1) stays as it was before they were kept.
    std::array<bool, numLfos> lfoFreeRate {};
    std::array<bool, numLfos> lfoUnipolar {};
};

// The document text: attributes and children in the stored order, in the text form of
// every written document (see createDocumentText).
std::string createStateText (Contents& contents);

// A document that was read and checked: every value is in range, every choice a valid
// index. Spline tables and parameters are present only when the document has them.
struct Restored
{
    std::array<int, numLfos> cycleModes {};
    juce::String comment;
    std::array<std::optional<SplineTableValues>, numOscillators> oscillatorSplines;
    std::array<std::optional<SplineTableValues>, numLfos> envelopeSplines;
    // In 0..1; the mod wheel is always 0.
    std::optional<ParameterValues> parameters;
    // Present for each valid "wave_table_" attribute.
    std::array<std::optional<std::string>, numOscillators> waveTableNames;
    int filterType = defaultFilterType;
    int noteMode = defaultNoteMode;
    std::array<int, numOscillators> classicShapes { defaultClassicShape, defaultClassicShape, defaultClassicShape };
    // False (the default) when absent, as in every document written before they were kept.
    std::array<bool, numLfos> lfoFreeRate {};
    std::array<bool, numLfos> lfoUnipolar {};

    // Children read by the modulation lists and the parameter handler; null when absent.
    // They belong to root.
    std::unique_ptr<juce::XmlElement> root;
    const juce::XmlElement* modulationList = nullptr;
    const juce::XmlElement* parameterHandler = nullptr;
};

// Null when the bytes are no readable document (see SafeXml::parse); the root element may
// have any name.
std::unique_ptr<Restored> readState (const void* data, std::size_t size);
// The same of a document SafeXml::parse gave, which the result keeps; null for null.
std::unique_ptr<Restored> readState (std::unique_ptr<juce::XmlElement> root);

// The root's "comments" attribute: the comment's UTF-8 bytes in standard Base64. A broken
// value reads as what can be read of it (whole groups before the first bad character, then
// as far as the bytes are valid UTF-8).
juce::String encodeComment (const juce::String& comment);
juce::String decodeComment (const juce::String& stored);

// Restored values are normalised: NaN becomes 0, everything else is clamped to 0..1.
double clampParameterValue (double value);

// The shape document of one spline table ("Spline" root, "spline" number array).
std::string createSplineText (const double* table);
// Reads the "spline" array of a shape document into table; false, with table untouched,
// when the text is no readable document or has no such array.
bool readSplineText (const std::string& text, double* table);
} // namespace StateFormat
