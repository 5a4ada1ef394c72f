/*
 * Builds the shape thumbnails and the scrolling strip that holds them. Each PresetWaveShower reads
 * its shape's spline text once, renders it to numSamples values and counts as valid only when both
 * steps worked. The strip makes one thumbnail per built-in shape and then one per file, and keeps
 * only the valid ones, but every shape still gets its slot in the row. The viewport sizes the
 * strip before each rebuild so that the thumbnails take its height. Clicks, menu choices and drags
 * all end in the owner's callbacks, which receive the shape id.
 */
#include "panels/presets/PresetPreviews.h"

#include "editor/EditorMenus.h"
#include "engine/shapes/BuiltInShapes.h"
#include "engine/modulation/SplineEnvelope.h"
#include "panels/spline/ShapeLibrary.h"
#include "plugin/StateFormat.h"

#include <array>

const juce::var& PresetWaveShower::dragDescription()
{
    // Built once, on first use; every drag of every thumbnail hands out this same object.
    static const juce::var description ("PresetPreviewComponentDragAndDrop");
    return description;
}

PresetWaveShower::PresetWaveShower (const std::string& id, std::shared_ptr<EventAggregator> agg, RankedLock* lock,
                                    ShapeCallback load, ShapeCallback remove, std::function<void()> dragStartedCallback)
    : SmallWaveShower (juce::String (juce::CharPointer_UTF8 (id.c_str())), std::move (agg), lock, 0, true),
      shapeId (id),
      onLoad (std::move (load)),
      onDelete (std::move (remove)),
      onDragStarted (std::move (dragStartedCallback))
{
    // Zeroed first, so a shape that fails to read or render keeps a flat, invalid thumbnail.
    samples.clear();
    std::array<double, StateFormat::splineTableSize> table {};
    const auto text = getShapeXml (shapeId);
    // No text, or a table that cannot be read, ends the constructor here with valid still false.
    if (text.empty() || ! StateFormat::readSplineText (text, table.data()))
        return;

    SplineEnvelope renderer (100);
    renderer.setUnipolar (true);
    // The renderer's lock is held across the check, the unpack and the render below.
    const RankedLock::ScopedLockType sl (renderer.getLock());
    if (renderer.needsRender (table.data(), numSamples))
    {
        unpackSplinePoints (renderer.points.data(), table.data(), &renderer.info);
        renderer.renderTable (numSamples);
    }
    // Only a table of exactly numSamples values is copied; any other length leaves the thumbnail
    // invalid.
    if (renderer.getTableLength() == numSamples)
    {
        samples.copyFrom (0, 0, renderer.getTable(), numSamples);
        valid = true;
    }
}

std::string PresetWaveShower::getDisplayName() const
{
    return getShapeDisplayName (shapeId);
}

juce::String PresetWaveShower::getTooltip()
{
    return juce::String (juce::CharPointer_UTF8 (getDisplayName().c_str()));
}

juce::PopupMenu PresetWaveShower::createMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (juce::String (juce::CharPointer_UTF8 (getDisplayName().c_str())));
    menu.addItem (1, "load");
    // Greyed out for factory shapes, so those can be loaded but not deleted from here.
    menu.addItem (2, "delete", ! isFactorySplineShape (shapeId));
    return menu;
}

void PresetWaveShower::handleMenuResult (int id)
{
    // Ids other than 1 and 2, such as the one from a dismissed menu, do nothing, and so does a
    // choice whose callback is absent.
    if (id == 1 && onLoad)
        onLoad (shapeId);
    else if (id == 2 && onDelete)
        onDelete (shapeId);
}

void PresetWaveShower::presentMenu (juce::PopupMenu menu)
{
    // The menu opens at the mouse, and the chosen id comes back later through handleMenuResult.
    editormenus::show (*this, std::move (menu), juce::PopupMenu::Options().withMousePosition(),
                       [this] (int id) { handleMenuResult (id); });
}

