/*
 * Shows and edits one spline shape of the processor: an envelope table when the kind is lfoTable,
 * otherwise an oscillator table, chosen by kind and index. The nodes live in a SplineChain built
 * lazily once the component has a size. Mouse handlers hit-test the nodes and then either move a
 * point, a control point or a swing, or drive a rectangular SquareMarking selection. Each edit is
 * validated and written to the table at once, and a debounced rewrite follows through
 * UpdateParamsFromPointsTimer. The marking is created and reset under morvel::splineEditorLock,
 * which paint also takes, and GridOverlay is a click-through frame that draws the grid.
 */
#include "panels/spline/SplineOscillatorEditor.h"

#include "editor/PixelScale.h"
#include "editor/SmallDisplays.h"
#include "engine/shapes/BuiltInShapes.h"
#include "plugin/MorvelAudioProcessor.h"
#include "services/SharedObjects.h"

namespace
{
using namespace SplineSegmentKind;

// The index is passed to the processor as given; only the choice between envelope and oscillator
// tables is made here.
double* tableOf (MorvelAudioProcessor& p, SplineOscillatorEditor::TableKind kind, int index)
{
    return kind == SplineOscillatorEditor::lfoTable ? p.getSplines().getEnvelopeSplineTable (index) : p.getSplines().getOscillatorSplineTable (index);
}

// For example, an LFO index equal to numLfos, or -1, resolves to envelope lock 0.
SplineShapeLock* lockOf (MorvelAudioProcessor& p, SplineOscillatorEditor::TableKind kind, int index)
{
    // The processor's lookups clamp the index; the tables fall back to table 0.
    if (kind == SplineOscillatorEditor::lfoTable)
        return &p.getSplines().getEnvelopeShapeLock (index >= 0 && index < MorvelAudioProcessor::numLfos ? index : 0);
    return &p.getSplines().getOscillatorShapeLock (index >= 0 && index < MorvelAudioProcessor::numOscillators ? index : 0);
}
} // namespace

// The table pointer and its lock are resolved once here and kept for the editor's lifetime, so
// kind and index cannot change later.
SplineOscillatorEditor::SplineOscillatorEditor (const juce::String& name, MorvelAudioProcessor& p, std::shared_ptr<EventAggregator> agg,
                                                TableKind k, int index, std::shared_ptr<ComponentRepaintTimer> timer)
    : Colorable (name, std::move (agg)),
      processor (p),
      kind (k),
      tableIndex (index),
      repaintTimer (std::move (timer)),
      lastBlink (juce::Time::getCurrentTime()),
      table (tableOf (p, k, index)),
      tableLock (lockOf (p, k, index))
{
    // Needed so that keyPressed receives Backspace and Delete.
    setWantsKeyboardFocus (true);
    bufferAtPixelScale (*this);
    // The grid lock is shared by every editor, so each new editor reloads it from the stored
    // "gridLocked" setting; any nonzero value means locked.
    setSplineGridLocked (processor.getSettings().getIntValue ("gridLocked", 0) != 0);
}

SplineOscillatorEditor::~SplineOscillatorEditor()
{
    // The timers are detached first so that no repaint or delayed write reaches a half-destroyed
    // editor.
    stopListening();
    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);
    updateTimer.stopTimer();
    {
        const RankedLock::ScopedLockType sl (morvel::splineEditorLock());
        // The marking holds node references, so it is released under the shared lock and before
        // the chain that owns those nodes.
        marking.reset();
    }
    chain.reset();
}

void SplineOscillatorEditor::initialisePoints()
{
    // The chain is sized in pixels, so nothing is built while the component has no area yet.
    if (getWidth() == 0 || getHeight() == 0)
        return;
    if (chain == nullptr)
    {
        chain = std::make_unique<SplineChain> (getWidth(), getHeight(), table, tableLock, this);
        // Validity is checked before the points are read, so that an out-of-range table still
        // loads but also posts a status message.
        const bool valid = SplineChain::isTableValid (table, tableLock);
        if (SplineChain::holdsShape (table, tableLock))
        {
            if (! valid)
                postStatusMessage (aggregator, "values of the spline shape out of range were clamped", false);
            chain->createPointsFromTable();
        }
        else
        {
            chain->createDefaultPoints();
        }
    }
    // Later calls only mark the editor initialised and repaint; an existing chain is never rebuilt
    // here.
    initialised = true;
    repaint();
}

