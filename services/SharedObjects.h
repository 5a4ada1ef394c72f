// Constants, process-wide locks, texts and lists that exist for the whole life of the
// library and are shared by every plug-in instance. Any thread may read the constants;
// the texts and lists are changed only under their locks.
#pragma once

#include "services/RankedLock.h"

#include <juce_core/juce_core.h>
#include <string>
#include <utility>
#include <vector>

class EventAggregator;

namespace morvel
{
inline const std::string splineToWavePrefix = "spline_to_wave_osc_";
inline const std::string expressionPrefix = "expression_";

inline const std::vector<std::string> filterTypeNames {
    "off", "Transistor ladder", "K 2pole", "Diode ladder",
    "SVF 2p low pass", "SVF 2p high pass", "SVF 2p band pass", "Basic 2p low pass"
};

// Process-wide recursive locks, ranked in services/LockRanks.h. Each is a function-local
// static so that it exists before first use from any translation unit's static initialisation.
RankedLock& lowPassingThreadSlotsLock();
RankedLock& waveTableStoreLock();
RankedLock& presetBrowserLock();
RankedLock& editorLock();
RankedLock& aggregatorRegistryLock();
RankedLock& eventDispatchLock();
RankedLock& statusMessageLock();
RankedLock& sharedTimerLock();
RankedLock& settingsLock();
RankedLock& splineEditorLock();

// Guarded by statusMessageLock().
std::string& statusMessageText();
// Guarded by aggregatorRegistryLock().
std::vector<EventAggregator*>& aggregatorRegistry();
// Message thread only (the spline shape menu).
std::vector<std::string>& splineShapeMenuEntries();
} // namespace morvel
