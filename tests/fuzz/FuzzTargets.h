// The bodies of the fuzz targets: each feeds one input to one of the loaders the way a host,
// a state, a file or the version service would, then checks what must hold for any input.
// The libFuzzer executables and the regression test replay call the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvel::fuzz
{
// Empty when the input was handled as it must be; otherwise what went wrong. Crashes,
// sanitizer reports and hangs are findings too, but those show by themselves.
using Problem = std::string;

// The state document: restored on a fresh processor, which then renders a few blocks with a
// held note; the output must stay finite, and the state can be saved again.
Problem runState (const std::uint8_t* data, std::size_t size);

// A formula as the wave-table code compiles and evaluates it, on a small grid of x, y, z, w.
Problem runFormula (const std::uint8_t* data, std::size_t size);

// The bytes as a wave-table file: read by the file loader; a table it accepts is band-limited
// (first and last frame) and played by an oscillator at several pitches and positions, with
// finite output.
Problem runWaveFile (const std::uint8_t* data, std::size_t size);

// A host's calls to a fresh processor, decoded from the bytes as a list of operations; the
// first byte of each picks one (its value modulo 6), the bytes after it are its arguments
// (missing bytes read as 0):
//   0 MIDI event:   3 raw bytes, 1 byte sample position in the next block
//   1 SysEx:        1 byte length n (0-63), n bytes; sent as F0, the bytes, F7
//   2 setParameter: 2 bytes index (little endian, modulo 431, minus 4: -4..426), 1 byte kind
//                   (modulo 8: NaN, +inf, -inf, a raw double (8 bytes, taken as float), a raw
//                   float (4 bytes), byte/255, 0, 1)
//   3 render:       2 bytes length (modulo 8,193 samples), 1 byte channel count (odd: mono)
//   4 prepare:      1 byte rate kind (modulo 10: 44,100, 48,000, 96,000, 192,000, 22,050, 0,
//                   -1, NaN, inf, a raw double of 8 bytes), 2 bytes block size
//   5 save and restore the processor's state
// The processor starts prepared at 44,100 Hz with middle C held; a last block renders what
// MIDI is left. Every rendered sample must be finite and within outputBoundFor the notes
// started so far (FuzzSupport.h).
Problem runMidi (const std::uint8_t* data, std::size_t size);

// How many inputs runWaveFile has taken as a table so far in this process.
int acceptedWaveTableCount();
// The same for the editor's files: presets that restored, archives that brought a preset,
// shapes that loaded, formulas that loaded.
int acceptedEditorFileCount (const std::string& target);

// The bytes as the version service's reply; the browser launcher only records.
Problem runVersion (const std::uint8_t* data, std::size_t size);

// The bytes as a preset file in a user folder, loaded as the preset browser loads one (an
// accepted preset renders finite audio, a refused one changes no state); then its comment is
// rewritten: stored and read back, or refused with a status text and the file left byte for
// byte as it was. Neither step leaves other files beside it.
Problem runPreset (const std::uint8_t* data, std::size_t size);

// The bytes as the factory preset archive, unpacked into an empty presets folder that holds
// one preset of the user's: nothing lands outside the folder, the user's preset keeps its
// bytes, no link, empty or oversized file is made, the count matches; two of the presets it
// brought are loaded and rendered.
Problem runPresetArchive (const std::uint8_t* data, std::size_t size);

// The bytes as a shape file loaded into oscillator 1's spline (even sizes) or LFO 1's (odd):
// a refused one changes no table and posts a status message; an accepted one is opened by the
// editor's point model, written back, saved as a readable document and played.
Problem runShape (const std::uint8_t* data, std::size_t size);

// The bytes as the text typed into the wave-table formula editor for oscillator 1: checked
// as the editor checks an edit and, when the check passes, built and loaded as its worker
// does. A refused text or a failed build changes no state and posts a status message; a
// loaded formula is named by the saved state and renders finite audio.
Problem runFormulaEditor (const std::uint8_t* data, std::size_t size);

// The bytes as the text of the wave-table folder editor, with "$TREE" standing for a small
// folder tree of the process (wave files, odd names, link loops): stored as the editor stores
// it; a refused list leaves the stored one as it was and posts a status message, an accepted
// one reads back from the setting as stored. The menu then scans the stored folders that lie
// in the tree, and after an accepted list the instance renders finite audio.
Problem runFolderList (const std::uint8_t* data, std::size_t size);

// The bytes as edits of the default sound's document, saved as a preset in a user folder
// and loaded as the preset browser loads one (it must load), then held notes played. The
// first byte of each edit picks it (its value modulo 5), the bytes after it are its
// arguments; a value byte reads 0 as 0, 255 as 1 and anything else as byte / 255:
//   0 parameter:    2 bytes index (little endian, modulo 423), 1 value byte
//   1 spline point: 1 byte table (modulo 8: oscillators 1-3, LFOs 1-5), 1 byte point
//                   (modulo 16), 1 byte field (modulo 8: x, y, the two controls' x and y, the
//                   segment kind, the first modulation mode), 1 value byte (for a kind or a
//                   mode: an index into its list)
//   2 choice:       1 byte which (modulo 18: filter type, note mode, the classic shapes, the
//                   LFO cycle modes, the oscillator types, the warp modes, unison, the
//                   saturation type), 1 byte value (modulo its count)
//   3 route:        1 byte target (modulo 160), 1 byte source (modulo 13), 1 value byte as
//                   an amount of -1 to 1
//   4 note:         1 byte note (modulo 128): held with the others, at most 4 (middle C when
//                   none is given)
// Every sample of the notes held for 16 blocks and released for 4 is finite and within
// outputBoundFor the notes (FuzzSupport.h).
Problem runPresetExtreme (const std::uint8_t* data, std::size_t size);

// The bytes as a shape file dropped on the spline editor of an oscillator or an LFO, then
// edited there: byte 0 picks the table (odd: LFO (byte / 2) modulo 5, even: oscillator
// (byte / 2) modulo 3), bytes 1-2 the length of the shape file that follows (little endian,
// at most what is left); the bytes after it are edits, each picked by its first byte modulo
// 6: a drag (from, to as x, y value bytes over the editor and a quarter beyond its edges,
// a byte of modifier keys), a double click, a key, a right click with an item of the menu
// it shows, an item of the editor's menu, the write-back timer's turn. The editor must take
// the drop, write what it shows within range and save a readable shape; the oscillator then
// plays its spline (or the LFO moves pitch, volume and cutoff) with held notes, finite and
// within outputBoundFor three notes.
Problem runShapeEditor (const std::uint8_t* data, std::size_t size);

struct Target
{
    const char* name;
    Problem (*run) (const std::uint8_t*, std::size_t);
};

const std::vector<Target>& targets();
// Null for an unknown name.
const Target* findTarget (const std::string& name);

// For a process without a test main: HOME in a fresh temporary folder (settings files land
// there, removed at exit) and JUCE initialised. Once per process, before any run.
void initialiseProcess();

// The processor and the oscillator environment that the targets keep between inputs are
// made on first use; this destroys them, while JUCE is still initialised.
void releaseProcessObjects();
} // namespace morvel::fuzz
