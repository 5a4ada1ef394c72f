// The drawn spline tables of the oscillators and the LFOs, and what turns them into sound:
// the spline-to-wave converters and their worker, the LFOs' spline envelopes and their
// settings (cycle modes, free rate, rate values), and the LFO state the voices share.
// Threads: editors (message thread) and restores (host threads) write a table under its shape
// lock; the audio thread and the converters only try that lock, so they never wait for a
// writer, while the worker's LFO renders wait for it (a writer holds it for a moment).
// The changed flags, rate values, cycle modes and free-rate flags are atomics, set from any
// thread and read by the audio thread. updateSplineEnvelopeTables runs on the audio thread and
// hands renders to the worker (requestWork never blocks or allocates); the worker thread runs
// the conversions and the queued LFO renders. The XML functions run on the message thread.
#pragma once

#include "engine/modulation/SplineEnvelope.h"
#include "engine/modulation/SplineEnvelopeWrapper.h"
#include "engine/shapes/SplinePoint.h"
#include "engine/voice/MorvelSynthesizer.h"
#include "engine/voice/MorvelVoice.h"
#include "engine/wavetables/SplineToWaveConverter.h"
#include "engine/wavetables/WaveTableStore.h"
#include "plugin/StateFormat.h"
#include "services/ParameterLayout.h"

#include <juce_core/juce_core.h>
#include <array>
#include <atomic>
#include <memory>
#include <string>

class SplineTables : public SplineEnvelopeHost
{
public:
    static constexpr int numOscillators = params::oscillator::played;
    using Table = StateFormat::SplineTableValues;

    // The owner builds the synthesizer and its voices after this object: both are kept as
    // references and reached only once the owner is built.
    SplineTables (MorvelSynthesizer& synthesizer, const std::atomic<MorvelVoice*>& firstVoice);

    // Made once, before the voices that share it.
    void createSharedLfoState();
    const std::shared_ptr<SharedSplineEnvelopeWrapperState>& getSharedLfoState() const { return sharedLfoState; }
    // Made once the store holds the default table; destroyed before the worker and the store go.
    void createConverters (WaveTableStore& store);
    void destroyConverters();
    // Null until the converters are made.
    SplineToWaveConverter* getSplineToWaveConverter (int osc);
    SplineToWaveWorker& getWorker() { return splineToWaveWorker; }
    // Worker thread: the LFO renders the audio thread asked for.
    void runQueuedEnvelopeRefreshes();

    //==== SplineEnvelopeHost
    SplineEnvelope* getSplineEnvelope (int lfo) override;
    std::array<bool, numLfos> getUsedLfos() override;
    int getSplineEnvelopeCycleMode (int lfo) override;
    bool isSplineEnvelopeFreeRate (int lfo) override;
    double getLfoRateValue (int lfo) override;

    void setSplineEnvelopeCycleMode (int lfo, int mode);
    // Stores the mode only: a restore marks and updates everything once at its end.
    void storeCycleMode (int lfo, int mode);
    void setSplineEnvelopeFreeRate (int lfo, bool freeRate);
    // The rate parameter's new value (its parameter callback).
    void setLfoRateValue (int lfo, double value);
    void markLfoSplineDirtyIfUsed (int lfo);
    void markSplineEnvelopeDirty (int lfo);
    void markUsedLfoSplinesDirty();
    void updateSplineEnvelopeWrappers();
    // Offline it renders the LFO tables that changed; in real time it asks the worker for
    // them and takes up those it finished. Audio thread.
    void updateSplineEnvelopeTables (bool offline = false);

    //==== Tables. An index out of range names table 0.
    double* getEnvelopeSplineTable (int index);
    double* getOscillatorSplineTable (int index);
    // Held by editors and the state restore while they write a spline table or unpack it.
    SplineShapeLock& getOscillatorShapeLock (int osc) { return oscillatorShapeLocks[(size_t) juce::jlimit (0, numOscillators - 1, osc)]; }
    SplineShapeLock& getEnvelopeShapeLock (int lfo) { return envelopeShapeLocks[(size_t) juce::jlimit (0, numLfos - 1, lfo)]; }
    // A copy taken, or a table written, under the table's shape lock.
    Table copyTable (int index, bool envelope);
    void setTable (int index, const Table& values, bool envelope);
    // A spline table as a shape document, and back; a text that cannot be read changes nothing.
    std::string getSplineAsXml (int index, bool envelope);
    void loadSplineFromXml (int index, std::string text, bool envelope);
    // The oscillator's points read again from its table, under its shape lock.
    void unpackOscillatorSplinePoints (int osc);
    void unpackAllOscillatorSplinePoints();

private:
    MorvelSynthesizer& synthesizer;
    const std::atomic<MorvelVoice*>& firstVoice;
    std::array<Table, numOscillators> oscillatorSplineTables {};
    std::array<Table, numLfos> envelopeSplineTables {};
    std::array<SplineShapeLock, numOscillators> oscillatorShapeLocks;
    std::array<SplineShapeLock, numLfos> envelopeShapeLocks;
    std::array<std::atomic<bool>, numLfos> envelopeSplineChanged { true, true, true, true, true };
    std::array<SplinePointSet, numOscillators> oscillatorPointSets {};
    std::array<SplinePointSetInfo, numOscillators> oscillatorPointSetInfos {};
    std::array<SplineEnvelope, numLfos> splineEnvelopes;
    std::array<std::atomic<double>, numLfos> lfoRateValues { 0.0, 0.0, 0.0, 0.0, 0.0 };
    std::array<std::atomic<int>, numLfos> splineEnvelopeCycleModes { 0, 0, 0, 0, 0 };
    std::array<std::atomic<bool>, numLfos> lfoFreeRate { false, false, false, false, false };
    // After the envelopes, whose queued renders its other work runs: they outlive it. The
    // converters publish into the owner's store, which outlives the worker.
    SplineToWaveWorker splineToWaveWorker;
    std::array<std::unique_ptr<SplineToWaveConverter>, numOscillators> splineToWaveConverters;
    std::shared_ptr<SharedSplineEnvelopeWrapperState> sharedLfoState;

    JUCE_DECLARE_NON_COPYABLE (SplineTables)
};
