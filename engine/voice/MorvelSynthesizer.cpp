#include "engine/voice/MorvelSynthesizer.h"

#include "engine/voice/MorvelVoice.h"
#include "engine/modulation/SplineEnvelopeWrapper.h"
#include "engine/voice/VoiceChunk.h"
#include "services/ParameterHandler.h"

#include <algorithm>
#include <thread>

namespace
{
// Data bytes a message of this status byte needs, or -1 for one the synthesizer ignores.
int dataBytesOf (juce::uint8 status)
{
    switch (status & 0xF0)
    {
        case 0x80:
        case 0x90:
        case 0xB0:
        case 0xE0:
            return 2;
        default:
            return -1;
    }
}
} // namespace

const std::vector<std::string>& MorvelSynthesizer::getNoteModeNames()
{
    static const std::vector<std::string> names { "polyphonic", "retrigger", "monophonic" };
    return names;
}

MorvelSynthesizer::MorvelSynthesizer (ParameterHandler& handler, std::shared_ptr<EventAggregator> agg)
    : parameterHandler (handler), aggregator (std::move (agg))
{
    morvelVoices.reserve (maxVoices);
    chunkVoices.reserve (maxVoices);
    clearHeldNotes();
    for (auto& value : pitchWheelValues)
        value = 8192;
}

MorvelSynthesizer::~MorvelSynthesizer()
{
    sharedLfoState.reset();
    aggregator.reset();
}

void MorvelSynthesizer::addMorvelVoice (MorvelVoice* voice)
{
    if (voice == nullptr)
        return;
    const RankedLockView::ScopedLockType sl (rankedLock);
    addVoice (voice);
    morvelVoices.push_back (voice);
    chunkVoices.reserve (morvelVoices.size());
}

void MorvelSynthesizer::setSharedLfoState (std::shared_ptr<SharedSplineEnvelopeWrapperState> state)
{
    const RankedLockView::ScopedLockType sl (rankedLock);
    sharedLfoState = std::move (state);
}

//==============================================================================
bool MorvelSynthesizer::renderNextBlock (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int startSample, int numSamples)
{
    // Other threads hold the lock only for a few voice updates; the audio thread tries for a
    // bounded moment and otherwise leaves the block, never waiting for work of unknown length.
    bool locked = rankedLock.tryEnter();
    if (! locked)
    {
        const auto giveUp = juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (50.0e-6);
        while (! locked && juce::Time::getHighResolutionTicks() < giveUp)
        {
            std::this_thread::yield();
            locked = rankedLock.tryEnter();
        }
        if (! locked)
            return false;
    }
    struct Release
    {
        RankedLockView& lock;
        ~Release() { lock.exit(); }
    } release { rankedLock };

    const int mode = requestedNoteMode.load();
    if (mode != noteMode.load())
    {
        stopAllVoicesImmediately();
        clearHeldNotes();
        noteMode = mode;
    }
    // The editor's pitch wheel, announced when it moved.
    if (const int bend = injectedPitchWheel.exchange (-1); bend >= 0)
    {
        lastPitchWheelValues[0] = bend;
        juce::Synthesiser::handlePitchWheel (1, bend);
    }

    if (numSamples <= 0 || startSample < 0 || startSample + numSamples > output.getNumSamples())
        return true;

    // Events before the block's start are not played.
    auto event = midi.findNextSamplePosition (startSample);
    const auto end = midi.cend();

    if (sharedLfoState != nullptr)
        sharedLfoState->advance (numSamples);

    int done = 0;
    int left = numSamples;
    while (left > 0)
    {
        int segment = left;
        const juce::uint8* data = nullptr;
        int size = 0;
        if (event != end)
        {
            const auto metadata = *event;
            ++event;
            const int position = metadata.samplePosition - startSample;
            if (position < done + left)
            {
                segment = std::max (0, position - done);
                data = metadata.data;
                size = metadata.numBytes;
            }
            else
                event = end; // at or after the block's end: neither it nor a later one is played
        }

        if (segment > 0)
            renderSegment (output, startSample, done, segment);
        if (data != nullptr)
            dispatchMidiBytes (data, size);

        done += segment;
        left -= segment;
    }
    return true;
}

void MorvelSynthesizer::renderSegment (juce::AudioBuffer<float>& output, int blockStart, int offset, int length)
{
    // Full chunks first, the rest (1 to 256 samples) last. Chunk by chunk, every voice renders
    // up to its filter, the filters run together, every voice shapes its chunk, the DC
    // blockers run together, then every voice finishes: voices render on their own, and each
    // sample still sums the voices from the last to the first.
    for (int position = 0; position < length;)
    {
        const int chunk = std::min (maxChunk, length - position);
        const int startInBlock = offset + position;
        auto context = VoiceChunk::at (startInBlock, chunk, parameterHandler);
        context.start = blockStart + startInBlock;

        chunkVoices.clear();
        for (auto voice = morvelVoices.rbegin(); voice != morvelVoices.rend(); ++voice)
            if ((*voice)->beginChunk (output, context, filterBatch))
                chunkVoices.push_back (*voice);
        filterBatch.run();
        for (auto* voice : chunkVoices)
            voice->shapeChunk (context, dcBatch);
        dcBatch.run();
        for (auto* voice : chunkVoices)
            voice->finishChunk (output, context);
        position += chunk;
    }
}

