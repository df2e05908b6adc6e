/*
 * Paints everything on the face that is not a child control: the cached background art, the brand
 * mark, section headers, knob and pad labels, switch labels and routing badges. paint is the entry
 * point and runs its steps in order, with the background first so that later text lands on top.
 * The text helpers leave their font and colour set on the Graphics context, so each step sets its
 * own before drawing. Captions, lit labels and badges follow the mode state and raw parameter
 * values read during paint, so they only change when the face repaints.
 */
#include "editor/CategoryColour.h"
#include "editor/Face.h"
#include "editor/Fonts.h"
#include "editor/HelpTexts.h"
#include "editor/Palette.h"

namespace qv::ui
{

namespace
{
// Works on a copy so that the caller's font keeps its kerning.
float trackedWidth (const juce::Font& font, const juce::String& text, float spacing)
{
    auto f = font;
    f.setExtraKerningFactor (spacing);
    return f.getStringWidthFloat (text);
}
// The embedded stand-in faces run wider than the preferred condensed
// families; narrow the font rather than lose letters off the end.
void drawTrackedTextFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                            juce::Justification justification, float spacing)
{
    // A string that is too wide has its horizontal scale cut to 98% of the fitting factor: a 200
    // px string in a 150 px box gets 0.735 of its scale. The shrunk font stays set on g
    // afterwards, and text that already fits is drawn unchanged.
    auto font = g.getCurrentFont();
    const float width = trackedWidth (font, text, spacing);
    if (width > area.getWidth() && width > 0.0f)
    {
        font.setHorizontalScale (font.getHorizontalScale() * area.getWidth() / width * 0.98f);
        g.setFont (font);
    }
    drawTrackedText (g, text, area, justification, spacing);
}
} // namespace

void Face::paintSectionHeader (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title,
                               const juce::String& subtitle, juce::Colour dotColour)
{
    const float x = (float) area.getX(), y = (float) area.getY();
    // The title box is inset 16 px on each side, so a 328 px section leaves 296 px, and a section
    // narrower than 32 px gets a zero-width box.
    const float boxW = (float) std::max (0, area.getWidth() - 32);
    const auto titleFont = getCondensedExtraBoldFont (18.0f);
    g.setColour (palette::ink);
    g.setFont (titleFont);
    drawTrackedTextFitted (g, title, { x + 16.0f, y, boxW, 30.0f }, juce::Justification::centredLeft, 0.16f);

    if (subtitle.isEmpty())
        return;

    // The dot sits 12 px past the title's tracked width, measured with the unshrunk font. The
    // subtitle fills whatever remains of the title box, floored at zero.
    const float dx = x + 16.0f + trackedWidth (titleFont, title, 0.16f) + 12.0f;
    g.setColour (dotColour);
    g.fillEllipse (dx, y + 12.0f, 8.0f, 8.0f);
    g.setColour (palette::ink.withAlpha ((juce::uint8) 217));
    g.setFont (getCondensedDemiBoldFont (13.0f));
    drawTrackedText (g, subtitle, { dx + 13.0f, y + 1.0f, std::max (0.0f, x + 16.0f + boxW - dx - 13.0f), 30.0f },
                     juce::Justification::centredLeft, 0.1f);
}

void Face::paintControlLabel (juce::Graphics& g, juce::Rectangle<int> control, const juce::String& name,
                              const juce::String& caption, juce::Colour captionColour, int gap)
{
    // The label area runs 30 px past the control on each side, so a name wider than a small knob
    // still centres under it.
    const float x = (float) control.getX() - 30.0f, w = (float) std::max (0, control.getWidth() + 60);
    const float top = (float) (control.getBottom() + gap);
    g.setColour (palette::ink);
    g.setFont (getCondensedExtraBoldFont (14.0f));
    drawTrackedTextFitted (g, name, { x, top, w, 15.0f }, juce::Justification::centred, 0.14f);

    if (caption.isNotEmpty())
    {
        g.setColour (captionColour);
        g.setFont (getCondensedDemiBoldFont (12.0f));
        // The caption sits 14 px below the name, so its box overlaps the name's 15 px box by one
        // pixel.
        drawTrackedText (g, caption, { x, top + 14.0f, w, 15.0f }, juce::Justification::centred, 0.04f);
    }
}

