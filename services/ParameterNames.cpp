#include "services/ParameterNames.h"

#include "services/ParameterLayout.h"

#include <charconv>
#include <cmath>

namespace
{
std::string nonFiniteText (double value)
{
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
    return std::string (buffer, result.ptr);
}

std::string number (int n) { return std::to_string (n); }
} // namespace

std::string floatToString (float value)
{
    return fixedText ((double) value, 3);
}

std::string getFilterParameterName (int offset)
{
    switch (offset)
    {
        case 0: return "decimate";
        case 1: return "cutoff";
        case 2: return "resonance";
        case 3: return "overdrive";
        case 5: return "type";
        case 6: return "key track";
        default: throw MatchNotFoundError ("filter");
    }
}

std::string getEnvelopeParameterName (int offset)
{
    static const char* const words[] = { "attack", "hold", "decay", "sustain", "release", "curvyness" };
    const int slot = offset % 10;
    if (offset < 0 || slot > 5)
        throw MatchNotFoundError ("envelope_" + number (slot) + "_" + number (offset / 10));
    return "env " + number (offset / 10) + " " + words[slot];
}

std::string getOscillatorParameterName (int offset)
{
    const int slot = offset % 50;
    const char* word = nullptr;
    switch (slot)
    {
        case 0: word = "tune"; break;
        case 2: word = "fine tune"; break;
        case 3: word = "pulse width"; break;
        case 4: word = "volume"; break;
        case 5: word = "sync to 0"; break;
        case 6: word = "sync to 1"; break;
        case 7: word = "sync to 2"; break;
        case 10: word = "sync"; break;
        case 13: word = "wt pos"; break;
        default: break;
    }
    if (offset < 0 || word == nullptr)
        throw MatchNotFoundError ("osc_" + number (offset / 50) + "_" + number (slot));
    return "osc " + number (offset / 50) + " " + word;
}

std::string getLfoParameterName (int offset)
{
    if (offset < 0 || offset % 10 != 0)
        throw MatchNotFoundError ("lfo_" + number (offset / 10) + "_" + number (offset % 10));
    return "lfo " + number (offset / 10) + " tempo";
}

std::string getAuxParameterName (int offset)
{
    return "aux " + number (offset + 1);
}

std::string getMiscParameterName (int offset)
{
    switch (offset)
    {
        case 0: return "volume";
        case 1: return "glide";
        case 2: return "pitch bend range";
        default: throw MatchNotFoundError ("misc");
    }
}

std::string getReverbParameterName (int offset)
{
    switch (offset)
    {
        case 0: return "reverb size";
        case 1: return "reverb color";
        case 2: return "reverb gate";
        case 3: return "reverb ducking";
        case 4: return "reverb mix";
        default: throw MatchNotFoundError ("reverb");
    }
}

std::string getEchoParameterName (int offset)
{
    switch (offset)
    {
        case 0: return "echo feedback";
        case 1: return "echo time";
        case 2: return "echo stereo";
        case 3: return "echo color";
        case 4: return "echo mix";
        case 5: return "echo flutter";
        case 6: return "echo saturation";
        default: throw MatchNotFoundError ("echo");
    }
}

std::string getSaturationParameterName (int offset)
{
    switch (offset)
    {
        case 0: return "saturation amount";
        case 1: return "saturation type";
        default: throw MatchNotFoundError ("saturation");
    }
}

std::string getChorusParameterName (int offset)
{
    switch (offset)
    {
        case 0: return "chorus mix";
        case 1: return "chorus flange depth";
        default: throw MatchNotFoundError ("chorus");
    }
}

std::string getParameterNameString (int index)
{
    try
    {
        using namespace params;
        const auto in = [index] (int first, int count) { return index >= first && index < first + count; };
        if (in (filter::base, filter::size)) return getFilterParameterName (index - filter::base);
        if (in (envelope::base, envelope::size * envelope::count)) return getEnvelopeParameterName (index - envelope::base);
        if (in (oscillator::base, oscillator::size * oscillator::count)) return getOscillatorParameterName (index - oscillator::base);
        if (in (lfo::base, lfo::size * lfo::count)) return getLfoParameterName (index - lfo::base);
        if (in (aux::base, aux::numSources)) return getAuxParameterName (index - aux::base);
        if (in (voice::base, voice::size)) return getMiscParameterName (index - voice::base);
        if (in (reverb::base, reverb::size)) return getReverbParameterName (index - reverb::base);
        if (in (echo::base, echo::size)) return getEchoParameterName (index - echo::base);
        if (in (saturation::base, chorus::base - saturation::base)) return getSaturationParameterName (index - saturation::base);
        // The compressor's first parameters fall into the chorus group and stay unnamed.
        if (in (chorus::base, compressor::threshold - chorus::base)) return getChorusParameterName (index - chorus::base);
        // Spare parameters kept so that hosts see a stable count.
        if (index >= spare::first && index <= spare::last) return "bogus " + number (index - spare::first);
        throw MatchNotFoundError ("unknown");
    }
    catch (const MatchNotFoundError&)
    {
        return "param_" + number (index);
    }
}

std::string getParameterValueText (int index, double value)
{
    if (index == 1)
    {
        // Cutoff in Hz: the knob's square law over half of 44.1 kHz.
        return fixedText (std::trunc (value * value * 22050.0), 0) + " hz";
    }
    return floatToString ((float) value);
}
