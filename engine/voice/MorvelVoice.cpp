#include "engine/voice/MorvelVoice.h"

#include "engine/DspMath.h"
#include "engine/simd/LaneMath.h"
#include "engine/simd/WideLanes.h"
#include "engine/voice/FamilyMix.h"
#include "engine/voice/MorvelSynthesizer.h"
#include "services/HostTiming.h"
#include "services/ParameterHandler.h"
#include "services/ParameterLayout.h"
#include "services/ResidentMemory.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// A voice chunk fills every per-chunk block it reads from in one go.
static_assert (MorvelVoice::maxBlockSize == params::chunkSize, "voice chunk");
static_assert (MorvelSynthesizer::maxChunk == MorvelVoice::maxBlockSize, "the synthesizer renders voice chunks");
static_assert (OscillatorSlot::maxBlockSize >= MorvelVoice::maxBlockSize && ClassicOscillator::maxBlockSize >= MorvelVoice::maxBlockSize
                   && WaveTableOscillator::maxBlockSize >= MorvelVoice::maxBlockSize,
               "oscillators take a whole chunk");
static_assert (ModulationSlot::maxBlockSize >= MorvelVoice::maxBlockSize && AHDSREnvelope::maxBlockSize >= MorvelVoice::maxBlockSize
                   && SplineEnvelopeWrapper::blockSize >= MorvelVoice::maxBlockSize,
               "modulation blocks hold a whole chunk");
static_assert (FilterStage::maxBlockSize >= MorvelVoice::maxBlockSize, "the filter's modulation blocks hold a whole chunk");
static_assert (FamilyMix::maxSources >= MorvelVoice::numSlots * MorvelVoice::maxUnison && FamilyMix::maxSubs >= MorvelVoice::numSubVoices,
               "a family's slots fit its mix");

namespace
{
// Start phases of the sub-voices' oscillators, so that unison voices never start in step.
constexpr std::array<double, MorvelVoice::numSubVoices> subVoicePhaseFactors { 0.11, 0.05, 0.17, 0.07 };

double internalRate()
{
    const double rate = HostTiming::internalSampleRate();
    return rate > 0.0 ? rate : 4.0 * 44100.0;
}

constexpr double dcBlockerCornerHz = 10.0;
constexpr float silenceThreshold = 1.0e-10f;

// Takes a flag another thread raises, with a plain read first: most chunks find it down.
bool takeFlag (std::atomic<bool>& flag)
{
    return flag.load (std::memory_order_relaxed) && flag.exchange (false);
}
} // namespace

const std::array<double, 128>& getNoteFrequencyTable()
{
    static const std::array<double, 128> table = []
    {
        std::array<double, 128> t {};
        double f = 8.175798915643709;
        for (auto& entry : t)
        {
            entry = f;
            f *= 1.0594630943592953;
        }
        return t;
    }();
    return table;
}

MorvelVoice::MorvelVoice (ParameterHandler* handler, std::shared_ptr<EventAggregator> agg, VoiceHost* voiceHost,
                          bool isMasterVoice, MorvelVoice* masterVoice)
    : EventListener (std::move (agg)),
      isMaster (isMasterVoice || masterVoice == nullptr),
      master (isMasterVoice ? nullptr : masterVoice),
      host (voiceHost),
      familyBuffers (isMaster ? sourceRowsStart + (size_t) sourceRowsFloats : 0),
      voiceRows (isMaster ? familyBuffers.data() : master->familyBuffers.data() + (size_t) (master->subVoiceBeingMade + 1) * (size_t) voiceBufferFloats),
      parameterHandler (handler),
      modulationList (aggregator, &sources, handler)
{
    jassert (handler != nullptr);
    debugName = isMaster ? "MorvelVoice master" : "MorvelVoice slave";
    // A family's lists are taken master first, then its sub-voices in unison order.
    modulationList.getLock().setIndex (isMaster ? 0 : master->subVoiceBeingMade + 1);

    if (isMaster)
    {
        float* const sourceRows = familyBuffers.data() + sourceRowsStart;
        for (int i = 0; i < numEnvelopes; ++i)
            envelopes[(size_t) i] = std::make_shared<AHDSREnvelope> (handler, params::envelope::index (i, 0), sourceRows + i * maxBlockSize);
        splineEnvelopeWrapper = std::make_shared<SplineEnvelopeWrapper> (host, aggregator, &modulationList,
                                                                         sourceRows + numEnvelopes * maxBlockSize);
    }
    else
    {
        envelopes = master->envelopes;
        splineEnvelopeWrapper = master->splineEnvelopeWrapper;
    }

    // Every source gets its block now: a route from a source without one is refused, and a
    // restored state would lose it.
    sources.setEnvelopes (envelopes);
    for (int lfo = 0; lfo < SplineEnvelopeWrapper::numLfos; ++lfo)
        sources.setSourceBlock (modulation::lfo1 + lfo, splineEnvelopeWrapper->getOutputBlock (lfo));

    float* const buffers = voiceRows;
    leftBuffer = buffers + commonRowsStart * maxBlockSize;
    rightBuffer = leftBuffer + maxBlockSize;
    glideBlock = leftBuffer + 2 * maxBlockSize;
    const auto slotBuffers = [buffers] (int slot) { return buffers + slotRowsStart (slot) * maxBlockSize; };

    WaveTableStore* store = host != nullptr ? host->getWaveTableStore() : nullptr;
    auto& a = syncLists[0];
    auto& b = syncLists[1];
    auto& c = syncLists[2];
    // A sub-voice takes its master's tables when it is published.
    slots[0] = std::make_unique<OscillatorSlot> (0, handler, &modulationList, store, &a, nullptr, slotBuffers (0), isMaster);
    slots[1] = std::make_unique<OscillatorSlot> (1, handler, &modulationList, store, &b, &a, slotBuffers (1), isMaster);
    slots[2] = std::make_unique<OscillatorSlot> (2, handler, &modulationList, store, nullptr, &c, slotBuffers (2), isMaster);
    for (int i = 0; i < numSlots; ++i)
        sources.setSourceBlock (modulation::oscillator1 + i, slots[(size_t) i]->getSourceBuffer());

    updateDcCoefficient();
    getNoteFrequencyTable();

    aggregator->subscribe (EventIds::modulationRoutingChanged, this);
    aggregator->subscribe (EventIds::rateFactorChanged, this);
    aggregator->subscribe (EventIds::stateRestored, this);
}

