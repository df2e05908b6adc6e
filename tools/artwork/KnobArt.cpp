/*
 * Draws knob art on transparent squares whose knob radius is side × 0.3125, so a 248-px image
 * holds a knob of radius 77.5 px. renderKnobBody and renderDialBody build a body from the same
 * layers: soft shadow, dark skirt, a ring of lit ridges from drawRidges, a turned cap from drawCap
 * and a bevel from drawBevel. renderKnobGloss draws only highlights but computes r and the cap
 * radius as the body does, so a gloss of the same side lies exactly over a body.
 */
#include "KnobArt.h"

#include "ArtworkDrawing.h"
#include "editor/Palette.h"

#include <cmath>

namespace qv::artwork
{
namespace
{
// The nominal radius of the knob in its square (half the size in 1.6 × size).
constexpr float bodyRadiusFraction = 0.3125f;

void drawRidges (juce::Graphics& g, juce::Point<float> c, float inner, float outer, int count, juce::Colour base)
{
    g.setColour (base);
    g.fillPath (makeRing (c, inner, outer));

    // Angles run clockwise from twelve (x uses sin, y uses −cos), matching lightFacing. Each crest
    // is 0.28 and each groove 0.22 of the arc one pitch spans at the outer radius, and grooves sit
    // half a pitch past their crest.
    const auto pitch = juce::MathConstants<float>::twoPi / (float) count;
    const auto arcWidth = pitch * outer;
    for (int i = 0; i < count; ++i)
    {
        const auto a = pitch * (float) i;
        const auto s = std::sin (a), k = -std::cos (a);
        const auto lit = lightFacing (a);

        // A raised ridge: a bright crest with a dark groove beside it.
        const auto crest = juce::Line<float> (c.x + inner * s, c.y + inner * k, c.x + outer * 0.985f * s, c.y + outer * 0.985f * k);
        // Squaring lit narrows the bright crests to the side facing the light, while the grooves
        // darken as lit falls.
        g.setColour (juce::Colours::white.withAlpha (0.08f + 0.34f * lit * lit));
        g.drawLine (crest, arcWidth * 0.28f);

        const auto b = a + pitch * 0.5f;
        const auto bs = std::sin (b), bk = -std::cos (b);
        g.setColour (juce::Colours::black.withAlpha (0.16f + 0.22f * (1.0f - lit)));
        g.drawLine (c.x + inner * bs, c.y + inner * bk, c.x + outer * 0.985f * bs, c.y + outer * 0.985f * bk, arcWidth * 0.22f);
    }
}

void drawBevel (juce::Graphics& g, juce::Point<float> c, float radius, float thickness, float strength)
{
    // The gradient runs from white at the upper left to black at the lower right, and strength
    // scales both alphas.
    juce::ColourGradient bevel (juce::Colours::white.withAlpha (0.55f * strength), c.x - radius * 0.5f, c.y - radius,
                                juce::Colours::black.withAlpha (0.4f * strength), c.x + radius * 0.5f, c.y + radius, false);
    g.setGradientFill (bevel);
    // Stroking at radius − thickness / 2 keeps the stroke's outer edge on radius.
    g.strokePath (makeCircle (c, radius - thickness * 0.5f), juce::PathStrokeType (thickness));
}

void drawCap (juce::Graphics& g, juce::Point<float> c, float radius, juce::Colour colour)
{
    juce::ColourGradient face (colour.brighter (0.22f), c.x - radius * 0.55f, c.y - radius,
                               colour.darker (0.22f), c.x + radius * 0.55f, c.y + radius, false);
    face.addColour (0.5, colour);
    g.setGradientFill (face);
    g.fillPath (makeCircle (c, radius));

    // Fine turned grooves, as on a machined cap.
    const auto step = juce::jmax (1.2f, radius / 40.0f);
    // step = max(1.2, radius / 40). A 248-px knob's cap of about 59.7 px gets steps of about 1.49.
    // Grooves alternate white and black at 1.4% alpha.
    int n = 0;
    for (float r = step; r < radius - step; r += step, ++n)
    {
        g.setColour ((n % 2 == 0 ? juce::Colours::white : juce::Colours::black).withAlpha (0.014f));
        g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, step * 0.5f);
    }

    // A slight dish: darker towards the upper rim, lighter at the lower rim.
    juce::ColourGradient dish (juce::Colours::black.withAlpha (0.0f), c.x, c.y, juce::Colours::black.withAlpha (0.1f), c.x, c.y - radius, true);
    // Radial from the centre, so the darkening grows with distance from the centre, reaching 10%
    // at the cap's radius.
    g.setGradientFill (dish);
    g.fillPath (makeCircle (c, radius));
}

} // namespace

