// The spline editor's point menu and editor menu: what they offer, and what a choice does.
#include "editor/EditorMenus.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/spline/SplineOscillatorEditor.h"

using namespace SplineSegmentKind;

// Walks the menu and its submenus and counts only the items a user can pick. Separators, section
// headers and submenu entries are not counted. A point menu that ends up with only a separator
// therefore counts 0, and showPointMenu does not open it.
int SplineOscillatorEditor::countMenuItems (const juce::PopupMenu& menu)
{
    int count = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator && ! item.isSectionHeader && item.subMenu == nullptr)
            ++count;
    }
    return count;
}

juce::PopupMenu SplineOscillatorEditor::createPointMenu (SplineEditorPoint* node)
{
    juce::PopupMenu menu;
    // The node and coordinate are stored before the null check, so a menu built for no node clears
    // any earlier target. handleMenuResult acts on these later, once the choice arrives.
    menuNode = node;
    menuCoordinate = 0;
    if (node == nullptr || chain == nullptr)
        return menu;
    // The hover flags come from hitTest. A hovered first control point wins over the second, and
    // with neither hovered the menu is for the point itself.
    menuCoordinate = node->hovered[1] ? 1 : node->hovered[2] ? 2 : 0;

    // The ends' points stay; their control points may go.
    if (! (menuCoordinate == 0 && (node->isStart() || node->isLast())))
        menu.addItem (deleteItem, "Delete");
    // The last point gets no add items, because insertPointAfter refuses to insert after the last
    // node.
    if (! node->isLast())
    {
        menu.addSeparator();
        if (chain->getNumPoints() < SplineEditorPoint::maxPoints)
        {
            menu.addItem (addLinearItem, "Add Linear after");
            menu.addItem (addQuadraticItem, "Add Quadratic after");
            menu.addItem (addCubicItem, "Add Cubic after");
            // A discontinuity is not offered after a jump, nor after the start when the segment
            // that follows is already a jump.
            if (node->type != jump && node->next != nullptr && ! (node->isStart() && node->next->type == jump))
                menu.addItem (addDiscontinuityItem, "Add Discontinuity after");
        }
    }
    return menu;
}

juce::PopupMenu SplineOscillatorEditor::createEditorMenu()
{
    juce::PopupMenu menu;
    if (saveShape)
        menu.addItem (saveShapeItem, "Save shape");
    if (loadShape)
        menu.addItem (loadShapeItem, "Load shape");
    // The list is rebuilt each time the menu opens. A quick-load result id is an offset into this
    // list, so the list must stay as it was when the menu was shown.
    quickLoadFiles.clear();
    if (listShapeFiles && loadShapeByName)
    {
        quickLoadFiles = listShapeFiles();
        if (! quickLoadFiles.empty())
        {
            juce::PopupMenu files;
            for (size_t i = 0; i < quickLoadFiles.size(); ++i)
                files.addItem (firstQuickLoadItem + (int) i, getShapeDisplayName (quickLoadFiles[i]));
            menu.addSubMenu ("Quick load", files);
        }
    }
    menu.addItem (gridLockItem, "Grid lock", true, isSplineGridLocked());
    return menu;
}

void SplineOscillatorEditor::presentMenu (juce::PopupMenu menu)
{
    editormenus::show (*this, std::move (menu), juce::PopupMenu::Options().withMousePosition(),
                       [this] (int id) { handleMenuResult (id); });
}

void SplineOscillatorEditor::showPointMenu (SplineEditorPoint* node)
{
    auto menu = createPointMenu (node);
    if (countMenuItems (menu) > 0)
        presentMenu (std::move (menu));
}

void SplineOscillatorEditor::showEditorMenu()
{
    presentMenu (createEditorMenu());
}

void SplineOscillatorEditor::handleMenuResult (int id)
{
    if (id == 0 || chain == nullptr)
        return;
    // Ids from firstQuickLoadItem upward are quick-load entries, so every other item id must lie
    // below it.
    if (id >= firstQuickLoadItem)
    {
        const auto i = (size_t) (id - firstQuickLoadItem);
        if (i < quickLoadFiles.size())
            requestShapeLoad (quickLoadFiles[i]);
        return;
    }

    // The node the menu opened for, unless an edit since has removed it.
    auto* node = menuNode != nullptr && chain->contains (menuNode) ? menuNode : nullptr;
    switch (id)
    {
        case deleteItem:
            if (node != nullptr)
                node->removeCoordinate (menuCoordinate);
            break;
        case addLinearItem:
        case addQuadraticItem:
        case addCubicItem:
        case addDiscontinuityItem:
            if (node != nullptr)
                node->insertPointAfter (linear + id - addLinearItem);
            break;
        case saveShapeItem:
            if (saveShape)
                saveShape();
            break;
        case loadShapeItem:
            if (loadShape)
                loadShape();
            break;
        case gridLockItem:
            setGridLock (! isSplineGridLocked());
            break;
        // An unknown id returns here, so nothing is written and no change is reported.
        default:
            return;
    }
    // Every handled choice, save and load included, ends by writing the chain to the table and
    // reporting the change.
    menuNode = nullptr;
    if (chain != nullptr)
        chain->getStart()->writeToTable();
    afterChainChanged();
}
