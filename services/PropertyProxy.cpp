/*
 * Gives each PropertyProxy a view of one juce::PropertiesFile that all instances in the process
 * share. The first constructor opens it and the last destructor deletes it, both under the
 * process-wide settings lock, with userCount counting the live instances. Every getter and setter
 * takes that lock and gives an empty or zero result when the instance's pointer is null. The
 * velocity value is mirrored in an atomic, loaded whenever the file is opened or reloaded, so
 * reading it takes no lock.
 */
#include "services/PropertyProxy.h"

#include "services/SharedObjects.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace
{
// Created by the first PropertyProxy and deleted when userCount falls back to zero; each live
// instance's settings pointer is this object.
juce::PropertiesFile* sharedSettings = nullptr; // guarded by settingsLock
int userCount = 0;                              // guarded by settingsLock
// Written under the settings lock by loadCachedValues and after that lock by
// setVelocitySensitivity; read with no lock.
std::atomic<float> velocitySensitivity { 0.0f };

// The lock between processes is a file. JUCE would keep it in /var/tmp, where the first user to
// make it owns it and every other user could neither lock nor remove it, and where another user
// could make and hold it first; so it lies beside the settings file, in a folder of the user's
// own. One lock per settings folder, kept for the process's life (JUCE holds a pointer to it).
juce::InterProcessLock& fileLockBeside (const juce::File& settingsFile)
{
    static std::mutex locksGuard;
    static std::map<juce::String, std::unique_ptr<juce::InterProcessLock>> locks;
    // The map is keyed by the lock file's full path, so every call for the same settings folder
    // returns the same lock object.
    const auto path = settingsFile.getSiblingFile ("propertyFileLock").getFullPathName();
    const std::lock_guard<std::mutex> guard (locksGuard);
    // operator[] inserts an empty pointer for a path not seen before, which the next lines fill.
    auto& lock = locks[path];
    if (lock == nullptr)
        lock = std::make_unique<juce::InterProcessLock> (path); // an absolute name is used as it is
    return *lock;
}

// Called with the settings lock held, from the constructor and reload; with no file open the
// atomic keeps its last value, and a missing key loads 0.
void loadCachedValues()
{
    if (sharedSettings != nullptr)
        velocitySensitivity = (float) sharedSettings->getDoubleValue ("velocity", 0.0);
}
} // namespace

// Also run by getSettingsFile on each call; fileLockBeside then hands back the lock already made
// for that folder instead of making another.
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
    // getDefaultFile is built from the name, folder and suffix set above, so this must come after
    // them.
    options.processLock = &fileLockBeside (options.getDefaultFile());
    return options;
}

PropertyProxy::PropertyProxy (std::string name)
    : applicationName (std::move (name))
{
    // Testing sharedSettings under the lock keeps two first constructors from each opening a file.
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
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
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    // Only the last instance to go deletes the shared object; JUCE's PropertiesFile saves pending
    // changes in its destructor.
    if (--userCount == 0)
    {
        delete sharedSettings;
        sharedSettings = nullptr;
    }
    settings = nullptr;
}

std::string PropertyProxy::getValue (const std::string& key, const std::string& defaultValue) const
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    // With a null settings pointer this returns an empty string, not defaultValue; the int and
    // double getters likewise return 0.
    return settings != nullptr ? settings->getValue (key, defaultValue).toStdString() : std::string();
}

int PropertyProxy::getIntValue (const std::string& key, int defaultValue) const
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    return settings != nullptr ? settings->getIntValue (key, defaultValue) : 0;
}

double PropertyProxy::getDoubleValue (const std::string& key, double defaultValue) const
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    return settings != nullptr ? settings->getDoubleValue (key, defaultValue) : 0.0;
}

bool PropertyProxy::getBoolValue (const std::string& key) const
{
    // Missing keys and text such as "true" read as 0 and so as false; only a stored nonzero
    // integer is true.
    return getIntValue (key, 0) != 0;
}

bool PropertyProxy::containsKey (const std::string& key) const
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    return settings != nullptr && settings->containsKey (key);
}

void PropertyProxy::setValue (const std::string& key, const std::string& value)
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    if (settings == nullptr)
        return;
    settings->setValue (key, juce::String (value));
    settings->saveIfNeeded();
}

void PropertyProxy::setValue (const std::string& key, int value)
{
    // Stored as decimal text through the string setter, so 42 is kept as "42" and getIntValue
    // reads it back.
    setValue (key, std::to_string (value));
}

void PropertyProxy::setValue (const std::string& key, double value)
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    if (settings == nullptr)
        return;
    settings->setValue (key, value);
    settings->saveIfNeeded();
}

bool PropertyProxy::saveIfNeeded()
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    return settings != nullptr && settings->saveIfNeeded();
}

bool PropertyProxy::save()
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    return settings != nullptr && settings->save();
}

bool PropertyProxy::reload()
{
    const RankedLock::ScopedLockType sl (morvel::settingsLock());
    if (settings == nullptr)
        return false;
    const bool ok = settings->reload();
    // Refreshes the velocity atomic from the reloaded values, whether or not reload reported
    // success.
    loadCachedValues();
    return ok;
}

std::string PropertyProxy::getSettingsFolder() const
{
    const auto path = getSettingsFile().getFullPathName().toStdString();
    // Splits at the last '/', so /home/u/App/App.settings gives /home/u/App; a path with no '/'
    // gives an empty string.
    const auto separator = path.find_last_of ('/');
    return separator == std::string::npos ? std::string() : path.substr (0, separator);
}

juce::File PropertyProxy::getSettingsFile() const
{
    // Built from applicationName alone, so it answers even when no file object is open.
    return makeSettingsOptions (applicationName).getDefaultFile();
}

void PropertyProxy::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Passes any change broadcast it receives on to this proxy's own listeners.
    sendChangeMessage();
}

float PropertyProxy::getVelocitySensitivity()
{
    return velocitySensitivity.load();
}

void PropertyProxy::setVelocitySensitivity (float value)
{
    {
        const RankedLock::ScopedLockType sl (morvel::settingsLock());
        // The file is written only while some PropertyProxy is alive; the atomic is set either
        // way, after the lock is released.
        if (sharedSettings != nullptr)
        {
            sharedSettings->setValue ("velocity", (double) value);
            sharedSettings->saveIfNeeded();
        }
    }
    velocitySensitivity = value;
}