MorvelVoice::~MorvelVoice()
{
    ready = false;
    stopListening();
    // The sub-voices read this voice's envelopes and LFOs: they go first.
    for (auto& sub : subVoices)
        sub.reset();
}

std::vector<std::unique_ptr<MorvelVoice>> MorvelVoice::makeSubVoices (int count)
{
    std::vector<std::unique_ptr<MorvelVoice>> made;
    if (! isMaster)
        return made;
    count = juce::jlimit (0, numSubVoices, count);
    // Only a unison family renders in it. Default- rather than value-initialised: its blocks
    // are written before they are read, so its pages stay untouched until a unison chord.
    if (count > builtSubVoices.load() && ownedLaneWorkspace == nullptr)
    {
        ownedLaneWorkspace.reset (new WaveTableOscillator::Workspace);
        laneWorkspace.store (ownedLaneWorkspace.get(), std::memory_order_release);
    }
    for (int k = builtSubVoices.load(); k < count; ++k)
    {
        subVoiceBeingMade = k;
        made.push_back (std::make_unique<MorvelVoice> (parameterHandler, aggregator, host, false, this));
        made.back()->unisonIndex = k;
    }
    return made;
}

void MorvelVoice::adoptSubVoices (std::vector<std::unique_ptr<MorvelVoice>>& made)
{
    // Tables and shapes first, outside the master's lock (the audio thread takes it): the
    // caller keeps their writers away.
    for (auto& sub : made)
        for (int i = 0; i < numSlots; ++i)
        {
            auto& slot = sub->getSlot (i);
            slot.getWaveTableOscillator().adoptTableOf (getSlot (i).getWaveTableOscillator());
            slot.getClassicOscillator().shape = getSlot (i).getClassicOscillator().shape.load();
        }
    // The routes under it: a route change or an aux push that holds it reaches either the
    // master alone before the copy or every published sub-voice after it.
    const RankedLock::ScopedLockType sl (modulationList.getLock());
    const auto routes = modulationList.getStoredRoutes();
    for (auto& sub : made)
    {
        const int k = sub->unisonIndex;
        if (k != builtSubVoices.load())
            break; // made for a count another call has published already
        sub->modulationList.replaceRoutes (routes);
        sub->id = id + 100 * k;
        sub->resetPlayState();
        subVoices[(size_t) k] = std::move (sub);
        builtSubVoices.store (k + 1, std::memory_order_release);
    }
    made.clear();
}

void MorvelVoice::buildSubVoices (int count)
{
    auto made = makeSubVoices (count);
    adoptSubVoices (made);
}

void MorvelVoice::resetPlayState()
{
    legato = false;
    note = 0;
    velocity = 0.0f;
    ready = true;
    bendRatio = 1.0;
    for (auto& sub : getSubVoices())
        sub->resetPlayState();
}

void MorvelVoice::touchSubVoiceBuffers (int count, unsigned keptSlots)
{
    if (! isMaster)
        return;
    count = juce::jlimit (0, numSubVoices, count);
    // A unison family renders in the master's lane workspace, which it writes before it reads,
    // and in the master's own blocks.
    if (count > 0 && touchedSubVoices.load() == 0)
    {
        if (const auto* workspace = laneWorkspace.load (std::memory_order_acquire))
            realtime::keepObjectResident (*workspace);
        keepMemberRowsResident (0, keptSlots);
        familyBuffers.keepResident (sourceRowsStart, (size_t) sourceRowsFloats);
    }
    for (int k = touchedSubVoices.load(); k < count; k = touchedSubVoices.load())
    {
        // The audio thread may be using the blocks already: their values stay.
        keepMemberRowsResident (k + 1, keptSlots);
        touchedSubVoices.compare_exchange_strong (k, k + 1);
    }
}

void MorvelVoice::keepMemberRowsResident (int member, unsigned keptSlots) const
{
    const auto start = (size_t) member * (size_t) voiceBufferFloats;
    familyBuffers.keepResident (start + (size_t) commonRowsStart * maxBlockSize, (size_t) commonRows * maxBlockSize);
    for (int k = 0; k < numSlots; ++k)
        if ((keptSlots & (1u << k)) != 0)
            familyBuffers.keepResident (start + (size_t) slotRowsStart (k) * maxBlockSize, (size_t) OscillatorSlot::bufferRows * maxBlockSize);
}

void MorvelVoice::setVoiceId (int newId)
{
    id = newId;
    const auto subs = getSubVoices();
    for (size_t k = 0; k < subs.size(); ++k)
        subs[k]->id = newId + 100 * (int) k;
}

std::string MorvelVoice::getOscillatorWaveTableName (int slot) const
{
    if (slot < 0 || slot >= numSlots)
        return {};
    return slots[(size_t) slot]->getWaveTableOscillator().getCurrentName();
}