void Face::paintSwitchLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                             juce::Justification justification, bool lit)
{
    // The label keeps whatever font the caller has set; only the colour marks the lit position.
    g.setColour (lit ? palette::vermilion.darker (0.2f) : palette::ink.withAlpha ((juce::uint8) 140));
    drawTrackedText (g, text, area.toFloat(), justification, 0.12f);
}

void Face::paintBadge (juce::Graphics& g, const juce::String& text, juce::Point<float> centre, bool lit, float height)
{
    auto font = getCondensedExtraBoldFont (12.5f);
    font.setExtraKerningFactor (0.12f);
    g.setFont (font);
    // The pill is the kerned text width plus 7 px on each side, centred on the given point, and
    // its corner radius of half the height gives fully round ends.
    const float w = font.getStringWidthFloat (text) + 14.0f;
    const juce::Rectangle<float> badge (centre.x - w * 0.5f, centre.y - height * 0.5f, w, height);

    g.setColour (lit ? palette::ink : palette::paper.withAlpha ((juce::uint8) 240));
    g.fillRoundedRectangle (badge, height * 0.5f);
    g.setColour (palette::ink.withAlpha (lit ? 1.0f : 0.55f));
    g.drawRoundedRectangle (badge, height * 0.5f, 1.0f);
    g.setColour (lit ? palette::cream : palette::ink);
    g.drawText (text, badge, juce::Justification::centred, true);
}

