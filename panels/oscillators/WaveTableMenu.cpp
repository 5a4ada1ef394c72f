/*
 * Builds the tree behind the wave-table menu by scanning each listed folder recursively for ".wav"
 * files, then turns every folder entry into a nested popup menu and finds the chosen entry again
 * by its menu id. Each constructed entry, folders and roots included, takes the next id from a
 * process-wide atomic counter, so ids never repeat across rebuilds. One ScanState is shared by the
 * whole recursion of a listed folder: the current table's name, the chain of ancestor folders and
 * the remaining entry budget. Menus must be built after a tree is complete, child folders before
 * their parents.
 */
#include "panels/oscillators/WaveTableMenu.h"

#include "services/SharedObjects.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

namespace
{
// Starts at firstEntryId (1000), so entry ids stay clear of 0 (dismissed menu) and
// enterExpressionId (1).
std::atomic<int> nextWaveTableEntryId { wavetablemenu::firstEntryId };

struct ScanState
{
    juce::String current;
    std::vector<std::string> ancestors; // canonical paths of the folders being scanned
    // Counts every existing path the scan visits, skipped files and folders included, not only the
    // entries kept.
    int entriesLeft = wavetablemenu::maxEntriesPerFolder;
};

// An empty result means the folder cannot be entered; scan treats it like a loop.
std::string canonicalPath (const juce::File& f)
{
    std::error_code error;
    const auto path = std::filesystem::canonical (f.getFullPathName().toStdString(), error);
    return error ? std::string() : path.string();
}

std::shared_ptr<WaveTableTreeEntry> scan (const juce::File& f, const juce::String& displayName, ScanState& state, int depth)
{
    if (! f.exists() || state.entriesLeft <= 0)
        return {};
    // Taken before the kind is checked: a folder holding three text files still uses four of the
    // budget.
    --state.entriesLeft;
    auto entry = std::make_shared<WaveTableTreeEntry>();
    entry->path = f.getFullPathName();
    // Only the top call gets a display name; the recursion passes an empty one, so children show
    // their file names.
    entry->name = displayName.isNotEmpty() ? displayName : f.getFileName();

    if (! f.isDirectory())
    {
        if (! f.hasFileExtension ("wav"))
            return {};
        // Exact string compare of the full path with the table name the oscillator plays.
        entry->isCurrent = entry->path == state.current;
        return entry;
    }

    entry->isFolder = true;
    // A link back to a folder being scanned would never end; a link loop has no canonical path.
    const auto canonical = canonicalPath (f);
    // The listed folder is depth 0: a folder at depth 12 is still entered, so files at depth 13
    // are kept but folders there are dropped.
    if (canonical.empty() || depth > wavetablemenu::maxFolderDepth
        || std::find (state.ancestors.begin(), state.ancestors.end(), canonical) != state.ancestors.end())
        return {};
    // Pushed before the children and popped after, so ancestors holds exactly the chain from the
    // listed folder down to here.
    state.ancestors.push_back (canonical);
    for (const auto& child : juce::RangedDirectoryIterator (f, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (auto sub = scan (child.getFile(), {}, state, depth + 1))
            entry->children.push_back (std::move (sub));
        // Once the budget runs out, the children gathered so far are kept.
        if (state.entriesLeft <= 0)
            break;
    }
    state.ancestors.pop_back();
    // A folder without a ".wav" anywhere below it drops out, so its parent may drop out too.
    return entry->children.empty() ? nullptr : entry;
}
} // namespace

WaveTableTreeEntry::WaveTableTreeEntry() : id (nextWaveTableEntryId++)
{
}

int wavetablemenu::peekNextEntryId()
{
    return nextWaveTableEntryId.load();
}

// Each call starts a fresh ScanState, so the entry budget applies to each listed folder
// separately.
std::shared_ptr<WaveTableTreeEntry> buildWaveTableTree (juce::String path, juce::String displayName, juce::String currentTableName)
{
    // Anything but a full path names nothing (and would make JUCE guess a folder).
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    ScanState state;
    state.current = currentTableName;
    return scan (juce::File (path), displayName, state, 0);
}

std::vector<std::shared_ptr<WaveTableTreeEntry>> buildFolderTrees (const std::vector<std::pair<std::string, std::string>>& folders,
                                                                   const juce::String& currentTableName)
{
    std::vector<std::shared_ptr<WaveTableTreeEntry>> trees;
    for (const auto& [path, displayName] : folders)
        if (auto entry = buildWaveTableTree (juce::String (path), juce::String (displayName), currentTableName))
        {
            buildEntryMenu (entry);
            trees.push_back (std::move (entry));
        }
    return trees;
}

// Unlike buildFolderTrees, the folder's menu is not built here, and an empty formula list still
// yields the folder.
std::shared_ptr<WaveTableTreeEntry> buildExpressionFolder (const std::vector<FactoryFormula>& formulas, std::string folderName,
                                                           juce::String currentTableName)
{
    auto folder = std::make_shared<WaveTableTreeEntry>();
    folder->isFolder = true;
    folder->name = juce::String (folderName);
    for (const auto& formula : formulas)
    {
        auto entry = std::make_shared<WaveTableTreeEntry>();
        entry->name = juce::String (formula.name);
        // The same string the processor receives as the table name; isCurrent compares against it.
        entry->path = juce::String (morvel::expressionPrefix + formula.formula);
        entry->isExpression = true;
        entry->isCurrent = entry->path == currentTableName;
        folder->children.push_back (std::move (entry));
    }
    return folder;
}

// Children are built first because addSubMenu takes the child's menu by value at the moment it is
// added.
void buildEntryMenu (std::shared_ptr<WaveTableTreeEntry> entry)
{
    if (entry == nullptr || ! entry->isFolder)
        return;
    entry->menu = std::make_shared<juce::PopupMenu>();
    for (const auto& child : entry->children)
    {
        buildEntryMenu (child);
        if (child->isFolder)
            entry->menu->addSubMenu (child->name, *child->menu);
        else
            entry->menu->addItem (child->id, child->name, true, child->isCurrent);
    }
}

// Ids are unique because every entry draws from the one counter, so the first match is the only
// one.
std::shared_ptr<WaveTableTreeEntry> findWaveTableEntry (std::shared_ptr<WaveTableTreeEntry> root, int id)
{
    if (root == nullptr)
        return {};
    if (root->id == id)
        return root;
    for (const auto& child : root->children)
        if (auto found = findWaveTableEntry (child, id))
            return found;
    return {};
}