void SplineOscillatorEditor::notifyPointsChanged()
{
    // Hidden or disabled editors stay silent; the listener receives the table pointer.
    if (isVisible() && isEnabled() && onPointsChanged)
        onPointsChanged (table);
}

//==============================================================================
void SplineOscillatorEditor::requestWrite()
{
    // Debounce: the first request starts the timer with firstWriteDelayMs, and further requests
    // while it runs only set again. The current points are recorded so the callback can tell
    // whether the chain was replaced in the meantime.
    updateTimer.chain = getPoints();
    if (! updateTimer.isTimerRunning())
        updateTimer.startTimer (firstWriteDelayMs);
    else
        updateTimer.again = true;
}

// Writes only if the editor is visible and the recorded points are still the editor's own, so a
// replaced chain is never written. With three requests inside one delay there is one write at the
// tick; again is then set, so one more write follows after repeatedWriteDelayMs.
void SplineOscillatorEditor::UpdateParamsFromPointsTimer::timerCallback()
{
    stopTimer();
    if (editor.isVisible() && chain != nullptr && editor.getChain() != nullptr && chain == editor.getPoints())
        chain->writeToTable();
    if (again)
    {
        again = false;
        startTimer (repeatedWriteDelayMs);
    }
}

//==============================================================================
SplineEditorPoint* SplineOscillatorEditor::hitTestChain (double atX, double atY)
{
    // Returns null without a chain. The hit node's hovered flags tell which coordinate was hit,
    // and mouseDown reads them to choose the selection.
    SplineEditorPoint* hit = nullptr;
    if (chain == nullptr)
        return nullptr;
    // Only the first node hit stays hovered.
    chain->getStart()->forEachInChain ([&] (SplineEditorPoint& n) {
        if (hit != nullptr)
            n.hovered = { false, false, false };
        else if (n.hitTest (atX, atY))
            hit = &n;
    });
    return hit;
}

// mouseDown passes false so the hover state that hitTestChain just set survives the deselection.
void SplineOscillatorEditor::clearFlags (bool hoveredToo)
{
    if (chain == nullptr)
        return;
    chain->getStart()->forEachInChain ([hoveredToo] (SplineEditorPoint& n) {
        n.selected = { false, false, false };
        for (auto& block : n.modulation)
            block.grabbed = false;
        if (hoveredToo)
            n.hovered = { false, false, false };
    });
}

// True if any block of any node is grabbed.
bool SplineOscillatorEditor::anySwingGrabbed() const
{
    bool grabbed = false;
    if (chain != nullptr)
        chain->getStart()->forEachInChain ([&] (SplineEditorPoint& n) {
            for (const auto& block : n.modulation)
                grabbed = grabbed || block.grabbed;
        });
    return grabbed;
}

void SplineOscillatorEditor::mouseMove (const juce::MouseEvent& e)
{
    // Hover is refreshed on every move because mouseDrag picks its target from the hovered flags.
    mouseOver = true;
    hitTestChain (e.x, e.y);
    repaint();
}

void SplineOscillatorEditor::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void SplineOscillatorEditor::mouseExit (const juce::MouseEvent&)
{
    // Clears hover on every node so that no highlight stays after the pointer leaves.
    mouseOver = false;
    if (chain != nullptr)
        chain->getStart()->forEachInChain ([] (SplineEditorPoint& n) { n.hovered = { false, false, false }; });
    repaint();
}

