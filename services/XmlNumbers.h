// The text form of written documents and the numbers inside them: sparse number arrays
// (state, presets, shape files) and number attributes. Pure functions; callers hold the
// lock of the array they pass.
#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <string>
#include <vector>

// A double as "%.20g" text (20 significant digits, no trailing zeros), whatever the
// process locale: 0.5 is "0.5", 1.0 is "1", the float 0.092 widened is
// "0.092000000178813934326".
std::string formatXmlNumber (double value);

// Sets an attribute to formatXmlNumber's text (never juce::String (double), whose text
// differs).
void setNumberAttribute (juce::XmlElement& element, const juce::Identifier& name, double value);

// The leading decimal integer of a text: blanks, an optional sign, then digits; 0 when
// there are none. Saturates instead of wrapping, so a huge number never reads as a small
// one that passes a range test.
std::int64_t parseLeadingInteger (const juce::String& text);

// The leading number of a text as JUCE's reader takes it (blanks, an optional sign, decimal
// digits with a point and an exponent, or "nan" / "inf"; anything after it ignored; 0 when
// there is none), without that reader, whose long exponents overflow an int. Beyond a
// double it is infinite, below the smallest one 0. Any locale.
double parseLeadingNumber (const juce::String& text);
// parseLeadingNumber of an attribute; 0 when the attribute is missing.
double readNumberAttribute (const juce::XmlElement& element, const juce::Identifier& name);

// Appends an element named name whose children "data_<index>" hold the non-zero entries
// (attribute "value"), leaving out the excluded indices. Nothing when values is null.
void writeNumberArrayXml (juce::XmlElement& parent, int count, const double* values, std::string name, std::vector<int> excluded);
// Zeroes values[0..count-1], then reads every child whose index is in range. Children
// without a decimal index and values that are not finite are skipped.
void readNumberArrayXml (const juce::XmlElement& array, double* values, int count);

// The document text every writer of the system produces: the XML header, an empty line,
// CR LF line ends, two-space indents, attributes wrapped after 60 characters.
juce::String createDocumentText (const juce::XmlElement& root);
