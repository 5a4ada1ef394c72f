// The tree behind the wave-table panel's menu: the ".wav" files below the user's wave-table
// folders, and the factory formula tables. Rebuilt from the file system every time the
// menu opens; each entry takes a fresh menu id. Message thread.
#pragma once

#include "engine/wavetables/FactoryFormulas.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct WaveTableTreeEntry
{
    WaveTableTreeEntry();

    int id;                  // the menu item id of a file or formula entry
    juce::String name;       // shown in the menu
    juce::String path;       // the table name for the processor: a file's path or "expression_" + formula
    bool isExpression = false;
    bool isFolder = false;
    std::vector<std::shared_ptr<WaveTableTreeEntry>> children;
    std::shared_ptr<juce::PopupMenu> menu; // a folder's submenu
    bool isCurrent = false;  // ticked: the oscillator plays this table
};

namespace wavetablemenu
{
// Item id of "enter expression"; 0 is a dismissed menu, and entries take ids from 1000 on.
inline constexpr int enterExpressionId = 1;
inline constexpr int firstEntryId = 1000;
// Folders below a listed folder are followed this deep, and one listed folder yields at
// most this many entries: a link loop or a huge tree cannot hang the menu.
inline constexpr int maxFolderDepth = 12;
inline constexpr int maxEntriesPerFolder = 20000;

// The id the next entry takes (process-wide, never reset).
int peekNextEntryId();
} // namespace wavetablemenu

// The entry of a ".wav" file, or of a folder whose subtree holds one; empty otherwise.
// Folders are listed without sorting, hidden entries left out; a folder that leads back to
// one of its ancestors is not entered.
std::shared_ptr<WaveTableTreeEntry> buildWaveTableTree (juce::String path, juce::String displayName, juce::String currentTableName);
// The trees of the user's folders (path, display name) as the menu lists them, in order and
// with their menus built; a folder without a ".wav" file below it is left out.
std::vector<std::shared_ptr<WaveTableTreeEntry>> buildFolderTrees (const std::vector<std::pair<std::string, std::string>>& folders,
                                                                   const juce::String& currentTableName);
// A folder entry with one formula entry per factory formula, in order.
std::shared_ptr<WaveTableTreeEntry> buildExpressionFolder (const std::vector<FactoryFormula>& formulas, std::string folderName,
                                                           juce::String currentTableName);
// The menus of a folder entry and of all its sub-folders; nothing for a file entry.
void buildEntryMenu (std::shared_ptr<WaveTableTreeEntry> entry);
// Depth first, the root itself first; empty when no entry has the id.
std::shared_ptr<WaveTableTreeEntry> findWaveTableEntry (std::shared_ptr<WaveTableTreeEntry> root, int id);
