/*
 * Loads wave tables into oscillator slot osc of every voice, and keeps per oscillator the last
 * formula and the last table that was not a converter table, along with the folder list that
 * tables are looked up in. A load runs in two steps. prepareWaveTable reads or computes the table
 * once, with no lock held, using the first voice's interpolation. installWaveTable then sets that
 * table into each voice under voiceSetLock, records the names, and announces the result.
 * loadWaveTable and loadExpressionWaveTable wrap these two steps, and setOscillatorType reloads
 * the remembered table. Folder paths are cached from the "WaveTablePaths" setting and handed to
 * the store whenever they are read fresh or replaced.
 */
#include "plugin/WaveTableSlots.h"

#include "services/SharedObjects.h"

WaveTableSlots::WaveTableSlots (std::shared_ptr<EventAggregator> events, ParameterHandler& parameters, PropertyProxy& settingsFile,
                                const std::atomic<MorvelVoice*>& first, const std::vector<MorvelVoice*>& voices,
                                RankedLock& voiceLock)
    : aggregator (std::move (events)),
      parameterHandler (parameters),
      settings (settingsFile),
      firstVoice (first),
      allVoices (voices),
      voiceSetLock (voiceLock),
      waveTableStore (lowPassingThreadPool, aggregator)
{
}

void WaveTableSlots::attachToVoices()
{
    // Runs under the store lock: reads names only, posts nothing.
    waveTableStore.setNamesInUseSource ([this] (std::vector<std::string>& names)
    {
        auto* voice = firstVoice.load();
        // Answering false while there is no first voice tells the store that no names were
        // gathered.
        if (voice == nullptr)
            return false;
        for (int i = 0; i < numOscillators; ++i)
            names.push_back (voice->getOscillatorWaveTableName (i));
        return true;
    });
}

void WaveTableSlots::detachFromVoices()
{
    waveTableStore.setNamesInUseSource ({});
}

void WaveTableSlots::loadWaveTable (int osc, const std::string& name)
{
    lockorder::mightTake (voiceSetLock);
    mightPostStatusMessage();
    // An empty name or an out-of-range oscillator returns with no voice touched.
    if (name.empty() || osc < 0 || osc >= numOscillators)
        return;
    const auto prepared = prepareWaveTable (osc, name);
    // The prepared result is installed even when it carries an error. The error message is posted
    // afterwards, on top of whatever installWaveTable announced.
    installWaveTable (osc, prepared);
    if (! prepared.error.empty())
        postStatusMessage (aggregator, WaveTableStore::loadFailureMessage (osc, prepared.error), false);
}

WaveTableStore::PreparedWaveTable WaveTableSlots::prepareWaveTable (int osc, const std::string& name)
{
    // A file without a marker keeps the interpolation the oscillator has.
    auto* voice = firstVoice.load();
    // With no first voice the marker-less default is interpolation on; otherwise it follows the
    // first voice's wave table oscillator.
    const bool interpolation = voice == nullptr || voice->getSlot (osc).getWaveTableOscillator().getFrameInterpolation();
    return waveTableStore.prepareWaveTable (name, interpolation);
}

WaveTableOscillator::TableChange WaveTableSlots::installWaveTable (int osc, const WaveTableStore::PreparedWaveTable& prepared,
                                                                   bool announce)
{
    if (announce)
        mightPostStatusMessage();
    const auto& name = prepared.name;
    // Names beginning with the converter prefix are not remembered. This lets a later switch back
    // to the wave table type reload the last real table instead of the conversion.
    if (name.rfind (morvel::splineToWavePrefix, 0) != 0)
        setRememberedWaveTablePath (osc, name);
    // The first voice stores the table; every other one finds it in the store. One post
    // tells the editor about all of them.
    auto change = WaveTableOscillator::TableChange::none;
    {
        // The lock is held only for the walk over allVoices. change keeps the last result that was
        // not none, so a single announcement covers every voice.
        const RankedLock::ScopedLockType voices (voiceSetLock);
        for (auto* voice : allVoices)
        {
            const auto voiceChange = voice->getSlot (osc).getWaveTableOscillator().setPreparedWaveTable (prepared, false);
            if (voiceChange != WaveTableOscillator::TableChange::none)
                change = voiceChange;
        }
    }
    // The formula is read back from the first voice's installed name, not from prepared.name, and
    // copied under the names lock.
    if (name.rfind (morvel::expressionPrefix, 0) == 0)
    {
        const RankedLock::ScopedLockType sl (waveTableNamesLock);
        lastExpressions[(size_t) osc] = getWaveTableExpression (osc).toStdString();
    }
    if (announce)
        announceWaveTable (osc, change);
    return change;
}

void WaveTableSlots::announceWaveTable (int osc, WaveTableOscillator::TableChange change)
{
    mightPostStatusMessage();
    if (change == WaveTableOscillator::TableChange::taken)
        aggregator->postEvent (EventIds::waveTableChanged, -1);
    else if (change == WaveTableOscillator::TableChange::failed)
        postStatusMessage (aggregator, WaveTableStore::loadFailureMessage (osc), false);
}

bool WaveTableSlots::loadExpressionWaveTable (int osc, const std::string& formula)
{
    lockorder::mightTake (voiceSetLock);
    mightPostStatusMessage();
    if (osc < 0 || osc >= numOscillators)
        return false;
    const auto prepared = prepareWaveTable (osc, morvel::expressionPrefix + formula);
    // A null table means the formula gave nothing, so no voice is touched.
    if (prepared.table == nullptr)
    {
        // The oscillator keeps its table and remembers nothing of the formula.
        postStatusMessage (aggregator, WaveTableStore::loadFailureMessage (osc, prepared.error), false);
        return false;
    }
    installWaveTable (osc, prepared);
    return true;
}

