// Writes the factory presets into a folder: morvel_generate_factory_presets <folder>
// Each recipe is built on a new instance, its level trimmed by rendering a chord through a
// second instance that loads the written state (as a user loading the preset would), and
// saved with the processor's own state writer as <folder>/<recipe folder>/<name>.morvelpreset.
// Preset files already in the recipes' folders are removed first; other files stay.
#include "resources/factorypresets/FactoryPresetRecipes.h"
#include "resources/factorypresets/PresetRender.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <unistd.h>

namespace
{
// The chord the level is measured with.
const std::vector<int> measureChord { 48, 55, 60, 64 };
// Presets are matched to this loudness, and kept below this peak, at the processor's
// default output gain.
constexpr double targetRms = 0.1;
constexpr double peakLimit = 0.5;

AudioLevel measure (const juce::MemoryBlock& state)
{
    return measureLevel (renderPreset (state, measureChord));
}

juce::MemoryBlock stateOf (MorvelAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

int generate (const juce::File& root)
{
    std::set<juce::String> folders;
    for (const auto& recipe : factoryPresetRecipes())
        folders.insert (recipe.folder);
    for (const auto& folder : folders)
        for (const auto& old : root.getChildFile (folder).findChildFiles (juce::File::findFiles, false, "*.morvelpreset"))
            old.deleteFile();

    std::printf ("%-22s %-28s %7s %7s %6s\n", "folder", "name", "peak", "rms", "trim");
    for (const auto& recipe : factoryPresetRecipes())
    {
        MorvelAudioProcessor processor;
        recipe::PresetBuilder builder (processor);
        recipe.build (builder);
        builder.comment (recipe.comment);

        // A few rounds: filters, drive and the compressor make the level not quite linear.
        auto state = stateOf (processor);
        auto level = measure (state);
        double trim = 1.0;
        for (int round = 0; round < 4 && level.rms > 0.0; ++round)
        {
            const double factor = std::clamp (std::min (targetRms / level.rms, peakLimit / level.peak), 0.1, 4.0);
            if (std::abs (factor - 1.0) < 0.08 && level.peak <= peakLimit)
                break;
            builder.scaleVolumes (factor);
            trim *= factor;
            state = stateOf (processor);
            level = measure (state);
        }

        const auto file = root.getChildFile (recipe.folder).getChildFile (recipe.name + ".morvelpreset");
        if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (state.getData(), state.getSize()))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        std::printf ("%-22s %-28s %7.3f %7.3f %6.2f\n", recipe.folder.c_str(), recipe.name.c_str(), level.peak, level.rms, trim);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    // The instances open the settings file below HOME: keep them out of the user's own.
    char home[] = "/tmp/morvel-presets-home-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 1;
    setenv ("HOME", home, 1);
    unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        try
        {
            result = generate (root);
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "%s\n", e.what());
            result = 1;
        }
    }
    juce::File (home).deleteRecursively();
    return result;
}