// Order of tests: swing handles of selected coordinates, then the marking, then a node, then the
// empty area. While a swing is held, a new press is ignored.
void SplineOscillatorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (chain == nullptr)
        return;
    mouseOver = true;
    if (anySwingGrabbed())
        return;
    const bool popup = e.mods.isPopupMenu();
    const double mx = e.x, my = e.y;

    // A press on a selected coordinate's swing handle grabs the swing.
    bool onSwing = false;
    // Only coordinates that are already selected are tested; once one handle is hit, the remaining
    // coordinates and nodes skip the test.
    chain->getStart()->forEachInChain ([&] (SplineEditorPoint& n) {
        for (int c = 0; c < 3 && ! onSwing; ++c)
            if (n.selected[(size_t) c] && n.hitSwingHandle (mx, my, popup, c))
                onSwing = true;
    });
    if (onSwing)
    {
        repaint();
        return;
    }

    bool openEditorMenu = false;
    SplineEditorPoint* menuFor = nullptr;
    {
        const RankedLock::ScopedLockType sl (morvel::splineEditorLock());
        // A press outside the marking, or with no marking, either selects a node (dropping the
        // marking) or works on the empty area.
        if (marking == nullptr || ! marking->contains (mx, my))
        {
            if (auto* node = hitTestChain (mx, my))
            {
                marking.reset();
                clearFlags (false);
                // Point if its hover is set, else control point 1 if hovered, else control point
                // 2.
                const int c = node->hovered[0] ? 0 : node->hovered[1] ? 1 : 2;
                node->selected[(size_t) c] = true;
                if (popup)
                    menuFor = node;
            }
            else
            {
                clearFlags (false);
                openEditorMenu = popup;
                // handleAt gives a negative value when no corner handle is under the press; a new
                // marking is then started at the press.
                const int corner = marking != nullptr ? marking->handleAt (mx, my) : -1;
                if (corner >= 0)
                {
                    marking->handle = corner;
                    marking->handleGrabbed = true;
                }
                else
                {
                    marking = std::make_shared<SquareMarking> (chain->getStart(), mx, my);
                }
            }
        }
        else if (! popup)
        {
            // A left press inside the marking starts moving it; a right click inside it does
            // nothing here.
            marking->moving = true;
            marking->moveTo (mx, my, true);
        }
    }
    // Menus open only after the lock scope has ended, so the menu code never runs while holding
    // splineEditorLock.
    if (menuFor != nullptr)
        showPointMenu (menuFor);
    if (openEditorMenu)
        showEditorMenu();
    repaint();
}

void SplineOscillatorEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (chain == nullptr)
        return;
    const double mx = e.x, my = e.y;
    // A marking being moved takes every drag event; nothing else is touched.
    if (marking != nullptr && marking->moving)
    {
        marking->moveTo (mx, my, false);
        repaint();
        return;
    }

    SplineEditorPoint* target = nullptr;
    chain->getStart()->forEachInChain ([&] (SplineEditorPoint& n) {
        if (target == nullptr && (n.hovered[0] || n.hovered[1] || n.hovered[2]))
            target = &n;
    });
    // Dragging a hovered node releases every grabbed swing, so a node move and a swing drag never
    // act together.
    if (target != nullptr)
    {
        chain->getStart()->forEachInChain ([] (SplineEditorPoint& n) {
            for (auto& block : n.modulation)
                block.grabbed = false;
        });
    }
    else
    {
        // Without a hovered node, each node's first grabbed coordinate follows the mouse.
        chain->getStart()->forEachInChain ([&] (SplineEditorPoint& n) {
            for (int c = 0; c < 3; ++c)
                if (n.modulation[(size_t) c].grabbed)
                {
                    n.dragSwing (mx, my, c);
                    repaint();
                    break;
                }
        });
    }

    bool moved = false;
    if (target != nullptr)
    {
        auto& t = *target;
        // The setters ignore any move that breaks a limit, so the node may stay put while the
        // mouse moves.
        if (t.hovered[0])
        {
            t.setY (my);
            // A jump stands at its previous point: dragging it moves that point.
            if (t.type == jump && t.previous != nullptr)
                t.previous->setX (mx);
            else
                t.setX (mx);
        }
        else if (t.hovered[1])
        {
            t.setControl1X (mx);
            t.setControl1Y (my);
        }
        else
        {
            t.setControl2X (mx);
            t.setControl2Y (my);
        }
        moved = true;
        repaint();
    }

    // Each drag event runs one correction step, even when only a swing moved or nothing did.
    chain->getStart()->validateChain();
    if (moved)
    {
        // The table is written at once for immediate feedback, and requestWrite schedules the
        // debounced rewrite as well.
        chain->getStart()->writeToTable();
        requestWrite();
        return;
    }
    // The marking is drawn or resized only when no node moved in this event.
    const RankedLock::ScopedLockType sl (morvel::splineEditorLock());
    if (marking != nullptr)
    {
        if (marking->drawing)
            marking->drawTo (mx, my);
        else if (marking->handleGrabbed)
            marking->resizeTo (mx, my);
        repaint();
    }
}

