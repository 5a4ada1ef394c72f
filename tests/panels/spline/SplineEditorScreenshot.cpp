// Draws a spline editor with a shape being edited (a hovered point, a rectangle selection)
// and its preview strip, in an editor window on the desktop, into a PNG. Run by hand under
// Xvfb until a panel hosts the editor:
//   xvfb-run -a build/tests/panels/spline_editor_screenshot docs/images/spline-editor.png
#include "TemporaryHome.h"

#include "window/MorvelAudioProcessorEditor.h"
#include "panels/presets/PresetPreviews.h"
#include "panels/spline/ShapeLibrary.h"
#include "panels/spline/SplineOscillatorEditor.h"
#include "plugin/MorvelAudioProcessor.h"

#include <X11/Xlib.h>
#include <cstdio>

namespace
{
// An X error is reported and the picture is taken all the same.
int onXError (Display*, XErrorEvent* event)
{
    // Returning 0 marks the error as handled, so Xlib prints nothing further and the process keeps
    // running instead of leaving through the default handler.
    std::fprintf (stderr, "X error %d (request %d) ignored\n", (int) event->error_code, (int) event->request_code);
    return 0;
}

void runFor (int ms)
{
    // Runs the JUCE message loop for the given milliseconds, so pending layout, repaints, timers
    // and async calls take place before the next step.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Where the spline pop-up will stand: a section box with the grid, the editor and the strip.
class Panel : public Colorable
{
public:
    // The panel owns no state of its own; everything it draws comes from the colour scheme it gets
    // as a Colorable.
    Panel() : Colorable ("spline screenshot", nullptr) {}
    void paint (juce::Graphics& g) override
    {
        const auto& scheme = getColourScheme();
        g.fillAll (scheme[3]);
        g.setColour (scheme[7]);
        // A rounded box inset 4 pixels from every edge, so a strip of the background colour frames
        // it.
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (4.0f), 3.0f);
        g.setColour (scheme[11]);
        g.setFont (16.0f);
        g.drawText ("osc 1", 12, 10, 100, 20, juce::Justification::left);
    }
};

// Builds a synthetic event on the main mouse source with pressure 1 and one click, with c as both
// event and originating component; only a drag uses the separate down position and sets the
// dragged flag, otherwise the event presses where it stands.
juce::MouseEvent event (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             dragged ? down : at, now, 1, dragged);
}
} // namespace

int main (int argc, char** argv)
{
    // Exit code 2 means no output path was given, 1 that the PNG could not be written, 0 that it
    // was written.
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    // A relative path is resolved against the working directory, not the executable's folder.
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Declared before the GUI initialiser, so it outlives the JUCE shutdown and every component
    // below.
    morvel::test::TemporaryHome home;
    int result = 1;
    {
        // The inner scopes destroy the window and processor before JUCE shuts down, and JUCE shuts
        // down before main returns.
        juce::ScopedJuceInitialiser_GUI gui;
        XSetErrorHandler (onXError);
        {
            // Declared before the window, which holds a reference to it, so it is destroyed after
            // the window.
            auto processor = std::make_unique<MorvelAudioProcessor>();
            MorvelAudioProcessorEditor window (*processor, processor->getEventAggregator());
            Panel panel;
            panel.setBounds (0, 0, 640, 330);
            // Panel bounds of 640 x 330 fix the size of the snapshot.
            window.getScaledContent().addAndMakeVisible (panel);

            // A shape of the library, and two saved copies for the strip.
            loadShapeIntoTable (*processor, "init:saturated_sine", 0, false);
            // The first two shapes are saved as files for the strip to list; the third stays
            // loaded in table 0 and is what the editor shows.
            const auto folder = ShapeLibrary::getShapesFolder (*processor);
            writeShapeFile (*processor, 0, false, folder.getChildFile ("warm.ostrovikshape"));
            loadShapeIntoTable (*processor, "init:filtershape_2", 0, false);
            writeShapeFile (*processor, 0, false, folder.getChildFile ("sweep.ostrovikshape"));
            loadShapeIntoTable (*processor, "init:sidechain_long", 0, false);

            // The strip below it reaches y = 40 + 200 + 2 + 48 = 290, inside the 330-pixel panel.
            const juce::Rectangle<int> area (60, 40, 520, 200);
            GridOverlay grid;
            grid.setBounds (area);
            // Added before the editor, so the editor is stacked above the grid.
            panel.addAndMakeVisible (grid);
            auto editor = std::make_shared<SplineOscillatorEditor> ("spline editor", *processor, processor->getEventAggregator(),
                                                                    SplineOscillatorEditor::oscillatorTable, 0, window.getRepaintTimer());
            // With false the end point follows the start, as the editor tests check.
            editor->endsIndependent = false;
            editor->setBounds (area);
            panel.addAndMakeVisible (*editor);
            // Called only after the bounds are set; an editor without a size builds no chain.
            editor->initialisePoints();

            PresetPreviewsComponent strip ("presetPreviewComponentForSplineEnvelope", processor->getEventAggregator(), {}, {}, {});
            strip.setBounds (area.getX(), area.getBottom() + 2, area.getWidth(), 48);
            panel.addAndMakeVisible (strip);
            strip.setShapeFiles (listShapeFiles (*processor));

            window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            window.setVisible (true);
            // Gives the window time to appear, lay out and paint before the synthetic mouse
            // events.
            runFor (300);

            // Editing: two points taken in a rectangle, a third under the mouse.
            const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
            auto* points = editor->getPoints();
            // The third and fourth nodes of the chain, counting the start as the first.
            auto* a = points->next->next;
            auto* b = a->next;
            // The box encloses both points with a 15-pixel margin as long as b lies right of and
            // above a.
            const juce::Point<float> from ((float) a->x - 15.0f, (float) b->y - 15.0f), to ((float) b->x + 15.0f, (float) a->y + 15.0f);
            editor->mouseDown (event (*editor, from, left, from, false));
            editor->mouseDrag (event (*editor, to, left, from, true));
            // The tests show that a rectangle holding more than one coordinate outlives the
            // mouse-up, which keeps the selection visible in the picture.
            editor->mouseUp (event (*editor, to, juce::ModifierKeys(), from, false));
            auto* hovered = b->next;
            // A move with no buttons only sets the hover highlight on the node after b.
            editor->mouseMove (event (*editor, { (float) hovered->x, (float) hovered->y }, {}, {}, false));
            runFor (200);

            // Only the panel is captured, not the window's title bar or frame.
            const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
            out.getParentDirectory().createDirectory();
            juce::FileOutputStream stream (out);
            juce::PNGImageFormat png;
            // FileOutputStream opens an existing file at its end, so the position is reset and the
            // file truncated before the PNG is written.
            if (stream.openedOk() && (stream.setPosition (0), stream.truncate().wasOk()) && png.writeImageToStream (image, stream))
            {
                std::printf ("wrote %s\n", out.getFullPathName().toRawUTF8());
                result = 0;
            }
            // Taken off the desktop while its peer still exists, before the window goes out of
            // scope.
            window.removeFromDesktop();
        }
    }
    return result;
}
