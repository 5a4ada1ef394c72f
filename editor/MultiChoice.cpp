/*
 * A click-through choice box whose selection lives in a double value as index / 100. A left click
 * on the left half steps back and on the right half steps forward, wrapping around the items, and
 * a right click opens a menu of menuItems; either way valueChanged posts choiceChanged for a bound
 * choice and calls onChange. The value is read from the parameter handler only once both item
 * lists have been set, in either order. Hover, press and the shown item are kept in members that
 * paint reads.
 */
#include "editor/MultiChoice.h"

#include "editor/EditorMenus.h"
#include "editor/VelmoraLookAndFeel.h"

MultiChoice::MultiChoice (const juce::String& name, std::shared_ptr<juce::Font> f, int index,
                          std::shared_ptr<EventAggregator> agg, const ParameterHandler* handler)
    : Colorable (name, std::move (agg)), parameters (handler), parameterIndex (index), font (std::move (f))
{
}

// Rounds to the nearest index in float: 0.07 or 0.0699 both give 7, so a small drift in a stored
// value keeps its item.
int MultiChoice::indexFromValue (double v)
{
    return (int) ((float) (v * 100.0) + 0.5f);
}

// Goes through float like indexFromValue, so 3 gives 0.03f widened to double and maps back to 3.
double MultiChoice::valueFromIndex (int index)
{
    return (double) ((float) index / 100.0f);
}

void MultiChoice::setItems (const std::vector<std::string>& newItems)
{
    items = newItems;
    itemsSet = true;
    if (menuItemsSet)
        updateFromParameter();
}

void MultiChoice::setMenuItems (const std::vector<std::string>& newItems)
{
    menuItems = newItems;
    menuItemsSet = true;
    if (itemsSet)
        updateFromParameter();
}

void MultiChoice::updateFromParameter()
{
    if (itemsSet && menuItemsSet && isBound())
        value = parameters->getNewestValue (parameterIndex);
    repaint();
}

void MultiChoice::setSelectedIndex (int index)
{
    // A negative index selects the last item.
    if (index < 0)
        index = (int) items.size() - 1;
    value = valueFromIndex (index);
    repaint();
}

int MultiChoice::getSelectedIndex() const
{
    return indexFromValue (value);
}

void MultiChoice::selectPrevious()
{
    int index = getSelectedIndex() - 1;
    if (index < 0)
        index = (int) items.size() - 1;
    value = valueFromIndex (index);
    repaint();
    normalise();
}

void MultiChoice::selectNext()
{
    // May step one past the end; normalise then wraps it to 0.
    value = valueFromIndex (getSelectedIndex() + 1);
    repaint();
    normalise();
}

void MultiChoice::normalise()
{
    const int count = (int) items.size();
    const int index = getSelectedIndex();
    if (index >= 0 && index < count)
        return;
    // Wraps either way: with 4 items, -1 becomes 3 and 5 becomes 1; no items gives 0.
    value = valueFromIndex (count > 0 ? ((index % count) + count) % count : 0);
    repaint();
}

juce::String MultiChoice::getDisplayText()
{
    if (items.empty())
        return juce::String (caption);
    const int index = getSelectedIndex();
    // An index out of range resets the value to item 0 and shows nothing for this paint.
    if (index < 0 || index >= (int) items.size())
    {
        resetValue();
        return {};
    }
    return juce::String (items[(size_t) index]);
}

void MultiChoice::valueChanged()
{
    // Only a bound choice posts, with its parameter index as the value; the callback runs for any
    // choice.
    if (aggregator != nullptr && isBound())
        aggregator->postEvent (EventIds::choiceChanged, parameterIndex);
    if (onChange != nullptr)
        onChange (this);
}

void MultiChoice::resetValue()
{
    value = 0.0;
}

juce::PopupMenu MultiChoice::createMenu()
{
    juce::PopupMenu menu;
    const auto shown = getDisplayText();
    // Menu IDs start at 1 because 0 is the dismissed result; the item whose text equals the shown
    // text is ticked.
    for (size_t i = 0; i < menuItems.size(); ++i)
    {
        const juce::String text (menuItems[i]);
        menu.addItem ((int) i + 1, text, true, text == shown);
    }
    return menu;
}

void MultiChoice::handleMenuResult (int result)
{
    // The menu had the pointer: the choice heard nothing of it leaving, so its highlight
    // follows where the pointer is now.
    isPressed = false;
    inLeftHalf = inRightHalf = false;
    if (isMouseOver())
        setHalvesFrom (getMouseXYRelative().x);
    repaint();
    if (result == 0)
        return;
    setSelectedIndex (result - 1);
    valueChanged();
}

