/*
 * Builds the catalogue of embedded images, each entry holding a .png file name, a pixel size and a
 * render callback that draws the image only when it is called. Fixed tables of lamp colours and
 * knob colours and sizes drive loops that add the face, knob and dial bodies, gloss overlays,
 * pads, dip switches, toggles and lamps, 40 entries in all. Knob bodies and glosses take their
 * side from knobSide, so a gloss and every body of the same size have the same dimensions and can
 * be layered.
 */
#include "ArtworkCatalogue.h"

#include "ArtworkDrawing.h"
#include "FaceArt.h"
#include "KnobArt.h"
#include "LampArt.h"
#include "SwitchArt.h"
#include "editor/Palette.h"

namespace qv::artwork
{
namespace
{
struct NamedColour
{
    const char* word;
    juce::Colour colour;
};

const NamedColour lampColours[] = {
    { "blue", palette::blue },
    { "mint", palette::mint },
    { "pink", palette::pink },
    { "teal", palette::teal },
    { "vermilion", palette::vermilion },
    { "violet", palette::violet },
    { "sun", palette::sun },
};

struct KnobSpec
{
    const char* word;
    juce::Colour colour;
    int size;
};

const KnobSpec knobs[] = {
    { "blue", palette::blue, 78 },
    { "cream", palette::cream, 78 },
    { "vermilion", palette::vermilion, 78 },
    { "mint", palette::mint, 56 },
    { "pink", palette::pink, 56 },
    { "sun", palette::sun, 56 },
    { "violet", palette::violet, 56 },
    { "cream", palette::cream, 46 },
    { "teal", palette::teal, 46 },
    { "ink", palette::ink, 116 },
};

// Pixel side of a knob's picture: its square of 1.6 × size at twice the resolution.
int knobSide (int size)
{
    // Sides for the sizes in the table. Any other size falls to the default 70, such as the 22 of
    // the small dial and its gloss, which matches the 70 × 70 knob_ink_22 entry.
    switch (size)
    {
        case 116:
            return 370;
        case 78:
            return 248;
        case 56:
            return 178;
        case 46:
            return 146;
        default:
            return 70;
    }
}

} // namespace

std::vector<ArtworkEntry> getArtworkCatalogue()
{
    std::vector<ArtworkEntry> entries;
    // Every name gets .png appended. Width and height are stored as given.
    auto add = [&entries] (juce::String name, int w, int h, std::function<juce::Image()> render) {
        entries.push_back ({ name + ".png", w, h, std::move (render) });
    };

    // The face is 1200 × 860 units drawn at scale 2, hence 2400 × 1720.
    add ("face", 2400, 1720, [] { return renderFace (2); });

    for (const auto& k : knobs)
    {
        const auto side = knobSide (k.size);
        // These are copied into locals so the stored by-value lambda keeps its own values after
        // the loop moves on. Only the 116-unit ink knob gets the accent ring.
        const auto colour = k.colour;
        const auto accent = k.size == 116;
        add ("knob_" + juce::String (k.word) + "_" + juce::String (k.size), side, side, [=] { return renderKnobBody (colour, side, accent); });
    }
    add ("knob_ink_22", 70, 70, [] { return renderDialBody (palette::ink, 70); });

    // One gloss per knob size, 22 included, sized by the same knobSide call as the bodies.
    for (const auto size : { 116, 78, 56, 46, 22 })
    {
        const auto side = knobSide (size);
        add ("gloss_" + juce::String (size), side, side, [=] { return renderKnobGloss (side); });
    }

    // Each pad size maps to a pixel side three times larger: 50 to 150 and 40 to 120.
    for (const auto& [size, side] : { std::pair { 50, 150 }, std::pair { 40, 120 } })
    {
        const auto px = side;
        add ("button_" + juce::String (size) + "_up", px, px, [=] { return renderPad (px, false); });
        add ("button_" + juce::String (size) + "_down", px, px, [=] { return renderPad (px, true); });
    }

    add ("dip_up", 28, 60, [] { return renderDip (28, 60, true); });
    add ("dip_down", 28, 60, [] { return renderDip (28, 60, false); });

    // Three toggle images, for positions 0, 1 and 2, each 120 px square.
    for (int position = 0; position < 3; ++position)
        add ("toggle_" + juce::String (position), 120, 120, [=] { return renderToggle (120, position); });

    // Each lamp colour yields an on and an off image, 14 in all.
    for (const auto& lamp : lampColours)
    {
        const auto colour = lamp.colour;
        add ("led_" + juce::String (lamp.word) + "_on", 70, 70, [=] { return renderLamp (colour, 70, true); });
        add ("led_" + juce::String (lamp.word) + "_off", 70, 70, [=] { return renderLamp (colour, 70, false); });
    }
    return entries;
}

} // namespace qv::artwork
