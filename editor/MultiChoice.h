// A list choice: shows one item, a press on the left half steps back, on the right half
// forward (both wrap), the right button opens a menu of all entries. Its value is the index
// / 100, the encoding of the engine's choice parameters. Bound to a parameter, it posts
// choiceChanged after each change the user makes; the owner writes the parameter in onChange.
// Message thread; refreshDisplay from any thread only marks it for repaint.
#pragma once

#include "editor/Colorable.h"
#include "services/ParameterHandler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class MultiChoice : public Colorable
{
public:
    MultiChoice (const juce::String& name, std::shared_ptr<juce::Font> font, int parameterIndex,
                 std::shared_ptr<EventAggregator> aggregator, const ParameterHandler* parameters);

    void setItems (const std::vector<std::string>& items);
    void setMenuItems (const std::vector<std::string>& items);
    // Reads the bound parameter (message thread).
    void updateFromParameter();

    // A negative index selects the last item.
    void setSelectedIndex (int index);
    int getSelectedIndex() const;
    void setValue (double v) { value = v; }
    double getValue() const { return value; }
    void selectPrevious();
    void selectNext();
    void normalise();
    juce::String getDisplayText();

    virtual void valueChanged();
    virtual void resetValue();
    void setOnChange (std::function<void (MultiChoice*)> callback) { onChange = std::move (callback); }

    // The pop-up menu: entry i has id i + 1 and is ticked when its text is the one shown.
    juce::PopupMenu createMenu();
    // What the menu's result does once it closes; 0 (dismissed) changes nothing but the
    // highlight.
    void handleMenuResult (int result);

    static int indexFromValue (double value);
    static double valueFromIndex (int index);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::string caption;
    std::function<void (MultiChoice*)> onChange;
    std::function<void()> onClickWithoutItems;
    bool showChoiceInStatus = false;
    const std::vector<std::string>& getItems() const { return items; }

private:
    void setHalvesFrom (int x);
    bool isBound() const { return parameters != nullptr && parameterIndex != -1; }

    // Read through the handler's getters: host threads write the values.
    const ParameterHandler* parameters;
    int parameterIndex;
    bool inLeftHalf = false;
    bool inRightHalf = false;
    bool isPressed = false;
    std::shared_ptr<juce::Font> font;
    std::vector<std::string> items;
    std::vector<std::string> menuItems;
    double value = 0.0;
    bool itemsSet = false;
    bool menuItemsSet = false;
};