void MorvelVoice::setFilterType (int type)
{
    for (auto& filter : filters)
        filter.setType (type);
}

void MorvelVoice::setLegato (bool shouldBeLegato)
{
    legato = shouldBeLegato;
    for (auto& sub : getSubVoices())
        sub->legato = shouldBeLegato;
}

void MorvelVoice::onEvent (int eventId, int)
{
    switch (eventId)
    {
        case EventIds::modulationRoutingChanged:
            envelopeUsageDirty = true;
            break;
        case EventIds::stateRestored:
            markStateRestored();
            break;
        case EventIds::rateFactorChanged:
            // Applied by the next chunk on the audio thread, which owns the filter and step states.
            reinitialisePending = true;
            break;
        default:
            break;
    }
}

void MorvelVoice::markStateRestored()
{
    envelopeUsageDirty = true;
    if (isMaster)
        envelopeRatesDirty = true;
}

//==============================================================================
void MorvelVoice::startNote (int midiNoteNumber, float midiVelocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    float d = host != nullptr ? host->getVelocitySensitivity() : 0.0f;
    d = std::isfinite (d) ? juce::jlimit (0.0f, 1.0f, d) : 0.0f;
    const float v = std::isfinite (midiVelocity) ? juce::jlimit (0.0f, 1.0f, midiVelocity) : 0.0f;
    beginNote (midiNoteNumber, (1.0f - d * d) * defaultVelocity + d * d * v);
    pitchWheelMoved (pitchWheelPosition);
    justStarted = true;
    if (! isMaster)
        return;

    if (host != nullptr)
        host->noteStarted (id);
    const int built = builtSubVoices.load (std::memory_order_acquire);
    subVoicesWithNote = built;
    for (int k = 0; k < built; ++k)
    {
        auto& sub = *subVoices[(size_t) k];
        if (k < unisonCount - 1)
            sub.startNote (midiNoteNumber, midiVelocity, sound, pitchWheelPosition);
        else
        {
            // Not sounding, but ready for a unison count raised in the middle of the note.
            sub.targetFrequency = targetFrequency;
            sub.currentFrequency = currentFrequency;
            sub.velocity = velocity;
            sub.note = note;
        }
    }
}

void MorvelVoice::beginNote (int midiNoteNumber, float curvedVelocity)
{
    if (! isMaster)
    {
        targetFrequency = master->targetFrequency;
        currentFrequency = master->currentFrequency;
        velocity = master->velocity;
        note = master->note;
        return;
    }

    const double frequency = getNoteFrequencyTable()[(size_t) (((midiNoteNumber % 128) + 128) % 128)] / internalRate();
    if (envelopes[0]->isActive())
    {
        // Legato: the pitch glides from where it is, the envelopes carry on.
        note = midiNoteNumber;
        targetFrequency = frequency;
        for (int e = 0; e < numEnvelopes; ++e)
            if (envelopeInUse[(size_t) e])
                envelopes[(size_t) e]->legatoRestart();
        return;
    }

    if (envelopeUsageDirty.exchange (false))
        refreshEnvelopeUsage();
    for (int e = 0; e < numEnvelopes; ++e)
        if (envelopeInUse[(size_t) e])
            envelopes[(size_t) e]->noteOn();
    note = midiNoteNumber;
    velocity = curvedVelocity;
    currentFrequency = targetFrequency = frequency;
    resetPhases();
    splineEnvelopeWrapper->retrigger();
}

void MorvelVoice::resetPhases()
{
    const auto increment = (float) currentFrequency;
    for (int i = 0; i < numSlots; ++i)
        slots[(size_t) i]->resetPhase (increment, 1.0f);
    const int built = builtSubVoices.load (std::memory_order_acquire);
    for (int k = 0; k < built; ++k)
        resetSubVoicePhases (k, increment);
}

void MorvelVoice::resetSubVoicePhases (int k, float increment)
{
    for (int i = 0; i < numSlots; ++i)
        subVoices[(size_t) k]->slots[(size_t) i]->resetPhase (increment, (float) ((3.0 + 0.5 * i) * subVoicePhaseFactors[(size_t) k]));
}

void MorvelVoice::stopNote (float stopVelocity, bool allowTailOff)
{
    if (legato)
    {
        // The synthesizer's forced stop before a monophonic note: the voice plays on.
        legato = false;
        if (isMaster && unisonCount > 1)
            for (int k = 0; k < unisonCount - 1; ++k)
                subVoices[(size_t) k]->stopNote (stopVelocity, allowTailOff);
        return;
    }

    if (! allowTailOff)
        clearCurrentNote();

    // Sub-voices share their master's envelopes, which only the master moves.
    if (! isMaster)
        return;

    auto& amp = *envelopes[0];
    if (amp.isActive())
    {
        if (getCurrentlyPlayingNote() < 0 && amp.isReleasing())
            for (int e = 0; e < numEnvelopes; ++e)
                if (envelopeInUse[(size_t) e])
                    envelopes[(size_t) e]->reset();
        for (int e = 0; e < numEnvelopes; ++e)
            if (envelopeInUse[(size_t) e] && envelopes[(size_t) e]->isActive())
                envelopes[(size_t) e]->noteOff();
    }
    else if (getCurrentlyPlayingNote() >= 0 && ! justStarted)
        clearCurrentNote();

    if (unisonCount > 1)
        for (int k = 0; k < unisonCount - 1; ++k)
            subVoices[(size_t) k]->stopNote (stopVelocity, allowTailOff);
}

