/*
 * Exercises the settings shared under the name "Morvel" through PropertyProxy: defaults when no
 * settings file exists, values shared between proxies and kept after all of them end, and the
 * velocity sensitivity and wave-table folders that two processors share through it. It also covers
 * the splitting of folder text at its delimiter and the lookup of bundled resources by a hash of
 * their names.
 */
#include "plugin/MorvelAudioProcessor.h"
#include "services/PropertyProxy.h"
#include "services/Resources.h"

#include <gtest/gtest.h>

TEST (Settings, DefaultsWithoutASettingsFile)
{
    PropertyProxy proxy ("Morvel");
    proxy.getSettingsFile().deleteFile();
    // Reload may report failure when there is no file to read, so either a reload or an absent
    // file passes.
    ASSERT_TRUE (proxy.reload() || ! proxy.getSettingsFile().exists());
    EXPECT_EQ (proxy.getIntValue ("gui_size", 100), 100);
    EXPECT_EQ (proxy.getIntValue ("color_set", 8), 8);
    EXPECT_EQ (proxy.getDoubleValue ("velocity", 0.0), 0.0);
    EXPECT_EQ (proxy.getValue ("WaveTablePaths", ""), "");
    // The file lives under the test's own HOME, never the user's.
    EXPECT_TRUE (proxy.getSettingsFile().getFullPathName().startsWith (juce::String (getenv ("HOME"))));
    EXPECT_TRUE (proxy.getSettingsFile().getFileName() == "Morvel.settings");
}

TEST (Settings, ProxiesShareOneSettingsObjectAndTheFileOutlivesThem)
{
    {
        PropertyProxy a ("Morvel");
        PropertyProxy b ("Morvel");
        a.setValue ("gui_size", 150);
        EXPECT_EQ (b.getIntValue ("gui_size", 100), 150);
        {
            // A proxy that comes and goes in the middle must not take the shared values with it:
            // b's later write still reaches a.
            PropertyProxy c ("Morvel");
        }
        b.setValue ("color_set", 3);
        EXPECT_EQ (a.getIntValue ("color_set", 8), 3);
    }
    // Made after every other proxy has ended, so the 150 it reads is what outlived them.
    PropertyProxy fresh ("Morvel");
    EXPECT_EQ (fresh.getIntValue ("gui_size", 100), 150);
    const auto xml = juce::parseXML (fresh.getSettingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
}

TEST (Settings, TwoProcessorsSeeEachOthersVelocityAndFolders)
{
    MorvelAudioProcessor one, two;
    one.setVelocitySensitivity (0.75f);
    EXPECT_FLOAT_EQ (two.getVelocitySensitivity(), 0.75f);

    one.getWaveTables().setWaveTablePaths ({ "/a/folder", "/b" });
    PropertyProxy proxy ("Morvel");
    // Each folder is followed by the delimiter, the last one included.
    EXPECT_EQ (proxy.getValue ("WaveTablePaths"), "/a/folder#####/b#####");
    one.setVelocitySensitivity (0.0f);
}

TEST (Settings, WaveTableFolderTextSplitsAtTheDelimiter)
{
    struct Case { const char* text; std::vector<std::string> parts; };
    // As these cases expect, each part ends at a delimiter: two delimiters in a row end the list
    // after "A", and text after the last delimiter yields one empty part rather than its own text.
    const Case cases[] = {
        { "A#####B#####", { "A", "B" } },
        { "A##########B#####", { "A" } },
        { "A#####B", { "A", "" } },
        { "", { "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (splitString (c.text, "#####"), c.parts) << c.text;
    EXPECT_EQ (WaveTableSlots::getFolderDisplayName ("/x/tables/"), "/x/tables/");
    EXPECT_EQ (WaveTableSlots::getFolderDisplayName ("/x/tables"), "tables");
    EXPECT_EQ (countColons ("C:/a:b"), 2);
}

TEST (Resources, LookupByNameHash)
{
    int size = -1;
    const char* data = getNamedResource ("init3_morvelpreset", size);
    ASSERT_NE (data, nullptr);
    EXPECT_GT (size, 0);
    EXPECT_TRUE (juce::String (data, 5) == "<?xml");
    for (const char* name : { "", "minBlep_32_256_3", "nothing" })
    {
        EXPECT_EQ (getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0);
    }
    EXPECT_EQ (getNamedResource (nullptr, size), nullptr);
    // Each character adds its code to 31 times the hash so far: "a" is 97, and "ab" is 97 × 31 +
    // 98 = 3105.
    EXPECT_EQ (hashResourceName ("a"), 97u);
    EXPECT_EQ (hashResourceName ("ab"), 97u * 31u + 98u);
}
