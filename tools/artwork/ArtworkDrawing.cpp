/*
 * Implements the shared drawing helpers: canvases, shadows, circle and ring paths, a
 * light-direction factor and diagonal hatching.
 */
#include "ArtworkDrawing.h"

#include <cmath>

namespace qv::artwork
{
juce::Image makeCanvas (int width, int height)
{
    // Cleared software pixels, so every renderer starts from full transparency.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    return image;
}

void drawSoftShadow (juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int blurRadius, juce::Point<int> offset)
{
    juce::DropShadow (colour, blurRadius, offset).drawForPath (g, shape);
}

juce::Path makeCircle (juce::Point<float> centre, float radius)
{
    juce::Path p;
    p.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    return p;
}

juce::Path makeRing (juce::Point<float> centre, float innerRadius, float outerRadius)
{
    auto p = makeCircle (centre, outerRadius);
    p.addEllipse (centre.x - innerRadius, centre.y - innerRadius, 2.0f * innerRadius, 2.0f * innerRadius);
    // Even-odd filling makes the inner ellipse a hole, leaving only the band between the radii.
    p.setUsingNonZeroWinding (false);
    return p;
}

float lightFacing (float angleFromTwelve)
{
    constexpr float lightAngle = -0.75f; // about ten o'clock
    // Angles are radians clockwise from twelve. At twelve the result is 0.5 + 0.5 × cos 0.75 ≈
    // 0.87.
    return 0.5f + 0.5f * std::cos (angleFromTwelve - lightAngle);
}

void hatch (juce::Graphics& g, juce::Rectangle<float> area, float spacing, float thickness, juce::Colour colour)
{
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.setColour (colour);
    const auto h = area.getHeight();
    // Each stroke rises h over h, a 45° line. Starting h to the left and ending h to the right
    // lets the strokes reach the corners before the clip trims them.
    for (float x = area.getX() - h; x < area.getRight() + h; x += spacing)
        g.drawLine (x, area.getBottom(), x + h, area.getY(), thickness);
}

} // namespace qv::artwork
