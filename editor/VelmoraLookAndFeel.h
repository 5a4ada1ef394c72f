// The editor's look-and-feel: draws the framework widgets (rotary sliders, buttons, toggles,
// text editors, table headers, menus) in the colours of the scheme it holds, which the
// editor's own widgets read too. One per editor window, set on that editor only and handed
// to its menus; never the process default. Message thread.
#pragma once

#include "editor/ColourScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

// Only a pointer to it is held.
struct GuiImages;

class VelmoraLookAndFeel : public juce::LookAndFeel_V3
{
public:
    // The pointer is stored as given and handed out by getImages; this class never deletes it.
    explicit VelmoraLookAndFeel (const GuiImages* images);
    ~VelmoraLookAndFeel() override;

    // Colours already painted change only when their components repaint.
    void setColourScheme (int index);
    // A reference into this object; widgets that read colours through it see each later
    // setColourScheme.
    const ColourScheme& getColourScheme() const { return colourScheme; }

    // Each setter replaces this object's share. While the text font is null, buttons fall back to
    // 18 points and menus to 10. The large and small fonts are only stored and handed out here.
    void setLargeFont (std::shared_ptr<juce::Font> font) { largeFont = std::move (font); }
    void setTextFont (std::shared_ptr<juce::Font> font) { textFont = std::move (font); }
    void setSmallFont (std::shared_ptr<juce::Font> font) { smallFont = std::move (font); }
    std::shared_ptr<juce::Font> getLargeFont() const { return largeFont; }
    std::shared_ptr<juce::Font> getTextFont() const { return textFont; }
    std::shared_ptr<juce::Font> getSmallFont() const { return smallFont; }
    const GuiImages* getImages() const { return images; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isMouseOverButton, bool isButtonDown) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::Font getPopupMenuFont() override;
    // Overridden with an empty body.
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    // Always 20, whatever the slider.
    int getSliderThumbRadius (juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

private:
    // Held by value and switched in place by setColourScheme.
    ColourScheme colourScheme;
    const GuiImages* images;
    std::shared_ptr<juce::Font> largeFont;
    std::shared_ptr<juce::Font> textFont;
    std::shared_ptr<juce::Font> smallFont;
};
