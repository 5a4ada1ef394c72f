/*
 * Loads plug-ins through JUCE's VST3, VST2 and LV2 formats and drives them the way a host does.
 * findDescription and createInstance use a fresh format manager for VST3 and VST2, while LV2 goes
 * through one process-wide format object, so a bundle read while describing is still known when an
 * instance is made. render feeds a MIDI sequence through processBlock block by block, with a play
 * head. The state functions convert between the host's saved blob and the plug-in's own data.
 * restoreChangesState combines them on a probe instance to tell whether data is actually taken.
 */
#include "PluginHost.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <cstring>

namespace morvel::host
{
namespace
{
void addFormats (juce::AudioPluginFormatManager& formats)
{
    // Registration order is the order findDescription tries the formats in, VST3 before VST2; the
    // manager takes ownership of both new objects.
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::VSTPluginFormat());
}

// JUCE's LV2 format knows a plug-in by its URI, from the bundles it has read into its world:
// one format serves the whole process, so that the bundle read for a description is still
// known when an instance is made.
class Lv2World : public juce::DeletedAtShutdown
{
public:
    static juce::LV2PluginFormat& format()
    {
        // Created on the first call and reused afterwards; as a DeletedAtShutdown it is destroyed
        // when JUCE shuts down, so the returned reference is only usable until then.
        static Lv2World* world = new Lv2World();
        return world->lv2;
    }

private:
    // The single LV2 format; its world keeps every bundle searched so far, which is what lets
    // createInstanceFromDescription find a URI that findLv2Description looked up earlier.
    juce::LV2PluginFormat lv2;
};

bool isLv2 (const juce::PluginDescription& description)
{
    return description.pluginFormatName == juce::LV2PluginFormat::getFormatName();
}

// The subject of "a lv2:Plugin" in a bundle's manifest, as JUCE's client writes it.
juce::String lv2PluginUri (const juce::File& bundle)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    // Takes the nearest IRI before the first "a lv2:Plugin": for "<urn:x> a lv2:Plugin", the last
    // '>' before the match ends the URI and the last '<' before that '>' starts it. The result is
    // empty when the phrase or the '<' is not there.
    const int kind = manifest.indexOf ("a lv2:Plugin");
    const int end = manifest.substring (0, kind).lastIndexOfChar ('>');
    const int start = manifest.substring (0, end).lastIndexOfChar ('<');
    return kind < 0 || start < 0 ? juce::String() : manifest.substring (start + 1, end);
}

// Another bundle in a folder where LV2 hosts look without being told that declares the same
// URI; hosts load the first they find, from ~/.lv2 first.
juce::File lv2BundleInItsPlace (const juce::File& bundle, const juce::String& uri)
{
    const auto folders = Lv2World::format().getDefaultLocationsToSearch();
    // Each default folder is searched one level deep for *.lv2 directories. Comparing linked
    // targets keeps a symlink to this same bundle from counting as a rival. The first match in
    // search-path order is returned, or an empty File when there is none.
    for (int i = 0; i < folders.getNumPaths(); ++i)
        for (const auto& other : folders[i].findChildFiles (juce::File::findDirectories, false, "*.lv2"))
            if (other.getLinkedTarget() != bundle.getLinkedTarget() && lv2PluginUri (other) == uri)
                return other;
    return {};
}

bool findLv2Description (const juce::File& bundle, juce::PluginDescription& out, juce::String& error)
{
    const auto uri = lv2PluginUri (bundle);
    if (uri.isEmpty())
    {
        error = "no LV2 plug-in declared in " + bundle.getChildFile ("manifest.ttl").getFullPathName();
        return false;
    }
    // A rival bundle with the same URI is refused up front, because hosts would load that one
    // under this URI in place of the bundle that was asked for.
    if (const auto other = lv2BundleInItsPlace (bundle, uri); other != juce::File())
    {
        error = other.getFullPathName() + " declares the same plug-in (" + uri + ") and is loaded in place of "
                + bundle.getFullPathName() + ": remove it, or name it instead";
        return false;
    }
    auto& format = Lv2World::format();
    juce::OwnedArray<juce::PluginDescription> types;
    // The format is given the URI, not a path, and only knows plug-ins whose bundles its world has
    // already read.
    format.findAllTypesForFile (types, uri);
    // Outside the folders the format read when it was made (reading one again warns).
    if (types.isEmpty())
    {
        // Adds only the bundle's parent folder to the world, without recursion, and then looks the
        // URI up again.
        format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
        format.findAllTypesForFile (types, uri);
    }
    if (types.isEmpty())
    {
        error = "cannot read the LV2 bundle " + bundle.getFullPathName();
        return false;
    }
    // When a bundle yields several types, only the first is used.
    out = *types[0];
    return true;
}
} // namespace

