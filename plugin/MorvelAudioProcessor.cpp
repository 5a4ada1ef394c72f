#include "plugin/MorvelAudioProcessor.h"

#include "plugin/ExtendedTimer.h"
#include "editor/MorvelAudioProcessorEditor.h"
#include "plugin/HostParameter.h"
#include "plugin/HostTiming.h"
#include "plugin/ParameterNames.h"
#include "plugin/Resources.h"
#include "plugin/SharedObjects.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int chunkSize = 256;
// Bytes of MIDI the render can take per block without allocating.
constexpr int renderMidiCapacity = 64 * 1024;
} // namespace

MorvelAudioProcessor::MorvelAudioProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      EventListener (std::make_shared<EventAggregator> ("eventAggregator")),
      aggregator (EventListener::aggregator),
      parameterHandler (parameterValues.data(), this, EventListener::aggregator),
      synthesizer (parameterHandler, EventListener::aggregator),
      renderBuffer (2, renderBufferSamples)
{
    for (int i = 0; i < numParameters; ++i)
        addParameter (new HostParameter (*this, i));

    renderMidi.ensureSize (renderMidiCapacity);

    const juce::ScopedLock sl (processorLock);
    renderBuffer.clear();
    synthesizer.addSound (new MorvelSound());
    synthesizer.setNoteStealingEnabled (false);

    aggregator->subscribe (EventIds::modulationRoutingChanged, this);
    aggregator->subscribe (EventIds::sampleRateChanged, this);
    aggregator->subscribe (EventIds::stateRestored, this);

    installParameterCallbacks();
    std::fill (parameterValues.begin(), parameterValues.end(), 0.0);
    resetToDefaultState();

    versionCheckThread = std::make_shared<CheckVersionOnlineThread> (*this);
}

MorvelAudioProcessor::~MorvelAudioProcessor()
{
    // No event may reach this object once its members start to go.
    stopListening();
    {
        const juce::ScopedLock sl (processorLock);
        parameterHandler.clearParameterCallbacks();
        ExtendedTimer::cancelSharedCallbacksOf (this);
        // Cancels the open request and joins: the thread is never killed while it may hold a lock.
        if (versionCheckThread != nullptr)
            versionCheckThread->stopAndJoin();
        versionCheckThread.reset();
    }
}

void MorvelAudioProcessor::installParameterCallbacks()
{
    // Any write of an effect parameter (host automation, editor, aux routing, restore)
    // makes the next block re-read that effect's parameters.
    const auto raise = [this] (int first, int last, EffectFlag flag)
    {
        for (int index = first; index <= last; ++index)
            parameterHandler.setParameterCallback ([this, flag] { effectChanged[(size_t) flag] = true; }, index);
    };
    raise (375, 378, reverbFlag);
    raise (385, 391, echoFlag);
    raise (397, 398, chorusFlag);
    raise (399, 403, compressorFlag);
}

juce::AudioProcessorEditor* MorvelAudioProcessor::createEditor()
{
    return new MorvelAudioProcessorEditor (*this, aggregator);
}

void MorvelAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    HostTiming::hostBlockSize = maximumExpectedSamplesPerBlock;
    if (sampleRate > 0)
    {
        const bool changed = sampleRate != HostTiming::previousHostSampleRate.load();
        HostTiming::previousHostSampleRate = sampleRate;
        HostTiming::hostSampleRate = (float) sampleRate;
        if (changed)
            aggregator->postEvent (EventIds::sampleRateChanged, 0);
    }
    parameterHandler.prepareRamps (HostTiming::internalRateFactor * std::max (1, maximumExpectedSamplesPerBlock));
    parameterHandler.setRampsEnabled (true);
}

const juce::String MorvelAudioProcessor::getParameterName (int index)
{
    return juce::String (getParameterNameString (index));
}

juce::String MorvelAudioProcessor::getParameterName (int index, int maximumStringLength)
{
    return getParameterName (index).substring (0, maximumStringLength);
}