void Face::paintFaceImage (juce::Graphics& g)
{
    if (! faceImage.isValid())
        return;

    // Resampling the full-size art on every paint is the costliest part of a
    // frame, so it is done once per device scale and then blitted.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The cache is keyed by physical pixel size: a 600 x 430 editor on a 2x display needs a 1200 x
    // 860 image. A resize, or a move to a display with another scale, rebuilds the image;
    // otherwise the stored one is reused.
    const int width = juce::roundToInt ((float) getWidth() * scale);
    const int height = juce::roundToInt ((float) getHeight() * scale);
    if (width <= 0 || height <= 0)
        return;

    if (scaledFaceImage.getWidth() != width || scaledFaceImage.getHeight() != height)
    {
        // The image is created without clearing, and the stretched art is then drawn across its
        // full bounds.
        scaledFaceImage = juce::Image (juce::Image::RGB, width, height, false);
        juce::Graphics scaledGraphics (scaledFaceImage);
        scaledGraphics.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        scaledGraphics.drawImage (faceImage, scaledFaceImage.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    }

    // The image, built at physical size, is drawn back over the local bounds, which at the device
    // scale is one pixel to one pixel.
    g.drawImage (scaledFaceImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void Face::paint (juce::Graphics& g)
{
    paintFaceImage (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The mode state and its category set the wet header's subtitle, dot colour and caption colour
    // below.
    const auto state = getModeState();
    const int category = getModeCategory (state.wetMode);
    const auto categoryColour = getCategoryColour (category);

    const juce::Colour ringColours[] = { palette::blue, palette::pink, palette::sun };
    for (int i = 0; i < 3; ++i)
    {
        // Three rings with diameters of 30, 21 and 12, each nudged right and up from the one
        // before, form the mark to the left of the name.
        const float d = 30.0f - 9.0f * (float) i;
        g.setColour (ringColours[i].withAlpha ((juce::uint8) 217));
        g.drawEllipse (juce::Rectangle<float> (d, d).withCentre ({ 42.0f + 1.2f * (float) i, 50.0f - 0.8f * (float) i }), 2.4f);
    }

    g.setColour (palette::ink);
    g.setFont (getCondensedExtraBoldFont (30.0f));
    drawTrackedTextFitted (g, "QUORVANE", { 66.0f, 30.0f, 148.0f, 40.0f }, juce::Justification::centredLeft, 0.16f);

    g.setFont (getCondensedExtraBoldFont (17.0f));
    drawTrackedText (g, "MOTION", { 32.0f, 118.0f, 110.0f, 20.0f }, juce::Justification::centredLeft, 0.14f);
    drawTrackedText (g, "CUSTOMIZE", { 612.0f, 118.0f, 120.0f, 20.0f }, juce::Justification::centredLeft, 0.14f);
    g.setColour (palette::slate);
    g.setFont (getCondensedDemiBoldFont (12.0f));
    g.drawText ("knobs that move", juce::Rectangle<float> (32.0f, 138.0f, 110.0f, 16.0f), juce::Justification::centredLeft, true);
    g.drawText ("how it behaves", juce::Rectangle<float> (612.0f, 138.0f, 120.0f, 16.0f), juce::Justification::centredLeft, true);

    // Faint plates sit under the two rows of eight switches at the top of the face.
    for (float x0 : { 134.0f, 728.0f })
    {
        const juce::Rectangle<float> plate (x0, 110.0f, 396.0f, 38.0f);
        g.setColour (palette::ink.withAlpha ((juce::uint8) 15));
        g.fillRoundedRectangle (plate, 6.0f);
        g.setColour (palette::ink.withAlpha ((juce::uint8) 46));
        g.drawRoundedRectangle (plate, 6.0f, 1.0f);
    }

    g.setColour (palette::slate);
    g.setFont (getCondensedDemiBoldFont (11.0f));
    g.drawText ("ON", juce::Rectangle<float> (1140.0f, 115.0f, 30.0f, 12.0f), juce::Justification::centredLeft, true);
    g.drawText ("OFF", juce::Rectangle<float> (1140.0f, 132.0f, 30.0f, 12.0f), juce::Justification::centredLeft, true);

    // Each header area traces its panel, and the title sits 16 px inside it; only LOOP, WET and
    // PHRASE LOOPER carry a subtitle and a dot.
    paintSectionHeader (g, { 16, 176, 328, 504 }, "LOOP", "MICRO-LOOPER", palette::vermilion);
    paintSectionHeader (g, { 856, 176, 328, 504 }, "WET", juce::String (getCategoryName (category)).toUpperCase(), categoryColour);
    paintSectionHeader (g, { 16, 690, 182, 152 }, "FILTER", {}, {});
    paintSectionHeader (g, { 206, 690, 202, 152 }, "SPACE", {}, {});
    paintSectionHeader (g, { 416, 690, 400, 152 }, "PHRASE LOOPER", "UP TO 60 SECONDS", palette::teal);
    paintSectionHeader (g, { 1020, 690, 164, 152 }, "MOTION", {}, {});
    paintSectionHeader (g, { 824, 690, 188, 152 }, "LFO", {}, {});

    // In envelope mode the two LFO knobs are relabelled ATTACK and DECAY.
    const bool envelope = juce::roundToInt (rawValue ("lfoMode")) == 1;
    paintControlLabel (g, { 838, 744, 56, 56 }, envelope ? "ATTACK" : "RATE", {}, {}, 8);
    paintControlLabel (g, { 942, 744, 56, 56 }, envelope ? "DECAY" : "SHAPE", {}, {}, 8);

    g.setFont (getCondensedExtraBoldFont (13.0f));
    // The label that matches loopMode 0, 1 or 2 is lit, and all three share the 13 px font set
    // just above.
    paintSwitchLabel (g, "ENV", { 80, 250, 64, 16 }, juce::Justification::centredRight, state.loopMode == 0);
    paintSwitchLabel (g, "TAPE", { 140, 214, 80, 14 }, juce::Justification::centred, state.loopMode == 1);
    paintSwitchLabel (g, "STRETCH", { 216, 250, 80, 16 }, juce::Justification::centredLeft, state.loopMode == 2);

    const auto loopCaption = palette::vermilion.darker (0.25f);
    const auto wetCaption = categoryColour.darker (0.3f);
    // captionId names the knob whose caption getKnobCaption supplies for the current state; pads
    // pass an empty id.
    struct Label
    {
        juce::Rectangle<int> control;
        const char* name;
        const char* captionId; // the knob whose caption follows the state, if any
        juce::Colour captionColour;
        int gap;
    };
    const Label upperLabels[] = {
        { { 61, 328, 78, 78 }, "LENGTH", "loopLength", loopCaption, 10 },
        { { 221, 328, 78, 78 }, "MODIFY", "loopModify", loopCaption, 10 },
        { { 85, 542, 50, 50 }, "LOOP", "", {}, 6 },
        { { 225, 542, 50, 50 }, "DUB", "", {}, 6 },
        { { 911, 232, 78, 78 }, "TIME", "wetTime", wetCaption, 10 },
        { { 1051, 232, 78, 78 }, "MODIFY", "wetModify", wetCaption, 10 },
        { { 911, 380, 78, 78 }, "ACTIVITY", "activity", wetCaption, 10 },
        { { 1051, 380, 78, 78 }, "SHAPE", "shape", wetCaption, 10 },
        { { 905, 570, 50, 50 }, "WET", "", {}, 6 },
        { { 995, 570, 50, 50 }, "FREEZE", "", {}, 6 },
        { { 1085, 570, 50, 50 }, "HOLD", "", {}, 6 },
    };
    for (auto& label : upperLabels)
        paintControlLabel (g, label.control, label.name, getKnobCaption (label.captionId, state), label.captionColour, label.gap);

    g.setColour (palette::slate);
    g.setFont (getCondensedDemiBoldFont (11.0f));
    g.drawText ("VARIATION", juce::Rectangle<float> (886.0f, 497.0f, 280.0f, 13.0f), juce::Justification::centredLeft, true);

    g.setColour (palette::ink);
    g.setFont (getCondensedExtraBoldFont (15.0f));
    drawTrackedText (g, "CLOCK", { 550.0f, 644.0f, 100.0f, 16.0f }, juce::Justification::centred, 0.18f);

    // Only the badge that matches routing choice 0, 1 or 2 is lit; ON and MIX are always drawn
    // unlit.
    const int routing = juce::roundToInt (rawValue ("routing"));
    paintBadge (g, "IN", { 690.0f, 560.0f }, routing == 0, 18.0f);
    paintBadge (g, "IN + LOOP", { 742.0f, 518.0f }, routing == 1, 18.0f);
    paintBadge (g, "LOOP", { 800.0f, 560.0f }, routing == 2, 18.0f);
    paintBadge (g, "ON", { 806.0f, 632.0f }, false, 18.0f);
    paintBadge (g, "MIX", { 456.0f, 636.0f }, false, 18.0f);

    const Label lowerLabels[] = {
        { { 36, 744, 56, 56 }, "FREQ", "", {}, 8 },
        { { 124, 744, 56, 56 }, "RES", "", {}, 8 },
        { { 222, 744, 56, 56 }, "AMOUNT", "", {}, 8 },
        { { 654, 754, 46, 46 }, "LEVEL", "", {}, 6 },
        { { 734, 754, 46, 46 }, "FADE", "", {}, 6 },
        { { 1032, 744, 56, 56 }, "RATE", "", {}, 8 },
        { { 1112, 744, 56, 56 }, "SHAPE", "", {}, 8 },
    };
    for (auto& label : lowerLabels)
        paintControlLabel (g, label.control, label.name, {}, {}, label.gap);

    g.setColour (palette::ink.withAlpha ((juce::uint8) 191));
    g.setFont (getCondensedDemiBoldFont (11.5f));
    const char* const looperNames[] = { "REC", "STOP", "UNDO", "CLEAR" };
    // The names are 60 px wide and 50 px apart, each centred under its looper pad: REC spans 426
    // to 486, centred on 456, the middle of the 40 px pad at 436.
    for (int k = 0; k < 4; ++k)
        drawTrackedText (g, looperNames[k], { (float) (426 + 50 * k), 796.0f, 60.0f, 12.0f }, juce::Justification::centred, 0.08f);
}

} // namespace qv::ui