void SplineOscillatorEditor::mouseUp (const juce::MouseEvent& e)
{
    if (chain == nullptr)
        return;
    // Restores hover state at the release point after the drag.
    hitTestChain (e.x, e.y);
    chain->getStart()->forEachInChain ([] (SplineEditorPoint& n) {
        for (auto& block : n.modulation)
            block.grabbed = false;
    });
    mouseOver = true;
    {
        const RankedLock::ScopedLockType sl (morvel::splineEditorLock());
        if (marking != nullptr)
        {
            if (marking->drawing)
                marking->finishDrawing();
            marking->handleGrabbed = marking->moving = marking->drawing = false;
            // A click or a rectangle catching fewer than two coordinates leaves no marking.
            if (marking->countSelected() < 2)
                marking.reset();
        }
    }
    repaint();
}

void SplineOscillatorEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (chain == nullptr)
        return;
    const double mx = e.x, my = e.y;
    // A moving marking is dropped when the double click falls outside it.
    if (marking != nullptr && marking->moving && ! marking->contains (mx, my))
    {
        const RankedLock::ScopedLockType sl (morvel::splineEditorLock());
        marking.reset();
    }
    SplineEditorPoint* hit = nullptr;
    chain->getStart()->forEachInChain ([&] (SplineEditorPoint& n) {
        if (hit == nullptr && n.hitTest (mx, my))
            hit = &n;
    });
    const bool split = hit != nullptr;
    if (split)
    {
        auto& n = *hit;
        // Hover flags that the node type has no control point for are cleared. For example, a
        // quadratic node with only hovered[2] set ends with no flags, so c becomes 0; a cubic node
        // with only hovered[2] set gets c = 2.
        if (n.type == linear)
            n.hovered[1] = n.hovered[2] = false;
        else if (n.type == quadratic)
            n.hovered[2] = false;
        const int c = n.hovered[1] ? 1 : (n.hovered[0] || ! n.hovered[2]) ? 0 : 2;
        n.splitAtControlPoint (c, mx, my); // may delete the node
    }
    if (! split)
    {
        // An empty spot gets a new node; selections are cleared and listeners told.
        chain->insertAtClick (e.x, e.y);
        clearFlags (false);
        notifyPointsChanged();
    }
    // Runs after both paths, because a split may have deleted the node that the menu or the
    // marking refers to.
    afterChainChanged();
    requestWrite();
}

bool SplineOscillatorEditor::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    // Only Backspace and Delete are handled; every other key is passed on.
    if (code != juce::KeyPress::backspaceKey && code != juce::KeyPress::deleteKey)
        return false;
    const RankedLock::ScopedLockType sl (morvel::splineEditorLock());
    // Deletion is refused while the marking is being moved or resized, but the key is still
    // consumed.
    if (marking != nullptr && ! marking->moving && ! marking->handleGrabbed)
    {
        marking->deleteSelection();
        marking.reset();
        afterChainChanged();
    }
    return true;
}

void SplineOscillatorEditor::afterChainChanged()
{
    // A deleted node must not stay the target of the point menu.
    if (chain != nullptr && menuNode != nullptr && ! chain->contains (menuNode))
        menuNode = nullptr;
    {
        const RankedLock::ScopedLockType sl (morvel::splineEditorLock());
        if (marking != nullptr)
            marking->forgetMissingNodes();
    }
    repaint();
}

//==============================================================================
bool SplineOscillatorEditor::acceptsShapeName (const juce::String& name) const
{
    // An empty acceptedExtension matches nothing, so only factory shapes are accepted then.
    return (acceptedExtension.isNotEmpty() && name.contains (acceptedExtension)) || isFactorySplineShape (name.toStdString());
}

bool SplineOscillatorEditor::isInterestedInDragSource (const SourceDetails& details)
{
    // Judged by the source component's name, which carries a shape id or a file path.
    return details.sourceComponent != nullptr && acceptsShapeName (details.sourceComponent->getName());
}

