// Small pictures of one cycle of what an oscillator plays. The wave-table preview renders
// its cycle with a wave-table oscillator of its own through one of the processor's display
// callbacks, only while marked: on the audio thread, or on the message thread while no block
// comes (MorvelAudioProcessor::renderPreviewWithoutBlocks); the paint copies the newest
// finished cycle. The spline preview draws the one-frame table into which the engine
// converts the oscillator's spline. Paints run on the message thread; markDirty on any thread.
#pragma once

#include "editor/SmallDisplays.h"
#include "engine/wavetables/WaveTableOscillator.h"
#include "services/RankedLock.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class MorvelAudioProcessor;
class WaveTableStore;

class WaveTableOscillatorShapePreview : public SmallWaveShower
{
public:
    static constexpr int numPreviewSamples = 256;

    // Takes display callback `oscillator` of the processor over from any preview before it (a
    // panel's new preview is made before its old one goes, which then leaves the callback
    // alone); with no processor or an oscillator out of range it renders nothing.
    WaveTableOscillatorShapePreview (int oscillator, std::shared_ptr<EventAggregator> aggregator, MorvelAudioProcessor* processor);
    ~WaveTableOscillatorShapePreview() override;

    // Any thread: the next display callback renders the cycle again.
    void markDirty() { previewDirty.store (true); }
    bool isDirty() const { return previewDirty.load(); }
    // Through the display callback only: the audio thread, or the message thread while no
    // block comes.
    void updatePreview();
    juce::int64 getRenderGeneration() const { return renderGeneration.load(); }

    const float* getSamples() override;
    int getNumSamples() override { return numPreviewSamples; }

    // The lock every wave-table preview's paint try-locks around getSamples.
    static RankedLock& paintLock();

private:
    std::atomic<bool> previewDirty { true };
    const int oscillatorIndex;
    MorvelAudioProcessor* processor;
    std::atomic<juce::int64> renderGeneration { 0 };
    juce::int64 shownGeneration = -1; // message thread
    RankedLock previewLock { LockRank::preview }; // the buffers; the audio thread only try-locks it
    std::array<float, numPreviewSamples> renderBuffer {};
    std::array<float, numPreviewSamples> displayBuffer {};
    // The first voice's table name, copied on the audio thread into room made here.
    std::string tableName;
    std::unique_ptr<WaveTableOscillator> previewOscillator;
};

class SplineOscillatorShapePreview : public SmallWaveShower
{
public:
    static constexpr int numPreviewSamples = 2048;
    // Frame 0, band-limited level 4 of the converted table.
    static constexpr int previewLevel = 4;

    SplineOscillatorShapePreview (int oscillator, std::shared_ptr<EventAggregator> aggregator, std::function<void()> onClick,
                                  WaveTableStore* store);
    ~SplineOscillatorShapePreview() override;

    void mouseDown (const juce::MouseEvent&) override;
    const float* getSamples() override;
    int getNumSamples() override { return numPreviewSamples; }

    static RankedLock& paintLock();
    // One sine cycle of numPreviewSamples, shown until the converter has filled its table.
    static const float* fallbackSineTable();

private:
    const int oscillatorIndex;
    std::function<void()> onClick;
    WaveTableStore* waveTableStore;
    // The table shown last, held so that its samples stay while they are painted: the
    // converter publishes each new cycle as a new table instead of rewriting this one.
    std::shared_ptr<WaveTable> shownTable;
};