bool isLv2Bundle (const juce::File& file)
{
    return file.isDirectory() && file.getChildFile ("manifest.ttl").existsAsFile();
}

bool findDescription (const juce::File& file, juce::PluginDescription& out, juce::String& error)
{
    // A folder that holds a manifest is treated as LV2 before any other format is asked.
    if (isLv2Bundle (file))
        return findLv2Description (file, out, error);
    juce::AudioPluginFormatManager formats;
    addFormats (formats);
    for (auto* format : formats.getFormats())
    {
        // A cheap check by path comes first, so only formats that claim the file load it; the
        // first format that yields any type wins.
        if (! format->fileMightContainThisPluginType (file.getFullPathName()))
            continue;
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, file.getFullPathName());
        if (! types.isEmpty())
        {
            out = *types[0];
            return true;
        }
    }
    error = "no plug-in found in " + file.getFullPathName();
    return false;
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description, double sampleRate,
                                                           int blockSize, juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    addFormats (formats);
    // The local manager holds only VST3 and VST2, so LV2 descriptions must go to the shared format
    // that read the bundle.
    auto instance = isLv2 (description) ? Lv2World::format().createInstanceFromDescription (description, sampleRate, blockSize, error)
                                        : formats.createPluginInstance (description, sampleRate, blockSize, error);
    // Some failures leave error empty; this fallback gives callers' "cannot load plug-in" messages
    // something to show.
    if (instance == nullptr && error.isEmpty())
        error = "cannot create " + description.name;
    return instance;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& file, double sampleRate, int blockSize, juce::String& error)
{
    juce::PluginDescription description;
    if (! findDescription (file, description, error))
        return nullptr;
    return createInstance (description, sampleRate, blockSize, error);
}

juce::String describe (juce::AudioPluginInstance& plugin)
{
    juce::String text;
    const auto desc = plugin.getPluginDescription();
    text << "name: " << desc.name << "\n"
         << "format: " << desc.pluginFormatName << "\n"
         << "manufacturer: " << desc.manufacturerName << "\n"
         << "version: " << desc.version << "\n"
         << "category: " << desc.category << "\n"
         << "instrument: " << (desc.isInstrument ? "yes" : "no") << "\n"
         << "input buses: " << plugin.getBusCount (true) << "\n"
         << "output buses: " << plugin.getBusCount (false) << "\n";
    // Each bus pointer is checked before use; the channel counts are those of the instance's
    // current layout.
    for (int i = 0; i < plugin.getBusCount (false); ++i)
        if (auto* bus = plugin.getBus (false, i))
            text << "output bus " << i << ": " << bus->getName() << ", " << bus->getNumberOfChannels() << " channels\n";
    const auto& parameters = plugin.getParameters();
    text << "parameters: " << parameters.size() << "\n";
    for (auto* p : parameters)
        text << p->getParameterIndex() << "\t" << p->getName (1024) << "\t" << p->getCurrentValueAsText() << "\n";
    return text;
}

bool parseNotes (const juce::String& text, juce::MidiMessageSequence& out, juce::String& error)
{
    juce::StringArray items;
    // Commas and blanks both separate items, so "60:0:1, 64:0.5:1" gives two items;
    // removeEmptyStrings drops the empty tokens that doubled separators leave.
    items.addTokens (text, ", ", "");
    items.removeEmptyStrings();
    for (const auto& item : items)
    {
        juce::StringArray fields;
        fields.addTokens (item, ":", "");
        if (fields.size() < 3 || fields.size() > 4)
        {
            error = "bad note \"" + item + "\": expected note:start:length[:velocity]";
            return false;
        }
        // Example: "60:0.5:1" is note 60 on at 0.5 s and off at 1.5 s, at velocity 100 because the
        // fourth field is left out.
        const int note = fields[0].getIntValue();
        const double start = fields[1].getDoubleValue();
        const double length = fields[2].getDoubleValue();
        const int velocity = fields.size() == 4 ? fields[3].getIntValue() : 100;
        if (note < 0 || note > 127 || ! std::isfinite (start) || ! std::isfinite (length) || start < 0 || length <= 0
            || velocity < 1 || velocity > 127)
        {
            error = "bad note \"" + item + "\"";
            return false;
        }
        // Every event goes on MIDI channel 1. Time stamps stay in seconds, and render converts
        // them to samples.
        out.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), start);
        out.addEvent (juce::MidiMessage::noteOff (1, note), start + length);
    }
    // Sorting puts events in time order, which render's single forward pass through the sequence
    // depends on. Pairing links each note-on to its note-off.
    out.sort();
    out.updateMatchedPairs();
    return true;
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& out, juce::String& error)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream))
    {
        error = "cannot read MIDI file " + file.getFullPathName();
        return false;
    }
    // After conversion the time stamps are in seconds. Every track is appended to out, which may
    // already hold events, so --notes and --midi end up in one sequence.
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        out.addSequence (*midi.getTrack (t), 0.0);
    out.sort();
    out.updateMatchedPairs();
    return true;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> HostPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (120.0);
    info.setTimeInSamples (samplePosition);
    info.setTimeInSeconds ((double) samplePosition / sampleRate);
    // At 120 bpm there are two quarter notes per second: at 48000 Hz, sample 96000 is 2 s and ppq
    // 4.
    info.setPpqPosition ((double) samplePosition / sampleRate * 2.0);
    info.setIsPlaying (true);
    return info;
}

