// Constants, process-wide locks, texts and lists that exist for the whole life of the
// library and are shared by every plug-in instance. Any thread may read the constants;
// the texts and lists are changed only under their locks.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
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

inline const std::vector<std::pair<juce::String, double>> namedConstants {
    { "pi", 3.141592653589793 }, { "e", 2.718281828459045 }
};

inline const juce::Colour defaultPalette[11] {
    juce::Colour (0xFFE6F0FFu), juce::Colour (0xFF90AEC8u), juce::Colour (0xFFE6A064u),
    juce::Colour (0xFF5A788Cu), juce::Colour (0xFF41535Fu), juce::Colour (0xFF1E2832u),
    juce::Colour (0xC430323Cu), juce::Colour (0xFF506478u), juce::Colour (0xFF64788Cu),
    juce::Colour (0xFF3C4650u), juce::Colour (0x20000000u)
};

// Process-wide recursive locks. Each is a function-local static so that it exists before
// first use from any translation unit's static initialisation.
juce::CriticalSection& lowPassingThreadSlotsLock();
juce::CriticalSection& waveTableStoreLock();
juce::CriticalSection& waveTablePreviewLock();
juce::CriticalSection& splinePreviewLock();
juce::CriticalSection& presetBrowserLock();
juce::CriticalSection& editorLock();
juce::CriticalSection& aggregatorRegistryLock();
juce::CriticalSection& eventDispatchLock();
juce::CriticalSection& statusMessageLock();
juce::CriticalSection& sharedTimerLock();
juce::CriticalSection& settingsLock();
juce::CriticalSection& splineEditorLock();

// Guarded by statusMessageLock().
std::string& statusMessageText();
// Guarded by aggregatorRegistryLock().
std::vector<EventAggregator*>& aggregatorRegistry();
// Message thread only (the spline shape menu).
std::vector<std::string>& splineShapeMenuEntries();
} // namespace morvel
