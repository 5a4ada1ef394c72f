// The factory presets: a zip archive embedded in the library, unpacked below the presets
// folder the first time a preset browser is built in the process. Existing files are never
// overwritten, so presets the user changed keep their content. Message thread.
#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>

class MorvelAudioProcessor;

namespace presets
{
inline constexpr const char* factoryArchiveResource = "factory_presets_v5_zip";
} // namespace presets

// Once per process: the first call unpacks the embedded archive into the processor's
// presets folder, later calls do nothing (also when the first one failed).
void installFactoryPresets (MorvelAudioProcessor& processor);

// Writes every regular entry of the archive with a non-zero size into the folder, "/" in
// entry names read as the path separator. An entry is skipped when its name is no valid UTF-8
// or longer than 1,024 bytes, when it is larger than presets::maxFileBytes, when something
// exists at its target, when the target lies outside the folder (an absolute name, "..") or would be
// reached through a folder link, and when it cannot be written; the others are still
// written. Returns how many files were written.
int unpackPresetArchive (const void* data, std::size_t size, const juce::File& presetsFolder);
