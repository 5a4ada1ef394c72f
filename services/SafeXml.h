// Reads XML that comes from outside (host states, preset files, shape documents) before
// JUCE's parser sees it: that parser recurses once per nesting level, expands entities of a
// document's own DTD and asserts on malformed UTF-8, so a hostile document could overflow
// the host's stack or blow up in memory. Pure functions; any thread.
#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>
#include <memory>
#include <string>

namespace SafeXml
{
// Deepest element nesting accepted. The state document needs four levels (root,
// "ModulationList", "slot", "source"); the rest is headroom for documents of later versions.
inline constexpr int maxDepth = 8;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8 (const char* data, std::size_t size);
// The length of the longest valid prefix (whole characters only), found in one pass.
std::size_t validUtf8Prefix (const char* data, std::size_t size);

// The document in data[0 .. size-1], up to the first zero byte; a leading UTF-8 byte order
// mark is skipped and anything after the root element ignored. Null, without ever reaching
// JUCE's parser, for text that is not well-formed XML, nests deeper than maxDepth, is not
// valid UTF-8, has a DTD, or uses entities other than the five predefined ones and
// character references.
std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t size);
std::unique_ptr<juce::XmlElement> parse (const std::string& text);
} // namespace SafeXml
