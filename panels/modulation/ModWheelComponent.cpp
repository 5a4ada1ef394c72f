#include "panels/modulation/ModWheelComponent.h"

#include "editor/Colorable.h"
#include "editor/PixelScale.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/ParameterLayout.h"
#include "services/Resources.h"

#include <cmath>
#include <string>

ModWheelComponent::ModWheelComponent (const juce::String& name, bool pitch, std::shared_ptr<EventAggregator> agg,
                                      MorvelAudioProcessor* p)
    : TeskJuceKnob (name, pitch ? 1 : 0, [this] (TeskJuceKnob*) { sendWheelValue(); }, false),
      EventListener (agg),
      isPitchWheel (pitch),
      processor (p)
{
    holdOtherThreadsUntilBuilt (*this, *this);
    acceptsDrops = false;
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // A wheel stops at its ends: dragged past the top it stays there instead of wrapping
    // round to the bottom, which would swing the bend from one extreme to the other.
    setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
    setRange (0.0, 1.0, 0.001);
    setPopupMenuEnabled (false);
    setVelocityBasedMode (false);
    // A scroll has no release to spring back on: a step would leave every note bent (or, sprung
    // back after a delay, blip them) when the pointer merely passes the wheel. The pitch wheel
    // bends only while held; the mod wheel, which stays where it is left, scrolls as a knob.
    setScrollWheelEnabled (! isPitchWheel);

    // The wheel opens where the synthesizer's wheel is: opening the editor sends nothing.
    double start = isPitchWheel ? 0.5 : 0.0;
    if (processor != nullptr)
    {
        if (isPitchWheel)
            start = (double) processor->getSynthesizer().getLastPitchWheelValue (1) / pitchMaximum;
        else
            start = processor->getParameterHandler().getNewestValue (params::aux::modWheel);
    }
    setValue (start, juce::dontSendNotification);

    if (aggregator != nullptr)
        aggregator->subscribe (isPitchWheel ? EventIds::pitchWheelMoved : EventIds::modWheelMoved, this);
    GroupTicker::instance().add (this);
}

ModWheelComponent::~ModWheelComponent()
{
    stopListening();
    GroupTicker::instance().remove (this);
    stopTimer();
    wheelImage = {};
}

int ModWheelComponent::messageValueFor (double v) const
{
    const double top = isPitchWheel ? pitchMaximum : modMaximum;
    return juce::jlimit (0, (int) top, (int) std::floor (top * v + 0.5));
}

void ModWheelComponent::sendWheelValue()
{
    if (processor == nullptr || isShowingValueOnly())
        return;
    auto& synth = processor->getSynthesizer();
    const int message = messageValueFor (getValue());
    injectingThread = juce::Thread::getCurrentThreadId();
    if (isPitchWheel)
        synth.injectPitchWheel (message);
    else
        synth.injectModWheel (message);
    injectingThread = nullptr;
}

void ModWheelComponent::onEvent (int eventId, int value)
{
    if (eventId != (isPitchWheel ? EventIds::pitchWheelMoved : EventIds::modWheelMoved))
        return;
    if (injectingThread.load() == juce::Thread::getCurrentThreadId())
        return;
    pendingMidiValue = value;
}

void ModWheelComponent::timerCallback()
{
    // A burst of messages between two ticks moves the wheel once, to the newest.
    const int value = pendingMidiValue.exchange (-1);
    if (value >= 0)
    {
        setFromMidi (value);
        lastFollowMs = juce::Time::getMillisecondCounter();
    }
}

bool ModWheelComponent::isFollowing() const
{
    return pendingMidiValue.load() >= 0 || juce::Time::getMillisecondCounter() - lastFollowMs < followOnMs;
}

void ModWheelComponent::pollForWork()
{
    GroupTicker::wakeOrSleep (*this, followPeriodMs, isFollowing());
}

void ModWheelComponent::setFromMidi (int value)
{
    const double top = isPitchWheel ? pitchMaximum : modMaximum;
    // Shown, not sent: the synthesizer already plays it, and a rounded copy sent back would
    // override the host's newer messages.
    setValue ((double) juce::jlimit (0, (int) top, value) / top, juce::dontSendNotification);
    repaint();
}

void ModWheelComponent::mouseUp (const juce::MouseEvent& e)
{
    if (isPitchWheel)
        setValue (0.5, juce::sendNotificationSync);
    TeskJuceKnob::mouseUp (e);
}

void ModWheelComponent::visibilityChanged()
{
    TeskJuceKnob::visibilityChanged();
    loadImage (KnobImageCache::currentScale());
}

void ModWheelComponent::loadImage (float scale)
{
    wheelScale = scale;
    wheelImage = {}; // so that a strip of another scale is let go
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    const auto pixels = pixelscale::pixelBounds (getWidth(), getHeight(), scale);
    const int w = pixels.getWidth();
    const int h = pixels.getHeight();
    wheelImage = KnobImageCache::get (KnobImageCache::makeKey (stripResource, w, h), scale, [&]
    {
        int size = 0;
        const char* data = getNamedResource (stripResource, size);
        if (data == nullptr || size <= 0)
            return juce::Image();
        const auto strip = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        const int croppedHeight = strip.getHeight() - 2 * stripCrop;
        if (! strip.isValid() || croppedHeight <= 0)
            return juce::Image();
        juce::Image cropped (strip.getFormat(), strip.getWidth(), croppedHeight, true);
        {
            juce::Graphics g (cropped);
            g.drawImage (strip, 0, 0, strip.getWidth(), croppedHeight, 0, stripCrop, strip.getWidth(), croppedHeight);
        }
        return cropped.rescaled (frameCount * w, h, juce::Graphics::highResamplingQuality);
    });
}

int ModWheelComponent::frameFor (double v) const
{
    return juce::jlimit (0, frameCount - 1, (int) (frameCount * v));
}

void ModWheelComponent::paint (juce::Graphics& g)
{
    const float scale = pixelscale::of (g);
    if (scale != wheelScale)
        loadImage (scale);
    if (! wheelImage.isValid() || wheelImage.getWidth() <= 0)
        return;
    const int frameWidth = wheelImage.getWidth() / frameCount;
    pixelscale::drawImage (g, wheelImage.getClippedImage ({ frameFor (getValue()) * frameWidth, 0, frameWidth, wheelImage.getHeight() }),
                           wheelScale, 0.0f, 0.0f);
}
