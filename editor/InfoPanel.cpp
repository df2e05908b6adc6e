/*
 * Paints the help panel from the hover key and readout that the face sets. shownEntry looks the
 * key up against the face's current mode state and falls back to a general entry. paint then draws
 * three things: a dot in the entry's category colour, the upper-cased title sharing one row with
 * an optional right-aligned readout, and up to three lines of help text below.
 */
#include "editor/InfoPanel.h"

#include "editor/CategoryColour.h"
#include "editor/Face.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"

namespace qv::ui
{

HelpEntry InfoPanel::shownEntry() const
{
    // An empty key skips the lookup, and lookupHelp gives an empty title for unknown keys, so both
    // cases fall through to the general entry.
    auto entry = hoverKey.isNotEmpty() ? lookupHelp (hoverKey, face->getModeState()) : HelpEntry {};
    if (entry.title.isEmpty())
        entry = { "Quorvane", "Hover over any control to see what it does. Double-click a knob to reset it; shift-drag for fine moves.", -1 };
    return entry;
}

juce::Colour InfoPanel::accentColour (int category)
{
    // Category -1, used for general help and the fallback entry, gets sun; the rest go to
    // getCategoryColour.
    return category < 0 ? palette::sun : getCategoryColour (category);
}

void InfoPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Insets of 16 px at each side and 9 px top and bottom, clamped at zero so a tiny panel yields
    // no negative boxes.
    const float innerW = std::max (0.0f, w - 32.0f), innerH = std::max (0.0f, h - 18.0f);
    paintDisplayBackground (g, getLocalBounds().toFloat(), 9.0f);

    const auto entry = shownEntry();
    const auto accent = accentColour (entry.category);
    // The title row is at most 22 px tall, and the dot is centred on it: with th 22 the dot's top
    // is 9 + 11 - 5 = 15.
    const float th = std::min (innerH, 22.0f);
    g.setColour (accent);
    g.fillEllipse (16.0f, 9.0f + th * 0.5f - 5.0f, 10.0f, 10.0f);

    // The title starts 18 px in, which clears the 10 px dot. The readout is drawn right-justified
    // in this same box.
    const juce::Rectangle<float> titleBox (16.0f + std::min (innerW, 18.0f), 9.0f, innerW - std::min (innerW, 18.0f), th);
    g.setColour (palette::cream);
    g.setFont (getCondensedExtraBoldFont (20.0f));
    drawTrackedText (g, entry.title.toUpperCase(), titleBox, juce::Justification::centredLeft, 0.1f);

    if (readout.isNotEmpty())
    {
        g.setColour (accent.brighter (0.3f));
        g.setFont (getCondensedMediumFont (19.0f));
        g.drawText (readout, titleBox, juce::Justification::centredRight, true);
    }

    // Up to 4 px between title and text, less when the panel is too short.
    const float gap = std::min (innerH - th, 4.0f);
    g.setColour (palette::cream.withAlpha ((juce::uint8) 224));
    g.setFont (getMediumFont (14.5f));
    // The text box lines up with the title at x 34. Text gets three lines at most, squeezed down
    // to 0.95 horizontal scale before it is cut.
    g.drawFittedText (entry.text,
                      { 34, juce::roundToInt (9.0f + th + gap), std::max (0, juce::roundToInt (innerW) - 18),
                        juce::roundToInt (innerH - th - gap) },
                      juce::Justification::topLeft, 3, 0.95f);
}

} // namespace qv::ui
