// Standard Base64 (A-Z, a-z, 0-9, "+", "/", "=" padding) for the texts the state document
// stores: the comment and the wave-table names (JUCE's MemoryBlock text form is another
// alphabet). Decoding has strict and tolerant rules. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Base64
{
std::string encode (const void* data, std::size_t size);
std::string encode (std::string_view bytes);

// The bytes of a text in the standard form (whole groups of four characters, "=" only as
// the last one or two); false, with out untouched, for any other text.
bool decode (std::string_view text, std::string& out);

// For texts whose errors are tolerated: a valid text decodes whole, any other gives the
// bytes of the complete four-character groups before its first character outside the
// alphabet.
std::string decodeTolerant (std::string_view text);
} // namespace Base64
