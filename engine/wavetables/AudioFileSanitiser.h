// Rebuilds an untrusted WAV (RIFF or RF64) or AIFF/AIFF-C file as a minimal one that holds only
// its format and sample-data chunks, so that the framework's readers never parse metadata from
// outside. Pure functions over a stream; called by the wave-table file reader on its thread.
#pragma once

#include <juce_core/juce_core.h>

namespace audiofilesanitiser
{
enum class Container
{
    other, // neither RIFF/RF64 nor FORM: left to the compressed-format readers
    wav,
    aiff
};

struct Limits
{
    int maxChannels;
    juce::int64 maxFrames; // sample frames; a larger file is refused before its data is copied
};

struct MinimalFile
{
    Container container = Container::other;
    juce::MemoryBlock bytes; // empty when a WAV or AIFF file is refused
};

// Walks the chunk list of a file that starts as RIFF/RF64 "WAVE" or FORM "AIFF"/"AIFC" and, when
// every chunk within its declared size lies inside the file, returns a minimal file of the same
// kind with only "fmt "/"data" (extensible formats become plain PCM or float) or "COMM"/"SSND".
// Refused: a chunk that runs past the end before the declared end, more than 65,536 chunks, no
// format or sample chunk, an encoding the framework cannot read, no or too many channels, more
// frames than allowed.
// Bytes after the declared end that form no whole chunk are ignored, as is a missing pad byte
// at the very end.
MinimalFile rebuildMinimalFile (juce::InputStream& input, const Limits& limits);
} // namespace audiofilesanitiser
