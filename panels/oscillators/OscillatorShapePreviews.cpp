#include "panels/oscillators/OscillatorShapePreviews.h"

#include "engine/wavetables/WaveTableStore.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"
#include "services/SharedObjects.h"

#include <cmath>
#include <map>
#include <utility>

namespace
{
juce::String previewName (int oscillator)
{
    return "SplineOscillatorShapePreview_" + juce::String (oscillator);
}

// Which preview a display callback slot calls. A panel exchange makes the new preview before
// the old one goes: the old one must then leave the slot to its successor.
RankedLock& callbackOwnersLock()
{
    static RankedLock lock { LockRank::previewOwners };
    return lock;
}

std::map<std::pair<const MorvelAudioProcessor*, int>, const WaveTableOscillatorShapePreview*>& callbackOwners()
{
    static std::map<std::pair<const MorvelAudioProcessor*, int>, const WaveTableOscillatorShapePreview*> owners;
    return owners;
}

// Long enough for every formula name and any ordinary file path.
constexpr size_t tableNameCapacity = 8192;
} // namespace

//==============================================================================
WaveTableOscillatorShapePreview::WaveTableOscillatorShapePreview (int oscillator, std::shared_ptr<EventAggregator> agg,
                                                                  MorvelAudioProcessor* p)
    : SmallWaveShower (previewName (oscillator), std::move (agg), &paintLock(), 0, false),
      oscillatorIndex (oscillator),
      processor (p)
{
    tableName.reserve (tableNameCapacity);
    if (processor == nullptr || oscillator < 0 || oscillator >= MorvelAudioProcessor::numOscillators)
        return;
    previewOscillator = std::make_unique<WaveTableOscillator> (nullptr, &processor->getParameterHandler(),
                                                               params::oscillator::index (oscillator, 0), oscillator, nullptr,
                                                               processor->getWaveTableStore());
    previewOscillator->reserveNameCapacity (tableNameCapacity);
    // The picture follows the position knob at once.
    previewOscillator->setPositionSmoothing (false);
    {
        const RankedLock::ScopedLockType sl (callbackOwnersLock());
        callbackOwners()[{ processor, oscillatorIndex }] = this;
    }
    processor->setDisplayCallback ([this] { updatePreview(); }, oscillatorIndex);
}

WaveTableOscillatorShapePreview::~WaveTableOscillatorShapePreview()
{
    if (previewOscillator != nullptr)
    {
        bool owner = false;
        {
            const RankedLock::ScopedLockType sl (callbackOwnersLock());
            const auto it = callbackOwners().find ({ processor, oscillatorIndex });
            if (it != callbackOwners().end() && it->second == this)
            {
                callbackOwners().erase (it);
                owner = true;
            }
        }
        // After this the audio thread can no longer reach the preview.
        if (owner)
            processor->setDisplayCallback ({}, oscillatorIndex);
    }
    previewOscillator.reset();
}

RankedLock& WaveTableOscillatorShapePreview::paintLock()
{
    static RankedLock lock { LockRank::previewPaint };
    return lock;
}

void WaveTableOscillatorShapePreview::updatePreview()
{
    // Cleared first: a mark that comes during the render asks for another one.
    if (! previewDirty.exchange (false))
        return;
    auto* voice = processor->getFirstVoice();
    if (voice == nullptr || previewOscillator == nullptr)
        return;
    // A busy lock or buffer leaves the mark for the next callback: the audio thread never waits.
    if (! voice->getSlot (oscillatorIndex).getWaveTableOscillator().copyCurrentName (tableName))
    {
        previewDirty = true;
        return;
    }
    // Under the display-callback lock, which comes after the dispatch lock: nothing is posted.
    if (! tableName.empty())
        previewOscillator->selectStoredWaveTable (tableName, false);

    const RankedLock::ScopedTryLockType sl (previewLock);
    if (! sl.isLocked())
    {
        previewDirty = true;
        return;
    }
    previewOscillator->resetPhase();
    previewOscillator->renderBlock (numPreviewSamples, renderBuffer.data(), 1.0f / (float) numPreviewSamples, nullptr, false);
    renderGeneration.fetch_add (1);
}

const float* WaveTableOscillatorShapePreview::getSamples()
{
    if (shownGeneration < renderGeneration.load())
    {
        const RankedLock::ScopedLockType sl (previewLock);
        shownGeneration = renderGeneration.load();
        displayBuffer = renderBuffer;
    }
    return displayBuffer.data();
}

//==============================================================================
SplineOscillatorShapePreview::SplineOscillatorShapePreview (int oscillator, std::shared_ptr<EventAggregator> agg,
                                                            std::function<void()> click, WaveTableStore* store)
    : SmallWaveShower (previewName (oscillator), std::move (agg), &paintLock(), 0, false),
      oscillatorIndex (oscillator),
      onClick (std::move (click)),
      waveTableStore (store)
{
}

SplineOscillatorShapePreview::~SplineOscillatorShapePreview()
{
    onClick = nullptr;
}

RankedLock& SplineOscillatorShapePreview::paintLock()
{
    static RankedLock lock { LockRank::previewPaint };
    return lock;
}

const float* SplineOscillatorShapePreview::fallbackSineTable()
{
    static const auto table = []
    {
        std::array<float, numPreviewSamples> t {};
        for (int i = 0; i < numPreviewSamples; ++i)
            t[(size_t) i] = (float) std::sin ((double) (float) i * juce::MathConstants<double>::pi / 1024.0);
        return t;
    }();
    return table.data();
}

void SplineOscillatorShapePreview::mouseDown (const juce::MouseEvent&)
{
    if (onClick != nullptr)
        onClick();
}

const float* SplineOscillatorShapePreview::getSamples()
{
    // Looked up through the store's lock each time: the engine adds and replaces tables
    // on other threads.
    auto table = waveTableStore != nullptr ? waveTableStore->find (morvel::splineToWavePrefix + std::to_string (oscillatorIndex))
                                           : nullptr;
    if (table != nullptr)
    {
        const float* samples = table->getLevel (0, previewLevel);
        for (int i = 0; i < numPreviewSamples; ++i)
        {
            // A NaN counts as filled.
            if (! (samples[i] == 0.0f))
            {
                shownTable = std::move (table);
                return samples;
            }
        }
    }
    // Not converted yet, or created but not filled.
    shownTable.reset();
    return fallbackSineTable();
}