//==============================================================================
void MorvelSynthesizer::dispatchMidiMessage (const juce::MidiMessage& midiMessage)
{
    dispatchMidiBytes (midiMessage.getRawData(), midiMessage.getRawDataSize());
}

void MorvelSynthesizer::dispatchMidiBytes (const juce::uint8* data, int size)
{
    if (data == nullptr || size < 1 || size > 3)
        return;
    const juce::uint8 status = data[0];
    // Only complete channel messages with proper data bytes are played.
    const int needed = dataBytesOf (status);
    if (status < 0x80 || needed < 0 || size < needed + 1)
        return;
    for (int i = 1; i <= needed; ++i)
        if (data[i] >= 0x80)
            return;

    const int channel = (status & 0x0F) + 1;
    switch (status & 0xF0)
    {
        case 0x90:
            if (data[2] > 0)
                noteOn (channel, data[1], (float) data[2] / 127.0f);
            else
                noteOff (channel, data[1], 0.0f, true);
            break;
        case 0x80:
            noteOff (channel, data[1], 0.0f, true);
            break;
        case 0xB0:
        {
            const int controller = data[1];
            const int value = data[2];
            if (controller == 123 || controller == 120)
            {
                allNotesOff (channel, true);
                break;
            }
            if (controller == 1)
            {
                if (aggregator != nullptr)
                    aggregator->postEvent (EventIds::modWheelMoved, value);
                parameterHandler.setModWheel ((float) value / 127.0f);
            }
            handleController (channel, controller, value);
            break;
        }
        case 0xE0:
        {
            const int value = data[2] * 128 + data[1];
            {
                const RankedLockView::ScopedLockType sl (rankedLock);
                lastPitchWheelValues[channel - 1] = value;
            }
            pitchWheelValues[(size_t) channel - 1] = value;
            handlePitchWheel (channel, value);
            break;
        }
        default:
            break;
    }
}

void MorvelSynthesizer::injectModWheel (int value)
{
    // A controller 1 moves no voice (their controller handler does nothing): only the value.
    value = juce::jlimit (0, 127, value);
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::modWheelMoved, value);
    parameterHandler.setModWheel ((float) value / 127.0f);
}

void MorvelSynthesizer::injectPitchWheel (int position)
{
    position = juce::jlimit (0, 16383, position);
    pitchWheelValues[0] = position;
    injectedPitchWheel = position;
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::pitchWheelMoved, position);
}

//==============================================================================
void MorvelSynthesizer::noteOn (int midiChannel, int midiNoteNumber, float velocity)
{
    if (midiNoteNumber < 0 || midiNoteNumber > 127 || midiChannel < 1 || midiChannel > 16)
        return;

    switch (noteMode.load())
    {
        case polyphonic:
            juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);
            break;
        case retrigger:
        {
            const RankedLockView::ScopedLockType sl (rankedLock);
            for (auto voice = morvelVoices.rbegin(); voice != morvelVoices.rend(); ++voice)
                (*voice)->stopNote (0.0f, true);
            juce::Synthesiser::noteOn (midiChannel, midiNoteNumber, velocity);
            break;
        }
        case monophonic:
        {
            const RankedLockView::ScopedLockType sl (rankedLock);
            heldNotes[(size_t) midiNoteNumber] = { true, ++arrivals };
            for (int s = sounds.size(); --s >= 0;)
                startVoiceInMode (getMonophonicVoice(), sounds.getObjectPointerUnchecked (s), midiChannel, midiNoteNumber, velocity);
            break;
        }
        default:
            break;
    }
    int reached = voicesReached.load (std::memory_order_relaxed);
    while (reached < (int) morvelVoices.size() && morvelVoices[(size_t) reached]->isVoiceActive())
        ++reached;
    voicesReached.store (reached, std::memory_order_relaxed);
}

unsigned MorvelSynthesizer::getSlotsPlayed() const
{
    unsigned played = 0;
    for (const auto* voice : morvelVoices)
        played |= voice->getSlotsPlayed();
    return played;
}

