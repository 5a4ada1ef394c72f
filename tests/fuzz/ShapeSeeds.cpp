// Writes the shape target's seeds: every built-in shape and the first shapes of the factory
// presets, each loaded into a table and saved by the shape library as a user's save does.
//   morvel_fuzz_shape_seeds <seeds/shape folder> [factory preset folder]
#include "engine/shapes/BuiltInShapes.h"
#include "panels/spline/ShapeLibrary.h"
#include "plugin/MorvelAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s SEED_FOLDER [PRESET_FOLDER]\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    out.createDirectory();
    int written = 0;
    {
        MorvelAudioProcessor processor;
        for (const auto& name : factorySplineShapeNames())
            if (loadShapeIntoTable (processor, ShapeLibrary::builtInPrefix + name, 0, false)
                && writeShapeFile (processor, 0, false, out.getChildFile (juce::String (name) + ShapeLibrary::fileExtension)))
                ++written;

        // An oscillator and an LFO shape from a few presets: shapes as sounds use them.
        if (argc > 2)
        {
            auto presets = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]))
                               .findChildFiles (juce::File::findFiles, false, "*.morvelpreset");
            presets.sort();
            for (int i = 0; i < juce::jmin (4, presets.size()); ++i)
            {
                juce::MemoryBlock data;
                presets[i].loadFileAsData (data);
                processor.setStateInformation (data.getData(), (int) data.getSize());
                const auto base = "preset-" + juce::String (i + 1);
                written += writeShapeFile (processor, 1, false, out.getChildFile (base + "-oscillator" + ShapeLibrary::fileExtension)) ? 1 : 0;
                written += writeShapeFile (processor, 0, true, out.getChildFile (base + "-lfo" + ShapeLibrary::fileExtension)) ? 1 : 0;
            }
        }
    }
    std::printf ("%d shape files in %s\n", written, out.getFullPathName().toRawUTF8());
    return written > 0 ? 0 : 1;
}
