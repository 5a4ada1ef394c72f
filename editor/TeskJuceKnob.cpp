/*
 * A rotary knob that reports user changes through a callback, wrapped in gesture begin and end
 * callbacks, and takes modulation drops. Changes reach the callback by one of two paths. A knob
 * with a value listener reports each slider change. A knob without one compares against the last
 * reported value after drags, double-click resets and gesture ends. The image subclass draws one
 * frame of a film strip. KnobImageCache holds the scaled strips and drops those of other scales
 * once no knob holds them.
 */
#include "editor/TeskJuceKnob.h"

#include "editor/PixelScale.h"
#include "services/Resources.h"

#include <algorithm>
#include <atomic>
#include <map>

namespace
{
// Shared by all knobs of the process, so a single drop arriving on two knobs in a row is taken
// once.
std::atomic<juce::int64> lastDropTime { 0 };

void call (const TeskJuceKnob::Callback& callback, TeskJuceKnob* knob)
{
    if (callback != nullptr)
        callback (knob);
}
} // namespace

void TeskJuceKnobListener::sliderValueChanged (juce::Slider*)
{
    knob.notifyValueChange();
}

TeskJuceKnob::TeskJuceKnob (const juce::String& name, int isBipolar)
    : juce::Slider (name), bipolar (isBipolar)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, 0.0);
    // Stops at the ends, so the knob sweeps 1.6 pi, from 1.2 pi to 2.8 pi.
    setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
    lastReportedValue = getValue();
}

TeskJuceKnob::TeskJuceKnob (const juce::String& name, int isBipolar, Callback callback, bool isListenerLess)
    : TeskJuceKnob (name, isBipolar)
{
    onValueChange = std::move (callback);
    listenerLess = isListenerLess;
    // Does nothing for a listener-less knob, which reports through reportIfChanged instead.
    attachValueListener();
}

TeskJuceKnob::~TeskJuceKnob()
{
    // Removed before the listener is destroyed so the slider is not left holding a pointer to it.
    if (valueListener != nullptr)
        removeListener (valueListener.get());
    valueListener.reset();
}

void TeskJuceKnob::attachValueListener()
{
    if (listenerLess)
        return;
    // Replaces any earlier listener so the slider never notifies the knob twice per change.
    if (valueListener != nullptr)
        removeListener (valueListener.get());
    valueListener = std::make_unique<TeskJuceKnobListener> (*this);
    addListener (valueListener.get());
}

void TeskJuceKnob::setOnValueChange (Callback callback, bool chain)
{
    if (onValueChange == nullptr)
    {
        onValueChange = std::move (callback);
        // Setting the first callback always attaches a listener, even on a knob built
        // listener-less.
        listenerLess = false;
        attachValueListener();
        return;
    }
    if (! chain || callback == nullptr)
        return;
    // Copies the old callback into the wrapper; the new one runs after it, with the same knob.
    onValueChange = [first = onValueChange, second = std::move (callback)] (TeskJuceKnob* knob)
    {
        first (knob);
        second (knob);
    };
}

void TeskJuceKnob::notifyValueChange()
{
    // Recorded before the callback, so reportIfChanged will not report the same value a second
    // time.
    lastReportedValue = getValue();
    call (onValueChange, this);
}

void TeskJuceKnob::reportIfChanged()
{
    // A knob with a listener already reported through sliderValueChanged; this path is only for
    // knobs without one.
    if (valueListener == nullptr && onValueChange != nullptr && getValue() != lastReportedValue)
        notifyValueChange();
}

void TeskJuceKnob::mouseMove (const juce::MouseEvent& e)
{
    juce::Slider::mouseMove (e);
}

void TeskJuceKnob::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    dragHover = false;
    if (acceptsDrops)
        repaint();
}

void TeskJuceKnob::mouseDown (const juce::MouseEvent& e)
{
    isMouseDown = true;
    // The baseline for this press, so a reset or drag is reported only when it actually changes
    // the value.
    lastReportedValue = getValue();
    if (e.getNumberOfClicks() < 2)
    {
        // The slider begins its drag; the value moves only when the mouse does.
        juce::Slider::mouseDown (e);
        if (onValueChange != nullptr)
        {
            // Resets to false when the callback returns, even if it throws.
            const juce::ScopedValueSetter<bool> showOnly (showingValueOnly, true);
            onValueChange (this);
        }
        return;
    }
    call (onGestureBegin, this);
    // The double-click reset bypasses the slider's drag and sends its own gesture begin and end
    // around the value change.
    setValue (defaultValue, juce::sendNotificationSync);
    reportIfChanged();
    call (onGestureEnd, this);
    repaint();
}