void SplineOscillatorEditor::itemDragEnter (const SourceDetails&)
{
    // Registering with the repaint timer keeps paint running, which drives the blink.
    dragOver = true;
    if (repaintTimer != nullptr)
        repaintTimer->addComponent (this);
}

void SplineOscillatorEditor::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);
    // Asks other displays to refresh once the drag highlight is gone.
    aggregator->postEvent (EventIds::refreshDisplay, 1);
}

void SplineOscillatorEditor::itemDropped (const SourceDetails& details)
{
    const auto name = details.sourceComponent != nullptr ? details.sourceComponent->getName() : juce::String();
    // Unlike acceptsShapeName, no extension is checked here: a factory name or any existing
    // absolute file path is loaded.
    bool accepted = isFactorySplineShape (name.toStdString());
    // Anything else must be an existing file; a folder is not loaded.
    if (! accepted && juce::File::isAbsolutePath (name))
        accepted = juce::File (name).existsAsFile();
    // The drag state is cleared whether or not the drop is accepted.
    dragOver = false;
    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);
    aggregator->postEvent (EventIds::refreshDisplay, 1);
    if (accepted)
        requestShapeLoad (name.toStdString());
}

void SplineOscillatorEditor::requestShapeLoad (const std::string& shapeId)
{
    if (! loadShapeByName)
        return;
    // The call owns a copy of the callback, so the host may destroy this editor inside it.
    juce::Component::SafePointer<SplineOscillatorEditor> safeThis (this);
    // The load runs on a later message, and the SafePointer skips it if the editor was deleted
    // before then.
    juce::MessageManager::callAsync ([safeThis, load = loadShapeByName, shapeId] {
        if (safeThis != nullptr)
            load (shapeId);
    });
}

void SplineOscillatorEditor::setGridLock (bool locked)
{
    // Changes the flag for all editors, stores it for the next session, and tells the owner.
    setSplineGridLocked (locked);
    processor.getSettings().setValue ("gridLocked", locked ? 1 : 0);
    if (onGridLockChanged)
        onGridLockChanged (locked);
}

//==============================================================================
double SplineOscillatorEditor::endY (const SplineEditorPoint& node) const
{
    // When the ends are tied, the last node is drawn at the start's height.
    return node.isLast() && ! endsIndependent ? node.first->y : node.y;
}

void SplineOscillatorEditor::paint (juce::Graphics& g)
{
    // Nothing is drawn before the chain exists or while it is normalizing.
    if (chain == nullptr || ! initialised || chain->isNormalizing())
        return;
    const auto& scheme = getColourScheme();
    if (mouseOver)
        g.fillAll (juce::Colours::white.withAlpha ((juce::uint8) 8));
    if (dragOver)
    {
        g.fillAll ((blinkOn ? juce::Colours::white : juce::Colours::black).withAlpha ((juce::uint8) 8));
        g.setColour (scheme[2]);
        g.drawRect (juce::Rectangle<float> (2.0f, 2.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f), 4.0f);
        const auto now = juce::Time::getCurrentTime();
        // The blink flips only during paint, so it advances only while the repaint timer keeps
        // calling paint during a drag.
        if ((now - lastBlink).inMilliseconds() > blinkPeriodMs)
        {
            lastBlink = now;
            blinkOn = ! blinkOn;
        }
    }
    paintSwings (g, scheme);
    paintCurve (g, scheme);
    // Segment highlights are hidden while a marking exists.
    if (marking == nullptr)
        paintHighlights (g, scheme);
    paintMarking (g, scheme);
}

