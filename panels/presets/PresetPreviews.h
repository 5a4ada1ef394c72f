// Shape preview strips: a horizontally scrolling row of thumbnails, one per entry of the
// shape library (the built-in shapes first, then the shape files). A double click loads a
// shape, a right click (or a click with a modifier) offers "load" and "delete", and a drag
// carries the shape id to a spline editor. What loading and deleting do is the owner's.
// Message thread only; thumbnails are rendered while the strip is rebuilt.
#pragma once

#include "editor/SmallDisplays.h"
#include "services/RankedLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using ShapeCallback = std::function<void (std::string shapeId)>;

class PresetWaveShower : public SmallWaveShower,
                         public juce::TooltipClient
{
public:
    static constexpr int numSamples = 80;
    // Every shape drag carries this description; drop targets read the id from the source's name.
    static const juce::var& dragDescription();

    PresetWaveShower (const std::string& shapeId, std::shared_ptr<EventAggregator> aggregator, RankedLock* lock,
                      ShapeCallback onLoad, ShapeCallback onDelete, std::function<void()> onDragStarted);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    juce::String getTooltip() override;
    const float* getSamples() override { return samples.getReadPointer (0); }
    int getNumSamples() override { return numSamples; }

    std::string getDisplayName() const;
    // A section header with the name, "load" (1) and "delete" (2, greyed for built-in shapes).
    juce::PopupMenu createMenu() const;
    void handleMenuResult (int id);

    bool valid = false;
    const std::string shapeId;
    juce::AudioBuffer<float> samples { 1, numSamples };
    ShapeCallback onLoad, onDelete;
    std::function<void()> onDragStarted;
    bool dragStarted = false;

protected:
    virtual void presentMenu (juce::PopupMenu menu);
};

class PresetPreviewsComponentInternal : public Colorable
{
public:
    PresetPreviewsComponentInternal (const juce::String& name, std::shared_ptr<EventAggregator> aggregator, ShapeCallback onLoad,
                                     ShapeCallback onDelete, std::function<void()> onDragStarted);
    ~PresetPreviewsComponentInternal() override;

    // Rebuilds the row: built-in shapes, then the files. A shape that cannot be read leaves
    // its place empty.
    void setShapes (std::vector<std::string> files);
    void setPreviewHeight (int height);
    void paint (juce::Graphics&) override {}

    // The thumbnails of the shapes that could be read, in row order.
    const std::vector<std::unique_ptr<PresetWaveShower>>& getPreviews() const { return previews; }
    int getPreviewSize() const { return previewSize; }

private:
    ShapeCallback onLoad, onDelete;
    std::function<void()> onDragStarted;
    RankedLock lock { LockRank::previewPaint };
    std::vector<std::unique_ptr<PresetWaveShower>> previews;
    int previewSize = 80;
};

class PresetPreviewsComponent : public juce::Viewport
{
public:
    PresetPreviewsComponent (const juce::String& name, std::shared_ptr<EventAggregator> aggregator, ShapeCallback onLoad,
                             ShapeCallback onDelete, std::function<void()> onDragStarted);
    ~PresetPreviewsComponent() override;

    // The owners pass listShapeFiles and call it again after a shape was saved or deleted.
    void setShapeFiles (std::vector<std::string> files);
    PresetPreviewsComponentInternal& getStrip() { return internal; }

private:
    PresetPreviewsComponentInternal internal;
};