void TeskJuceKnob::mouseDrag (const juce::MouseEvent& e)
{
    // A disabled knob ignores drags entirely.
    if (! isEnabled())
        return;
    juce::Slider::mouseDrag (e);
    reportIfChanged();
}

void TeskJuceKnob::mouseUp (const juce::MouseEvent& e)
{
    isMouseDown = false;
    juce::Slider::mouseUp (e);
}

void TeskJuceKnob::enablementChanged()
{
    juce::Slider::enablementChanged();
    // Half-transparent while disabled: 128 / 255 is about 0.5.
    setAlpha (isEnabled() ? 1.0f : 128.0f / 255.0f);
}

void TeskJuceKnob::startedDragging()
{
    isDragging = true;
    // A new gesture's baseline, so a value equal to the one at its start is not reported.
    lastReportedValue = getValue();
    call (onGestureBegin, this);
}

void TeskJuceKnob::stoppedDragging()
{
    isDragging = false;
    // A wheel step is a gesture of its own, without drag steps: a knob without a value
    // listener reports it here, inside the gesture.
    reportIfChanged();
    call (onGestureEnd, this);
}

bool TeskJuceKnob::isInterestedInDragSource (const SourceDetails&)
{
    if (! acceptsDrops)
        return false;
    return dropInterest != nullptr ? dropInterest() : true;
}

void TeskJuceKnob::itemDragEnter (const SourceDetails&)
{
    if (! acceptsDrops)
    {
        dragHover = false;
        return;
    }
    dragHover = dropInterest != nullptr ? dropInterest() : true;
    repaint();
}

void TeskJuceKnob::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    if (acceptsDrops)
        repaint();
}

bool TeskJuceKnob::takeDropAt (juce::int64 nowMs)
{
    // Wall-clock time: a clock set back must not refuse every drop until it catches up.
    const auto last = lastDropTime.load();
    // Refuses only times from the last drop to 50 ms after it: with the last drop at 1000, 1030 is
    // refused, 1051 is taken, and 900 is taken.
    if (nowMs >= last && nowMs <= last + dropRepeatGuardMs)
        return false;
    lastDropTime = nowMs;
    return true;
}

void TeskJuceKnob::itemDropped (const SourceDetails& details)
{
    // The guard comes first, so a drop starts the guard time even when this knob then does not
    // pass it on.
    if (! takeDropAt (juce::Time::currentTimeMillis()))
        return;
    if (acceptsDrops && dragHover && onDrop != nullptr)
        onDrop (details);
    dragHover = false;
    repaint();
}

//==============================================================================
TeskJuceImageKnob::TeskJuceImageKnob (const juce::String& name, int isBipolar)
    : TeskJuceKnob (name, isBipolar)
{
}

TeskJuceImageKnob::TeskJuceImageKnob (const juce::String& name, int isBipolar, Callback callback, bool isListenerLess)
    : TeskJuceKnob (name, isBipolar, std::move (callback), isListenerLess)
{
}

std::string TeskJuceImageKnob::getStripFileName (const std::string& setName, bool isBipolar)
{
    if (setName == "modList" && isBipolar)
        return "modListBipolar1.png";
    // Set name, polarity and suffix are joined without separators: "big" gives "bigbiPolar2.png".
    return setName + (isBipolar ? "biPolar" : "uniPolar") + "2.png";
}

int TeskJuceImageKnob::getFrameIndex (double proportion, int frames)
{
    if (frames <= 0)
        return 0;
    // 0.5 of 64 frames gives 32; a proportion of 1 would give 64 and is clamped to the last frame,
    // 63.
    return std::clamp ((int) (proportion * frames), 0, frames - 1);
}

void TeskJuceImageKnob::visibilityChanged()
{
    TeskJuceKnob::visibilityChanged();
    // At the scale knobs are painted at now: a paint at another scale loads it again.
    loadImage (KnobImageCache::currentScale());
}

void TeskJuceImageKnob::loadImage (float scale)
{
    needsImageReload = false;
    stripScale = scale;
    // Let go first: the cache drops a strip of another scale only once no knob holds it.
    stripImage = {};
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    // The frames at the pixels the knob covers, so that a paint copies one.
    const auto pixels = pixelscale::pixelBounds (getWidth(), getHeight(), scale);
    const int w = pixels.getWidth();
    const int h = pixels.getHeight();
    const auto fileName = getStripFileName (imageSetName, bipolar != 0);
    stripImage = KnobImageCache::get (KnobImageCache::makeKey (fileName, w, h), scale, [&]
    {
        auto resourceName = fileName;
        // Embedded resource names use underscores in place of dots: "modListBipolar1.png" is
        // looked up as "modListBipolar1_png".
        std::replace (resourceName.begin(), resourceName.end(), '.', '_');
        int size = 0;
        const char* data = getNamedResource (resourceName.c_str(), size);
        if (data == nullptr || size <= 0)
            return juce::Image();
        const auto strip = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        // A strip is a row of square frames; anything else has no frames to show.
        if (! strip.isValid() || strip.getHeight() <= 0 || strip.getWidth() < strip.getHeight())
            return juce::Image();
        // Keeps the frame count and scales each frame to w by h: a 6400 by 100 strip has 64 frames
        // and becomes 5120 by 80 for 80-pixel frames.
        return strip.rescaled ((strip.getWidth() / strip.getHeight()) * w, h, juce::Graphics::highResamplingQuality);
    });
    // Set even when no strip loaded; paint then finds no valid image and uses the plain slider.
    frameWidth = w;
}

