// Wave tables from audio files: finding a file by name in the wave-table folders and
// reading it into frames. Runs on whichever thread loads a table (message, host or the
// store's loader thread, never the audio thread) and holds no lock.
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace wavetablefile
{
// Characters from the end in which a and b agree ('/' and '\\' count as equal).
int commonSuffixLength (const juce::String& a, const juce::String& b);

// The text after the last '/' or '\\'.
juce::String fileNameOf (const juce::String& path);

// The path itself when something exists there; otherwise the file of the same file name in
// the folders (searched recursively in order, hidden files skipped) whose full path shares
// the longest ending with the name, the first found on a tie; empty when there is none.
// Names stored on other systems ("C:\\...") are matched by file name and ending only.
juce::String locateWaveTableFile (const juce::String& name, const std::vector<std::string>& folders);

// Applies the frame-interpolation marker of a file's first bytes: a '<', '!', '>' sequence
// within the first 160 bytes followed by a text of at least 23 bytes switches interpolation
// on, and its second space-separated field, when 8 characters long, decides: on for a
// leading '1'-'4', off otherwise. Reads at most a few hundred bytes.
void applyFrameInterpolationMarker (juce::InputStream& input, bool& frameInterpolation);

struct Frames
{
    std::vector<float> samples; // frames × 2,048, frame after frame
    int frames = 0;
};

// Reads the first channel of a regular audio file whose length is a whole number (1-256) of
// 2,048-sample frames, without normalisation. False, and frameInterpolation untouched, for
// anything else: no such regular file, no reader, a bad length or channel count, or a WAV or
// AIFF file whose chunks do not lie inside it. The framework's readers see only the format
// and sample chunks of a WAV or AIFF file.
bool readWaveTableFile (const juce::String& path, Frames& result, bool& frameInterpolation);

// The same for a file's bytes held in memory.
bool readWaveTableData (const void* data, size_t size, Frames& result, bool& frameInterpolation);
} // namespace wavetablefile