float MorvelAudioProcessor::getParameter (int index)
{
    if (index < 0 || index >= numParameters)
        return 0.0f;
    return (float) parameterHandler.getNewestValue (index);
}

juce::String MorvelAudioProcessor::getParameterText (int index, int maximumStringLength)
{
    return getParameterText (index).substring (0, maximumStringLength);
}

const juce::String MorvelAudioProcessor::getParameterText (int index)
{
    if (index < 0 || index >= numParameters)
        return {};
    return juce::String (getParameterValueText (index, parameterHandler.getNewestValue (index)));
}

void MorvelAudioProcessor::setParameter (int index, float value)
{
    if (index < 0 || index >= numParameters)
        return;
    parameterHandler.setParameter (index, value);
    aggregator->postEvent (EventIds::parameterChanged, index);
}

bool MorvelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

void MorvelAudioProcessor::onEvent (int eventId, int)
{
    switch (eventId)
    {
        case EventIds::sampleRateChanged:
            chorusNeedsPrepare = true;
            for (auto& flag : effectChanged)
                flag = true;
            break;
        case EventIds::stateRestored:
            for (auto& flag : effectChanged)
                flag = true;
            break;
        default:
            break;
    }
}

void MorvelAudioProcessor::readHostTiming()
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return;

    // A host that reports no tempo or no position leaves the previous values in place.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
        HostTiming::hostTempo = *bpm;
    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
    {
        if (HostTiming::lastPlayPosition.load() > *ppq)
            aggregator->postEvent (EventIds::playPositionJumpedBack, 0);
        HostTiming::lastPlayPosition = *ppq;
    }
    HostTiming::hostPlaying = position->getIsPlaying();
}

void MorvelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    const juce::ScopedTryLock stateTryLock (stateLock);
    // A skipped block is silent: JUCE's wrappers may hand us a buffer that still holds
    // the previous block, which the host would otherwise hear again.
    if (! stateTryLock.isLocked() || HostTiming::hostSampleRate.load() < minimumHostSampleRate
        || numChannels < 1 || numChannels > 2)
    {
        buffer.clear();
        return;
    }

    juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
    readHostTiming();
    buffer.clear();

    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int offset = 0; offset < numSamples; offset += maxHostSamplesPerPiece)
        renderPiece (channels, numChannels, offset, std::min (maxHostSamplesPerPiece, numSamples - offset), midi);

    updatePeakLevels (buffer);
}

void MorvelAudioProcessor::renderPiece (float* const* hostChannels, int numHostChannels, int hostOffset, int n, const juce::MidiBuffer& hostMidi)
{
    constexpr int factor = HostTiming::internalRateFactor;
    const int internalSamples = factor * n;

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::clear (renderBuffer.getWritePointer (c), internalSamples);

    renderMidi.clear();
    for (const auto metadata : hostMidi)
    {
        const int position = metadata.samplePosition - hostOffset;
        if (position >= 0 && position < n)
            renderMidi.addEvent (metadata.data, metadata.numBytes, position * factor);
    }

    // Allocates only when the host sends a longer block than it announced.
    parameterHandler.prepareRamps (internalSamples);
    parameterHandler.startRamps (internalSamples);
    synthesizer.renderNextBlock (renderBuffer, renderMidi, 0, internalSamples);
    callDisplayCallbacks();
    parameterHandler.commitPendingValues();
    updateDecimationFilters();

    const float gain = outputGain.load();
    for (int c = 0; c < 2; ++c)
    {
        float* render = renderBuffer.getWritePointer (c);
        decimationFilters[(size_t) c].process (render, internalSamples);
        // The host channel of a mono layout takes the left render; the right one is
        // decimated into the render buffer's own head so the effects still see stereo.
        float* out = c < numHostChannels ? hostChannels[c] + hostOffset : render;
        decimateByMean (render, out, n, factor);
        juce::FloatVectorOperations::multiply (out, gain, n);
    }

    float* effectChannels[2] = { hostChannels[0] + hostOffset,
                                 numHostChannels > 1 ? hostChannels[1] + hostOffset : renderBuffer.getWritePointer (1) };
    processEffects (effectChannels, n);
}

