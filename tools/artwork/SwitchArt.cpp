/*
 * Draws the switch artwork (the push pad, the red DIP switch and the three-position toggle), each
 * on a fresh canvas from makeCanvas at the size the caller asks for. Every renderer paints back to
 * front: soft shadow first, then body gradient, highlights and finally ink outlines, so later
 * layers cover earlier ones. Pad and toggle geometry is given as fractions of the side, so it
 * scales with any size, while the DIP switch uses fixed pixel margins. The helpers makeHexagon,
 * drawChromeBall and drawLever are shared by the toggle, and the steel colours below tint all its
 * metal parts.
 */
#include "SwitchArt.h"

#include "ArtworkDrawing.h"
#include "editor/Palette.h"

#include <cmath>

namespace qv::artwork
{
namespace
{
// Steel tones shared by the washer, nut, bushing, lever shaft and chrome balls.
const juce::Colour dipRed { 0xffd8332b };
const juce::Colour steelLight { 0xffeef0f4 };
const juce::Colour steelMid { 0xffa9afbc };
const juce::Colour steelDark { 0xff59606f };

juce::Path makeHexagon (juce::Point<float> c, float radius, float rotation)
{
    juce::Path p;
    for (int i = 0; i < 6; ++i)
    {
        // Angle zero puts the first vertex straight above the centre, and angles run clockwise on
        // screen because y grows downward; with rotation 0 the hexagon is point-up, and i = 1
        // lands at (c.x + 0.866r, c.y - 0.5r).
        const auto a = rotation + juce::MathConstants<float>::twoPi * (float) i / 6.0f;
        const juce::Point<float> v (c.x + radius * std::sin (a), c.y - radius * std::cos (a));
        if (i == 0)
            p.startNewSubPath (v);
        else
            p.lineTo (v);
    }
    p.closeSubPath();
    return p;
}

void drawChromeBall (juce::Graphics& g, juce::Point<float> c, float radius)
{
    // Radial gradient centred up and to the left, so the brightest part of the ball faces the
    // light; it reaches steelDark about 1.76 radii away, past the lower right edge.
    juce::ColourGradient body (steelLight, c.x - radius * 0.4f, c.y - radius * 0.45f, steelDark, c.x + radius * 0.6f, c.y + radius, true);
    body.addColour (0.55, steelMid);
    g.setGradientFill (body);
    g.fillPath (makeCircle (c, radius));
    g.setColour (palette::ink.withAlpha (0.55f));
    g.drawEllipse (c.x - radius, c.y - radius, radius * 2.0f, radius * 2.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    // A small specular dot placed on the same up-left side as the gradient's bright centre.
    g.fillPath (makeCircle ({ c.x - radius * 0.35f, c.y - radius * 0.4f }, radius * 0.22f));
}

void drawLever (juce::Graphics& g, juce::Point<float> c, float side, float direction)
{
    // The shaft tapers from a half-width of 0.065 side at the bushing to 0.042 side at the tip; at
    // side 64 that is a reach of 24.96 px, with half-widths of 4.16 and 2.69 px.
    const auto reach = side * 0.39f;
    const auto baseHalf = side * 0.065f, tipHalf = side * 0.042f;
    const juce::Point<float> tip (c.x + direction * reach, c.y);

    juce::Path shaft;
    shaft.startNewSubPath (c.x, c.y - baseHalf);
    shaft.lineTo (tip.x, tip.y - tipHalf);
    shaft.lineTo (tip.x, tip.y + tipHalf);
    shaft.lineTo (c.x, c.y + baseHalf);
    shaft.closeSubPath();

    // Both shadows are drawn before any fill so they sit under the shaft and ball, and they are
    // offset downward to match the light from above.
    drawSoftShadow (g, shaft, juce::Colours::black.withAlpha (0.45f), juce::roundToInt (side * 0.03f), { 0, juce::roundToInt (side * 0.05f) });
    drawSoftShadow (g, makeCircle (tip, side * 0.075f), juce::Colours::black.withAlpha (0.45f), juce::roundToInt (side * 0.03f), { 0, juce::roundToInt (side * 0.05f) });

    // Chrome reads from the bright stripe along the top of the shaft.
    juce::ColourGradient chrome (steelMid, c.x, c.y - baseHalf, steelDark, c.x, c.y + baseHalf, false);
    chrome.addColour (0.25, steelLight);
    chrome.addColour (0.6, steelMid);
    g.setGradientFill (chrome);
    g.fillPath (shaft);
    g.setColour (palette::ink.withAlpha (0.5f));
    g.strokePath (shaft, juce::PathStrokeType (1.0f));

    // The ball is drawn last; its radius of 0.075 side exceeds the tip half-width of 0.042 side,
    // so it hides the shaft's square end.
    drawChromeBall (g, tip, side * 0.075f);
}

} // namespace

juce::Image renderPad (int side, bool pressed)
{
    auto image = makeCanvas (side, side);
    juce::Graphics g (image);

    const auto s = (float) side;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);
    // The ring extends to 0.375 side and the well to 0.325; the cap must stay inside the well in
    // both states: at side 100 the pressed cap spans y 21.8 to 81.0, inside the well's 17.5 to
    // 82.5.
    const auto ringR = s * 0.375f, holeR = s * 0.325f;

