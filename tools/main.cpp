// morvel-host: load a built plug-in, print what a host sees, render MIDI to a WAV file,
// save and restore state.
#include "PluginHost.h"

#include <cmath>
#include <iostream>

namespace
{
const char* usage =
    "usage:\n"
    "  morvel-host info PLUGIN\n"
    "  morvel-host render PLUGIN OUT.wav [--notes LIST | --midi FILE] [--rate HZ] [--block N]\n"
    "                     [--seconds S] [--state-in FILE] [--state-out FILE]\n"
    "  morvel-host state PLUGIN OUT     (writes the plug-in's own state data of a new instance)\n"
    "LIST: note:startSeconds:lengthSeconds[:velocity], separated by commas\n";

int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

juce::String option (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const int i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

int run (const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail (usage);
    const auto command = args[0];
    const juce::File pluginFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    morvel::host::RenderOptions options;
    options.sampleRate = option (args, "--rate", "48000").getDoubleValue();
    options.blockSize = option (args, "--block", "512").getIntValue();
    options.seconds = option (args, "--seconds", "0").getDoubleValue();
    if (! (std::isfinite (options.sampleRate) && options.sampleRate > 0) || options.blockSize <= 0
        || options.blockSize > morvel::host::RenderOptions::maxBlockSize || ! std::isfinite (options.seconds))
        return fail ("bad --rate, --block or --seconds");

    juce::String error;
    auto plugin = morvel::host::loadPlugin (pluginFile, options.sampleRate, options.blockSize, error);
    if (plugin == nullptr)
        return fail ("cannot load plug-in: " + error);

    if (command == "info")
    {
        std::cout << morvel::host::describe (*plugin);
        return 0;
    }
    if (command == "state")
    {
        if (args.size() < 3)
            return fail (usage);
        const auto state = morvel::host::getPluginData (*plugin);
        return juce::File::getCurrentWorkingDirectory().getChildFile (args[2]).replaceWithData (state.getData(), state.getSize())
                   ? 0 : fail ("cannot write the state file");
    }
    if (command == "render")
    {
        if (args.size() < 3)
            return fail (usage);
        juce::MidiMessageSequence sequence;
        if (const auto notes = option (args, "--notes"); notes.isNotEmpty() && ! morvel::host::parseNotes (notes, sequence, error))
            return fail (error);
        if (const auto midiFile = option (args, "--midi"); midiFile.isNotEmpty()
            && ! morvel::host::readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (midiFile), sequence, error))
            return fail (error);
        if (morvel::host::renderLength (sequence, options) < 0)
            return fail ("render length out of range (at most " + juce::String (morvel::host::RenderOptions::maxRenderSamples) + " samples)");

        if (const auto stateIn = option (args, "--state-in"); stateIn.isNotEmpty())
        {
            juce::MemoryBlock state;
            if (! juce::File::getCurrentWorkingDirectory().getChildFile (stateIn).loadFileAsData (state))
                return fail ("cannot read " + stateIn);
            morvel::host::setState (*plugin, state);
        }

        const auto audio = morvel::host::render (*plugin, sequence, options);
        const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
        if (! morvel::host::writeWav (out, audio, options.sampleRate, error))
            return fail (error);
        std::cout << "wrote " << out.getFullPathName() << ": " << audio.getNumSamples() << " samples, peak "
                  << audio.getMagnitude (0, audio.getNumSamples()) << std::endl;

        if (const auto stateOut = option (args, "--state-out"); stateOut.isNotEmpty())
        {
            const auto state = morvel::host::getState (*plugin);
            if (! juce::File::getCurrentWorkingDirectory().getChildFile (stateOut).replaceWithData (state.getData(), state.getSize()))
                return fail ("cannot write " + stateOut);
        }
        return 0;
    }
    return fail (usage);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
