// Typed access to the one settings file shared by every instance of the process (and,
// through an inter-process lock of the user's own, by the user's other host processes). Any
// thread; every operation takes the process-wide settings lock.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <string>

juce::PropertiesFile::Options makeSettingsOptions (const std::string& applicationName);

class PropertyProxy : public juce::ChangeBroadcaster,
                      public juce::ChangeListener
{
public:
    explicit PropertyProxy (std::string applicationName);
    ~PropertyProxy() override;

    std::string getValue (const std::string& key, const std::string& defaultValue = {}) const;
    int getIntValue (const std::string& key, int defaultValue = 0) const;
    double getDoubleValue (const std::string& key, double defaultValue = 0.0) const;
    bool getBoolValue (const std::string& key) const;
    bool containsKey (const std::string& key) const;

    // Each setter stores the value and writes the file at once when it changed.
    void setValue (const std::string& key, const std::string& value);
    void setValue (const std::string& key, int value);
    void setValue (const std::string& key, double value);

    bool saveIfNeeded();
    bool save();
    bool reload();

    std::string getSettingsFolder() const;
    juce::File getSettingsFile() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // The velocity sensitivity lives in one process-wide atomic so the audio thread never
    // takes the settings lock; it is loaded when the settings are opened or reloaded.
    static float getVelocitySensitivity();
    static void setVelocitySensitivity (float value);

private:
    std::string applicationName;
    juce::PropertiesFile* settings = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PropertyProxy)
};