// Each active swing is a 10 px bar centred on its coordinate, with range as a fraction of width or
// height. For example, width 400 and range 0.25 give a 100 px bar from cx - 50 to cx + 50.
void SplineOscillatorEditor::paintSwings (juce::Graphics& g, const ColourScheme& scheme)
{
    chain->getStart()->forEachInChain ([&] (SplineEditorPoint& n) {
        for (int c = 0; c < 3; ++c)
        {
            const auto& block = n.modulation[(size_t) c];
            if (! n.hasControl (c) || block.mode == SplineModulationMode::off)
                continue;
            const float cx = (float) n.coordinateX (c), cy = (float) n.coordinateY (c);
            juce::Rectangle<float> box;
            if (block.mode == SplineModulationMode::vertical)
            {
                const float l = (float) (n.height * block.range);
                box = { cx - 5.0f, cy - l / 2.0f, 10.0f, l };
            }
            else
            {
                const float l = (float) (n.width * block.range);
                box = { cx - l / 2.0f, cy - 5.0f, l, 10.0f };
            }
            const bool selected = n.selected[(size_t) c];
            g.setColour (scheme[selected ? 2 : 1]);
            g.fillRoundedRectangle (box, 3.0f);
            g.setColour (scheme[selected ? 0 : 8]);
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
        }
    });
}

// Adds the segment ending at n to path and draws n's handles and markers. The segment starts at
// the previous node's own y, but ends at endY, so a tied last node closes at the start's height.
void SplineOscillatorEditor::appendSegment (juce::Path& path, juce::Graphics& g, const SplineEditorPoint& n, const ColourScheme& scheme)
{
    const float x = (float) n.x, y = (float) endY (n);
    const auto* prev = n.previous;
    const juce::Point<float> from = prev != nullptr ? juce::Point<float> ((float) prev->x, (float) prev->y) : juce::Point<float> (x, y);
    const juce::Point<float> c1 ((float) n.control1X, (float) n.control1Y), c2 ((float) n.control2X, (float) n.control2Y);
    const auto handleColour = juce::Colour::fromRGB (200, 200, 200).withAlpha ((juce::uint8) 128);
    auto marker = [&] (juce::Point<float> at, float size, float outline, float thickness, bool hovered) {
        g.setColour (hovered ? juce::Colour::fromRGB (200, 255, 200) : scheme[2]);
        g.fillRect (juce::Rectangle<float> (size, size).withCentre (at));
        g.setColour (juce::Colours::black);
        g.drawRect (juce::Rectangle<float> (outline, outline).withCentre (at), thickness);
    };
    switch (n.type)
    {
        case quadratic:
            path.quadraticTo (c1, { x, y });
            g.setColour (handleColour);
            g.drawLine ({ from, c1 }, 0.5f);
            g.drawLine ({ c1, { x, y } }, 0.5f);
            marker (c1, 8.0f, 8.5f, 0.5f, n.hovered[1]);
            break;
        case cubic:
            path.cubicTo (c1, c2, { x, y });
            g.setColour (handleColour);
            g.drawLine ({ from, c1 }, 0.5f);
            g.drawLine ({ c2, { x, y } }, 0.5f);
            marker (c1, 8.0f, 8.5f, 0.5f, n.hovered[1]);
            marker (c2, 8.0f, 8.5f, 0.5f, n.hovered[2]);
            break;
        // The start adds no segment but still gets its point marker below.
        case start:
            break;
        // Every other type, linear and jump included, is drawn as a straight line.
        default:
            path.lineTo (x, y);
            break;
    }
    marker ({ x, y }, 10.0f, 11.0f, 1.0f, n.hovered[0]);
}

void SplineOscillatorEditor::paintCurve (juce::Graphics& g, const ColourScheme& scheme)
{
    juce::Path path;
    auto* s = chain->getStart();
    // The path opens at the start node, whose own call to appendSegment adds no segment.
    path.startNewSubPath ((float) s->x, (float) s->y);
    s->forEachInChain ([&] (SplineEditorPoint& n) { appendSegment (path, g, n, scheme); });
    g.setColour (scheme[0]);
    g.strokePath (path, juce::PathStrokeType (2.0f));
}