void MorvelVoice::pitchWheelMoved (int value)
{
    value = juce::jlimit (0, 16383, value);
    const double range = dspmath::unit (parameterHandler->getModulatedValue (bendRangeParameter)) * 100.0 + 1.0;
    double ratio = 1.0;
    if (value != 8192)
    {
        const double x = value > 8192 ? (value - 8192) / 8191.0 : (value - 8192) / 8192.0;
        ratio = std::pow (2.0, x * range / 12.0);
    }
    bendRatio = std::isfinite (ratio) ? ratio : 1.0;
    for (auto& sub : getSubVoices())
        sub->bendRatio = bendRatio;
}

//==============================================================================
void MorvelVoice::refreshEnvelopeUsage()
{
    if (isMaster)
    {
        // Under the list's lock: the message thread may be changing the routes.
        const RankedLock::ScopedLockType sl (modulationList.getLock());
        for (int e = 1; e < numEnvelopes; ++e)
            envelopeInUse[(size_t) e] = modulationList.isSourceUsed (modulation::envelope1 + e);
    }
    else
    {
        for (int e = 1; e < numEnvelopes; ++e)
            envelopeInUse[(size_t) e] = master->envelopeInUse[(size_t) e];
    }
}

int MorvelVoice::unisonCountOf (double parameterValue)
{
    const double value = parameterValue * 100.0 + 0.5;
    const int count = std::isfinite (value) && std::abs (value) < 1000.0 ? (int) value + 1 : 1;
    return count < 1 || count > maxUnison ? 1 : count;
}

void MorvelVoice::updateUnison()
{
    // Only the sub-voices built so far play; one built during a note takes its pitch first.
    const int built = builtSubVoices.load (std::memory_order_acquire);
    for (; subVoicesWithNote < built; ++subVoicesWithNote)
    {
        auto& sub = *subVoices[(size_t) subVoicesWithNote];
        sub.targetFrequency = targetFrequency;
        sub.currentFrequency = currentFrequency;
        sub.velocity = velocity;
        sub.note = note;
        sub.bendRatio = bendRatio;
        sub.legato = legato;
        resetSubVoicePhases (subVoicesWithNote, (float) currentFrequency);
    }
    const int count = std::min (unisonCountOf (parameterHandler->getNewestValue (unisonParameter)), 1 + built);
    unisonCount = count;
    if (count == 1)
    {
        detuneRatio = 1.0;
        return;
    }

    const double s = dspmath::unit (parameterHandler->getModulatedValue (spreadParameter));
    const double d = 2.0 * s * s + 0.01;
    const std::array<double, 4> ratios { 1.0 + 0.025 * d, 1.0 - 0.025 * d, 1.0 + 0.01 * d, 1.0 - 0.01 * d };
    const bool odd = (count & 1) != 0;
    detuneRatio = odd ? 1.0 : ratios[0];
    for (int k = 0; k < count - 1; ++k)
        subVoices[(size_t) k]->detuneRatio = ratios[(size_t) (odd ? k : k + 1)];
}

void MorvelVoice::reinitialise()
{
    updateDcCoefficient();
    if (isMaster)
        for (int e = 0; e < numEnvelopes; ++e)
            if (envelopeInUse[(size_t) e])
                envelopes[(size_t) e]->reset();
    for (auto& filter : filters)
        filter.reset();
    for (auto& slot : slots)
        slot->resetSteps();
}

void MorvelVoice::stopFromNonFiniteChunk (int n)
{
    std::fill (leftBuffer, leftBuffer + n, 0.0f);
    std::fill (rightBuffer, rightBuffer + n, 0.0f);
    for (auto& envelope : envelopes)
        envelope->reset();
    for (auto& filter : filters)
        filter.reset();
    for (auto& blocker : dcBlockers)
        blocker.state = 0.0f;
    currentFrequency = targetFrequency;
    for (auto& slot : slots)
        slot->resetSteps();
    for (auto& sub : getSubVoices())
    {
        sub->currentFrequency = sub->targetFrequency;
        for (auto& slot : sub->slots)
            slot->resetSteps();
    }
    resetPhases();
    justStarted = false;
}

void MorvelVoice::updateDcCoefficient()
{
    const double rate = internalRate();
    if (rate == dcBlockerRate)
        return;
    dcBlockerRate = rate;
    for (auto& blocker : dcBlockers)
        blocker.coefficient = (float) dspmath::cornerCoefficient (dcBlockerCornerHz, rate);
}

void DcBlocker::process (float* samples, int n, const float* gain)
{
    float s = state;
    const float k = coefficient;
    for (int i = 0; i < n; ++i)
    {
        const float x = gain != nullptr ? samples[i] * gain[i] : samples[i];
        s += (x - s) * k;
        samples[i] = x - s;
    }
    state = std::isfinite (s) ? s : 0.0f;
}

void DcBlockerBatch::add (DcBlocker& blocker, float* samples, int n, const float* gain)
{
    if (count == capacity)
        run();
    jobs[(size_t) count++] = { &blocker, samples, n, gain };
}

