/*
 * Defines each process-wide lock and shared container as a function-local static returned by
 * reference. Each object is built on the first call from any thread or static initialiser, and C++
 * makes that first construction thread-safe. It then lives until static destruction, so every
 * caller reaches the same instance.
 */
#include "services/SharedObjects.h"

namespace morvel
{
// Each lock's rank comes from its LockRank value; the lock object itself is created only on this
// first call.
RankedLock& lowPassingThreadSlotsLock() { static RankedLock lock { LockRank::bandLimitingSlots }; return lock; }
RankedLock& waveTableStoreLock() { static RankedLock lock { LockRank::store }; return lock; }
RankedLock& presetBrowserLock() { static RankedLock lock { LockRank::presetFiles }; return lock; }
RankedLock& editorLock() { static RankedLock lock { LockRank::editorWindow }; return lock; }
RankedLock& aggregatorRegistryLock() { static RankedLock lock { LockRank::aggregatorRegistry }; return lock; }
RankedLock& eventDispatchLock() { static RankedLock lock { LockRank::dispatch }; return lock; }
RankedLock& statusMessageLock() { static RankedLock lock { LockRank::statusText }; return lock; }
RankedLock& sharedTimerLock() { static RankedLock lock { LockRank::sharedTimer }; return lock; }
RankedLock& settingsLock() { static RankedLock lock { LockRank::settings }; return lock; }
RankedLock& splineEditorLock() { static RankedLock lock { LockRank::splineEditor }; return lock; }

// These are plain containers with no lock of their own; callers change them in place through the
// returned reference.
std::string& statusMessageText() { static std::string text; return text; }
std::vector<EventAggregator*>& aggregatorRegistry() { static std::vector<EventAggregator*> list; return list; }
std::vector<std::string>& splineShapeMenuEntries() { static std::vector<std::string> list; return list; }
} // namespace morvel
