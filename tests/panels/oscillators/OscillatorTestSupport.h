// Fixtures of the oscillator panel tests: a processor with its editor and a main page to
// make the panels under, as the main component makes them, and helpers that run the audio
// callback and read a wave picture back from a snapshot.
#pragma once

#include "../../editor/PageTestSupport.h"

#include "editor/GuiPage.h"
#include "services/ParameterLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <memory>
#include <thread>

namespace morvel::test
{
struct PanelFixture : EditorFixture
{
    PanelFixture()
    {
        resetEditorSettings (processor->getSettings());
        repaintTimer = std::make_shared<ComponentRepaintTimer>();
        page = std::make_unique<GuiPage> (processor.get(), testFont (16.0f), testFont (21.0f), processor->getEventAggregator(),
                                          editor.get(), "main", nullptr, &processor->getParameterHandler(), repaintTimer);
    }
    ~PanelFixture()
    {
        page.reset();
        resetEditorSettings (processor->getSettings());
    }

    // Builds a panel as the main component shows it: sized, then made visible.
    template <typename Panel>
    void show (Panel& panel, int width = 300, int height = 150)
    {
        panel.setBounds (0, 0, width, height);
        panel.setVisible (true);
    }

    void store (int index, double value) { processor->getParameterHandler().setParameter (index, value); }
    double stored (int index) const { return processor->getParameterHandler().getNewestValue (index); }

    // Audio blocks until the predicate holds (display callbacks run at most every 33 ms).
    bool renderUntil (const std::function<bool()>& done, int timeoutMs = 3000)
    {
        if (! prepared)
        {
            processor->prepareToPlay (48000.0, 256);
            prepared = true;
        }
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return done();
            processor->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return true;
    }

    std::shared_ptr<ComponentRepaintTimer> repaintTimer;
    std::unique_ptr<GuiPage> page;
    bool prepared = false;
};

// The row of the brightest pixel of a column of a wave picture: where the curve is drawn.
inline int curveRowAt (const juce::Image& image, int x)
{
    int best = -1;
    float brightest = -1.0f;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const float b = image.getPixelAt (x, y).getBrightness();
        if (b > brightest)
        {
            brightest = b;
            best = y;
        }
    }
    return best;
}

inline int curveRowAt (juce::Component& c, int x)
{
    return curveRowAt (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), x);
}
} // namespace morvel::test
