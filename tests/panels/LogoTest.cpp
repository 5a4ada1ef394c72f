/*
 * Tests how the logo responds to the mouse. A plain press posts one logoClicked event and shrinks
 * the logo, and the release overshoots and springs back to rest. A shift press wobbles and decays
 * without posting. Vertical drags tilt the left and right halves opposite ways. Each test drives
 * the logo with mouse calls and then advances its animation by painting snapshots. The logo stays
 * in the shared repaint timer until it settles, so that membership is the signal to stop painting.
 */
#include "sound/SoundPanelSupport.h"

#include "editor/LogoComponent.h"

#include <gtest/gtest.h>

using namespace morvel::test;

namespace
{
// Each test gets a fresh processor, a repaint timer shared with the logo, and a visible 200 by 70
// logo.
class Logo : public ::testing::Test
{
protected:
    Logo()
    {
        // The pixel scan in the face test covers exactly these 200 by 70 bounds, and the drag
        // test's x positions of 20 and 180 fall on either side of their centre at 100.
        logo.setBounds (0, 0, 200, 70);
        logo.setVisible (true);
    }

    // Paints until the logo leaves the repaint timer; the number of paints it took.
    int paintUntilSettled (int limit = 2000)
    {
        int paints = 0;
        // The limit ends the loop if the logo never leaves the timer, so a stuck animation fails
        // the caller's checks instead of hanging the test.
        while (repaintTimer->contains (&logo) && paints < limit)
        {
            logo.createComponentSnapshot (logo.getLocalBounds());
            ++paints;
        }
        return paints;
    }

    MorvelAudioProcessor processor;
    // Held by shared pointer so the fixture can query the same timer the logo registers itself
    // with.
    std::shared_ptr<ComponentRepaintTimer> repaintTimer = std::make_shared<ComponentRepaintTimer>();
    // Declared after processor, so processor is already built when its event aggregator is passed
    // here.
    LogoComponent logo { "logo", nullptr, nullptr, processor.getEventAggregator(), repaintTimer };
};
} // namespace

TEST_F (Logo, APlainClickPostsOnceAndPopsBackToRest)
{
    EventCounter events (processor.getEventAggregator(), { EventIds::logoClicked });
    logo.mouseDown (mouseEvent (logo, { 100.0f, 35.0f }));
    EXPECT_EQ (events.count (EventIds::logoClicked), 1);
    // The press sets the scale to exactly 0.7 and starts the animation at once, before any paint.
    EXPECT_EQ (logo.scale, 0.7);
    EXPECT_TRUE (repaintTimer->contains (&logo));

    // Held, it settles just below full size and keeps animating.
    for (int i = 0; i < 60; ++i)
        logo.createComponentSnapshot (logo.getLocalBounds());
    // After 60 paints a held press rests near 0.41 / 0.43, about 0.953.
    EXPECT_NEAR (logo.scale, 0.41 / 0.43, 1e-3);
    EXPECT_TRUE (repaintTimer->contains (&logo));

    logo.mouseUp (mouseEvent (logo, { 100.0f, 35.0f }));
    // The release jumps to a 1.15 overshoot, then must settle within 0.00005 of 1.0 in fewer than
    // 100 paints.
    EXPECT_EQ (logo.scale, 1.15);
    const int paints = paintUntilSettled();
    EXPECT_LT (paints, 100);
    EXPECT_NEAR (logo.scale, 1.0, 0.00005);
    EXPECT_FALSE (repaintTimer->contains (&logo));
    // The count is still one, so the release posts nothing.
    EXPECT_EQ (events.count (EventIds::logoClicked), 1);
}

TEST_F (Logo, AModifierClickWobblesWithoutPosting)
{
    EventCounter events (processor.getEventAggregator(), { EventIds::logoClicked });
    // Only the press carries shift; a plain release is enough to start the wobble.
    logo.mouseDown (pressWith (logo, { 100.0f, 35.0f }, juce::ModifierKeys::shiftModifier));
    logo.mouseUp (mouseEvent (logo, { 100.0f, 35.0f }));
    EXPECT_TRUE (logo.wobbling);
    double largest = 0.0;
    double widestTilt = 0.0;
    int paints = 0;
    while (repaintTimer->contains (&logo) && paints < 5000)
    {
        logo.createComponentSnapshot (logo.getLocalBounds());
        largest = std::max (largest, logo.scale);
        widestTilt = std::max (widestTilt, std::abs (logo.tilt));
        ++paints;
    }
    EXPECT_FALSE (repaintTimer->contains (&logo));
    EXPECT_GT (largest, 1.1);
    EXPECT_GT (widestTilt, 0.05);
    // Once the logo leaves the timer, its remaining wobble energy is below 0.0001.
    EXPECT_LT (logo.energy, 0.0001);
    EXPECT_EQ (events.count (EventIds::logoClicked), 0);
}

TEST_F (Logo, DraggingTiltsEachHalfItsOwnWayWithinALimit)
{
    // Resets the tilt, presses at x, drags straight up in 5-pixel steps to 400 pixels above, and
    // reads the tilt before releasing at 35 - 400 = -365.
    const auto dragOn = [&] (float x)
    {
        logo.tilt = 0.0;
        logo.mouseDown (mouseEvent (logo, { x, 35.0f }));
        for (int dy = 5; dy <= 400; dy += 5)
            logo.mouseDrag (dragTo (logo, { x, 35.0f }, { x, 35.0f - (float) dy }));
        const double tilt = logo.tilt;
        logo.mouseUp (mouseEvent (logo, { x, -365.0f }));
        return tilt;
    };
    const double left = dragOn (20.0f);
    const double right = dragOn (180.0f);
    EXPECT_GT (left, 0.0);
    EXPECT_LT (right, 0.0);
    // However far the drag goes, neither tilt may pass maxTilt.
    EXPECT_LE (std::abs (left), LogoComponent::maxTilt);
    EXPECT_LE (std::abs (right), LogoComponent::maxTilt);
}

TEST_F (Logo, TheEmbeddedFaceDrawsTheNameAndVersion)
{
    EXPECT_TRUE (logo.hasEmbeddedTypeface());
    // The patch number is dropped, so "1.3.0" becomes "version 1.3".
    EXPECT_EQ (LogoComponent::makeVersionLine ("1.3.0"), "version 1.3");
    const auto image = logo.createComponentSnapshot (logo.getLocalBounds());
    int inked = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 200; ++x)
            inked += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    // Counts pixels with alpha above 128 out of the 14000 in the snapshot; more than 400 shows the
    // name and version were drawn.
    EXPECT_GT (inked, 400);
}
