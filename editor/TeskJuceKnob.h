// The rotary knob every parameter is moved with, and a drop target for modulation sources.
// TeskJuceImageKnob draws itself from a film strip; a plain knob draws through the
// look-and-feel. A knob reports only what the user does: drags, wheel steps and the
// double-click reset change the value, with begin and end of each change for the host; a
// press alone writes nothing, but shows the value as the value callback would. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <string>

class TeskJuceKnob;

class TeskJuceKnobListener : public juce::Slider::Listener
{
public:
    explicit TeskJuceKnobListener (TeskJuceKnob& owner) : knob (owner) {}
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

private:
    TeskJuceKnob& knob;
};

class TeskJuceKnob : public juce::Slider,
                     public juce::DragAndDropTarget
{
public:
    using Callback = std::function<void (TeskJuceKnob*)>;

    TeskJuceKnob (const juce::String& name, int bipolar);
    TeskJuceKnob (const juce::String& name, int bipolar, Callback onValueChange, bool listenerLess);
    ~TeskJuceKnob() override;

    void attachValueListener();
    // With a callback already set: chain adds the new one after it, otherwise it is dropped.
    void setOnValueChange (Callback callback, bool chain);
    // True while a press calls the value callback only to show the value in the status line:
    // a callback that writes anything skips it then.
    bool isShowingValueOnly() const { return showingValueOnly; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void enablementChanged() override;
    void startedDragging() override;
    void stoppedDragging() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    float defaultValue = 0.5f;
    int bipolar;
    Callback onValueChange;
    bool acceptsDrops = false;
    bool dragHover = false;
    std::function<void (const SourceDetails&)> onDrop;
    std::function<bool()> dropInterest;
    bool listenerLess = true;
    // Around every change the user makes (a drag, a double-click reset): the owner tells
    // the host that a gesture begins and ends.
    Callback onGestureBegin;
    Callback onGestureEnd;
    bool isDragging = false;
    bool isMouseDown = false;
    bool dropHighlight = false;

    // A drop this soon after the previous one, on any knob of the process, is ignored.
    static constexpr juce::int64 dropRepeatGuardMs = 50;
    // Whether a drop at that wall-clock time is taken; a taken one starts the guard time.
    static bool takeDropAt (juce::int64 nowMs);

private:
    friend class TeskJuceKnobListener;
    void notifyValueChange();
    // For a knob without a value listener: reports the value when the user changed it.
    void reportIfChanged();

    std::unique_ptr<TeskJuceKnobListener> valueListener;
    double lastReportedValue = 0.0;
    bool showingValueOnly = false;
};

class TeskJuceImageKnob : public TeskJuceKnob
{
public:
    TeskJuceImageKnob (const juce::String& name, int bipolar);
    TeskJuceImageKnob (const juce::String& name, int bipolar, Callback onValueChange, bool listenerLess);

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    // The strip scaled to the knob's pixels at scale (physical pixels per unit).
    void loadImage (float scale = 1.0f);

    // "biPolar2.png", "uniPolar2.png", "modListBipolar1.png", ...
    static std::string getStripFileName (const std::string& imageSetName, bool bipolar);
    // The frame of a strip of frames that shows the value (0..1).
    static int getFrameIndex (double proportion, int frames);

    std::string imageSetName;
    bool needsImageReload = false;
    juce::Image stripImage;
    // The pixels per unit the strip was scaled for, and the width of its frames in pixels.
    float stripScale = 1.0f;
    int frameWidth = 0;
};

// Film strips scaled to a knob's or wheel's size in pixels, by file name and size, shared by
// the process's editors. The strips of the current scale stay, so that knobs built again (by
// a restore, a section unfolded or the editor opened again) find theirs; those of other
// scales go once no knob holds them: at 299 % one strip is megabytes. Message thread.
namespace KnobImageCache
{
std::string makeKey (const std::string& fileName, int width, int height);
// The strip of key for a paint at scale (physical pixels per unit): the one kept, or what
// make returns (kept when valid). Scale becomes the current scale.
juce::Image get (const std::string& key, float scale, const std::function<juce::Image()>& make);
// Keeps image as the strip of key at scale.
void store (const std::string& key, const juce::Image& image, float scale);
// The scale of the latest strip asked for (at first 1): a knob shown loads its strip at it
// before any paint tells it its own.
float currentScale();
// Strips made (decoded and scaled) in the process, and the bytes of those kept now.
int madeCount();
size_t keptBytes();
} // namespace KnobImageCache
