#include "EditorTestSupport.h"

#include "editor/ParameterShower.h"
#include "plugin/CheckVersionOnlineThread.h"

#include <gtest/gtest.h>
#include <thread>

using namespace morvel::test;

namespace
{
struct StatusLine
{
    StatusLine()
    {
        shower.setBounds (0, 0, 400, 50);
        shower.stopTimer(); // the tests tick it by hand
        letOtherThreadsReach (shower);
    }
    void paints (int n)
    {
        juce::Image image (juce::Image::ARGB, 400, 50, true);
        juce::Graphics g (image);
        for (int i = 0; i < n; ++i)
            shower.paint (g);
    }
    std::shared_ptr<EventAggregator> events = std::make_shared<EventAggregator> ("status");
    ParameterShower shower { "status", nullptr, events };
};
} // namespace

TEST (StatusLine, ValueZeroIsAParameterTextAndValueOneAHeldMessage)
{
    StatusLine s;
    postStatusMessage (s.events, "0.250", false);
    s.shower.timerCallback();
    EXPECT_EQ (s.shower.getShownText(), "0.250");
    EXPECT_EQ (s.shower.getMessageHold(), 0.0);

    postStatusMessage (s.events, "lfo 1 -> cutoff", true);
    s.shower.timerCallback();
    EXPECT_EQ (s.shower.getShownText(), "lfo 1 -> cutoff");
    EXPECT_EQ (s.shower.getMessageHold(), 30.0);

    // A knob moved while the message is held does not replace it...
    s.paints (29);
    postValueMessage (s.events, 0.5f);
    s.shower.timerCallback();
    EXPECT_EQ (s.shower.getShownText(), "lfo 1 -> cutoff");
    // ...and after 30 paints it does.
    s.paints (1);
    postValueMessage (s.events, 0.75f);
    s.shower.timerCallback();
    EXPECT_EQ (s.shower.getShownText(), "0.750");
}

TEST (StatusLine, PendingTextsOfOneTick)
{
    StatusLine s;
    postStatusMessage (s.events, "first", true);
    postStatusMessage (s.events, "second", true);
    s.shower.timerCallback();
    EXPECT_EQ (s.shower.getShownText(), "second");

    // A parameter text and a message at one tick: the parameter text wins when nothing is
    // held, the message is dropped.
    StatusLine t;
    postStatusMessage (t.events, "message", true);
    postStatusMessage (t.events, "0.100", false);
    t.shower.timerCallback();
    EXPECT_EQ (t.shower.getShownText(), "0.100");
    t.shower.timerCallback();
    EXPECT_EQ (t.shower.getShownText(), "0.100");

    // While a message is held the parameter text is dropped and a pending message shows next.
    postStatusMessage (t.events, "held", true);
    t.shower.timerCallback();
    postStatusMessage (t.events, "next message", true);
    postStatusMessage (t.events, "0.200", false);
    t.shower.timerCallback();
    EXPECT_EQ (t.shower.getShownText(), "held");
    t.shower.timerCallback();
    EXPECT_EQ (t.shower.getShownText(), "next message");
}

// The text stays on its plate: it fades with it, never after it, so it never runs bare across
// the labels beneath the status line.
TEST (StatusLine, TheTextFadesWithItsPlateAndGoesWithIt)
{
    for (const bool message : { false, true })
    {
        SCOPED_TRACE (message);
        StatusLine s;
        if (message)
            s.shower.showMessage ("lfo 1 -> cutoff");
        else
            s.shower.showParameterText ("0.5");
        const int fullPaints = message ? 30 : 12;
        s.paints (fullPaints);
        EXPECT_EQ (s.shower.getPlateAlpha(), 1.0);
        s.paints (1);
        EXPECT_LT (s.shower.getPlateAlpha(), 1.0);
        int paints = 0;
        for (; s.shower.isActive() && paints < 1000; ++paints)
        {
            // What this paint draws: the plate as it was, the text it gave the label.
            const double plateAlpha = s.shower.getPlateAlpha();
            s.paints (1);
            const int text = s.shower.getLabelTextColour().getAlpha();
            EXPECT_LE (text, (int) (plateAlpha * 245.0));
            if ((int) (plateAlpha * 100.0) == 0)
                EXPECT_EQ (text, 0);
        }
        EXPECT_FALSE (s.shower.isActive());
        // About 26 paints of fading after the full ones, whatever the text's own fade says.
        EXPECT_LT (paints, 40);
    }
}

TEST (StatusLine, NewerVersionNotice)
{
    MorvelAudioProcessor processor;
    ParameterShower shower ("status", nullptr, processor.getEventAggregator());
    shower.stopTimer();
    CheckVersionOnlineThread::handleVersionReply (R"({"latest_version":"9.9.9"})", &processor);
    shower.timerCallback();
    EXPECT_EQ (shower.getShownText(), "newer version available 9.9.9");
    EXPECT_EQ (shower.getMessageHold(), 30.0);
}

TEST (StatusLine, TextsPostedFromOtherThreadsShowOnTheTimer)
{
    StatusLine s;
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back ([&s, t]
        {
            for (int i = 0; i < 200; ++i)
                postStatusMessage (s.events, "thread " + std::to_string (t) + " text " + std::to_string (i), false);
        });
    for (int i = 0; i < 50; ++i)
        s.shower.timerCallback();
    for (auto& p : posters)
        p.join();
    // Every thread's last text is its 199th, so whichever came last is shown.
    s.shower.timerCallback();
    EXPECT_TRUE (s.shower.getShownText().startsWith ("thread "));
    EXPECT_TRUE (s.shower.getShownText().endsWith ("text 199"));
}
