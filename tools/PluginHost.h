// A minimal plug-in host for the command-line tool and the tests: load a VST3 bundle, a VST2
// file or an LV2 bundle, describe it, render MIDI through it, save and restore its state. Call everything
// on the message thread (the thread that initialised JUCE).
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace morvel::host
{
// A folder with an LV2 manifest.
bool isLv2Bundle (const juce::File& file);
// What a host's scan stores about the first plug-in in the file (scanning a VST3 or VST2
// loads the module and may create an instance; an LV2 bundle's data files tell it all).
bool findDescription (const juce::File& file, juce::PluginDescription& out, juce::String& error);
std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description, double sampleRate,
                                                           int blockSize, juce::String& error);
// Both of the above.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& file, double sampleRate, int blockSize, juce::String& error);

// Name, format, buses and parameters (index, name, value text), one per line.
juce::String describe (juce::AudioPluginInstance& plugin);

// Notes as "note:startSeconds:lengthSeconds[:velocity]" separated by commas or blanks.
bool parseNotes (const juce::String& text, juce::MidiMessageSequence& out, juce::String& error);
// A standard MIDI file, with time stamps converted to seconds.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& out, juce::String& error);

struct RenderOptions
{
    // Bounds of what the tool allocates at once: a whole render and one block.
    static constexpr juce::int64 maxRenderSamples = juce::int64 (1) << 28;
    static constexpr int maxBlockSize = 1 << 20;

    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = 0.0; // 0: until one second after the last event
    int numChannels = 2;
};

// The number of samples render() produces, or -1 when the rate, the block size or the
// length is not finite, not positive or beyond the bounds above.
int renderLength (const juce::MidiMessageSequence& sequence, const RenderOptions& options);

// Feeds the plug-in a steady transport at 120 bpm, playing, as a host's play head does.
class HostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;
    juce::int64 samplePosition = 0;
    double sampleRate = 48000.0;
};

// Runs the plug-in's audio callback over the whole sequence (time stamps in seconds); an
// empty buffer when renderLength refuses the request.
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::MidiMessageSequence& sequence, const RenderOptions& options);

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);

// The host's own state blob (what a host saves with its project).
juce::MemoryBlock getState (juce::AudioPluginInstance& plugin);
// The plug-in's own state data inside that blob (for VST3 the component state, for LV2 the
// string that JUCE's LV2 client stores).
juce::MemoryBlock getPluginData (juce::AudioPluginInstance& plugin);
void setState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state);
// Whether data is a host blob as getState returns it (for VST3 JUCE's own XML, for VST2 an
// FXB bank, for LV2 the state in Turtle) rather than the plug-in's own data.
bool isHostState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data);
// Either kind of data: a host blob goes to setState; the plug-in's own data (a state
// document) goes in as the VST3 component state, the VST2 bank chunk or the LV2 state string.
void setStateOrPluginData (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data);

// Whether restoring data (either kind above) changes the state of a probe instance whose
// parameters were first moved away from their defaults, so that data holding the defaults
// still counts. False when the plug-in refused the data, or when it holds nothing that a
// restore applies (a document without values or settings). Returns false with error set
// when the probe cannot be made.
bool restoreChangesState (const juce::PluginDescription& description, const juce::MemoryBlock& data, bool& changed,
                          juce::String& error);
} // namespace morvel::host
