/*
 * Draws the logo's text once into a pixel-scaled image, then paints that image under a scale and
 * tilt that take one animation step per paint. Mouse handlers only set a starting state (squeeze,
 * pop, tilt or wobble) and put the component on the shared repaint timer. Paint takes it off that
 * timer once advanceAnimation reports it settled. Refresh events only flag the text for rendering
 * again.
 */
#include "editor/LogoComponent.h"

#include "editor/EmbeddedFonts.h"
#include "plugin/CheckVersionOnlineThread.h"
#include "services/Resources.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
} // namespace

LogoComponent::LogoComponent (const juce::String& name, std::shared_ptr<juce::Font>, std::shared_ptr<juce::Font>,
                              std::shared_ptr<EventAggregator> agg, std::shared_ptr<ComponentRepaintTimer> timer)
    : Colorable (name, std::move (agg)),
      repaintTimer (std::move (timer)),
      typeface (embeddedfonts::loadTypeface (LogoComponent::typefaceResource)),
      smallFont (embeddedfonts::makeFont (typeface, smallFontHeight)),
      largeFont (embeddedfonts::makeFont (typeface, largeFontHeight))
{
    if (aggregator != nullptr)
        aggregator->subscribe (EventIds::refreshDisplay, this);
}

LogoComponent::~LogoComponent()
{
    // Stops events and leaves the repaint timer first, so neither reaches the component once it is
    // gone.
    stopListening();
    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);
}

void LogoComponent::onEvent (int eventId, int value)
{
    // A scheme change renders the text in the new text colour.
    needsRender = true;
    Colorable::onEvent (eventId, value);
}

juce::String LogoComponent::makeVersionLine (const juce::String& version)
{
    const int lastDot = version.lastIndexOfChar ('.');
    return "version " + (lastDot > 0 ? version.substring (0, lastDot) : version);
}

void LogoComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto& mods = e.mods;
    // Any modifier or the right button starts the wobble; a plain left press squeezes the logo to
    // 0.7 and posts the click.
    wobbling = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isRightButtonDown();
    if (repaintTimer != nullptr)
        repaintTimer->addComponent (this);
    if (! wobbling)
    {
        scale = 0.7;
        energy = 0.0;
        if (aggregator != nullptr)
            aggregator->postEvent (EventIds::logoClicked, clickValue);
        return;
    }
    wobblePhase = 0.0;
    tiltPhase = 0.0;
    energy = 1.0;
}

void LogoComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (wobbling)
        return;
    const int dy = juce::roundToInt (e.getDistanceFromDragStartY());
    if (dy == 0)
        return;
    // The step shrinks as the tilt grows: a 10-pixel pull from straight gives 10 * 0.25 * 0.005 =
    // 0.0125 rad, and only the movement since the last call counts.
    const double amount = (double) (dy - lastDragY) * (0.25 - std::abs (tilt)) * 0.005;
    // Pulling down on the left half turns the logo one way, on the right half the other.
    tilt += e.x < getWidth() / 2 ? -amount : amount;
    tilt = juce::jlimit (-maxTilt, maxTilt, tilt);
    lastDragY = dy;
}

void LogoComponent::mouseUp (const juce::MouseEvent&)
{
    if (repaintTimer != nullptr)
        repaintTimer->addComponent (this);
    lastDragY = 0;
    scale = 1.15;
}

bool LogoComponent::advanceAnimation()
{
    if (wobbling)
    {
        // Energy decays by 2 % per paint, so a wobble from 1 settles after about 456 paints; the
        // phases wrap to stay under 2 pi.
        energy *= 0.98;
        wobblePhase += 2.0 * std::pow (energy, 4.0);
        tiltPhase += 0.5 * energy;
        if (wobblePhase >= twoPi)
            wobblePhase -= twoPi;
        if (tiltPhase >= twoPi)
            tiltPhase -= twoPi;
        const double e2 = energy * energy;
        scale = 1.0 + 0.35 * e2 * std::sin (wobblePhase);
        tilt = 0.2 * e2 * std::sin (tiltPhase);
        return energy < 0.0001;
    }
    // A held press settles just below full size; a release overshoots and settles at 1.
    scale = scale < 1.0 ? 0.57 * scale + 0.41 : 0.6 * scale + 0.4;
    tilt *= 0.8;
    return std::abs (scale - 1.0) < 0.00005;
}

void LogoComponent::renderText()
{
    const int w = getWidth();
    const int h = getHeight();
    textImage.clear();
    textImage.render ([&] (juce::Graphics& g) { drawText (g, { w, h }, getColourScheme()[11], *largeFont, *smallFont); });
}

void LogoComponent::drawText (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour, const juce::Font& large,
                              const juce::Font& small)
{
    g.setColour (colour);
    g.setFont (large);
    g.drawFittedText ("Morvel\nTESK AUDIO", area, juce::Justification::centred, 1);
    g.setFont (small);
    g.drawFittedText (makeVersionLine (CheckVersionOnlineThread::runningVersionText), area, juce::Justification::centred, 1);
}

void LogoComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // A plain | so the flag is always cleared, even when the image is rendered again for a new
    // size anyway.
    if (textImage.needsRender (g, w, h) | needsRender.exchange (false))
        renderText();

    const bool settled = advanceAnimation();

    const float fw = (float) w;
    const float fh = (float) h;
    const float s = (float) scale;
    // Offsets that keep the scaled image centred: a 200-wide logo at 1.15 shifts by -15.
    const float dx = fw / 2.0f * (1.0f - s);
    const float dy = fh / 2.0f * (1.0f - s);
    const auto transformFor = [&] (float offset)
    {
        return juce::AffineTransform::scale (1.0f / textImage.getScale())
            .scaled (s)
            .translated (dx + offset, dy + offset)
            .rotated ((float) tilt, fw / 2.0f, fh / 2.0f);
    };

    // While popped out, a black shadow in the text's shape is filled first, further off and darker
    // as the scale grows: at 1.15 it sits 4.8 pixels off at alpha about 0.95.
    if (scale > 1.001)
    {
        const float offset = 32.0f * (s - 1.0f);
        const float alpha = juce::jlimit (0.0f, 1.0f, std::sqrt (6.0f * (s - 1.0f)));
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (textImage.getImage(), transformFor (offset));
        g.setColour (juce::Colours::black.withAlpha (alpha));
        g.fillAll();
    }
    g.setOpacity (1.0f);
    // At rest the image is drawn untransformed so it lands on its own pixels.
    if (scale == 1.0 && tilt == 0.0)
        textImage.draw (g);
    else
        g.drawImageTransformed (textImage.getImage(), transformFor (0.0f), false);

    if (settled && repaintTimer != nullptr)
        repaintTimer->removeComponent (this);
}