void MorvelAudioProcessor::updateDecimationFilters()
{
    const float rate = HostTiming::hostSampleRate.load();
    // Designed again when the host rate changes, not only for a new rate factor.
    if (decimationDesignFactor == HostTiming::internalRateFactor && decimationDesignRate == rate)
        return;
    const float internalRate = (float) HostTiming::internalRateFactor * rate;
    for (auto& filter : decimationFilters)
        filter.design (internalRate, 20000.0);
    decimationDesignFactor = HostTiming::internalRateFactor;
    decimationDesignRate = rate;
}

void MorvelAudioProcessor::processStereoInChunks (float* left, float* right, int numSamples,
                                                  const std::function<void (float*, float*, int)>& stage)
{
    if (! stage)
        throw std::bad_function_call();
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        stage (left + offset, right + offset, std::min (chunkSize, numSamples - offset));
}

void MorvelAudioProcessor::processMonoInChunks (float* samples, int numSamples, const std::function<void (float*, int)>& stage)
{
    if (! stage)
        throw std::bad_function_call();
    for (int offset = 0; offset < numSamples; offset += chunkSize)
        stage (samples + offset, std::min (chunkSize, numSamples - offset));
}

void MorvelAudioProcessor::processEffects (float* const* channels, int n)
{
    const auto value = [this] (int index) { return (float) parameterHandler.getModulatedValue (index); };
    float* left = channels[0];
    float* right = channels[1];

    // Stages capture at most two words, so std::function keeps them inline (no allocation).
    for (size_t c = 0; c < 2; ++c)
    {
        saturation[c].setDrive (value (395));
        // The type is read again for every chunk.
        processMonoInChunks (channels[c], n, [this, c] (float* chunk, int length)
                             { saturation[c].process (chunk, length, (float) parameterHandler.getModulatedValue (396)); });
    }

    if (chorusNeedsPrepare.exchange (false))
        chorus.prepare();
    if (effectChanged[chorusFlag].exchange (false))
    {
        chorus.setDepth (value (398));
        chorus.setMix (value (397));
        chorusActive = value (397) > 0.0f;
    }
    if (chorusActive)
        processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { chorus.process (l, r, length); });

    if (effectChanged[echoFlag].exchange (false))
        echo.setParameters (value (389), value (385), value (386), value (387), value (388),
                            EchoEffect::beatsPerSecond (HostTiming::hostTempo.load()), value (390), value (391));
    processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { echo.process (l, r, length); });

    if (effectChanged[reverbFlag].exchange (false))
        reverb.updateParameters();
    processStereoInChunks (left, right, n, [this] (float* l, float* r, int length) { reverb.process (l, r, length); });

    if (effectChanged[compressorFlag].exchange (false))
        for (auto& compressor : compressors)
            compressor.setParameters (value (399), value (400), value (401), value (402), value (403));
    compressors[0].process (left, n);
    compressors[1].process (right, n);
}

void MorvelAudioProcessor::updatePeakLevels (const juce::AudioBuffer<float>& buffer)
{
    const bool reset = peakReset.load();
    for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
    {
        const float peak = buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (c, 0, buffer.getNumSamples());
        if (reset || peak > peakLevels[(size_t) c].load())
            peakLevels[(size_t) c].exchange (peak);
    }
    peakReset.exchange (false);
}

bool MorvelAudioProcessor::getPeakLevels (float& left, float& right)
{
    left = peakLevels[0].load();
    right = peakLevels[1].load();
    return peakReset.exchange (true);
}

void MorvelAudioProcessor::callDisplayCallbacks()
{
    const auto now = juce::Time::currentTimeMillis();
    if (now <= lastDisplayCall + 33)
        return;
    lastDisplayCall = now;
    const juce::ScopedLock sl (displayCallbackLock);
    for (auto& callback : displayCallbacks)
        if (callback)
            callback();
}