namespace
{
#if defined(MORVEL_HAS_LANES)
// DcBlocker::process for groups of four lanes whose steps alternate, so that each group's
// recursion runs while the others wait on theirs. Each lane computes what process computes.
template <int groups, bool withGain>
void runDcGroups (float* const* samples, const float* const* gains, float* states, const float* coefficients, int n)
{
    using lanemath::Lanes;
    constexpr size_t groupArray = groups; // a size: GCC takes a dependent int bound for a sign conversion
    Lanes s[groupArray], c[groupArray];
    for (int g = 0; g < groups; ++g)
    {
        s[g] = Lanes (_mm_loadu_ps (states + 4 * g));
        c[g] = Lanes (_mm_loadu_ps (coefficients + 4 * g));
    }
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Lanes x[groupArray][4];
        for (int g = 0; g < groups; ++g)
        {
            lanemath::loadTransposed (samples + 4 * g, i, x[g]);
            if constexpr (withGain)
            {
                Lanes gain[4];
                lanemath::loadTransposed (gains + 4 * g, i, gain);
                for (int k = 0; k < 4; ++k)
                    x[g][k] = x[g][k] * gain[k];
            }
        }
        for (int k = 0; k < 4; ++k)
            for (int g = 0; g < groups; ++g)
            {
                s[g] += (x[g][k] - s[g]) * c[g];
                x[g][k] = x[g][k] - s[g];
            }
        for (int g = 0; g < groups; ++g)
            lanemath::storeTransposed (samples + 4 * g, i, x[g]);
    }
    for (; i < n; ++i)
        for (int g = 0; g < groups; ++g)
        {
            Lanes x = lanemath::sampleOf (samples + 4 * g, i);
            if constexpr (withGain)
                x = x * lanemath::sampleOf (gains + 4 * g, i);
            s[g] += (x - s[g]) * c[g];
            lanemath::storeSample (samples + 4 * g, i, x - s[g]);
        }
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < 4; ++k)
            states[4 * g + k] = s[g][k];
}
#endif

constexpr int dcGroupsPerCall = 4;

// No voice's sample passes this: three full oscillators through a filter at full resonance
// peak near 5.6, and a runaway of any kind is cut here. A swing from one ceiling to the other
// overshoots by up to 22 % of the ceiling in the output's 4th-order Butterworth, so a voice
// stays within 4 (+12 dBFS) at the output.
constexpr float voiceCeiling = 3.25f;
} // namespace

void DcBlockerBatch::run()
{
    // Lanes run in step: jobs of one length together, spread evenly over calls of up to four
    // groups of four, so that no blocker is left to run alone behind full groups.
    constexpr int maxLanes = 4 * dcGroupsPerCall;
    const Job* pending[capacity];
    int numPending = 0;
    const auto flush = [&]
    {
        const int groups = (numPending + 3) / 4;
        const int calls = (groups + dcGroupsPerCall - 1) / dcGroupsPerCall;
        for (int c = 0, first = 0; c < calls; ++c)
        {
            const int inCall = groups / calls + (c < groups % calls ? 1 : 0);
            const int lanes = std::min (4 * inCall, numPending - first);
            runLanes (pending + first, lanes);
            first += lanes;
        }
        numPending = 0;
    };
    static_assert (maxLanes <= capacity, "a call's lanes come from one batch");
    for (int j = 0; j < count; ++j)
    {
        const Job& job = jobs[(size_t) j];
        if (job.n <= 0 || job.samples == nullptr)
            continue;
        if (numPending > 0 && (pending[0]->n != job.n || (pending[0]->gain != nullptr) != (job.gain != nullptr)))
            flush();
        pending[numPending++] = &job;
    }
    if (numPending > 0)
        flush();
    count = 0;
}

void DcBlockerBatch::runLanes (const Job* const* group, int lanes)
{
#if defined(MORVEL_HAS_LANES)
    if (lanes > 1)
    {
        constexpr int maxLanes = 4 * dcGroupsPerCall;
        const int n = group[0]->n;
        const int groups = (lanes + 3) / 4;
        alignas (16) float idle[MorvelVoice::maxBlockSize];
        if (lanes < 4 * groups)
            std::fill (idle, idle + n, 0.0f);
        const bool withGain = group[0]->gain != nullptr;
        float* samples[maxLanes];
        const float* gains[maxLanes];
        float states[maxLanes] {}, coefficients[maxLanes] {};
        for (int l = 0; l < 4 * groups; ++l)
        {
            samples[l] = l < lanes ? group[l]->samples : idle;
            gains[l] = l < lanes ? group[l]->gain : idle;
            if (l < lanes)
            {
                states[l] = group[l]->blocker->state;
                coefficients[l] = group[l]->blocker->coefficient;
            }
        }
        const auto runGroups = [&] (auto gain)
        {
            constexpr bool applied = decltype (gain)::value;
            switch (groups)
            {
                case 1: runDcGroups<1, applied> (samples, gains, states, coefficients, n); break;
                case 2: runDcGroups<2, applied> (samples, gains, states, coefficients, n); break;
                case 3: runDcGroups<3, applied> (samples, gains, states, coefficients, n); break;
                default: runDcGroups<4, applied> (samples, gains, states, coefficients, n); break;
            }
        };
        withGain ? runGroups (std::true_type {}) : runGroups (std::false_type {});
        for (int l = 0; l < lanes; ++l)
            group[l]->blocker->state = std::isfinite (states[l]) ? states[l] : 0.0f;
        return;
    }
#endif
    for (int k = 0; k < lanes; ++k)
        group[k]->blocker->process (group[k]->samples, group[k]->n, group[k]->gain);
}