    drawSoftShadow (g, makeCircle (c, ringR), palette::ink.withAlpha (0.5f), juce::roundToInt (s * 0.03f), { 0, juce::roundToInt (s * 0.015f) });

    // The dark ring, a little lighter on its upper face.
    juce::ColourGradient ring (palette::ink.brighter (0.35f), c.x, c.y - ringR, palette::ink.darker (0.5f), c.x, c.y + ringR, false);
    g.setGradientFill (ring);
    g.fillPath (makeCircle (c, ringR));
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    // The white highlight is inset 1.5 px and the black edge 0.5 px, so both 1 px strokes fall
    // inside the ring instead of spilling past its edge.
    g.drawEllipse (c.x - ringR + 1.5f, c.y - ringR + 1.5f, 2.0f * ringR - 3.0f, 2.0f * ringR - 3.0f, 1.2f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawEllipse (c.x - ringR + 0.5f, c.y - ringR + 0.5f, 2.0f * ringR - 1.0f, 2.0f * ringR - 1.0f, 1.0f);

    // The well the cap sits in.
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.fillPath (makeCircle (c, holeR));

    // Pressed, the cap shrinks slightly and drops by 0.014 side; released, it rises by 0.004 side,
    // so at side 100 its centre moves from y 49.6 to 51.4.
    const auto capR = pressed ? s * 0.296f : s * 0.302f;
    const juce::Point<float> capC (c.x, c.y + (pressed ? s * 0.014f : -s * 0.004f));
    const auto cap = makeCircle (capC, capR);
    const auto cream = pressed ? palette::cream.darker (0.1f) : palette::cream;

    // Only the raised cap casts a shadow; pressed, it sits flush in the well.
    if (! pressed)
        drawSoftShadow (g, cap, juce::Colours::black.withAlpha (0.6f), juce::roundToInt (s * 0.02f), { 0, juce::roundToInt (s * 0.012f) });

    juce::ColourGradient dome (cream.brighter (pressed ? 0.05f : 0.4f), capC.x - capR * 0.35f, capC.y - capR * 0.45f,
                               cream.darker (pressed ? 0.28f : 0.2f), capC.x + capR * 0.3f, capC.y + capR * 1.05f, true);
    dome.addColour (0.55, cream);
    g.setGradientFill (dome);
    g.fillPath (cap);

    if (pressed)
    {
        // Pressed in: the rim of the well throws a shadow over the cap's top.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (cap);
        // The shade runs from 42% black at the cap's top edge to clear at 0.35 radius above its
        // centre.
        juce::ColourGradient inner (juce::Colours::black.withAlpha (0.42f), capC.x, capC.y - capR,
                                    juce::Colours::black.withAlpha (0.0f), capC.x, capC.y - capR * 0.35f, false);
        g.setGradientFill (inner);
        g.fillPath (cap);
    }
    else
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (cap);
        g.setColour (juce::Colours::white.withAlpha (0.45f));
        g.drawEllipse (capC.x - capR + 1.5f, capC.y - capR + 1.5f, 2.0f * capR - 3.0f, 2.0f * capR - 3.0f, 1.6f);
    }