void PresetWaveShower::mouseDown (const juce::MouseEvent& e)
{
    // Reset on every press, so each press can start one drag.
    dragStarted = false;
    if (e.getNumberOfClicks() == 2 && onLoad)
        onLoad (shapeId);
    // This check does not depend on the double click: a double click with a modifier held both
    // loads the shape and opens the menu.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown() || e.mods.isAltDown() || e.mods.isShiftDown())
        presentMenu (createMenu());
}

void PresetWaveShower::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled() || (getParentComponent() != nullptr && ! getParentComponent()->isEnabled()))
        return;
    // Only the first movement of a press starts a drag; every later movement of the same press
    // returns here.
    if (! e.mouseWasDraggedSinceMouseDown() || dragStarted)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    dragStarted = true;
    // An empty image is passed as the drag image, and false keeps the drag out of other JUCE
    // windows.
    container->startDragging (dragDescription(), this, juce::ScaledImage(), false);
    if (onDragStarted)
        onDragStarted();
}

//==============================================================================
PresetPreviewsComponentInternal::PresetPreviewsComponentInternal (const juce::String& name, std::shared_ptr<EventAggregator> agg,
                                                                  ShapeCallback load, ShapeCallback remove,
                                                                  std::function<void()> dragStartedCallback)
    : Colorable (name, std::move (agg)),
      onLoad (std::move (load)),
      onDelete (std::move (remove)),
      onDragStarted (std::move (dragStartedCallback))
{
}

PresetPreviewsComponentInternal::~PresetPreviewsComponentInternal()
{
    previews.clear();
}

void PresetPreviewsComponentInternal::setShapes (std::vector<std::string> files)
{
    previews.clear();
    // Thumbnails are square, with a side equal to the strip's height at the time of the rebuild.
    previewSize = getHeight();
    std::vector<std::string> ids;
    for (const auto& name : factorySplineShapeNames())
        ids.push_back (ShapeLibrary::builtInPrefix + name);
    ids.insert (ids.end(), files.begin(), files.end());

    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto preview = std::make_unique<PresetWaveShower> (ids[i], aggregator, &lock, onLoad, onDelete, onDragStarted);
        // An unreadable shape leaves its place in the row empty.
        if (! preview->valid)
            continue;
        preview->setVisible (true);
        addChildComponent (*preview);
        // The position comes from the index in ids, not from the index in previews, so a skipped
        // shape leaves a gap: at height 80, three ids give slots starting at 0, 90 and 180.
        preview->setBounds ((int) i * (previewSize + 10), 0, previewSize, getHeight());
        previews.push_back (std::move (preview));
    }
    // The width counts every id, skipped ones too, so three ids at height 80 give 270.
    setSize ((previewSize + 10) * (int) ids.size(), getHeight());
}

void PresetPreviewsComponentInternal::setPreviewHeight (int height)
{
    // Only the heights change; x positions and widths keep the previewSize of the last rebuild.
    setSize (getWidth(), height);
    for (auto& preview : previews)
        preview->setSize (preview->getWidth(), height);
}

//==============================================================================
PresetPreviewsComponent::PresetPreviewsComponent (const juce::String& name, std::shared_ptr<EventAggregator> aggregator,
                                                  ShapeCallback onLoad, ShapeCallback onDelete, std::function<void()> onDragStarted)
    : juce::Viewport (name + "viewport"),
      internal (name, std::move (aggregator), std::move (onLoad), std::move (onDelete), std::move (onDragStarted))
{
    // false, because the strip is a member and the viewport must not delete it.
    setViewedComponent (&internal, false);
}

PresetPreviewsComponent::~PresetPreviewsComponent()
{
    // Detached here, before the member strip is destroyed.
    setViewedComponent (nullptr, false);
}

void PresetPreviewsComponent::setShapeFiles (std::vector<std::string> files)
{
    // The strip first takes the viewport's full height, and setShapes sizes the thumbnails from
    // that height.
    internal.setBounds (0, 0, getWidth(), getHeight());
    internal.setShapes (std::move (files));
    // A horizontal scroll bar takes height from the view: with an 8-pixel bar, a 100-high viewport
    // leaves thumbnails 92 high but still 100 wide.
    if (getViewHeight() != getHeight())
        internal.setPreviewHeight (getViewHeight());
}
