// The shape library: the built-in spline shapes and the user's shape files (".ostrovikshape"
// in the "shapes" folder beside the settings file), addressed by shape ids ("init:" and a
// built-in name, or a file's full path); the load and save dialogs. Message thread only.
// One shape dialog is open at a time in the process; the processor lock is held only
// while a shape file is read or written, never while a dialog is open.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <string>
#include <vector>

class MorvelAudioProcessor;

namespace ShapeLibrary
{
inline const juce::String fileExtension = ".ostrovikshape";
inline const std::string builtInPrefix = "init:";
// Larger files are no shape documents (one holds at most 1,024 short elements).
inline constexpr juce::int64 maxShapeFileSize = 4 * 1024 * 1024;

// The settings folder's "shapes" sub-folder, created when missing (a failure is ignored).
juce::File getShapesFolder (MorvelAudioProcessor& processor);
} // namespace ShapeLibrary

// Full paths of the shape files directly in the shapes folder (extension matched ignoring
// case, hidden files left out), in the order the file system lists them.
std::vector<std::string> listShapeFiles (MorvelAudioProcessor& processor);
// A built-in shape's document, or the file's text with CR LF read as one line break; the
// empty text for a file that is missing, unreadable or too large.
std::string getShapeXml (const std::string& shapeId);
// A built-in shape's name, or the file name without ".ostrovikshape".
std::string getShapeDisplayName (const std::string& shapeId);

// Reads a library entry into oscillator spline table index (envelope false) or LFO spline
// table index (envelope true) under the processor lock. A shape that cannot be read changes
// nothing and is reported in the status line; false then.
bool loadShapeIntoTable (MorvelAudioProcessor& processor, const std::string& shapeId, int index, bool envelope);

// The file a save writes: the chosen one, with ".ostrovikshape" added when it lacks it.
juce::File withShapeFileExtension (const juce::File& chosen);
// Writes the shape document of the table into the file under the processor lock; a failed
// write is reported in the status line and gives false.
bool writeShapeFile (MorvelAudioProcessor& processor, int index, bool envelope, const juce::File& file);
// Asks whether an existing file may be replaced; the answer arrives later.
using ConfirmReplace = std::function<void (const juce::File& file, std::function<void (bool replace)> answer)>;
// The save after the dialog: adds the extension, asks before replacing an existing file,
// writes, then calls onSaved (with whether the shape was written).
void saveShapeToChosenFile (MorvelAudioProcessor& processor, int index, bool envelope, const juce::File& chosen,
                            ConfirmReplace confirmReplace, std::function<void (bool saved)> onSaved);

bool isShapeDialogOpen();
// "Load Spline shape": onChosen gets the chosen file's full path. Nothing happens while
// another shape dialog is open; no result arrives once owner is gone.
void showLoadShapeDialog (juce::Component& owner, MorvelAudioProcessor& processor, std::function<void (std::string)> onChosen);
// "Save Spline shape" for oscillator spline index (envelope false, 0-2) or LFO spline index
// (envelope true, 0-4); onSaved runs after a shape was written.
void showSaveShapeDialog (juce::Component& owner, MorvelAudioProcessor& processor, int index, bool envelope,
                          std::function<void()> onSaved = {});
