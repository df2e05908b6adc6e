/*
 * Paints the front panel in the 1200 × 860 face space and returns it as an image at a chosen
 * scale. renderFace sets one scale transform, then calls the painters in a fixed order, each
 * painting over the last: ground, light box, halftone, top strip, the seven section panels, sun,
 * mix seat, mode plate, display wells, and finally paper grain over everything. The layout
 * constants are shared by the painters, so the halftone, the light-box glow and the sun all centre
 * on sunCentre.
 */
#include "FaceArt.h"

#include "ArtworkDrawing.h"
#include "editor/Palette.h"

#include <cmath>

namespace qv::artwork
{
namespace
{
// Face units. renderFace multiplies both by its scale to get the pixel size.
constexpr int faceWidth = 1200, faceHeight = 860;

// The sun sits behind the clock knob at the foot of the light box.
const juce::Point<float> sunCentre { 600.0f, 578.0f };
constexpr float sunRadius = 86.0f;

const juce::Rectangle<float> topStrip { 8.0f, 4.0f, 1184.0f, 92.0f };
const juce::Rectangle<float> lightBox { 352.0f, 176.0f, 496.0f, 504.0f };
const juce::Rectangle<float> modePlate { 359.0f, 372.0f, 482.0f, 99.0f };

// A calm seat under the mix knob, so its scale and arcs are not read against halftone.
const juce::Point<float> mixCentre { 456.0f, 579.0f };
constexpr float mixSeatRadius = 54.0f;

struct Section
{
    juce::Rectangle<float> area;
    juce::Colour colour;
};

// Where the face prints its section headers; the bands must line up with them.
const Section sections[] = {
    { { 16.0f, 176.0f, 328.0f, 504.0f }, palette::vermilion },
    { { 856.0f, 176.0f, 328.0f, 504.0f }, palette::blue },
    { { 16.0f, 690.0f, 182.0f, 152.0f }, palette::sun },
    { { 206.0f, 690.0f, 202.0f, 152.0f }, palette::violet },
    { { 416.0f, 690.0f, 400.0f, 152.0f }, palette::teal },
    { { 824.0f, 690.0f, 188.0f, 152.0f }, palette::mint },
    { { 1020.0f, 690.0f, 164.0f, 152.0f }, palette::pink },
};

constexpr float headerBandHeight = 30.0f;
constexpr float panelCorner = 14.0f;

// Tints are mixed on a whiter stock than the ground so they stay clean, not grey.
const juce::Colour panelBase { 0xfffdfbf6 };

// Recessed seats for the dark displays, a little larger than each display.
const juce::Rectangle<float> displayWells[] = {
    { 608.0f, 10.0f, 576.0f, 80.0f },
    { 356.0f, 180.0f, 488.0f, 186.0f },
    { 40.0f, 452.0f, 280.0f, 50.0f },
    { 432.0f, 722.0f, 368.0f, 16.0f },
};

juce::Path roundedRect (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

void paintGround (juce::Graphics& g)
{
    g.fillAll (palette::paper);

    // The gradient is radial from the face's centre to the top-left corner, about 738 units away.
    // Since all four corners are equally far, the 4% ink darkening is reached only at the corners.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, 600.0f, 430.0f, palette::ink.withAlpha (0.04f), 0.0f, 0.0f, true);
    g.setGradientFill (vignette);
    g.fillAll();
}

// Over everything, so the whole print shares the paper's grain.
void paintPaperGrain (juce::Graphics& g)
{
    // Paper fibre: faint specks and short strands, light and dark.
    SeededNoise noise (0x51a7e5u);
    // The seed fixes the noise stream, so every run places the same marks. Adding or removing a
    // nextFloat call shifts every later mark. Every seventh mark is a strand and the rest are
    // specks; about 60% are dark.
    for (int i = 0; i < 26000; ++i)
    {
        const auto x = noise.nextFloat() * (float) faceWidth, y = noise.nextFloat() * (float) faceHeight;
        const auto dark = noise.nextFloat() < 0.6f;
        g.setColour ((dark ? palette::ink : juce::Colours::white).withAlpha (0.02f + 0.035f * noise.nextFloat()));
        if (i % 7 == 0)
        {
            const auto a = noise.nextFloat() * juce::MathConstants<float>::pi;
            const auto len = 1.5f + 3.0f * noise.nextFloat();
            g.drawLine (x, y, x + len * std::cos (a), y + len * std::sin (a), 0.35f);
        }
        else
        {
            const auto d = 0.3f + 0.6f * noise.nextFloat();
            g.fillEllipse (x, y, d, d);
        }
    }
}

void paintHalftone (juce::Graphics& g)
{
    // Dots on a 45° screen whose size follows concentric bands about the sun,
    // so the rings read as printed halftone rather than drawn circles.
    constexpr float pitch = 6.5f, bandWidth = 26.0f, reach = 640.0f;
    const auto ink = palette::sun.interpolatedWith (palette::vermilion, 0.35f);
    const auto angle = juce::MathConstants<float>::pi * 0.25f;
    const auto ca = std::cos (angle), sa = std::sin (angle);

    // n = ceil(640 / 6.5) = 99, so a 199 × 199 lattice is rotated 45° about the sun. Only points
    // on the face, with a 4-unit margin, and within reach are drawn.
    const int n = (int) std::ceil (reach / pitch);
    for (int iy = -n; iy <= n; ++iy)
    {
        for (int ix = -n; ix <= n; ++ix)
        {
            const auto u = (float) ix * pitch, v = (float) iy * pitch;
            const juce::Point<float> p (sunCentre.x + u * ca - v * sa, sunCentre.y + u * sa + v * ca);
            if (p.x < -4.0f || p.y < -4.0f || p.x > (float) faceWidth + 4.0f || p.y > (float) faceHeight + 4.0f)
                continue;

            const auto r = p.getDistanceFrom (sunCentre);
            // The 6-unit gap keeps dots off the sun's rim, which paintSun draws later.
            if (r < sunRadius + 6.0f || r > reach)
                continue;

            // t runs from 0 at the sun's edge to 1 at reach. At r = 92, the first ring, t ≈ 0.011,
            // fade ≈ 0.98 and band = 1, so the dot radius is 2.6 × 0.98 ≈ 2.55. Between rings,
            // band falls to 0 and the radius drops to a quarter of that.
            const auto t = (r - sunRadius) / (reach - sunRadius);
            const auto fade = std::pow (1.0f - t, 1.8f);
            const auto band = 0.5f + 0.5f * std::cos (juce::MathConstants<float>::twoPi * (r - sunRadius - 6.0f) / bandWidth);
            const auto radius = 2.6f * fade * (0.25f + 0.75f * band);
            // Dots too small to read are skipped, which thins the field towards reach.
            if (radius < 0.18f)
                continue;

            g.setColour (ink.withAlpha (0.2f + 0.4f * fade));
            g.fillEllipse (p.x - radius, p.y - radius, 2.0f * radius, 2.0f * radius);
        }
    }
}

// Draws a shadow, the fill, an inner white rim 1.2 units in and an outer ink outline, so the plate
// reads as raised off the ground.
void paintRaisedPlate (juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::Colour fill, float shadowAlpha)
{
    const auto shape = roundedRect (area, corner);
    drawSoftShadow (g, shape, palette::ink.withAlpha (shadowAlpha), 5, { 0, 2 });
    g.setColour (fill);
    g.fillPath (shape);
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.drawRoundedRectangle (area.reduced (1.2f), corner - 1.0f, 1.0f);
    g.setColour (palette::ink.withAlpha (0.22f));
    g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
}

void paintTopStrip (juce::Graphics& g)
{
    paintRaisedPlate (g, topStrip, 16.0f, palette::paper.brighter (0.35f).withAlpha (0.96f), 0.25f);

    // A printed pin-line along the strip's foot in the three logo colours.
    const auto y = topStrip.getBottom() - 3.5f;
    const juce::Colour inks[] = { palette::blue, palette::pink, palette::sun };
    // topStrip ends at y 96, so the line sits at 92.5. The 170-unit span is cut into three
    // segments of about 56.7 units, each shortened by 3 to leave gaps.
    const float x0 = topStrip.getX() + 22.0f, span = 170.0f;
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (inks[i].withAlpha (0.85f));
        g.fillRoundedRectangle (x0 + span / 3.0f * (float) i, y, span / 3.0f - 3.0f, 2.0f, 1.0f);
    }
}

void paintLightBox (juce::Graphics& g)
{
    const auto shape = roundedRect (lightBox, panelCorner);
    drawSoftShadow (g, shape, palette::ink.withAlpha (0.22f), 6, { 0, 2 });

    // The glow is radial from the box's centre x (600, the sun's x) at the sun's height out to the
    // box's top edge, so the box is palest around the sun.
    juce::ColourGradient glow (juce::Colour (0xfffffcf4), lightBox.getCentreX(), sunCentre.y,
                               palette::paper.brighter (0.1f), lightBox.getCentreX(), lightBox.getY(), true);
    g.setGradientFill (glow);
    g.fillPath (shape);

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawRoundedRectangle (lightBox.reduced (1.5f), panelCorner - 1.0f, 1.2f);
    g.setColour (palette::ink.withAlpha (0.25f));
    g.drawRoundedRectangle (lightBox.reduced (0.5f), panelCorner, 1.0f);
}

// Each panel gets a fill tinted 11% towards its colour, a wash fading down the panel, a hatched
// header band 30% tinted, and then its rim lines.
void paintSection (juce::Graphics& g, const Section& section)
{
    const auto& area = section.area;
    const auto colour = section.colour;
    const auto shape = roundedRect (area, panelCorner);

    drawSoftShadow (g, shape, palette::ink.withAlpha (0.2f), 5, { 0, 2 });
    g.setColour (panelBase.interpolatedWith (colour, 0.11f));
    g.fillPath (shape);

    // Lighter towards the foot, as if lit from below by the sun.
    juce::ColourGradient wash (colour.withAlpha (0.06f), 0.0f, area.getY(), colour.withAlpha (0.0f), 0.0f, area.getBottom(), false);
    g.setGradientFill (wash);
    g.fillPath (shape);

    {
        juce::Graphics::ScopedSaveState state (g);
        // Clipping to the panel shape lets the square band follow the panel's rounded top corners.
        g.reduceClipRegion (shape);
        const juce::Rectangle<float> band (area.getX(), area.getY(), area.getWidth(), headerBandHeight);
        g.setColour (panelBase.interpolatedWith (colour, 0.3f));
        g.fillRect (band);
        hatch (g, band, 5.0f, 1.3f, colour.darker (0.15f).withAlpha (0.32f));

        juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.35f), 0.0f, band.getY(), juce::Colours::white.withAlpha (0.0f), 0.0f, band.getBottom(), false);
        g.setGradientFill (sheen);
        g.fillRect (band);

