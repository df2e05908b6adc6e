/*
 * A rotary knob bound to a parameter. Paint draws eleven scale dots, then the knob image, pointer
 * and gloss. After those it draws two optional overlays from hooks: an LFO range arc with its
 * current point, and a motion arc. refreshOverlay is meant to be polled. It repaints while an
 * overlay is live and once more after it stops, so the last overlay gets erased.
 */
#include "editor/widgets/Knob.h"

#include "editor/EmbeddedImages.h"
#include "editor/HelpKey.h"
#include "editor/Palette.h"

namespace qv::ui
{
namespace
{
constexpr float rotaryStart = 3.926991f; // 1.25 pi: lower left
constexpr float rotaryEnd = 8.63938f;    // 2.75 pi: lower right

// Angles run clockwise from 12 o'clock.
juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

void fillDot (juce::Graphics& g, juce::Point<float> centre, float diameter)
{
    g.fillEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawImageInSquare (juce::Graphics& g, const juce::Image& image, juce::Point<float> centre, float side)
{
    g.drawImage (image, juce::Rectangle<float> (side, side).withCentre (centre), juce::RectanglePlacement::stretchToFit);
}

float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    // The default is stored as a 0..1 value. It is clamped and converted to plain units, because
    // the slider holds plain parameter values.
    return parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue()));
}
} // namespace

Knob::Knob (juce::RangedAudioParameter& parameter, const juce::String& imageName, int sizeToUse, juce::Colour pointerColourToUse)
    : size (sizeToUse)
    , pointerColour (pointerColourToUse)
    , attachment (parameter, *this, nullptr)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRotaryParameters (rotaryStart, rotaryEnd, true);
    // A full sweep needs 260 px of drag, more than the depth dial's 180.
    setMouseDragSensitivity (260);
    setVelocityModeParameters (0.6, 1, 0.0, false);
    setDoubleClickReturnValue (true, defaultPlainValue (parameter));
    knobImage = getEmbeddedImage (imageName);
    // The gloss image is chosen by size, so a size of 22 loads "gloss_22".
    glossImage = getEmbeddedImage ("gloss_" + juce::String (size));
    setHelpKey (*this, parameter.getParameterID());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Knob::~Knob() = default;

bool Knob::hasLiveOverlay() const
{
    if (lfoRange)
    {
        float from = 0.0f, to = 0.0f, now = 0.0f;
        // The hook reports whether the LFO is live and fills in the range and current position.
        if (lfoRange (from, to, now))
            return true;
    }

    // A negative motion value means no motion overlay.
    return motionValue && motionValue() >= 0.0f;
}

bool Knob::refreshOverlay()
{
    const bool live = hasLiveOverlay();
    // overlayWasLive allows one more repaint after the overlays stop, to clear what was last
    // drawn.
    const bool needsRepaint = live || overlayWasLive;
    overlayWasLive = live;
    if (needsRepaint)
        repaint();
    return needsRepaint;
}

void Knob::paint (juce::Graphics& g)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto r = (float) size * 0.5f;
    const auto params = getRotaryParameters();
    const auto a0 = params.startAngleRadians;
    const auto span = params.endAngleRadians - a0;
    // The angle comes from the slider's proportion of length, so any skew in the range shows in
    // the pointer.
    const auto pointerAngle = a0 + (float) valueToProportionOfLength (getValue()) * span;

    g.setColour (palette::ink.withAlpha ((juce::uint8) 107));
    for (int i = 0; i <= 10; ++i)
    {
        // The middle dot, at 12 o'clock, is left out when hasDepthDial is set.
        if (i == 5 && hasDepthDial)
            continue;
        // The two end dots and the middle dot are drawn larger.
        const auto dotRadius = (i == 0 || i == 5 || i == 10) ? 1.9f : 1.25f;
        fillDot (g, pointAt (centre, 1.2f * r, a0 + (float) i * span / 10.0f), 2.0f * dotRadius);
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    const auto imageSide = 1.6f * (float) size;
    drawImageInSquare (g, knobImage, centre, imageSide);

    g.setColour (pointerColour);
    g.drawLine (juce::Line<float> (pointAt (centre, 0.24f * r, pointerAngle), pointAt (centre, 0.68f * r, pointerAngle)),
                juce::jmax (0.085f * r, 2.2f));

    g.setOpacity (1.0f);
    drawImageInSquare (g, glossImage, centre, imageSide);

    if (lfoRange)
    {
        float from = 0.0f, to = 0.0f, now = 0.0f;
        if (lfoRange (from, to, now))
        {
            // The range ends are ordered and clamped to proportions of the sweep.
            const auto lo = juce::jlimit (0.0f, 1.0f, juce::jmin (from, to));
            const auto hi = juce::jlimit (0.0f, 1.0f, juce::jmax (from, to));
            const auto thetaLo = a0 + lo * span;
            const auto thetaHi = a0 + hi * span;
            const auto radius = 1.32f * r;

            g.setColour (palette::mint.withAlpha ((juce::uint8) 89));
            // The arc is always at least 0.02 rad long, so a zero-width range still shows.
            strokeArc (g, centre, radius, thetaLo, juce::jmax (thetaLo + 0.02f, thetaHi), 4.5f);
            g.setColour (palette::mint.darker (0.25f));
            strokeArc (g, centre, radius, thetaLo, juce::jmax (thetaLo + 0.02f, thetaHi), 1.6f);

            const auto nowPoint = pointAt (centre, radius, a0 + juce::jlimit (0.0f, 1.0f, now) * span);
            g.setColour (palette::mint.withAlpha ((juce::uint8) 102));
            fillDot (g, nowPoint, 13.0f);
            g.setColour (palette::mint.darker (0.35f));
            fillDot (g, nowPoint, 6.5f);
        }
    }

    if (motionValue)
    {
        const auto m = motionValue();
        if (m >= 0.0f)
        {
            // The motion value is capped at 1. The arc is drawn between the pointer and the motion
            // position, whichever comes first.
            const auto thetaM = a0 + juce::jmin (m, 1.0f) * span;
            const auto radius = 1.2f * r;

            g.setColour (palette::pink.withAlpha ((juce::uint8) 191));
            strokeArc (g, centre, radius, juce::jmin (thetaM, pointerAngle), juce::jmax (thetaM, pointerAngle), 2.0f);

            const auto motionPoint = pointAt (centre, radius, thetaM);
            g.setColour (palette::pink.withAlpha ((juce::uint8) 89));
            fillDot (g, motionPoint, 12.0f);
            g.setColour (palette::pink);
            fillDot (g, motionPoint, 6.0f);
        }
    }
}
} // namespace qv::ui