std::array<int, MorvelVoice::numSlots> MorvelVoice::computeSyncModes (const ParameterHandler& handler)
{
    const auto stored = [&handler] (int slot, int offset)
    { return handler.getStoredValue (OscillatorSlot::parameterBaseOf (slot) + offset) > 0.0; };
    const bool own0 = stored (0, OscillatorSlot::syncOffset);
    const bool own1 = stored (1, OscillatorSlot::syncOffset);
    const bool own2 = stored (2, OscillatorSlot::syncOffset);
    const bool a = stored (1, OscillatorSlot::syncToFirstOffset) && ! own0 && ! own1;
    const bool b = stored (2, OscillatorSlot::syncToFirstOffset) && ! own0 && ! own2;
    const bool c = stored (2, OscillatorSlot::syncToSecondOffset) && ! own1 && ! own2;
    return { a || b ? ClassicOscillator::syncMaster : ClassicOscillator::noSync,
             (a ? ClassicOscillator::syncSlave : 0) + (c ? ClassicOscillator::syncMaster : 0),
             b || c ? ClassicOscillator::syncSlave : ClassicOscillator::noSync };
}

//==============================================================================
void MorvelVoice::renderNextBlock (juce::AudioBuffer<float>& buffer, int start, int count)
{
    renderChunk (buffer, VoiceChunk::at (start, count, *parameterHandler));
}

void MorvelVoice::renderChunk (juce::AudioBuffer<float>& buffer, const VoiceChunk& chunk)
{
    FilterBatch filterBatch;
    if (! beginChunk (buffer, chunk, filterBatch))
        return;
    filterBatch.run();
    DcBlockerBatch dcBatch;
    shapeChunk (chunk, dcBatch);
    dcBatch.run();
    finishChunk (buffer, chunk);
}

bool MorvelVoice::beginChunk (juce::AudioBuffer<float>& buffer, const VoiceChunk& chunk, FilterBatch& batch)
{
    if (getCurrentlyPlayingNote() < 0)
        return false;
    const int start = chunk.start;
    if (buffer.getNumChannels() < 1 || start < 0 || chunk.length <= 0 || start + chunk.length > buffer.getNumSamples())
        return false;

    splineEnvelopeWrapper->setSampleOffset (start);
    if (renderSources (chunk))
    {
        const int n = chunk.length;
        const bool stereo = unisonCount > 1;
        const RankedLock::ScopedLockType sl (modulationList.getLock());
        filterStage.queue (batch, filters[0], stereo ? &filters[1] : nullptr, leftBuffer, stereo ? rightBuffer : nullptr, n, note,
                           &modulationList, *parameterHandler, chunk.rampOffset);
        return true;
    }

    if (! envelopes[0]->isActive() && ! justStarted)
        clearCurrentNote();
    return false;
}

void MorvelVoice::shapeChunk (const VoiceChunk& chunk, DcBlockerBatch& batch)
{
    const int n = chunk.length;
    const bool stereo = unisonCount > 1;

    const float* amp = envelopes[0]->getBlock();
    if (envelopes[0]->isActive())
    {
        // The blockers take the amp envelope on their way in.
        batch.add (dcBlockers[0], leftBuffer, n, amp);
        if (stereo)
            batch.add (dcBlockers[1], rightBuffer, n, amp);
        return;
    }

    // A released note: the silence check reads the chunk at its amplitude.
    juce::FloatVectorOperations::multiply (leftBuffer, amp, n);
    if (stereo)
        juce::FloatVectorOperations::multiply (rightBuffer, amp, n);
    const auto range = juce::FloatVectorOperations::findMinAndMax (leftBuffer, n);
    if (range.getStart() >= -silenceThreshold && range.getEnd() <= silenceThreshold)
    {
        justStarted = false;
        filters[0].reset();
        if (stereo)
            filters[1].reset();
    }

    batch.add (dcBlockers[0], leftBuffer, n);
    if (stereo)
        batch.add (dcBlockers[1], rightBuffer, n);
}

void MorvelVoice::finishChunk (juce::AudioBuffer<float>& buffer, const VoiceChunk& chunk)
{
    const int n = chunk.length;
    const bool stereo = unisonCount > 1;
    if (! dspmath::isFiniteBlock (leftBuffer, n) || (stereo && ! dspmath::isFiniteBlock (rightBuffer, n)))
        stopFromNonFiniteChunk (n);
    // Below the ceiling every sample passes unchanged.
    juce::FloatVectorOperations::clip (leftBuffer, leftBuffer, -voiceCeiling, voiceCeiling, n);
    if (stereo)
        juce::FloatVectorOperations::clip (rightBuffer, rightBuffer, -voiceCeiling, voiceCeiling, n);

    // Taking write pointers marks the buffer as not clear.
    float* left = buffer.getWritePointer (0, chunk.start);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, chunk.start) : left;
    juce::FloatVectorOperations::add (left, leftBuffer, n);
    juce::FloatVectorOperations::add (right, stereo ? rightBuffer : leftBuffer, n);

    for (auto& list : syncLists)
        list.clear();

    if (! envelopes[0]->isActive() && ! justStarted)
        clearCurrentNote();
}

bool MorvelVoice::renderSources (const VoiceChunk& chunk)
{
    if (! beginSources (chunk))
        return false;

    MorvelVoice* family[maxUnison] { this };
    int size = 1;
    if (isMaster && unisonCount > 1)
    {
        // The master and the sub-voices in use render their oscillators as one family.
        for (int k = 0; k < unisonCount - 1; ++k)
            if (subVoices[(size_t) k]->beginSources (chunk))
                family[size++] = subVoices[(size_t) k].get();
        renderFamilySlots (chunk, family, size);
        for (int v = 1; v < size; ++v)
            for (auto& list : family[v]->syncLists)
                list.clear();
    }
    else
        renderSlots (chunk);

    mixFamily (family, size, chunk.length);
    if (isMaster)
        recordSlotsPlayed();
    return true;
}