juce::Image renderKnobBody (juce::Colour colour, int side, bool accentRing)
{
    auto image = makeCanvas (side, side);
    juce::Graphics g (image);

    const auto s = (float) side;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);
    const auto r = s * bodyRadiusFraction;

    // For side 248 the blur is 7 and the offset 3 px. The second, tighter shadow uses blur max(2,
    // 7 / 3) = 2.
    const auto blur = juce::roundToInt (s * 0.03f);
    drawSoftShadow (g, makeCircle (c, r * 0.98f), palette::ink.withAlpha (0.55f), blur, { 0, juce::roundToInt (s * 0.014f) });
    drawSoftShadow (g, makeCircle (c, r * 1.0f), palette::ink.withAlpha (0.35f), juce::jmax (2, blur / 3), { 0, 1 });

    // Skirt: the dark edge the ridges stand on.
    g.setColour (colour.darker (0.9f));
    g.fillPath (makeCircle (c, r));

    // The ridge count scales with size, kept within 16 to 72. Sides 370, 248, 178 and 146 give 67,
    // 45, 32 and 26 ridges.
    const auto ridgeCount = juce::jlimit (16, 72, juce::roundToInt (s * 0.18f));
    drawRidges (g, c, r * 0.8f, r * 0.985f, ridgeCount, colour.darker (0.3f));

    // Shade the rim as a whole so it reads as a cylinder lit from above.
    juce::ColourGradient rimShade (juce::Colours::white.withAlpha (0.18f), c.x, c.y - r,
                                   juce::Colours::black.withAlpha (0.3f), c.x, c.y + r, false);
    g.setGradientFill (rimShade);
    g.fillPath (makeRing (c, r * 0.8f, r));

    // A dark line at 0.8r, where the ridges begin. The cap at 0.77r leaves a thin strip of ridge
    // ring showing between this line and the cap.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.drawEllipse (c.x - r * 0.8f, c.y - r * 0.8f, r * 1.6f, r * 1.6f, juce::jmax (1.0f, s * 0.006f));

    const auto capR = r * 0.77f;
    drawCap (g, c, capR, colour);
    drawBevel (g, c, capR, juce::jmax (1.2f, s * 0.01f), 1.0f);

    // The ring sits at 0.9 of the cap radius, with a width that scales with the side.
    if (accentRing)
    {
        g.setColour (palette::sun.withAlpha (0.55f));
        const auto ar = capR * 0.9f;
        g.drawEllipse (c.x - ar, c.y - ar, 2.0f * ar, 2.0f * ar, s * 0.006f);
    }

    // The outline is inset half a pixel so the 1-px stroke stays within r.
    g.setColour (palette::ink.withAlpha (0.6f));
    g.drawEllipse (c.x - r + 0.5f, c.y - r + 0.5f, 2.0f * r - 1.0f, 2.0f * r - 1.0f, 1.0f);
    return image;
}

juce::Image renderKnobGloss (int side)
{
    auto image = makeCanvas (side, side);
    juce::Graphics g (image);

    const auto s = (float) side;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);
    const auto r = s * bodyRadiusFraction;
    const auto capR = r * 0.77f;

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (makeCircle (c, capR));
        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.34f), c.x - capR * 0.38f, c.y - capR * 0.5f,
                                    juce::Colours::white.withAlpha (0.0f), c.x - capR * 0.38f + capR * 0.95f, c.y - capR * 0.5f, true);
        g.setGradientFill (sheen);
        g.fillPath (makeCircle (c, capR));

        // A faint reflected light along the lower rim of the cap.
        juce::ColourGradient bounce (juce::Colours::white.withAlpha (0.0f), c.x, c.y + capR * 0.55f,
                                     juce::Colours::white.withAlpha (0.12f), c.x, c.y + capR, false);
        g.setGradientFill (bounce);
        g.fillPath (makeRing (c, capR * 0.8f, capR));
    }

    // Highlight on the ridges across the top left of the rim.
    juce::Path crest;
    // The arc runs from −1.9 to 0.5 rad clockwise from twelve at 0.9r, which lies on the ridge
    // band between 0.8r and 0.985r.
    crest.addCentredArc (c.x, c.y, r * 0.9f, r * 0.9f, 0.0f, -1.9f, 0.5f, true);
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.strokePath (crest, juce::PathStrokeType (r * 0.14f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // A small radial glint in the cap's upper left, fading out over 0.16 of the cap radius.
    const auto spot = capR * 0.16f;
    juce::ColourGradient glint (juce::Colours::white.withAlpha (0.55f), c.x - capR * 0.45f, c.y - capR * 0.55f,
                                juce::Colours::white.withAlpha (0.0f), c.x - capR * 0.45f + spot, c.y - capR * 0.55f, true);
    g.setGradientFill (glint);
    g.fillPath (makeCircle ({ c.x - capR * 0.45f, c.y - capR * 0.55f }, spot));
    return image;
}

juce::Image renderDialBody (juce::Colour colour, int side)
{
    auto image = makeCanvas (side, side);
    juce::Graphics g (image);

    const auto s = (float) side;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);
    const auto r = s * bodyRadiusFraction;

    drawSoftShadow (g, makeCircle (c, r * 0.97f), palette::ink.withAlpha (0.5f), juce::jmax (2, juce::roundToInt (s * 0.04f)), { 0, 1 });

    g.setColour (colour.darker (0.9f));
    g.fillPath (makeCircle (c, r));
    // The dial uses a fixed 18 ridges and a brighter ridge ring. Its cap at 0.74r meets the
    // ridges' inner edge with no strip between them. At side 70, r ≈ 21.9 px and the cap is about
    // 16.2 px.
    drawRidges (g, c, r * 0.74f, r * 0.98f, 18, colour.brighter (0.25f));

    const auto capR = r * 0.74f;
    drawCap (g, c, capR, colour.brighter (0.08f));
    drawBevel (g, c, capR, 1.4f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (c.x - r + 0.5f, c.y - r + 0.5f, 2.0f * r - 1.0f, 2.0f * r - 1.0f, 1.0f);
    return image;
}

} // namespace qv::artwork