    g.setColour (palette::ink.withAlpha (pressed ? 0.55f : 0.35f));
    g.drawEllipse (capC.x - capR, capC.y - capR, 2.0f * capR, 2.0f * capR, 1.0f);
    return image;
}

juce::Image renderDip (int width, int height, bool on)
{
    auto image = makeCanvas (width, height);
    juce::Graphics g (image);

    const auto w = (float) width, h = (float) height;
    // Inset by half a pixel so the 1 px outline lands on whole pixels.
    const juce::Rectangle<float> housing (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    juce::ColourGradient body (dipRed.brighter (0.25f), 0.0f, 0.0f, dipRed.darker (0.35f), w, h, false);
    body.addColour (0.45, dipRed);
    g.setGradientFill (body);
    g.fillRoundedRectangle (housing, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.28f));
    g.drawRoundedRectangle (housing.reduced (1.0f), 3.0f, 1.0f);
    g.setColour (dipRed.darker (1.2f));
    g.drawRoundedRectangle (housing, 4.0f, 1.0f);

    // The "on" end of the housing carries a small printed bar.
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.fillRoundedRectangle (w * 0.5f - 4.0f, 2.5f, 8.0f, 2.0f, 1.0f);

    // The slot keeps fixed 7 px margins and a 14 px width, so its height is h - 14 and the housing
    // needs to be comfortably taller than 14 px.
    const juce::Rectangle<float> slot (w * 0.5f - 7.0f, 7.0f, 14.0f, h - 14.0f);
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.fillRoundedRectangle (slot, 2.5f);
    // Darkens only the top 6 px of the slot, as if the housing's upper edge were shading it.
    juce::ColourGradient slotShade (juce::Colours::black.withAlpha (0.5f), 0.0f, slot.getY(), juce::Colours::transparentBlack, 0.0f, slot.getY() + 6.0f, false);
    g.setGradientFill (slotShade);
    g.fillRoundedRectangle (slot, 2.5f);

    const auto sliderH = slot.getHeight() * 0.46f;
    // The slider takes 46% of the slot, 1.5 px in from the top (on) or the bottom (off); at h = 40
    // the slot is 26 px tall, the slider 11.96 px, and its top sits at y 8.5 or 19.54.
    const juce::Rectangle<float> slider (slot.getX() + 1.5f, on ? slot.getY() + 1.5f : slot.getBottom() - 1.5f - sliderH, slot.getWidth() - 3.0f, sliderH);
    // The lambda builds the rounded path in place for the shadow call, which takes a path rather
    // than a rectangle.
    drawSoftShadow (g, [&] {
        juce::Path p;
        p.addRoundedRectangle (slider, 2.0f);
        return p;
    }(),
                    juce::Colours::black.withAlpha (0.6f), 2, { 0, 1 });
    juce::ColourGradient cap (juce::Colours::white, slider.getX(), slider.getY(), juce::Colour (0xffc9c6c0), slider.getX(), slider.getBottom(), false);
    g.setGradientFill (cap);
    g.fillRoundedRectangle (slider, 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    for (int i = 0; i < 3; ++i)
    {
        const auto y = slider.getCentreY() - 3.0f + 3.0f * (float) i;
        g.fillRect (slider.getX() + 2.5f, y, slider.getWidth() - 5.0f, 1.0f);
    }
    return image;
}

juce::Image renderToggle (int side, int position)
{
    auto image = makeCanvas (side, side);
    juce::Graphics g (image);

    const auto s = (float) side;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);

    // Washer under the nut.
    const auto washerR = s * 0.3f;
    drawSoftShadow (g, makeCircle (c, washerR), juce::Colours::black.withAlpha (0.45f), juce::roundToInt (s * 0.03f), { 0, juce::roundToInt (s * 0.02f) });
    juce::ColourGradient washer (steelMid, c.x, c.y - washerR, steelDark.darker (0.3f), c.x, c.y + washerR, false);
    g.setGradientFill (washer);
    g.fillPath (makeCircle (c, washerR));
    g.setColour (palette::ink.withAlpha (0.6f));
    g.drawEllipse (c.x - washerR, c.y - washerR, 2.0f * washerR, 2.0f * washerR, 1.0f);

    // Hexagonal nut, each flat shaded by how it faces the light.
    const auto nutR = s * 0.235f;
    const auto innerR = s * 0.165f;
    // Each facet spans 60 degrees between the outer and inner radius, starting from the top
    // vertex, so its corners match makeHexagon with rotation 0 and the outline strokes line up
    // with it; the facet's mid-angle is passed to lightFacing to pick its shade between steelDark
    // and steelLight.
    for (int i = 0; i < 6; ++i)
    {
        const auto a0 = juce::MathConstants<float>::twoPi * (float) i / 6.0f;
        const auto a1 = a0 + juce::MathConstants<float>::twoPi / 6.0f;
        juce::Path facet;
        facet.startNewSubPath (c.x + nutR * std::sin (a0), c.y - nutR * std::cos (a0));
        facet.lineTo (c.x + nutR * std::sin (a1), c.y - nutR * std::cos (a1));
        facet.lineTo (c.x + innerR * std::sin (a1), c.y - innerR * std::cos (a1));
        facet.lineTo (c.x + innerR * std::sin (a0), c.y - innerR * std::cos (a0));
        facet.closeSubPath();
        g.setColour (steelDark.interpolatedWith (steelLight, lightFacing ((a0 + a1) * 0.5f)));
        g.fillPath (facet);
    }
    juce::ColourGradient top (steelLight, c.x - innerR, c.y - innerR, steelMid, c.x + innerR, c.y + innerR, false);
    g.setGradientFill (top);
    g.fillPath (makeHexagon (c, innerR, 0.0f));
    g.setColour (palette::ink.withAlpha (0.65f));
    g.strokePath (makeHexagon (c, nutR, 0.0f), juce::PathStrokeType (1.2f));
    g.setColour (palette::ink.withAlpha (0.25f));
    g.strokePath (makeHexagon (c, innerR, 0.0f), juce::PathStrokeType (1.0f));

    // The bushing the lever leaves through.
    const auto bushingR = s * 0.09f;
    // The gradient runs opposite to the washer's, dark above and light below.
    juce::ColourGradient bushing (steelDark, c.x, c.y - bushingR, steelLight, c.x, c.y + bushingR, false);
    g.setGradientFill (bushing);
    g.fillPath (makeCircle (c, bushingR));
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillPath (makeCircle (c, bushingR * 0.62f));

    // Position 1 shows only the lever's ball end-on; any position other than 0 or 1 falls to the
    // else branch and points right, like 2.
    if (position == 1)
    {
        drawSoftShadow (g, makeCircle (c, s * 0.1f), juce::Colours::black.withAlpha (0.5f), juce::roundToInt (s * 0.04f), { 0, juce::roundToInt (s * 0.035f) });
        drawChromeBall (g, c, s * 0.1f);
    }
    else
    {
        drawLever (g, c, s, position == 0 ? -1.0f : 1.0f);
    }
    return image;
}

} // namespace qv::artwork
