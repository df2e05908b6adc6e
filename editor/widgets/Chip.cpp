/*
 * Draws a rounded chip and runs its owner's hooks. The mouse enter and exit handlers only repaint,
 * so paint picks up the hover state through isMouseOver. Every paint and release calls the hooks
 * again, so the text, lit state and clickability follow the owner's state without any stored
 * copies.
 */
#include "editor/widgets/Chip.h"

#include "editor/Fonts.h"
#include "editor/Palette.h"

namespace qv::ui
{
Chip::~Chip() = default;

void Chip::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void Chip::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void Chip::mouseUp (const juce::MouseEvent& e)
{
    // Without an action, a release does nothing.
    if (! onClick)
        return;
    // A press dragged off the chip is cancelled.
    if (e.x < 0 || e.x >= getWidth() || e.y < 0 || e.y >= getHeight())
        return;
    // Clickability is checked again at release time, so a chip that became unclickable during the
    // press does not act.
    if (isClickable && ! isClickable())
        return;
    onClick();
}

void Chip::paint (juce::Graphics& g)
{
    const auto innerW = (float) juce::jmax (0, getWidth() - 2);
    const auto innerH = (float) juce::jmax (0, getHeight() - 2);
    const juce::Rectangle<float> box (1.0f, 1.0f, innerW, innerH);
    const bool active = isActive ? isActive() : false;
    const bool clickable = isClickable ? isClickable() : true;
    // An unclickable chip draws its outline and text at 40% strength.
    const float dim = clickable ? 1.0f : 0.4f;
    const bool hovered = isMouseOver (false);

    if (active)
        g.setColour (palette::ink);
    else
        g.setColour (palette::paper.withAlpha (hovered && clickable ? 1.0f : 0.9f));
    g.fillRoundedRectangle (box, 7.0f);

    g.setColour (palette::ink.withAlpha ((hovered || active ? 1.0f : 0.7f) * dim));
    g.drawRoundedRectangle (box, 7.0f, 1.3f);

    juce::Rectangle<float> textArea (7.0f, 1.0f, juce::jmax (0.0f, innerW - 12.0f), innerH);
    if (paintIcon)
    {
        paintIcon (g, box, active);
        // An icon reserves up to 22 px on the left of the text area.
        const auto iconWidth = juce::jmin (textArea.getWidth(), 22.0f);
        textArea = textArea.withTrimmedLeft (iconWidth);
    }

    g.setColour ((active ? palette::cream : palette::ink).withMultipliedAlpha (dim));
    g.setFont (bold ? getCondensedExtraBoldFont (13.5f) : getCondensedDemiBoldFont (14.0f));
    // An empty getText hook draws no text.
    drawTrackedText (g, getText ? getText() : juce::String(), textArea, juce::Justification::centred, bold ? 0.12f : 0.04f);
}
} // namespace qv::ui
