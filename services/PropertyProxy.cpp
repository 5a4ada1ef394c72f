#include "services/PropertyProxy.h"

#include "services/SharedObjects.h"

#include <atomic>
#include <memory>
#include <unistd.h>

namespace
{
juce::PropertiesFile* sharedSettings = nullptr; // guarded by settingsLock
int userCount = 0;                              // guarded by settingsLock
std::atomic<float> velocitySensitivity { 0.0f };

// JUCE keeps the lock as a file in /var/tmp, made by whoever comes first with mode 0644: one
// name per user, so that no user meets another's file, which they could neither lock nor remove.
juce::InterProcessLock& fileLock()
{
    static juce::InterProcessLock lock ("propertyFileLock-" + juce::String ((juce::int64) getuid()));
    return lock;
}

void loadCachedValues()
{
    if (sharedSettings != nullptr)
        velocitySensitivity = (float) sharedSettings->getDoubleValue ("velocity", 0.0);
}
} // namespace

juce::PropertiesFile::Options makeSettingsOptions (const std::string& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.folderName = applicationName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = &fileLock();
    return options;
}

PropertyProxy::PropertyProxy (std::string name)
    : applicationName (std::move (name))
{
    const juce::ScopedLock sl (morvel::settingsLock());
    if (sharedSettings == nullptr)
    {
        sharedSettings = new juce::PropertiesFile (makeSettingsOptions (applicationName));
        loadCachedValues();
    }
    ++userCount;
    settings = sharedSettings;
}

PropertyProxy::~PropertyProxy()
{
    const juce::ScopedLock sl (morvel::settingsLock());
    if (--userCount == 0)
    {
        delete sharedSettings;
        sharedSettings = nullptr;
    }
    settings = nullptr;
}

std::string PropertyProxy::getValue (const std::string& key, const std::string& defaultValue) const
{
    const juce::ScopedLock sl (morvel::settingsLock());
    return settings != nullptr ? settings->getValue (key, defaultValue).toStdString() : std::string();
}

int PropertyProxy::getIntValue (const std::string& key, int defaultValue) const
{
    const juce::ScopedLock sl (morvel::settingsLock());
    return settings != nullptr ? settings->getIntValue (key, defaultValue) : 0;
}

double PropertyProxy::getDoubleValue (const std::string& key, double defaultValue) const
{
    const juce::ScopedLock sl (morvel::settingsLock());
    return settings != nullptr ? settings->getDoubleValue (key, defaultValue) : 0.0;
}

bool PropertyProxy::getBoolValue (const std::string& key) const
{
    return getIntValue (key, 0) != 0;
}

bool PropertyProxy::containsKey (const std::string& key) const
{
    const juce::ScopedLock sl (morvel::settingsLock());
    return settings != nullptr && settings->containsKey (key);
}

void PropertyProxy::setValue (const std::string& key, const std::string& value)
{
    const juce::ScopedLock sl (morvel::settingsLock());
    if (settings == nullptr)
        return;
    settings->setValue (key, juce::String (value));
    settings->saveIfNeeded();
}

void PropertyProxy::setValue (const std::string& key, int value)
{
    setValue (key, std::to_string (value));
}

void PropertyProxy::setValue (const std::string& key, double value)
{
    const juce::ScopedLock sl (morvel::settingsLock());
    if (settings == nullptr)
        return;
    settings->setValue (key, value);
    settings->saveIfNeeded();
}

bool PropertyProxy::saveIfNeeded()
{
    const juce::ScopedLock sl (morvel::settingsLock());
    return settings != nullptr && settings->saveIfNeeded();
}

bool PropertyProxy::save()
{
    const juce::ScopedLock sl (morvel::settingsLock());
    return settings != nullptr && settings->save();
}

bool PropertyProxy::reload()
{
    const juce::ScopedLock sl (morvel::settingsLock());
    if (settings == nullptr)
        return false;
    const bool ok = settings->reload();
    loadCachedValues();
    return ok;
}

std::string PropertyProxy::getSettingsFolder() const
{
    const auto path = getSettingsFile().getFullPathName().toStdString();
    const auto separator = path.find_last_of ('/');
    return separator == std::string::npos ? std::string() : path.substr (0, separator);
}

juce::File PropertyProxy::getSettingsFile() const
{
    return makeSettingsOptions (applicationName).getDefaultFile();
}

void PropertyProxy::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}

float PropertyProxy::getVelocitySensitivity()
{
    return velocitySensitivity.load();
}

void PropertyProxy::setVelocitySensitivity (float value)
{
    {
        const juce::ScopedLock sl (morvel::settingsLock());
        if (sharedSettings != nullptr)
        {
            sharedSettings->setValue ("velocity", (double) value);
            sharedSettings->saveIfNeeded();
        }
    }
    velocitySensitivity = value;
}
