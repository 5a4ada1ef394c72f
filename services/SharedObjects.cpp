#include "services/SharedObjects.h"

namespace morvel
{
juce::CriticalSection& lowPassingThreadSlotsLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& waveTableStoreLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& waveTablePreviewLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& splinePreviewLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& presetBrowserLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& editorLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& aggregatorRegistryLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& eventDispatchLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& statusMessageLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& sharedTimerLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& settingsLock() { static juce::CriticalSection lock; return lock; }
juce::CriticalSection& splineEditorLock() { static juce::CriticalSection lock; return lock; }

std::string& statusMessageText() { static std::string text; return text; }
std::vector<EventAggregator*>& aggregatorRegistry() { static std::vector<EventAggregator*> list; return list; }
std::vector<std::string>& splineShapeMenuEntries() { static std::vector<std::string> list; return list; }
} // namespace morvel