int renderLength (const juce::MidiMessageSequence& sequence, const RenderOptions& options)
{
    if (! (std::isfinite (options.sampleRate) && options.sampleRate > 0) || options.blockSize <= 0
        || options.blockSize > RenderOptions::maxBlockSize || ! std::isfinite (options.seconds))
        return -1;
    const double lastEvent = sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0;
    // A length of zero or less means one second past the last event. A sequence ending at 2.5 s at
    // 48000 Hz gives ceil(3.5 × 48000) = 168000 samples; an empty sequence gives 48000.
    const double seconds = options.seconds > 0 ? options.seconds : lastEvent + 1.0;
    const double samples = std::ceil (seconds * options.sampleRate);
    // Negated so that NaN is refused too.
    if (! (samples >= 0.0 && samples <= (double) RenderOptions::maxRenderSamples))
        return -1;
    // maxRenderSamples is 2^28, which fits in an int, so this cast stays in range.
    return (int) samples;
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence, const RenderOptions& options)
{
    const int total = renderLength (sequence, options);
    if (total < 0)
        return {};

    // A render to a file is an offline render: the plug-in may take its time per block.
    plugin.setNonRealtime (true);
    // No inputs and numChannels outputs at the requested rate and block size. This is set before
    // prepareToPlay so the plug-in prepares for that layout.
    plugin.setPlayConfigDetails (0, options.numChannels, options.sampleRate, options.blockSize);
    plugin.prepareToPlay (options.sampleRate, options.blockSize);

    // The play head lives on this stack frame and is detached again before render returns.
    HostPlayHead playHead;
    playHead.sampleRate = options.sampleRate;
    plugin.setPlayHead (&playHead);

    juce::AudioBuffer<float> output (options.numChannels, total);
    // The block has at least two channels, or the plug-in's output count if that is larger, so
    // processBlock gets a buffer as wide as its outputs.
    juce::AudioBuffer<float> block (std::max (2, plugin.getTotalNumOutputChannels()), options.blockSize);
    juce::MidiBuffer midi;
    // Index of the next unsent event. Because the sequence is sorted, each event is sent once, in
    // the block that contains its sample.
    int nextEvent = 0;

    for (int start = 0; start < total; start += options.blockSize)
    {
        const int n = std::min (options.blockSize, total - start);
        // Shrinks the last, partial block to n samples without reallocating the storage.
        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        midi.clear();
        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            // Rounded to the nearest sample: at 48000 Hz an event at 0.01 s lands on sample 480,
            // at offset 480 − start within its block. Positions before start are clamped to offset
            // 0.
            const auto position = (juce::int64) std::llround (message.getTimeStamp() * options.sampleRate);
            if (position >= start + n)
                break;
            midi.addEvent (message, (int) std::max<juce::int64> (0, position - start));
            ++nextEvent;
        }
        playHead.samplePosition = start;
        plugin.processBlock (block, midi);
        for (int c = 0; c < options.numChannels; ++c)
            output.copyFrom (c, start, block, std::min (c, block.getNumChannels() - 1), 0, n);
    }

    plugin.setPlayHead (nullptr);
    // Undoes prepareToPlay, so a later render or measurement can prepare the instance again.
    plugin.releaseResources();
    return output;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    // Deleted first because JUCE's file output stream appends to an existing file.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    juce::WavAudioFormat wav;
    // 24-bit WAV with no metadata, with as many channels as the buffer has.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer";
        return false;
    }
    // The writer now holds the stream, so the unique_ptr lets go of it; until the writer exists,
    // the stream stays owned here.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::MemoryBlock getState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

