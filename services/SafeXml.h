// Reads XML that comes from outside (host states, preset files, shape documents) before
// JUCE's parser sees it: that parser recurses once per nesting level, expands entities of a
// document's own DTD and asserts on malformed UTF-8, so a hostile document could overflow
// the host's stack or blow up in memory. Pure functions; any thread.
#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace SafeXml
{
// Deepest element nesting accepted. The state document needs four levels (root,
// "ModulationList", "slot", "source"); the rest is headroom for documents of later versions.
inline constexpr int maxDepth = 8;

// What a document may hold. JUCE's parser puts every element and attribute name into a
// process-wide sorted pool: each distinct name is one insertion into a sorted array, and
// every name is found by comparing it with pooled ones, so many distinct names, or many long
// ones, take seconds. The other bounds keep the tree and its readers small. The largest
// document the state writer makes (every spline point and parameter set, all 2,080
// modulation routes, every aux routing) holds about 15,000 elements, 45,000 attributes,
// 1,100 distinct names (1,024 of them "data_N"), 0.6 MB of names and 25 attributes on its
// root. Each bound leaves a margin of at least four times that; the element bound is five
// times the 20,000 routes of the largest hand-made document kept as a test.
// Elements and CDATA sections together: each is a node of the tree.
inline constexpr int maxElements = 100000;
inline constexpr int maxAttributes = 250000;
inline constexpr int maxAttributesPerElement = 256;
inline constexpr int maxDistinctNames = 8192;
// The names of all start tags and their attributes together.
inline constexpr std::size_t maxNameBytes = 4 * 1024 * 1024;
// Host states and preset files alike. A state carries the comment of the preset it came
// from, and a preset file holds at most 16 MB (the preset browser reads no larger file);
// the rest of the state takes up to 1.6 MB.
inline constexpr std::size_t maxDocumentBytes = 24 * 1024 * 1024;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8 (const char* data, std::size_t size);
// The length of the longest valid prefix (whole characters only), found in one pass.
std::size_t validUtf8Prefix (const char* data, std::size_t size);

// The document in data[0 .. size-1], up to the first zero byte; a leading UTF-8 byte order
// mark is skipped and anything after the root element ignored. Null, without ever reaching
// JUCE's parser, for text that is not well-formed XML (an attribute given twice in one tag
// included), nests deeper than maxDepth, exceeds one of the bounds above, is not valid
// UTF-8, has a DTD, or uses entities other than the five predefined ones and character
// references. References in attribute values are decoded here: JUCE's parser grows a value
// one reference at a time, which takes quadratic time.
std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t size);
std::unique_ptr<juce::XmlElement> parse (const std::string& text);

// Whether parse would give a document, found in one pass without building it.
bool isReadable (const void* data, std::size_t size);

// How many documents parse and isReadable have gone through on the calling thread since it
// started: tests count what an action reads.
std::uint64_t documentsReadOnThisThread();
} // namespace SafeXml