bool MorvelVoice::beginSources (const VoiceChunk& chunk)
{
    const int n = chunk.length;
    if (isMaster)
        updateUnison();
    if (! ready || n <= 0 || n > maxBlockSize)
        return false;

    if (isMaster && ! envelopes[0]->isActive() && ! justStarted)
    {
        for (auto& list : syncLists)
            list.clear();
        return false;
    }

    // Each flag read before it is taken: an exchange waits for the chunk's stores to drain,
    // and the flags are rarely set.
    if (takeFlag (reinitialisePending))
        reinitialise();
    updateDcCoefficient();

    // Envelopes and LFOs: masters only, sub-voices read their master's blocks.
    if (takeFlag (envelopeUsageDirty))
        refreshEnvelopeUsage();
    if (isMaster)
    {
        const bool ratesDirty = takeFlag (envelopeRatesDirty);
        for (int e = 0; e < numEnvelopes; ++e)
            if (envelopeInUse[(size_t) e])
            {
                if (ratesDirty)
                    envelopes[(size_t) e]->updateRates();
                envelopes[(size_t) e]->render (n);
            }
        splineEnvelopeWrapper->processBlock (n);
    }
    return true;
}

namespace
{
// The mix's loads, stores and splats for four samples side by side or for one.
#if defined(MORVEL_HAS_LANES)
using lanemath::Lanes;
inline Lanes loadAt (const float* p, Lanes) { return Lanes (_mm_loadu_ps (p)); }
inline void storeAt (float* p, Lanes x) { _mm_storeu_ps (p, x.v); }
#endif
inline float loadAt (const float* p, float) { return *p; }
inline void storeAt (float* p, float x) { *p = x; }
} // namespace

#include "engine/voice/FamilyMixSums.h"

bool FamilyMix::isAvailable()
{
    return built && WideLanes::avx2();
}

void MorvelVoice::mixFamily (MorvelVoice* const* family, int size, int n)
{
    FamilyMix plan;
    plan.stereo = unisonCount > 1;
    plan.centred = isMaster && (unisonCount == 3 || unisonCount == 5);
    plan.gain = plan.stereo ? 0.65f / std::sqrt ((float) unisonCount - 0.35f) : 0.65f;
    const auto addSlots = [&plan] (const MorvelVoice& voice)
    {
        for (const auto& slot : voice.slots)
            if (slot->active)
            {
                plan.outputs[plan.sources] = slot->getOutput();
                plan.levels[plan.sources++] = slot->getMixLevel();
            }
    };
    // Sub-voices alternate between the sides, from the right one with an even count.
    const bool evenCount = unisonCount == 2 || unisonCount == 4;
    for (int v = 1; v < size; ++v)
    {
        addSlots (*family[v]);
        plan.subEnds[plan.subs] = plan.sources;
        plan.subToRight[plan.subs++] = evenCount != ((family[v]->unisonIndex & 1) != 0);
    }
    addSlots (*this);

    if (FamilyMix::isAvailable())
    {
        FamilyMix::runAvx (plan, n, leftBuffer, rightBuffer);
        return;
    }
    // Sixteen samples at a time keep the sums in registers and the loops over the slots short.
    int i = 0;
#if defined(MORVEL_HAS_LANES)
    for (; i + 16 <= n; i += 16)
        mixAt<Lanes, 4> (plan, i, leftBuffer, rightBuffer);
    for (; i + 4 <= n; i += 4)
        mixAt<Lanes, 1> (plan, i, leftBuffer, rightBuffer);
#endif
    for (; i < n; ++i)
        mixAt<float, 1> (plan, i, leftBuffer, rightBuffer);
}

void MorvelVoice::prepareSlots (const VoiceChunk& chunk)
{
    const int n = chunk.length;
    const auto& handler = *parameterHandler;

    // Glide: a one-pole move of the note's frequency towards its target.
    const double start = currentFrequency;
    chunkGlide = nullptr;
    if (targetFrequency != currentFrequency)
    {
        const double g = dspmath::unit (handler.getModulatedValue (glideParameter));
        const double corner = 1.0 / (5.0 * g * g * g * g + 0.0001);
        const double k = dspmath::cornerCoefficient (corner, internalRate());
        double frequency = currentFrequency;
        for (int i = 0; i < n; ++i)
        {
            frequency += (targetFrequency - frequency) * k;
            glideBlock[i] = (float) (frequency - start);
        }
        currentFrequency = std::isfinite (frequency) ? frequency : targetFrequency;
        const double ratio = targetFrequency != 0.0 ? start / targetFrequency : 1.0;
        if (ratio > 0.9999 && ratio < 1.0001)
            currentFrequency = targetFrequency;
        chunkGlide = glideBlock;
    }
    chunkBase = start * detuneRatio * bendRatio;
    chunkSyncModes = computeSyncModes (handler);
}

MorvelVoice::SlotTuning MorvelVoice::tuningOf (int i) const
{
    const auto& handler = *parameterHandler;
    const int b = OscillatorSlot::parameterBaseOf (i);
    const auto value = [&handler, b] (int offset) { return (float) dspmath::unit (handler.getModulatedValue (b + offset)); };
    return { std::pow (8.0f, 2.0f * value (OscillatorSlot::tuneOffset) - 1.0f),
             std::pow (2.0f, (2.0f * value (OscillatorSlot::fineOffset) - 1.0f) / 12.0f), value (OscillatorSlot::volumeOffset) };
}

