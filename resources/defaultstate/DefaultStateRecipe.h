// The embedded default state: the sound a new instance starts with. The generator writes it
// to resources/data/init3.morvelpreset; the tests compare the embedded copy with it.
#pragma once

#include <string>

std::string createDefaultStateText();
