/*
 * Builds the parameter names and value texts that hosts show, from the parameter table's rows.
 * Each group builder checks its offset against the table and throws MatchNotFoundError with a
 * short text when the row is outside the table, in another group or unnamed. Named rows are always
 * joined by hostName. Numbers go through std::to_chars, so the process locale never changes the
 * text.
 */
#include "services/ParameterNames.h"

#include "services/ParameterTable.h"

#include <charconv>
#include <cmath>

namespace
{
std::string nonFiniteText (double value)
{
    // NaN keeps its sign bit in the text, so a negative NaN reads "-nan"; infinities are signed by
    // comparison.
    if (std::isnan (value))
        return std::signbit (value) ? "-nan" : "nan";
    return value < 0 ? "-inf" : "inf";
}

// Fixed notation with the given decimals. std::to_chars ignores the locale and needs no
// guess of the length: a float of 3e38 has 39 integer digits.
std::string fixedText (double value, int decimals)
{
    if (! std::isfinite (value))
        return nonFiniteText (value);
    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);
    // The string is taken from buffer up to result.ptr, so no terminating zero is written or
    // needed.
    return std::string (buffer, result.ptr);
}

std::string number (int n) { return std::to_string (n); }
} // namespace

std::string floatToString (float value)
{
    return fixedText ((double) value, 3);
}

namespace
{
using params::NameGroup;
using params::parameterTable;

const params::ParameterInfo& row (int index) { return parameterTable[(std::size_t) index]; }

std::string hostName (const char* prefix, int n, const char* word)
{
    // Parts are joined by one space and absent parts are skipped: prefix "env", n 0 and word
    // "attack" give "env 0 attack", while no prefix, n -1 and word "cutoff" give "cutoff".
    std::string name = prefix != nullptr ? prefix : "";
    const auto append = [&name] (const std::string& part)
    {
        if (! name.empty())
            name += ' ';
        name += part;
    };
    if (n >= 0)
        append (number (n));
    if (word != nullptr)
        append (word);
    return name;
}

// The name of first + offset when that index has one in the group; else throws with the text.
std::string namedInGroup (NameGroup group, int first, int offset, const char* error)
{
    const int index = first + offset;
    // Unnamed rows inside the group are refused too: filter offset 4 lands on index 4, which has
    // no word, so it throws "filter".
    if (offset < 0 || index >= params::numParameters || row (index).group != group || ! row (index).hasHostName())
        throw MatchNotFoundError (error);
    return hostName (row (index).prefix, row (index).number, row (index).word);
}

// Envelopes, oscillators and LFOs: the word of the slot in the first block and the block
// number offset / blockSize, for any offset (the number may pass the last block).
const char* slotWord (int first, int blockSize, int offset)
{
    // offset % blockSize always lands in the first block, so the row read stays inside the table.
    // Envelope offset 53 reads slot 3's "sustain", which the caller names "env 5 sustain".
    return offset < 0 ? nullptr : row (first + offset % blockSize).word;
}
} // namespace

std::string getFilterParameterName (int offset)
{
    return namedInGroup (NameGroup::filter, params::filter::base, offset, "filter");
}

std::string getEnvelopeParameterName (int offset)
{
    using namespace params::envelope;
    const char* word = slotWord (base, size, offset);
    if (word == nullptr)
        throw MatchNotFoundError ("envelope_" + number (offset % size) + "_" + number (offset / size));
    return hostName (row (base).prefix, offset / size, word);
}

std::string getOscillatorParameterName (int offset)
{
    using namespace params::oscillator;
    const char* word = slotWord (base, size, offset);
    if (word == nullptr)
        throw MatchNotFoundError ("osc_" + number (offset / size) + "_" + number (offset % size));
    return hostName (row (base).prefix, offset / size, word);
}

std::string getLfoParameterName (int offset)
{
    using namespace params::lfo;
    const char* word = slotWord (base, size, offset);
    if (word == nullptr)
        throw MatchNotFoundError ("lfo_" + number (offset / size) + "_" + number (offset % size));
    return hostName (row (base).prefix, offset / size, word);
}

std::string getAuxParameterName (int offset)
{
    // The offset is not range-checked: offset 4 gives "aux 5", the mod wheel's name.
    return std::string (row (params::aux::base).prefix) + " " + number (offset + 1);
}

std::string getMiscParameterName (int offset)
{
    return namedInGroup (NameGroup::misc, params::voice::base, offset, "misc");
}

std::string getReverbParameterName (int offset)
{
    return namedInGroup (NameGroup::reverb, params::reverb::base, offset, "reverb");
}

std::string getEchoParameterName (int offset)
{
    return namedInGroup (NameGroup::echo, params::echo::base, offset, "echo");
}

std::string getSaturationParameterName (int offset)
{
    return namedInGroup (NameGroup::saturation, params::saturation::base, offset, "saturation");
}

std::string getChorusParameterName (int offset)
{
    return namedInGroup (NameGroup::chorus, params::chorus::base, offset, "chorus");
}

std::string getParameterNameString (int index)
{
    if (index >= 0 && index < params::numParameters && row (index).hasHostName())
        return hostName (row (index).prefix, row (index).number, row (index).word);
    // An unnamed row or an index outside 0..422 falls back to this, e.g. "param_4".
    return "param_" + number (index);
}

std::string getParameterValueText (int index, double value)
{
    if (index >= 0 && index < params::numParameters && row (index).text == params::ValueText::cutoffHz)
        return fixedText (std::trunc (value * value * 22050.0), 0) + " hz";
    return floatToString ((float) value);
}