void MorvelVoice::setUpSlot (int i, SlotCall& call, const SlotTuning& tuning)
{
    const auto& handler = *parameterHandler;
    auto& slot = *slots[(size_t) i];
    const int b = OscillatorSlot::parameterBaseOf (i);
    const float tune = tuning.tune;
    const float fine = tuning.fine;
    slot.velocity = velocity;
    slot.level = tuning.volume * velocity;

    if (i == 2)
    {
        // The third slot restarts from the first's and the second's cycle starts, in time order.
        auto& merged = syncLists[2];
        merged.clear();
        if (handler.getStoredValue (b + OscillatorSlot::syncToFirstOffset) > 0.0)
            merged.append (syncLists[0]);
        if (handler.getStoredValue (b + OscillatorSlot::syncToSecondOffset) > 0.0)
            merged.append (syncLists[1]);
        merged.sort();
    }

    // The glide block holds offsets of the note's own frequency: this slot's tune, fine
    // tune, detune and bend scale them, so the pitch glides to its target without a jump.
    const double ratio = (double) tune * (double) fine * detuneRatio * bendRatio;
    call.frequency = (float) (tune * chunkBase * fine);
    call.syncMode = chunkSyncModes[(size_t) i];
    call.glideScale = (float) ratio;
}

void MorvelVoice::renderSlots (const VoiceChunk& chunk)
{
    prepareSlots (chunk);
    for (int i = 0; i < numSlots; ++i)
    {
        SlotCall call;
        setUpSlot (i, call, tuningOf (i));
        slots[(size_t) i]->render (chunk, call.frequency, call.syncMode, chunkGlide, call.glideScale);
    }
}

void MorvelVoice::renderFamilySlots (const VoiceChunk& chunk, MorvelVoice* const* family, int size)
{
    for (int v = 0; v < size; ++v)
        family[v]->prepareSlots (chunk);
    // The master's: every slot of the family modulated alike shares its pitch powers.
    auto& workspace = *family[0]->laneWorkspace.load (std::memory_order_acquire);
    workspace.clear();

    // Slot by slot, each voice's slots in their order, where a slot reads another's cycle
    // starts; without hard sync every slot of the family at once, so that more of their
    // recursions run side by side.
    const auto& syncModes = family[0]->chunkSyncModes;
    const bool synced = std::any_of (syncModes.begin(), syncModes.end(), [] (int mode) { return mode != 0; });
    const int slotsAtOnce = synced ? 1 : numSlots;
    for (int firstSlot = 0; firstSlot < numSlots; firstSlot += slotsAtOnce)
    {
        const int count = slotsAtOnce * size;
        const auto slotOf = [&] (int k) -> OscillatorSlot& { return *family[k % size]->slots[(size_t) (firstSlot + k / size)]; };

        int types[numSlots * maxUnison];
        // Every voice's slot reads the same type parameter: the master's slot reads it.
        for (int k = 0; k < count; ++k)
            types[k] = k % size == 0 ? slotOf (k).selectType() : slotOf (k).selectType (slotOf (k - k % size), types[k - k % size]);

        // The lists in the family's order, master first, as every holder of several takes them.
        for (int v = 0; v < size; ++v)
            family[v]->modulationList.getLock().enter();

        WaveTableOscillator::Plan plans[numSlots * maxUnison];
        WaveTableOscillator* oscillators[numSlots * maxUnison];
        bool active[numSlots * maxUnison];
        SlotTuning tuning;
        for (int k = 0; k < count; ++k)
        {
            auto& voice = *family[k % size];
            auto& slot = slotOf (k);
            // The family's voices read the same parameters: the master's slot reads them.
            if (k % size == 0 || voice.parameterHandler != family[0]->parameterHandler)
                tuning = voice.tuningOf (firstSlot + k / size);
            SlotCall call;
            voice.setUpSlot (firstSlot + k / size, call, tuning);
            // The master's slot, started just before, leads its sub-voices' ones.
            const int leader = k - k % size;
            const bool led = k != leader;
            active[k] = slot.start (chunk, types[k], call.frequency, call.syncMode, voice.chunkGlide, call.glideScale, plans[k],
                                    led ? &slotOf (leader) : nullptr, led ? &plans[leader] : nullptr);
            oscillators[k] = &slot.getWaveTableOscillator();
        }
        WaveTableOscillator::renderPlans (oscillators, plans, count, workspace);
        for (int k = 0; k < count; ++k)
            if (active[k])
                slotOf (k).finish (chunk);

        for (int v = size; --v >= 0;)
            family[v]->modulationList.getLock().exit();
    }
}

void MorvelVoice::recordSlotsPlayed()
{
    unsigned played = 0;
    for (int k = 0; k < numSlots; ++k)
        if (slots[(size_t) k]->active)
            played |= 1u << k;
    if ((played & ~slotsPlayed.load (std::memory_order_relaxed)) != 0)
        slotsPlayed.fetch_or (played, std::memory_order_relaxed);
}

void MorvelVoice::keepResident (bool withBlocks, unsigned keptSlots) const
{
    // All made in the constructor and kept for the voice's life.
    realtime::keepObjectResident (*this);
    for (const auto& slot : slots)
        if (slot != nullptr)
            realtime::keepObjectResident (*slot);
    for (const auto& envelope : envelopes)
        if (envelope != nullptr)
            realtime::keepObjectResident (*envelope);
    if (! isMaster)
        return;
    // Only what the playing may reach and unison has asked for: the rest stays unwritten.
    const int touched = touchedSubVoices.load();
    if (withBlocks || touched > 0)
    {
        for (int member = 0; member <= touched; ++member)
            keepMemberRowsResident (member, keptSlots);
        familyBuffers.keepResident (sourceRowsStart, (size_t) sourceRowsFloats);
    }
    if (const auto* workspace = laneWorkspace.load (std::memory_order_acquire); touched > 0 && workspace != nullptr)
        realtime::keepObjectResident (*workspace);
}
