/*
 * Drives the face's info panel through its hover timer and checks what it shows. The first test
 * feeds a mouse position through face.mousePositionForHelp and calls timerCallback for each case.
 * It then compares the panel's hoverKey, the title of shownEntry, its readout, and the dot colour
 * sampled from a snapshot. Next it changes a parameter under a resting mouse to see the readout
 * refresh on the next tick. The second test sets an unknown key directly and checks that the
 * default entry appears while the readout is kept.
 */
#include "editor/CategoryColour.h"
#include "editor/Face.h"
#include "editor/InfoPanel.h"
#include "editor/Palette.h"
#include "plugin/QuorvaneProcessor.h"
#include "support/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using qvtest::setPlain;

// The panel's category dot, in the panel's own pixels.
juce::Colour dotColourOf (qv::ui::InfoPanel& panel)
{
    // Renders at scale 1.0, so snapshot pixels map one to one onto the panel's local coordinates,
    // which the fixed sample point below depends on.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), false, 1.0f);
    // The dot is read at one fixed pixel, so moving the dot in the panel's layout means moving
    // this point too.
    return image.getPixelAt (21, 20);
}

// Compares red, green and blue within 3 each and ignores alpha, so antialiasing at the sampled
// pixel does not break a match; for example, red 217 against 219 still counts as close.
bool closeTo (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3;
}

TEST (InfoPanel, HoveringControlsThroughTheTimerShowsTheirHelpAndValue)
{
    QuorvaneProcessor processor;
    setPlain (processor, "mix", 0.3f);
    setPlain (processor, "spaceMode", 1.0f);
    setPlain (processor, "filter", 0.5f);
    qv::ui::Face face (processor);
    face.setVisible (true); // as the editor shows it; hidden components take no hover
    auto& panel = *face.infoPanel;

    std::optional<juce::Point<int>> mouse;
    // The timer asks this callback where the mouse is, and an empty optional stands for no mouse
    // over the face, which the first case uses.
    face.mousePositionForHelp = [&mouse] {
        return mouse;
    };

    struct HoverCase
    {
        std::optional<juce::Point<int>> at;
        const char* key;
        const char* title; // the panel's title, before it is set in capitals
        bool hasReadout;
        juce::Colour dot;
    };
    // Each case is one timer tick at a face coordinate; an empty key expects the default Quorvane
    // entry with no readout, including a point over the panel itself.
    const HoverCase cases[] = {
        { std::nullopt, "", "Quorvane", false, qv::ui::palette::sun },
        { juce::Point<int> { 456, 579 }, "mix", "Mix", true, qv::ui::palette::sun },
        { juce::Point<int> { 456, 528 }, "d_mix", "LFO > Mix", true, qv::ui::getCategoryColour (11) },
        { juce::Point<int> { 348, 788 }, "spaceMode:2", "Space length", true, qv::ui::palette::violet },
        { juce::Point<int> { 64, 772 }, "filter", "Filter", true, juce::Colour (0xffd99a00) },
        { juce::Point<int> { 930, 562 }, "wetOn", "Wet", true, qv::ui::palette::pink }, // through the lamp, to the pad beneath
        { juce::Point<int> { 599, 429 }, "mode:7", "Tunnel", false, qv::ui::palette::teal },
        { juce::Point<int> { 100, 50 }, "logo", "Quorvane", false, qv::ui::palette::sun },
        { juce::Point<int> { 214, 50 }, "", "Quorvane", false, qv::ui::palette::sun },
        { juce::Point<int> { 900, 50 }, "", "Quorvane", false, qv::ui::palette::sun }, // the panel takes no clicks
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        mouse = c.at;
        // Calls the timer directly rather than waiting for it, so each case's state is settled
        // before the checks run.
        face.timerCallback();
        EXPECT_EQ (panel.hoverKey, juce::String (c.key));
        EXPECT_EQ (panel.shownEntry().title, juce::String (c.title));
        EXPECT_EQ (panel.readout.isNotEmpty(), c.hasReadout) << panel.readout;
        // The panel must hold exactly what formatReadout gives for the same key, so the rules
        // themselves are checked in the readout tests.
        EXPECT_EQ (panel.readout, face.formatReadout (c.key));
        EXPECT_TRUE (closeTo (dotColourOf (panel), c.dot)) << dotColourOf (panel).toDisplayString (true);
    }

    // The readout follows a value that changes under a resting mouse.
    mouse = juce::Point<int> { 456, 579 };
    // The first tick records the hover over mix at 0.3; the second, after the value changes, must
    // refresh the readout even though the key stays the same.
    face.timerCallback();
    setPlain (processor, "mix", 1.0f);
    face.timerCallback();
    EXPECT_EQ (panel.readout, juce::String (juce::CharPointer_UTF8 ("dry 0% \xc2\xb7 wet 100%")));
}

TEST (InfoPanel, UnknownKeysShowTheDefaultButKeepTheirReadout)
{
    QuorvaneProcessor processor;
    qv::ui::Face face (processor);
    auto& panel = *face.infoPanel;

    // Sets the panel's fields directly, with no timer tick, to show that a key without a help
    // entry falls back to the default entry.
    panel.hoverKey = "wetMode";
    panel.readout = "Reverb";
    EXPECT_EQ (panel.shownEntry().title, "Quorvane");
    EXPECT_TRUE (panel.shownEntry().text.startsWith ("Hover over any control"));
    EXPECT_EQ (panel.shownEntry().category, -1);

    // A general entry draws its readout in sun brightened.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), false, 1.0f);
    const auto readoutColour = qv::ui::palette::sun.brighter (0.3f);
    bool found = false;
    // Scans a small area rather than one pixel, because only some pixels of the readout's glyphs
    // carry the full colour; both loops stop at the first match.
    for (int x = 440; x < 560 && ! found; ++x)
        for (int y = 10; y < 30 && ! found; ++y)
            found = closeTo (image.getPixelAt (x, y), readoutColour);
    EXPECT_TRUE (found);
}

} // namespace