void MultiChoice::setHalvesFrom (int x)
{
    // The middle pixel counts as left: in a 100-wide box x = 50 steps back.
    inRightHalf = x > getWidth() / 2;
    inLeftHalf = ! inRightHalf;
}

void MultiChoice::mouseMove (const juce::MouseEvent& e)
{
    setHalvesFrom (e.x);
    repaint();
}

void MultiChoice::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
    isPressed = false;
}

void MultiChoice::mouseExit (const juce::MouseEvent&)
{
    inLeftHalf = inRightHalf = false;
    repaint();
    isPressed = false;
}

void MultiChoice::mouseUp (const juce::MouseEvent& e)
{
    isPressed = false;
    setHalvesFrom (e.x);
    repaint();
}

void MultiChoice::mouseDown (const juce::MouseEvent& e)
{
    // With no items a click only goes to onClickWithoutItems, if set.
    if (items.empty())
    {
        if (onClickWithoutItems != nullptr)
            onClickWithoutItems();
        return;
    }
    if (e.mods.isRightButtonDown())
    {
        editormenus::show (*this, createMenu(), juce::PopupMenu::Options().withMousePosition(),
                           [this] (int result) { handleMenuResult (result); });
        repaint();
        return;
    }
    isPressed = true;
    setHalvesFrom (e.x);
    repaint();
    if (inLeftHalf)
        selectPrevious();
    else
        selectNext();
    valueChanged();
    // The status shows the menu text for the new index, or an empty message when menuItems has no
    // such entry.
    if (showChoiceInStatus)
    {
        const int index = getSelectedIndex();
        const bool known = index >= 0 && index < (int) menuItems.size();
        postStatusMessage (aggregator, known ? menuItems[(size_t) index] : std::string(), false);
    }
}

void MultiChoice::paint (juce::Graphics& g)
{
    const auto& scheme = getColourScheme();
    const int w = getWidth();
    const int h = getHeight();
    const float W = (float) (w - 1);
    const float H = (float) (h - 1);
    const float halfW = W / 2.0f;
    const float halfw = (float) w / 2.0f;

    auto fill = [&g] (juce::Colour c, float x, float y, float width, float height)
    {
        g.setColour (c);
        g.fillRect (x, y, width, height);
    };
    // A pressed half and a hovered half each take their own scheme colour; the other half and an
    // idle box take the base colour.
    if (isPressed && inLeftHalf)
    {
        fill (scheme[2], 0.0f, 0.0f, halfW, H);
        fill (scheme[4], halfW, 0.0f, halfw, H);
    }
    else if (isPressed && inRightHalf)
    {
        fill (scheme[4], 0.0f, 0.0f, halfW, H);
        fill (scheme[2], halfW, 0.0f, halfW, H);
    }
    else if (inLeftHalf)
    {
        fill (scheme[1], 0.0f, 0.0f, halfW, H);
        fill (scheme[4], halfw, 0.0f, halfW, H);
    }
    else if (inRightHalf)
    {
        fill (scheme[4], 0.0f, 0.0f, (float) ((w - 1) / 2), H);
        fill (scheme[1], halfw, 0.0f, halfW, H);
    }
    else
    {
        fill (scheme[4], 0.0f, 0.0f, W, H);
    }

    g.setColour (scheme[11]);
    // The pages' label font is taller than a choice: its text is set no taller than the box,
    // so no ascender or descender is cut off at any size of the window.
    if (font != nullptr)
        g.setFont (font->getHeight() > (float) h ? font->withHeight ((float) h) : *font);
    g.drawFittedText (getDisplayText(), 1, 1, w - 3, h - 3, juce::Justification::centred, 1);

    // Half-size triangles at both ends, one turned half a turn, appear on hover and get more
    // opaque while pressed.
    if (isPressed || inLeftHalf || inRightHalf)
    {
        const float fh = (float) h;
        g.setColour (juce::Colour (isPressed ? 0x80f0f0f0u : 0x60f0f0f0u));
        juce::Path arrow;
        arrow.addTriangle (0.0f, 0.0f, fh, 0.0f, fh / 2.0f, fh);
        const auto left = juce::AffineTransform::rotation (juce::MathConstants<float>::pi, fh / 2.0f, fh / 2.0f)
                              .scaled (0.5f)
                              .translated (3.0f, fh / 4.0f - 0.5f);
        const auto right = juce::AffineTransform::scale (0.5f).translated ((float) w - fh / 2.0f - 3.0f, fh / 4.0f + 0.5f);
        g.fillPath (arrow, left);
        g.fillPath (arrow, right);
    }

    // A faint dark line along the bottom and right edges.
    g.setColour (juce::Colour (0x30000000));
    g.drawLine (1.0f, (float) h, (float) w, (float) h, 1.0f);
    g.drawLine ((float) w, 1.0f, (float) w, (float) h, 1.0f);
}