        // A dark rule along the band's foot, with a white line just below it, reads as a printed
        // edge.
        g.setColour (colour.darker (0.35f).withAlpha (0.75f));
        g.fillRect (band.getX(), band.getBottom() - 1.0f, band.getWidth(), 1.5f);
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.fillRect (band.getX(), band.getBottom() + 0.5f, band.getWidth(), 1.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.drawRoundedRectangle (area.reduced (1.5f), panelCorner - 1.0f, 1.0f);
    g.setColour (colour.darker (0.45f).withAlpha (0.7f));
    g.drawRoundedRectangle (area.reduced (0.5f), panelCorner, 1.2f);
}

void paintSun (juce::Graphics& g)
{
    juce::ColourGradient halo (palette::sun.withAlpha (0.35f), sunCentre.x, sunCentre.y, palette::sun.withAlpha (0.0f), sunCentre.x + sunRadius + 26.0f, sunCentre.y, true);
    // The stop at 86 / 112 ≈ 0.77 holds the halo near 0.3 alpha out to the disc's edge, so it
    // fades only across the 26 units outside the disc.
    halo.addColour (sunRadius / (sunRadius + 26.0f), palette::sun.withAlpha (0.3f));
    g.setGradientFill (halo);
    g.fillPath (makeCircle (sunCentre, sunRadius + 26.0f));

    // A vertical gradient from a brighter top to a foot reddened towards vermilion, with plain sun
    // at 0.45.
    juce::ColourGradient disc (palette::sun.brighter (0.25f), sunCentre.x, sunCentre.y - sunRadius,
                               palette::sun.interpolatedWith (palette::vermilion, 0.3f), sunCentre.x, sunCentre.y + sunRadius, false);
    disc.addColour (0.45, palette::sun);
    g.setGradientFill (disc);
    g.fillPath (makeCircle (sunCentre, sunRadius));

    // A lighter crown on the disc's upper half.
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (makeCircle (sunCentre, sunRadius));
        juce::ColourGradient crown (juce::Colours::white.withAlpha (0.28f), sunCentre.x - sunRadius * 0.3f, sunCentre.y - sunRadius * 0.8f,
                                    juce::Colours::white.withAlpha (0.0f), sunCentre.x, sunCentre.y, true);
        g.setGradientFill (crown);
        g.fillPath (makeCircle (sunCentre, sunRadius));
    }