namespace
{
// JUCE's LV2 host saves the instance's state as Turtle, in which JUCE's LV2 client keeps the
// plug-in's own data as one string property, in JUCE's Base64: the string's characters.
juce::Range<int> lv2StateString (const juce::String& blob, const juce::AudioPluginInstance& plugin)
{
    // The property's key is the plug-in's URI with ":StateString" appended, written as a Turtle
    // IRI in angle brackets.
    const auto key = "<" + plugin.getPluginDescription().fileOrIdentifier + ":StateString>";
    const int at = blob.indexOf (key);
    if (at < 0)
        return {};
    const int open = blob.indexOfChar (at + key.length(), '"');
    const int close = open < 0 ? -1 : blob.indexOfChar (open + 1, '"');
    // Only whitespace may come between the key and the opening quote. Anything else, or a missing
    // quote, gives an empty range. The range covers the characters between the quotes and excludes
    // the quotes themselves.
    if (close < 0 || blob.substring (at + key.length(), open).trim().isNotEmpty())
        return {};
    return { open + 1, close };
}
} // namespace

juce::MemoryBlock getPluginData (juce::AudioPluginInstance& plugin)
{
    auto state = getState (plugin);
    if (isLv2 (plugin.getPluginDescription()))
    {
        const auto blob = state.toString();
        juce::MemoryBlock own;
        if (const auto range = lv2StateString (blob, plugin); ! range.isEmpty())
            own.fromBase64Encoding (blob.substring (range.getStart(), range.getEnd()));
        return own;
    }
    // For VST2 the host blob itself is the plug-in's data.
    if (plugin.getPluginDescription().pluginFormatName != "VST3")
        return state;
    // JUCE's VST3 host keeps the component's data as Base64 inside its own XML.
    juce::MemoryBlock component;
    // A VST3 state that is not JUCE's XML, or that lacks IComponent, yields an empty block.
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

void setState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

bool isHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data)
{
    if (isLv2 (plugin.getPluginDescription()))
        return ! lv2StateString (data.toString(), plugin).isEmpty();
    if (plugin.getPluginDescription().pluginFormatName == "VST3")
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
        // VST3PluginState is the root tag of JUCE's VST3 host state, the same wrapper
        // setStateOrPluginData builds.
        return xml != nullptr && xml->hasTagName ("VST3PluginState");
    }
    // For VST2, the blob is recognised by its first four bytes; anything shorter is treated as the
    // plug-in's own data.
    return data.getSize() >= 4 && std::memcmp (data.getData(), "CcnK", 4) == 0;
}

void setStateOrPluginData (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data)
{
    if (isHostState (plugin, data))
        return setState (plugin, data);
    if (isLv2 (plugin.getPluginDescription()))
    {
        // The instance's own blob with this data in place of its own.
        auto blob = getState (plugin).toString();
        const auto range = lv2StateString (blob, plugin);
        // When there is no state string to replace, the data is dropped without a word, and
        // restoreChangesState then reports it as not taken.
        if (range.isEmpty())
            return;
        blob = blob.replaceSection (range.getStart(), range.getLength(), data.toBase64Encoding());
        return setState (plugin, juce::MemoryBlock (blob.toRawUTF8(), blob.getNumBytesAsUTF8()));
    }
    if (plugin.getPluginDescription().pluginFormatName == "VST3")
    {
        juce::XmlElement state ("VST3PluginState");
        // Wraps the data as Base64 component state in the same XML shape that isHostState accepts.
        state.createNewChildElement ("IComponent")->addTextElement (data.toBase64Encoding());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (state, blob);
        return setState (plugin, blob);
    }
    // false passes the data as a bank chunk rather than a preset.
    juce::VSTPluginFormat::setChunkData (&plugin, data.getData(), (int) data.getSize(), false);
}

bool restoreChangesState (const juce::PluginDescription& description, const juce::MemoryBlock& data, bool& changed,
                          juce::String& error)
{
    RenderOptions oneBlock;
    // One block expressed in seconds (512 / 48000 with the defaults), so each render below is a
    // block long.
    oneBlock.seconds = oneBlock.blockSize / oneBlock.sampleRate;
    // The check runs on a fresh probe, never on the caller's instance, which stays as it was.
    auto probe = createInstance (description, oneBlock.sampleRate, oneBlock.blockSize, error);
    if (probe == nullptr)
        return false;
    // The bypass is the host's, kept beside the plug-in's own data.
    const auto* bypass = probe->getBypassParameter();
    // Each parameter moves half its range and wraps around: 0.2 becomes 0.7 and 0.8 becomes 0.3,
    // so data that only sets defaults still differs from the probe's values.
    for (auto* parameter : probe->getParameters())
        if (parameter != bypass)
            parameter->setValue (std::fmod (parameter->getValue() + 0.5f, 1.0f));
    // What a host sets reaches the plug-in with the next block.
    render (*probe, {}, oneBlock);
    const auto before = getPluginData (*probe);
    setStateOrPluginData (*probe, data);
    render (*probe, {}, oneBlock);
    // Compared as the plug-in's own data, so differences in the host's wrapping alone do not count
    // as a change.
    changed = getPluginData (*probe) != before;
    return true;
}
} // namespace morvel::host
