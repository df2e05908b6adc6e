/*
 * A rotary slider bound to a depth parameter through a SliderParameterAttachment. Paint works from
 * the value itself. It draws an arc from 12 o'clock out to the depth, green when positive and pink
 * when negative. Over that come the dial image, a pointer and a gloss image on top.
 */
#include "editor/widgets/DepthDial.h"

#include "editor/EmbeddedImages.h"
#include "editor/HelpKey.h"
#include "editor/Palette.h"

namespace qv::ui
{
namespace
{
// Depths below this magnitude draw no arc and a cream pointer. This matches the "off" threshold in
// the depth readouts.
constexpr float activeThreshold = 0.005f;
constexpr float arcRadius = 15.5f;
constexpr float imageSide = 35.2f;

juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}
} // namespace

DepthDial::DepthDial (juce::RangedAudioParameter& depthParameter)
    : attachment (depthParameter, *this, nullptr)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Runs from 1.25 pi to 2.75 pi, which is plus or minus 135 degrees around 12 o'clock. That is
    // the same span paint derives from the depth.
    setRotaryParameters (3.926991f, 8.63938f, true);
    // A shorter drag distance than the main knobs' 260 px covers the full range.
    setMouseDragSensitivity (180);
    setVelocityModeParameters (0.6, 1, 0.0, false);
    // A double-click resets the depth to 0.
    setDoubleClickReturnValue (true, 0.0);
    dialImage = getEmbeddedImage ("knob_ink_22");
    glossImage = getEmbeddedImage ("gloss_22");
    setHelpKey (*this, depthParameter.getParameterID());
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

DepthDial::~DepthDial() = default;

void DepthDial::paint (juce::Graphics& g)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto depth = (float) getValue();
    const bool active = std::abs (depth) > activeThreshold;
    // Drawn from the depth itself: 0 sits at 12 o'clock and +-1 at +-135 degrees.
    const auto angle = 0.75f * juce::MathConstants<float>::pi * depth;

    if (active)
    {
        juce::Path arc;
        // Passing the smaller angle first keeps the arc running forward for both signs.
        arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, juce::jmin (0.0f, angle), juce::jmax (0.0f, angle), true);
        g.setColour (depth > 0.0f ? palette::mint.darker (0.15f) : palette::pink);
        g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (palette::ink.withAlpha ((juce::uint8) 89));
    // The small dot at 12 o'clock marks zero depth.
    g.fillEllipse (juce::Rectangle<float> (2.4f, 2.4f).withCentre ({ centre.x, centre.y - arcRadius }));

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (1.0f);
    const auto square = juce::Rectangle<float> (imageSide, imageSide).withCentre (centre);
    g.drawImage (dialImage, square, juce::RectanglePlacement::stretchToFit);

    if (! active)
        g.setColour (palette::cream.withAlpha ((juce::uint8) 204));
    else
        g.setColour (depth > 0.0f ? palette::mint.brighter (0.3f) : palette::pink);
    // The pointer runs from radius 2.5 to 7.92 along the depth angle.
    g.drawLine (juce::Line<float> (pointAt (centre, 2.5f, angle), pointAt (centre, 7.92f, angle)), 2.0f);

    g.setOpacity (1.0f);
    g.drawImage (glossImage, square, juce::RectanglePlacement::stretchToFit);
}
} // namespace qv::ui