void SplineOscillatorEditor::paintHighlights (juce::Graphics& g, const ColourScheme& scheme)
{
    std::vector<const SplineEditorPoint*> segments;
    auto* s = chain->getStart();
    s->forEachInChain ([&] (SplineEditorPoint& n) {
        if (n.hovered[0])
        {
            // Because the ends join, hovering the start or the last node highlights both the first
            // segment and the closing one.
            if (n.isStart() || n.isLast())
            {
                if (s->next != nullptr)
                    segments.push_back (s->next);
                segments.push_back (s->last);
            }
            else
            {
                // An inner point highlights the segments on both sides of it; a hovered control
                // point highlights only its own segment.
                segments.push_back (&n);
                if (n.next != nullptr)
                    segments.push_back (n.next);
            }
        }
        else if (n.hovered[1] || n.hovered[2])
        {
            segments.push_back (&n);
        }
    });
    for (const auto* n : segments)
    {
        // The start has no previous node and so no segment of its own.
        if (n == nullptr || n->previous == nullptr)
            continue;
        juce::Path path;
        path.startNewSubPath ((float) n->previous->x, (float) n->previous->y);
        appendSegment (path, g, *n, scheme);
        g.setColour (scheme[2]);
        // A 5 px line in colour 2 under a 3 px line in colour 0 gives an outlined highlight.
        g.strokePath (path, juce::PathStrokeType (5.0f));
        g.setColour (scheme[0]);
        g.strokePath (path, juce::PathStrokeType (3.0f));
    }
}

void SplineOscillatorEditor::paintMarking (juce::Graphics& g, const ColourScheme& scheme)
{
    // Read under the same lock that the mouse handlers take when they replace or reset the
    // marking.
    const RankedLock::ScopedLockType sl (morvel::splineEditorLock());
    if (marking == nullptr)
        return;
    const auto& m = *marking;
    const juce::Rectangle<float> box ((float) m.x, (float) m.y, (float) m.w, (float) m.h);
    g.setColour (scheme[0].withAlpha ((juce::uint8) 64));
    g.fillRect (box);
    g.setColour (scheme[2].withAlpha ((juce::uint8) 128));
    g.drawRect (box, 1.0f);

    struct Ring
    {
        float diameter;
        int colour;
        juce::uint8 alpha;
    };
    // Each ring gives a diameter, a colour-scheme index and an alpha; five concentric rings mark
    // every selected coordinate.
    const Ring rings[] { { 14, 2, 96 }, { 16, 1, 0 }, { 18, 2, 128 }, { 20, 1, 0 }, { 22, 2, 64 } };
    for (const auto& e : m.entries)
        for (int c = 0; c < 3; ++c)
            if (e.coordinate[(size_t) c])
            {
                const juce::Point<float> at ((float) e.node->coordinateX (c), (float) e.node->coordinateY (c));
                for (const auto& r : rings)
                {
                    g.setColour (scheme[r.colour].withAlpha (r.alpha));
                    g.drawEllipse (juce::Rectangle<float> (r.diameter, r.diameter).withCentre (at), 1.0f);
                }
            }

    // While the rectangle is still being drawn, there are no corner handles and no bounds outline.
    if (m.drawing)
        return;
    const float s = (float) SquareMarking::handleSize;
    // Each handle lies just outside its corner, handleSize pixels square.
    const juce::Rectangle<float> corners[] { { box.getX() - s, box.getY() - s, s, s },
                                             { box.getRight(), box.getY() - s, s, s },
                                             { box.getX() - s, box.getBottom(), s, s },
                                             { box.getRight(), box.getBottom(), s, s } };
    for (const auto& corner : corners)
    {
        g.setColour (scheme[1].withAlpha ((juce::uint8) 196));
        g.fillRect (corner);
        g.setColour (scheme[2]);
        g.drawRect (corner, 1.0f);
    }
    g.setColour (scheme[11]);
    const float dashes[] { 5.0f, 5.0f };
    // The dashed outline shows the marking's bounds rectangle, which is separate from the drawn
    // box.
    const float bx = (float) m.boundsX, by = (float) m.boundsY, br = (float) (m.boundsX + m.boundsW), bb = (float) (m.boundsY + m.boundsH);
    for (const auto& edge : { juce::Line<float> (bx, by, br, by), juce::Line<float> (br, by, br, bb), juce::Line<float> (br, bb, bx, bb),
                              juce::Line<float> (bx, bb, bx, by) })
        g.drawDashedLine (edge, dashes, 2, 1.0f);
}

//==============================================================================
GridOverlay::GridOverlay()
{
    // Clicks pass through to the editor beneath.
    setInterceptsMouseClicks (false, false);
}

void GridOverlay::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 196));
    // A 1 px dark frame is drawn first, and the grid over it.
    g.drawRect (getLocalBounds(), 1);
    drawGrid (g, *this);
}
