// The default state: the document compiled into the library that every new instance restores,
// and each parameter's normalised value once it has, which hosts are given as the parameter's
// default. Any thread: the values are read from the document once per process, at first use.
#pragma once

namespace DefaultState
{
// The document's bytes, with size set to their count.
const char* getDocument (int& size);

// The value getValue() gives on a new instance; 0 for an index out of range.
float getParameterValue (int index);
} // namespace DefaultState