void WaveTableSlots::setOscillatorType (int osc, int type)
{
    // A switch to wave table loads the remembered table.
    lockorder::mightTake (voiceSetLock);
    mightPostStatusMessage();
    if (osc < 0 || osc >= numOscillators)
        return;
    parameterHandler.setOscillatorType (osc, type);
    if (type == OscillatorSlot::waveTableType)
    {
        // An empty remembered path leaves the oscillator with whatever table it already has.
        const auto path = getRememberedWaveTablePath (osc);
        if (! path.empty())
            loadWaveTable (osc, path);
    }
}

std::string WaveTableSlots::getLastExpression (int osc)
{
    if (osc < 0 || osc >= numOscillators)
        return {};
    {
        const RankedLock::ScopedLockType sl (waveTableNamesLock);
        // A formula that was recorded wins. Otherwise the first voice's current name supplies one
        // only when it starts with the expression prefix.
        if (! lastExpressions[(size_t) osc].empty())
            return lastExpressions[(size_t) osc];
    }
    return isExpressionWaveTable (osc) ? getWaveTableExpression (osc).toStdString() : std::string();
}

bool WaveTableSlots::isExpressionWaveTable (int osc)
{
    auto* voice = firstVoice.load();
    return voice != nullptr && voice->getOscillatorWaveTableName (osc).rfind (morvel::expressionPrefix, 0) == 0;
}

juce::String WaveTableSlots::getWaveTableExpression (int osc)
{
    auto* voice = firstVoice.load();
    if (voice == nullptr)
        return {};
    // Strips the prefix, so a name made of the prefix followed by "sin(x)" gives "sin(x)".
    return juce::String (voice->getOscillatorWaveTableName (osc)).substring ((int) morvel::expressionPrefix.size());
}

std::string WaveTableSlots::getRememberedWaveTablePath (int osc)
{
    if (osc < 0 || osc >= numOscillators)
        return {};
    const RankedLock::ScopedLockType sl (waveTableNamesLock);
    return rememberedWaveTablePaths[(size_t) osc];
}

void WaveTableSlots::setRememberedWaveTablePath (int osc, const std::string& name)
{
    if (osc < 0 || osc >= numOscillators)
        return;
    const RankedLock::ScopedLockType sl (waveTableNamesLock);
    rememberedWaveTablePaths[(size_t) osc] = name;
}

//==============================================================================
const std::vector<std::string>& WaveTableSlots::getWaveTablePaths()
{
    if (waveTablePathsStale)
    {
        // The flag is cleared before setFolders. getWaveTableFolderPaths calls back into this
        // method through getWaveTableFolders, and that nested call must return the cache rather
        // than read again.
        waveTablePathsStale = false;
        waveTableFolderCache = splitString (juce::String (settings.getValue ("WaveTablePaths", "")), waveTablePathSeparator);
        waveTableStore.setFolders (getWaveTableFolderPaths());
    }
    return waveTableFolderCache;
}

void WaveTableSlots::setWaveTablePaths (const std::vector<std::string>& paths)
{
    waveTableFolderCache = paths;
    std::string text;
    // Each path is followed by the separator, so {"a", "b"} is stored as "a#####b#####".
    for (const auto& path : paths)
        text += path + waveTablePathSeparator;
    {
        // Setting the value and saving happen under the shared settings lock, as one step.
        const RankedLock::ScopedLockType sl (morvel::settingsLock());
        settings.setValue ("WaveTablePaths", text);
        settings.save();
    }
    waveTableStore.setFolders (getWaveTableFolderPaths());
}

std::vector<std::pair<std::string, std::string>> WaveTableSlots::getWaveTableFolders()
{
    std::vector<std::pair<std::string, std::string>> folders;
    for (const auto& path : getWaveTablePaths())
        if (! path.empty())
            folders.emplace_back (path, getFolderDisplayName (path));
    // The fixed folders always follow the user's folders.
    for (const auto& folder : morvel::fixedWaveTableFolders())
        folders.push_back (folder);
    return folders;
}

std::vector<std::string> WaveTableSlots::getWaveTableFolderPaths()
{
    std::vector<std::string> paths;
    for (const auto& folder : getWaveTableFolders())
        paths.push_back (folder.first);
    return paths;
}

std::string WaveTableSlots::getFolderDisplayName (const std::string& path)
{
    const auto separator = path.find_last_of ("/\\");
    if (separator == std::string::npos)
        return path;
    const auto tail = path.substr (separator + 1);
    // "/x/Waves" gives "Waves". A path ending in a separator, such as "/x/", has an empty tail and
    // is shown whole.
    return tail.empty() ? path : tail;
}

std::vector<std::string> splitString (const juce::String& text, const juce::String& delimiter)
{
    std::vector<std::string> parts;
    int p = 0;
    for (;;)
    {
        // An empty delimiter finds nothing, so the result is a single empty entry.
        const int found = delimiter.isEmpty() ? -1 : text.indexOf (p, delimiter);
        // A delimiter right at p marks an empty part. The split stops there, so "a##########b"
        // gives only {"a"}.
        if (found == p)
            break;
        if (found < 0)
        {
            // Text after the last delimiter is not a part: it yields one empty entry.
            parts.emplace_back();
            break;
        }
        parts.push_back (text.substring (p, found).toStdString());
        p = found + delimiter.length();
        // Tracing "a#####b#####": "a" is taken and p becomes 6, then "b" is taken and p becomes
        // 12, which reaches the length, so the result is {"a", "b"}.
        if (p >= text.length())
            break;
    }
    return parts;
}