    g.setColour (palette::sun.darker (0.35f).withAlpha (0.6f));
    g.drawEllipse (sunCentre.x - sunRadius, sunCentre.y - sunRadius, 2.0f * sunRadius, 2.0f * sunRadius, 1.2f);
}

void paintMixSeat (juce::Graphics& g)
{
    // mixCentre is about 144 units left of the sun, just beyond the 86 + 54 = 140 where the seat
    // would meet the disc. The seat therefore covers halftone and part of the halo but not the
    // disc.
    const auto seat = makeCircle (mixCentre, mixSeatRadius);
    juce::ColourGradient fill (juce::Colour (0xfffffcf4), mixCentre.x, mixCentre.y - mixSeatRadius,
                               palette::paper.brighter (0.15f), mixCentre.x, mixCentre.y + mixSeatRadius, false);
    g.setGradientFill (fill);
    g.fillPath (seat);
    g.setColour (palette::ink.withAlpha (0.14f));
    g.strokePath (seat, juce::PathStrokeType (1.0f));
    g.setColour (palette::ink.withAlpha (0.06f));
    g.strokePath (makeCircle (mixCentre, mixSeatRadius - 4.0f), juce::PathStrokeType (0.8f));
}

void paintModePlate (juce::Graphics& g)
{
    paintRaisedPlate (g, modePlate, 10.0f, palette::paper.brighter (0.2f), 0.14f);
}

void paintDisplayWells (juce::Graphics& g)
{
    for (const auto& display : displayWells)
    {
        // Wells grow by 2 units around thin displays and by 3 around the others. Corners are
        // capped at 12 or at 45% of the well's height, so the 16-high display gets a 20-high well
        // with a corner of 9.
        const auto well = display.expanded (display.getHeight() < 30.0f ? 2.0f : 3.0f);
        const auto corner = juce::jmin (12.0f, well.getHeight() * 0.45f);
        g.setColour (palette::ink.withAlpha (0.2f));
        g.fillRoundedRectangle (well, corner);
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        // The white outline, shifted down one unit inside the darker outline, shows as a light lip
        // along the lower edge.
        g.drawRoundedRectangle (well.translated (0.0f, 1.0f).reduced (0.5f), corner, 1.0f);
        g.setColour (palette::ink.withAlpha (0.35f));
        g.drawRoundedRectangle (well.reduced (0.5f), corner, 1.0f);
    }
}

} // namespace

juce::Image renderFace (int scale)
{
    // Pixel size is face size times scale. The transform lets every painter work in face units.
    auto image = makeCanvas (faceWidth * scale, faceHeight * scale);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    paintGround (g);
    paintLightBox (g);
    // The halftone comes after the light box so the dots print on it. It comes before the
    // sections, sun and plates so those cover the dots in their areas.
    paintHalftone (g);
    paintTopStrip (g);
    for (const auto& section : sections)
        paintSection (g, section);
    paintSun (g);
    paintMixSeat (g);
    paintModePlate (g);
    paintDisplayWells (g);
    paintPaperGrain (g);
    return image;
}

} // namespace qv::artwork