void TeskJuceImageKnob::paint (juce::Graphics& g)
{
    const float scale = pixelscale::of (g);
    // A move to a screen with another scale reloads the strip at that scale on the next paint.
    if (needsImageReload || scale != stripScale)
        loadImage (scale);
    // The frame count comes from the strip width: 5120 / 80 = 64.
    const int frames = stripImage.isValid() && frameWidth > 0 ? stripImage.getWidth() / frameWidth : 0;
    if (frames <= 0)
    {
        // No strip (not embedded, or not yet loaded): the look-and-feel's knob.
        juce::Slider::paint (g);
        return;
    }
    const int index = getFrameIndex (valueToProportionOfLength (getValue()), frames);
    pixelscale::drawImage (g, stripImage.getClippedImage ({ index * frameWidth, 0, frameWidth, stripImage.getHeight() }), stripScale,
                           0.0f, 0.0f);

    const auto light = juce::Colour (0xff40ff40).withAlpha (0.35f);
    const auto dark = juce::Colour (0xff208020).withAlpha (0.35f);
    const auto bounds = getLocalBounds().toFloat();
    // A drag hovering over the knob fills it with a tinted disc; otherwise, a drop highlight draws
    // three nested rings.
    if (dragHover)
    {
        g.setColour (light);
        g.fillEllipse (bounds);
        g.setColour (dark);
        g.drawEllipse (bounds, 2.0f);
    }
    else if (dropHighlight)
    {
        g.setColour (dark);
        g.drawEllipse (bounds.reduced (1.0f), 1.0f);
        g.setColour (light);
        g.drawEllipse (bounds.reduced (2.0f), 2.0f);
        g.setColour (dark);
        g.drawEllipse (bounds.reduced (4.0f), 2.0f);
    }
}

//==============================================================================
namespace KnobImageCache
{
namespace
{
struct Entry
{
    juce::Image image;
    float scale;
};

struct Cache
{
    std::map<std::string, Entry> entries;
    float currentScale = 1.0f;
    int made = 0;
};

Cache& cache()
{
    // A function-local static, so every editor in the process shares one cache.
    static Cache c;
    return c;
}

// Lets go of the strips of other scales that no knob holds.
void letGoOfUnused()
{
    auto& c = cache();
    for (auto it = c.entries.begin(); it != c.entries.end();)
    {
        // A reference count of 1 means only this entry still holds the strip.
        const bool unused = it->second.scale != c.currentScale && it->second.image.getReferenceCount() <= 1;
        it = unused ? c.entries.erase (it) : std::next (it);
    }
}
} // namespace

std::string makeKey (const std::string& fileName, int width, int height)
{
    // For example "a.png", 80, 80 gives "a.png_80_80".
    return fileName + "_" + std::to_string (width) + "_" + std::to_string (height);
}

juce::Image get (const std::string& key, float scale, const std::function<juce::Image()>& make)
{
    auto& c = cache();
    // Set before the clean-up so strips at the requested scale are kept.
    c.currentScale = scale;
    juce::Image image;
    if (const auto it = c.entries.find (key); it != c.entries.end())
        image = it->second.image;
    else if ((image = make()).isValid())
    {
        ++c.made;
        c.entries[key] = { image, scale };
    }
    // After the strip is held here, so that it is not among those let go.
    letGoOfUnused();
    return image;
}

void store (const std::string& key, const juce::Image& image, float scale)
{
    // Overwrites any entry for key; it counts as made and triggers no clean-up.
    cache().entries[key] = { image, scale };
}

float currentScale()
{
    return cache().currentScale;
}

int madeCount()
{
    return cache().made;
}

size_t keptBytes()
{
    size_t bytes = 0;
    for (const auto& [key, entry] : cache().entries)
    {
        const juce::Image::BitmapData pixels (entry.image, juce::Image::BitmapData::readOnly);
        // Counts whole rows, including any padding at the end of a row.
        bytes += (size_t) pixels.lineStride * (size_t) entry.image.getHeight();
    }
    return bytes;
}
} // namespace KnobImageCache
