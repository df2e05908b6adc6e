/*
 * Measures the tracked width of each label the face draws and checks that it fits the box it is
 * drawn in, within half a pixel. Each label becomes a Fit record: a name used in failure messages,
 * the font, the text, the letter spacing and the width available. The tests collect these records
 * and pass them to expectFits. The first test goes through every combination of mode state. The
 * second covers every help key. The third covers fixed labels, and the last test draws the whole
 * face at 1x and 2x and checks one coloured pixel.
 */
#include "editor/CategoryColour.h"
#include "editor/Face.h"
#include "editor/FaceLayout.h"
#include "editor/Fonts.h"
#include "editor/HelpTexts.h"
#include "editor/InsidePanel.h"
#include "editor/QuorvaneEditor.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <set>

// Every text the face draws must fit the rectangle it is drawn in: tracked
// text drops the letters that run past its box, the rest ends in an ellipsis.
namespace
{
using qvtest::setPlain;

// The font arrives by value, so setting the kerning on it leaves the caller's font as it was; the
// spacing is a factor of the font size, not a pixel count.
float trackedWidth (juce::Font font, const juce::String& text, float spacing)
{
    font.setExtraKerningFactor (spacing);
    return font.getStringWidthFloat (text);
}

// One label to check: the text in its font and spacing must measure at most width plus half a
// pixel.
struct Fit
{
    juce::String what;
    juce::Font font;
    juce::String text;
    float spacing;
    float width;
};

// Reports every label that does not fit, not just the first one, and names it with its kind and
// text; the 0.5 px slack allows for rounding in the measured widths.
void expectFits (const std::vector<Fit>& fits)
{
    for (auto& f : fits)
    {
        const float w = trackedWidth (f.font, f.text, f.spacing);
        EXPECT_LE (w, f.width + 0.5f) << f.what << ": \"" << f.text << "\" is " << w << " px in " << f.width;
    }
}

// A pill's label box and font, as the pill paints them.
Fit pillFit (const juce::String& label, int width, int height, bool showsLamp)
{
    // Takes one pixel off each edge of the bounds and clamps at zero, so that a zero-sized pill
    // still gives a valid box.
    const float w = (float) juce::jmax (width - 2, 0), h = (float) juce::jmax (height - 2, 0);
    // A lamp takes half the inner height plus 9 px from the text box, and 1 px of that is given
    // back: for 124x24, w=122 and h=22, so the text gets 122+1-(11+9)=103 px.
    const float textWidth = showsLamp ? juce::jmax (w + 1.0f - (h * 0.5f + 9.0f), 0.0f) : w;
    // The font grows with the pill at 0.62 of the inner height but stops at 13 px: a 24-high pill
    // gives 0.62x22=13.64, which is capped to 13.
    return { "pill", qv::ui::getCondensedDemiBoldFont (juce::jmin (0.62f * h, 13.0f)), label, 0.1f, textWidth };
}

// Captions and display text change with the mode state, so every combination is built: each wet
// mode, four variations, three loop modes, and classic off and on.
TEST (TextFit, StateDependentTextsFitInEveryModeAndState)
{
    using namespace qv::ui;
    std::vector<Fit> fits;

    for (int mode = 0; mode < qv::numWetModes; ++mode)
        for (int variation = 0; variation < 4; ++variation)
            for (int loopMode = 0; loopMode < 3; ++loopMode)
                for (bool classic : { false, true })
                {
                    // Only the fields that captions and display text are read from are set here;
                    // the rest of ModeState keeps its defaults.
                    ModeState s;
                    s.wetMode = mode;
                    s.variation = variation;
                    s.loopMode = loopMode;
                    s.classic = classic;
                    // All six knob captions are checked against the same 138 px box.
                    for (auto* id : { "wetTime", "wetModify", "activity", "shape", "loopLength", "loopModify" })
                        fits.push_back ({ "caption", getCondensedDemiBoldFont (12.0f), getKnobCaption (id, s), 0.04f, 138.0f });

                    // The central display's title and description line (innerW 460).
                    juce::String title (modeLabels[(size_t) mode]);
                    // Modes 1 and 2 show their label alone; every other mode adds two spaces and a
                    // letter A to D for the variation.
                    if (mode != 1 && mode != 2)
                        title << "  " << juce::String::charToString ((juce::juce_wchar) ('A' + variation));
                    fits.push_back ({ "display title", getCondensedExtraBoldFont (20.0f), title, 0.12f, 460.0f });
                    auto line = getVariationText (mode, variation);
                    // When a variation has no text of its own, the display shows the mode's
                    // category name in capitals, so that text is the one measured.
                    if (line.isEmpty())
                        line = juce::String (getCategoryName (getModeCategory (mode))).toUpperCase();
                    fits.push_back ({ "display line", getCondensedDemiBoldFont (12.0f), line, 0.0f, 460.0f });
                }

    // The wet header's subtitle, right of its title and dot.
    const float titleWidth = trackedWidth (getCondensedExtraBoldFont (18.0f), "WET", 0.16f);
    // Five category names are checked, one for each category; the width left is the 296 px header
    // minus the title, a 12 px gap and 13 px for the dot.
    for (int c = 0; c < 5; ++c)
        fits.push_back ({ "wet subtitle", getCondensedDemiBoldFont (13.0f), juce::String (categoryNames[(size_t) c]).toUpperCase(), 0.1f,
                          296.0f - titleWidth - 12.0f - 13.0f });

    // The mode grid: chips are 88 wide, their label starts 18.5 in; headings fill a fifth of 472.
    for (int m = 0; m < qv::numWetModes; ++m)
        fits.push_back ({ "mode chip", getCondensedDemiBoldFont (12.0f), modeLabels[(size_t) m], 0.06f, 87.0f - 18.5f + 0.5f });
    // Each heading gets one fifth of the 472 px grid, 94.4 px.
    for (auto* name : categoryNames)
        fits.push_back ({ "grid heading", getCondensedExtraBoldFont (11.5f), juce::String (name).toUpperCase(), 0.14f, 472.0f / 5.0f });

    // Fits are collected first and checked at the end, so one run reports every overflowing label.
    expectFits (fits);
}

// Panel titles and texts depend on the key and on the mode state, so each key is looked up under
// every mode, loop mode and flag value.
TEST (TextFit, InformationPanelTitlesFitTheirBox)
{
    using namespace qv::ui;
    // These keys belong to controls that are not parameters; every parameter id and every "mode:N"
    // key is added after them.
    juce::StringArray keys { "screen", "loopScreen", "looperStatus", "preset", "presetPrev", "presetNext", "presetSave",
                             "inside", "randomize", "randomBack", "logo", "loopMode", "routing" };
    for (auto& info : qv::getParameterTable())
        keys.add (info.id);
    for (int m = 0; m < qv::numWetModes; ++m)
        keys.add ("mode:" + juce::String (m));

    std::vector<Fit> fits;
    for (auto& key : keys)
        for (int mode = 0; mode < qv::numWetModes; ++mode)
            for (int loopMode = 0; loopMode < 3; ++loopMode)
                for (bool flag : { false, true })
                {
                    // A single flag sets both classic and lfoIsEnvelope, which keeps the loop to
                    // two states rather than four; mixed combinations are not looked up.
                    ModeState s;
                    s.wetMode = mode;
                    s.loopMode = loopMode;
                    s.classic = flag;
                    s.lfoIsEnvelope = flag;
                    // The title is measured in capitals because the panel draws it that way.
                    const auto entry = lookupHelp (key, s);
                    // The title shares its 526-px row with readouts of up to about 150 px.
                    fits.push_back ({ "panel title " + key, getCondensedExtraBoldFont (20.0f), entry.title.toUpperCase(), 0.1f, 526.0f - 150.0f });
                    // Three lines of 526 px, with room for the words that wrap.
                    fits.push_back ({ "panel text " + key, getMediumFont (14.5f), entry.text, 0.0f, 3.0f * 526.0f * 0.9f });
                }
    // The body text is measured as one line against three 526 px lines at 90%, about 1420 px,
    // since wrapping leaves part of each line unused.
    expectFits (fits);
}

// Labels that never change with state: pills, dips, chips, switches, pads and the inside panel
// rows.
TEST (TextFit, FixedLabelsFitTheirControls)
{
    using namespace qv::ui;
    std::vector<Fit> fits;

    // Each pill in the layout is measured in its own bounds and with its own lamp setting, so a
    // layout change is picked up here.
    for (auto& pill : layout::otherPills)
        fits.push_back (pillFit (juce::String::fromUTF8 (pill.labelUtf8), pill.bounds.w, pill.bounds.h, pill.showsLamp));
    // Channel sync and spread/solo labels sit in 98x24 pills without a lamp, so each gets 96 px of
    // text at 13 px.
    for (auto* label : channelSyncTexts)
        fits.push_back (pillFit (juce::String::fromUTF8 (label), 98, 24, false));
    for (auto* label : spreadSoloLabels)
        fits.push_back (pillFit (label, 98, 24, false));
    for (auto& dip : layout::motionDestinations)
        fits.push_back ({ "dip", getCondensedDemiBoldFont (9.5f), dip.label, 0.08f, 50.0f });
    for (auto& dip : layout::optionDips)
        fits.push_back ({ "dip", getCondensedDemiBoldFont (9.5f), dip.label, 0.08f, 50.0f });
    for (auto& knob : insideKnobs)
        fits.push_back ({ "inside label", getCondensedExtraBoldFont (12.5f), knob.label, 0.1f, 106.0f });

    // Chips: 7 px either side, 22 more for an icon.
    const auto chipFit = [] (const char* text, int width, bool bold, bool icon) {
        // RANDOMIZE, 168 wide with an icon, gets 168-2-12-22=132 px; SAVE, 56 wide, gets 42 px.
        const float area = (float) juce::jmax (width - 2 - 12, 0) - (icon ? 22.0f : 0.0f);
        // Bold chips use the extra-bold 13.5 px font with wider spacing; the others use demi-bold
        // at 14 px.
        return Fit { "chip", bold ? getCondensedExtraBoldFont (13.5f) : getCondensedDemiBoldFont (14.0f), text, bold ? 0.12f : 0.04f, area };
    };
    fits.push_back (chipFit ("SAVE", 56, false, false));
    fits.push_back (chipFit ("INSIDE", 104, true, false));
    fits.push_back (chipFit ("RANDOMIZE", 168, true, true));
    fits.push_back (chipFit ("BACK", 86, false, false));
    fits.push_back (chipFit ("DONE", 72, true, false));

    fits.push_back ({ "switch", getCondensedExtraBoldFont (13.0f), "ENV", 0.12f, 64.0f });
    fits.push_back ({ "switch", getCondensedExtraBoldFont (13.0f), "TAPE", 0.12f, 80.0f });
    fits.push_back ({ "switch", getCondensedExtraBoldFont (13.0f), "STRETCH", 0.12f, 80.0f });
    fits.push_back ({ "clock", getCondensedExtraBoldFont (15.0f), "CLOCK", 0.18f, 100.0f });
    fits.push_back ({ "dip row", getCondensedExtraBoldFont (17.0f), "MOTION", 0.14f, 110.0f });
    fits.push_back ({ "dip row", getCondensedExtraBoldFont (17.0f), "CUSTOMIZE", 0.14f, 120.0f });
    fits.push_back ({ "dip row", getCondensedDemiBoldFont (12.0f), "knobs that move", 0.0f, 110.0f });
    fits.push_back ({ "dip row", getCondensedDemiBoldFont (12.0f), "how it behaves", 0.0f, 120.0f });
    for (auto* name : { "REC", "STOP", "UNDO", "CLEAR" })
        fits.push_back ({ "looper pad", getCondensedDemiBoldFont (11.5f), name, 0.08f, 60.0f });
    fits.push_back ({ "inside subtitle", getCondensedDemiBoldFont (12.5f), "Hidden options. They are saved with your presets and host projects.", 0.0f, 442.0f });
    fits.push_back ({ "inside row", getCondensedExtraBoldFont (12.5f), "CHANNEL SYNC", 0.1f, 120.0f });

    // The looper subtitle shares a 368 px row with its title, so the title is measured first and
    // 25 px of gap is taken off as well.
    const float looperTitle = trackedWidth (getCondensedExtraBoldFont (18.0f), "PHRASE LOOPER", 0.16f);
    fits.push_back ({ "looper subtitle", getCondensedDemiBoldFont (13.0f), "UP TO 60 SECONDS", 0.1f, 368.0f - looperTitle - 25.0f });

    expectFits (fits);
}

// The whole face, drawn as a host draws it at both scales in every wet mode.
TEST (TextFit, WholeFaceRendersInEveryModeAtBothScales)
{
    // A real processor and editor are used, so the face draws exactly as a host would show it.
    QuorvaneProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    QuorvaneEditor editor (processor);
    auto& face = editor.getFace();
    for (int mode = 0; mode < qv::numWetModes; ++mode)
    {
        // Changes the wet mode through the parameter and then runs the face's timer tick, the same
        // path a host change takes, before the face is drawn.
        setPlain (processor, "wetMode", (float) mode);
        face.timerCallback();
        for (float scale : { 1.0f, 2.0f })
        {
            // A snapshot at scale 2 draws at twice the resolution, so the image width is 2400 and
            // every coordinate below is multiplied by the scale.
            const auto image = face.createComponentSnapshot (face.getLocalBounds(), true, scale);
            // ASSERT stops this test here, so a wrong size never leads to reading pixels outside
            // the image.
            ASSERT_EQ (image.getWidth(), (int) (1200 * scale));
            // The wet header's dot, right of its title, takes the mode's category colour.
            const float dotX = 872.0f + trackedWidth (qv::ui::getCondensedExtraBoldFont (18.0f), "WET", 0.16f) + 12.0f + 4.0f;
            const auto dot = image.getPixelAt ((int) (scale * dotX), (int) (scale * 192.0f));
            const auto expected = qv::ui::getCategoryColour (qv::ui::getModeCategory (mode));
            // A tolerance of 4 per channel allows for antialiasing at the dot's centre.
            EXPECT_NEAR (dot.getRed(), expected.getRed(), 4) << mode << " x" << scale;
            EXPECT_NEAR (dot.getGreen(), expected.getGreen(), 4) << mode << " x" << scale;
            EXPECT_NEAR (dot.getBlue(), expected.getBlue(), 4) << mode << " x" << scale;
        }
    }
}

} // namespace