void MorvelAudioProcessor::setDisplayCallback (std::function<void()> callback, int index)
{
    if (index < 0 || index > 2)
        return;
    const juce::ScopedLock sl (displayCallbackLock);
    displayCallbacks[(size_t) index] = std::move (callback);
}

double* MorvelAudioProcessor::getEnvelopeSplineTable (int index)
{
    return envelopeSplineTables[(size_t) (index >= 0 && index < 5 ? index : 0)].data();
}

double* MorvelAudioProcessor::getOscillatorSplineTable (int index)
{
    return oscillatorSplineTables[(size_t) (index >= 0 && index < 3 ? index : 0)].data();
}

void MorvelAudioProcessor::refreshParameter (int index)
{
    setParameter (index, getParameter (index));
}

void MorvelAudioProcessor::refreshAllParameters()
{
    for (int i = 0; i < numParameters; ++i)
        refreshParameter (i);
}

void MorvelAudioProcessor::resetToDefaultState()
{
    std::fill (parameterValues.begin(), parameterValues.end(), 0.0);
    int size = 0;
    if (const char* data = getNamedResource ("init3_morvelpreset", size))
        setStateInformation (data, size);
}

float MorvelAudioProcessor::getVelocitySensitivity()
{
    velocitySensitivityCache = PropertyProxy::getVelocitySensitivity();
    return velocitySensitivityCache;
}

void MorvelAudioProcessor::setVelocitySensitivity (float value)
{
    PropertyProxy::setVelocitySensitivity (value);
    velocitySensitivityCache = value;
}

const std::vector<std::string>& MorvelAudioProcessor::getWaveTablePaths()
{
    if (waveTablePathsStale)
    {
        waveTablePathsStale = false;
        waveTableFolderCache = splitString (juce::String (settings.getValue ("WaveTablePaths", "")), "#####");
    }
    return waveTableFolderCache;
}

void MorvelAudioProcessor::setWaveTablePaths (const std::vector<std::string>& paths)
{
    waveTableFolderCache = paths;
    std::string text;
    for (const auto& path : paths)
        text += path + "#####";
    const juce::ScopedLock sl (morvel::settingsLock());
    settings.setValue ("WaveTablePaths", text);
    settings.save();
}

std::vector<std::pair<std::string, std::string>> MorvelAudioProcessor::getWaveTableFolders()
{
    std::vector<std::pair<std::string, std::string>> folders;
    for (const auto& path : getWaveTablePaths())
        if (! path.empty())
            folders.emplace_back (path, getFolderDisplayName (path));
    return folders;
}

std::vector<std::string> MorvelAudioProcessor::getWaveTableFolderPaths()
{
    std::vector<std::string> paths;
    for (const auto& folder : getWaveTableFolders())
        paths.push_back (folder.first);
    return paths;
}

std::string MorvelAudioProcessor::getFolderDisplayName (const std::string& path)
{
    const auto separator = path.find_last_of ("/\\");
    if (separator == std::string::npos)
        return path;
    const auto tail = path.substr (separator + 1);
    return tail.empty() ? path : tail;
}

juce::String MorvelAudioProcessor::getLocalPresetsFolder()
{
    const auto folder = settings.getSettingsFile().getParentDirectory().getChildFile ("localpresets");
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return {};
    return folder.getFullPathName();
}

int MorvelAudioProcessor::getFilterType()
{
    return 1;
}

std::vector<std::string> splitString (const juce::String& text, const juce::String& delimiter)
{
    std::vector<std::string> parts;
    int p = 0;
    for (;;)
    {
        const int found = delimiter.isEmpty() ? -1 : text.indexOf (p, delimiter);
        if (found == p)
            break;
        if (found < 0)
        {
            // Text after the last delimiter is not a part: it yields one empty entry.
            parts.emplace_back();
            break;
        }
        parts.push_back (text.substring (p, found).toStdString());
        p = found + delimiter.length();
        if (p >= text.length())
            break;
    }
    return parts;
}

int countColons (const juce::String& text)
{
    int count = 0;
    for (auto c : text)
        if (c == ':')
            ++count;
    return count;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MorvelAudioProcessor();
}
