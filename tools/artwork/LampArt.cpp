/*
 * Draws a panel lamp on a transparent square in either state from one routine. Lit adds a coloured
 * halo and a whitened glowing core; unlit adds a drop shadow and a core dimmed towards ink. Both
 * share the dark bezel, the glass, the top reflection and the lower rim light, and the last two
 * are brighter when lit.
 */
#include "LampArt.h"

#include "ArtworkDrawing.h"
#include "editor/Palette.h"

namespace qv::artwork
{
juce::Image renderLamp (juce::Colour colour, int side, bool lit)
{
    auto image = makeCanvas (side, side);
    juce::Graphics g (image);

    const auto s = (float) side;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);
    // At side 70 the bezel radius is 15.75 px and the glass radius 11.55 px.
    const auto bezelR = s * 0.225f, glassR = s * 0.165f;

    if (lit)
    {
        // The halo fills the whole square, from nearly opaque at the centre to transparent at the
        // square's edge.
        juce::ColourGradient halo (colour.brighter (0.3f).withAlpha (0.9f), c.x, c.y, colour.withAlpha (0.0f), c.x + s * 0.5f, c.y, true);
        halo.addColour (0.4, colour.withAlpha (0.5f));
        halo.addColour (0.7, colour.withAlpha (0.16f));
        g.setGradientFill (halo);
        g.fillPath (makeCircle (c, s * 0.5f));
    }
    else
    {
        drawSoftShadow (g, makeCircle (c, bezelR), juce::Colours::black.withAlpha (0.45f), juce::roundToInt (s * 0.04f), { 0, juce::roundToInt (s * 0.02f) });
    }

    juce::ColourGradient bezel (palette::ink.brighter (0.6f), c.x, c.y - bezelR, palette::ink.darker (0.6f), c.x, c.y + bezelR, false);
    g.setGradientFill (bezel);
    g.fillPath (makeCircle (c, bezelR));
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    // A black ring 0.015 × side wide separates the glass from the bezel.
    g.fillPath (makeCircle (c, glassR + s * 0.015f));

    const auto glass = makeCircle (c, glassR);
    if (lit)
    {
        juce::ColourGradient core (colour.interpolatedWith (juce::Colours::white, 0.75f), c.x, c.y - glassR * 0.1f, colour.darker (0.1f), c.x + glassR, c.y, true);
        core.addColour (0.3, colour.interpolatedWith (juce::Colours::white, 0.4f));
        core.addColour (0.65, colour.brighter (0.2f));
        g.setGradientFill (core);
    }
    else
    {
        const auto dim = colour.interpolatedWith (palette::ink, 0.62f);
        // The bright point sits below centre and the gradient reaches 1.35 glass radii, so the dim
        // glass is lighter at its foot.
        juce::ColourGradient core (dim.brighter (0.25f), c.x, c.y + glassR * 0.35f, dim.darker (0.5f), c.x, c.y - glassR, true);
        g.setGradientFill (core);
    }
    g.fillPath (glass);

    // The dome of the glass: a window reflection at the top, a rim of light below.
    juce::Path reflection;
    reflection.addEllipse (c.x - glassR * 0.6f, c.y - glassR * 0.82f, glassR * 1.2f, glassR * 0.7f);
    juce::ColourGradient shine (juce::Colours::white.withAlpha (lit ? 0.75f : 0.5f), c.x, c.y - glassR * 0.82f,
                                juce::Colours::white.withAlpha (0.0f), c.x, c.y - glassR * 0.1f, false);
    g.setGradientFill (shine);
    g.fillPath (reflection);

    g.setColour (juce::Colours::white.withAlpha (lit ? 0.35f : 0.14f));
    juce::Path lower;
    // The arc from 2.2 to 4.1 rad clockwise from twelve is centred close to π, at six o'clock.
    lower.addCentredArc (c.x, c.y, glassR * 0.82f, glassR * 0.82f, 0.0f, 2.2f, 4.1f, true);
    g.strokePath (lower, juce::PathStrokeType (s * 0.02f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (juce::Colours::white.withAlpha (0.2f));
    g.drawEllipse (c.x - bezelR + 0.8f, c.y - bezelR + 0.8f, 2.0f * bezelR - 1.6f, 2.0f * bezelR - 1.6f, 1.0f);
    return image;
}

} // namespace qv::artwork