void MorvelSynthesizer::noteOff (int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff)
{
    if (midiNoteNumber < 0 || midiNoteNumber > 127 || midiChannel < 1 || midiChannel > 16)
        return;

    const int mode = noteMode.load();
    if (mode == polyphonic || mode == retrigger)
    {
        juce::Synthesiser::noteOff (midiChannel, midiNoteNumber, velocity, allowTailOff);
        return;
    }

    const RankedLockView::ScopedLockType sl (rankedLock);
    heldNotes[(size_t) midiNoteNumber] = {};
    auto* voice = getMonophonicVoice();
    if (voice == nullptr)
        return;
    const int latest = getLatestHeldNote();
    if (latest < 0)
    {
        const int playing = voice->getCurrentlyPlayingNote();
        if (playing >= 0)
            juce::Synthesiser::noteOff (midiChannel, playing, velocity, allowTailOff);
    }
    else if (sounds.size() > 0)
        // Back to the latest key still held.
        startVoiceInMode (voice, sounds.getObjectPointerUnchecked (sounds.size() - 1), midiChannel, latest, 1.0f);
}

void MorvelSynthesizer::allNotesOff (int midiChannel, bool allowTailOff)
{
    const RankedLockView::ScopedLockType sl (rankedLock);
    // Keys still marked held would bring a released note back.
    clearHeldNotes();
    std::array<bool, maxVoices> released {};
    for (size_t v = 0; v < morvelVoices.size(); ++v)
        released[v] = midiChannel <= 0 || morvelVoices[v]->isPlayingChannel (midiChannel);
    juce::Synthesiser::allNotesOff (midiChannel, allowTailOff);

    // The framework releases the voices but leaves their keys and pedals down, while it lifts
    // the pedals of every channel: a voice ringing out would disagree with it at its key's
    // note-off (and stay sustained there). The released voices' keys and pedals are up, and
    // the pedals of the other channels stay down.
    for (size_t v = 0; v < morvelVoices.size(); ++v)
        if (released[v])
        {
            morvelVoices[v]->setKeyDown (false);
            morvelVoices[v]->setSustainPedalDown (false);
            morvelVoices[v]->setSostenutoPedalDown (false);
        }
    for (int channel = 1; channel <= 16; ++channel)
    {
        auto& down = sustainDown[(size_t) channel - 1];
        if (midiChannel <= 0 || channel == midiChannel)
            down = false;
        else if (down)
            juce::Synthesiser::handleSustainPedal (channel, true);
    }
}

void MorvelSynthesizer::handleSustainPedal (int midiChannel, bool isDown)
{
    const RankedLockView::ScopedLockType sl (rankedLock);
    juce::Synthesiser::handleSustainPedal (midiChannel, isDown);
    if (midiChannel >= 1 && midiChannel <= 16)
        sustainDown[(size_t) midiChannel - 1] = isDown;
}

void MorvelSynthesizer::handlePitchWheel (int midiChannel, int wheelValue)
{
    juce::Synthesiser::handlePitchWheel (midiChannel, wheelValue);
    if (aggregator != nullptr)
        aggregator->postEvent (EventIds::pitchWheelMoved, wheelValue);
}

//==============================================================================
void MorvelSynthesizer::startVoiceInMode (MorvelVoice* voice, juce::SynthesiserSound* sound, int midiChannel, int midiNoteNumber,
                                          float velocity)
{
    if (voice == nullptr || sound == nullptr)
        return;
    // The framework stops a voice that still has a sound before it starts it again; the
    // legato flag makes the voice swallow that stop and glide on.
    voice->setLegato (true);
    startVoice (voice, sound, midiChannel, midiNoteNumber, velocity);
    voice->setLegato (false);
}

void MorvelSynthesizer::stopAllVoicesImmediately()
{
    // Silent and free: their keys and pedals are up too, as after the framework's note-off.
    for (auto* voice : morvelVoices)
    {
        voice->stopNote (0.0f, false);
        voice->setKeyDown (false);
        voice->setSustainPedalDown (false);
        voice->setSostenutoPedalDown (false);
    }
}

void MorvelSynthesizer::clearHeldNotes()
{
    heldNotes.fill ({});
}

int MorvelSynthesizer::getLatestHeldNote() const
{
    int latest = -1;
    std::uint64_t arrival = 0;
    for (int n = 0; n < (int) heldNotes.size(); ++n)
        if (heldNotes[(size_t) n].held && (latest < 0 || heldNotes[(size_t) n].arrival > arrival))
        {
            latest = n;
            arrival = heldNotes[(size_t) n].arrival;
        }
    return latest;
}

bool MorvelSynthesizer::isNoteHeld (int note) const
{
    return note >= 0 && note < 128 && heldNotes[(size_t) note].held;
}

int MorvelSynthesizer::getLastPitchWheelValue (int midiChannel) const
{
    return midiChannel >= 1 && midiChannel <= 16 ? pitchWheelValues[(size_t) midiChannel - 1].load() : 8192;
}

MorvelVoice* MorvelSynthesizer::getMonophonicVoice() const
{
    if (morvelVoices.empty())
        return nullptr;
    return morvelVoices[(size_t) std::min<int> (monophonicVoice, (int) morvelVoices.size() - 1)];
}
