// The processor's state document: save and restore of the whole sound of an instance.
#include "plugin/MorvelAudioProcessor.h"

#include "plugin/XmlNumbers.h"

namespace
{
juce::String toBase64 (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    return juce::Base64::toBase64 (utf8.data(), utf8.size());
}

juce::String fromBase64 (const juce::String& text)
{
    juce::MemoryOutputStream decoded;
    juce::Base64::convertFromBase64 (decoded, text);
    return decoded.toUTF8();
}

// False for text that is no valid Base64.
bool decodeBase64 (const juce::String& text, std::string& decoded)
{
    juce::MemoryOutputStream out;
    if (! juce::Base64::convertFromBase64 (out, text))
        return false;
    decoded = out.toString().toStdString();
    return true;
}
} // namespace

void MorvelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);
    if (parameterHandler.areRampsEnabled())
        parameterHandler.commitPendingValues();
    parameterHandler.setRampsEnabled (false);

    juce::XmlElement root ("Morvel");
    root.setAttribute ("data_version", "1");
    for (int i = 0; i < 5; ++i)
        root.setAttribute ("splineEnvelopeCycleModes" + juce::String (i), juce::String (splineEnvelopeCycleModes[(size_t) i].load()));
    root.setAttribute ("comments", toBase64 (comments));
    for (int i = 0; i < 3; ++i)
        writeNumberArrayXml (root, splineTableSize, oscillatorSplineTables[(size_t) i].data(), "oscillatorSpline_" + std::to_string (i), {});
    for (int i = 0; i < 5; ++i)
        writeNumberArrayXml (root, splineTableSize, envelopeSplineTables[(size_t) i].data(), "envelopeSpline_" + std::to_string (i), {});
    writeNumberArrayXml (root, numParameters, parameterValues.data(), "params", { 364 });
    auto* voice = getFirstVoice();
    for (int i = 0; i < numOscillators; ++i)
        root.setAttribute ("wave_table_" + juce::String (i), toBase64 (voice != nullptr ? juce::String (voice->getOscillatorWaveTableName (i)) : juce::String()));
    root.setAttribute ("filter_type", juce::String (getFilterType()));
    if (voice != nullptr)
    {
        voice->getModulationList().writeToXml (root);
        root.setAttribute ("note_mode", juce::String (synthesizer.noteMode.load()));
        for (int i = 0; i < numOscillators; ++i)
            root.setAttribute ("classic_oscillator_shape_" + juce::String (i),
                               juce::String (voice->getSlot (i).getClassicOscillator().shape.load()));
    }

    const auto text = createDocumentText (root).toStdString();
    destData.replaceAll (text.data(), text.size());
    parameterHandler.setRampsEnabled (true);
}

void MorvelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (stateLock);
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (size_t) (std::find (bytes, bytes + sizeInBytes, 0) - bytes);
    const auto root = juce::parseXML (juce::String::fromUTF8 (bytes, (int) length));
    if (root == nullptr)
        return;

    const bool rampsWereEnabled = parameterHandler.areRampsEnabled();
    if (rampsWereEnabled)
        parameterHandler.commitPendingValues();
    parameterHandler.setRampsEnabled (false);

    comments = fromBase64 (root->getStringAttribute ("comments"));
    for (int i = 0; i < 5; ++i)
        splineEnvelopeCycleModes[(size_t) i] = root->getIntAttribute ("splineEnvelopeCycleModes" + juce::String (i), 0);
    for (int i = 0; i < 3; ++i)
        if (auto* child = root->getChildByName ("oscillatorSpline_" + juce::String (i)))
            readNumberArrayXml (*child, oscillatorSplineTables[(size_t) i].data(), splineTableSize);
    for (int i = 0; i < 5; ++i)
        if (auto* child = root->getChildByName ("envelopeSpline_" + juce::String (i)))
            readNumberArrayXml (*child, envelopeSplineTables[(size_t) i].data(), splineTableSize);
    if (auto* params = root->getChildByName ("params"))
        readNumberArrayXml (*params, parameterValues.data(), numParameters);

    for (int i = 0; i < numOscillators; ++i)
    {
        const auto attribute = "wave_table_" + juce::String (i);
        std::string name;
        if (! root->hasAttribute (attribute) || ! decodeBase64 (root->getStringAttribute (attribute), name))
            continue;
        if (parameterHandler.getOscillatorType (i) == OscillatorSlot::waveTableType)
            loadWaveTable (i, name);
        else
            setRememberedWaveTablePath (i, name);
    }
    unpackAllOscillatorSplinePoints();

    const auto* modulationElement = root->getChildByName ("ModulationList");
    const juce::XmlElement emptyList ("ModulationList");
    for (auto* voice : getAllVoices())
        voice->getModulationList().readFromXml (modulationElement != nullptr ? *modulationElement : emptyList);

    synthesizer.requestedNoteMode = root->getIntAttribute ("note_mode", 0);
    for (int i = 0; i < numOscillators; ++i)
    {
        const int shape = juce::jlimit (0, 3, root->getIntAttribute ("classic_oscillator_shape_" + juce::String (i), 2));
        for (auto* voice : getAllVoices())
            voice->getSlot (i).getClassicOscillator().shape = shape;
    }
    setFilterType (root->getIntAttribute ("filter_type", 1));

    refreshAllParameters();
    parameterHandler.setRampsEnabled (true);
    for (auto& flag : effectChanged)
        flag = true;
    aggregator->postEvent (EventIds::stateRestored, 0);
    aggregator->postEvent (EventIds::refreshDisplay, 1);
}
