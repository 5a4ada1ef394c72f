// Host-visible parameter names and value texts, and the shared "%.3f" number text.
// Pure functions over the parameter table (services/ParameterTable.h); any thread.
#pragma once

#include <stdexcept>
#include <string>

// Thrown by the name builders for an index that has no name.
class MatchNotFoundError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "%.3f" without the process locale (a host may set a decimal comma), for any value.
std::string floatToString (float value);

// Group builders: each takes the offset within its group and returns the name, or throws
// MatchNotFoundError for an offset that has none.
std::string getFilterParameterName (int offset);
std::string getEnvelopeParameterName (int offset);
std::string getOscillatorParameterName (int offset);
std::string getLfoParameterName (int offset);
std::string getAuxParameterName (int offset);
std::string getMiscParameterName (int offset);
std::string getReverbParameterName (int offset);
std::string getEchoParameterName (int offset);
std::string getSaturationParameterName (int offset);
std::string getChorusParameterName (int offset);

// The name hosts show: the built name, or "param_" followed by the index.
std::string getParameterNameString (int index);
// The value text hosts show.
std::string getParameterValueText (int index, double value);
