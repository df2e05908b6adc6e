/*
 * Builds the wet-mode selector, with one Chip per mode laid out in five category columns. Each
 * chip reads and writes its owner's shared binding. A click sends the chip's index as a complete
 * gesture, and the binding's change callback repaints every chip, so the old and new selections
 * both update. The grid itself paints only the column headings; chips paint their own body, lamp
 * and label, taking the lit lamp image from the owner by category.
 */
#include "editor/widgets/ModeGrid.h"

#include "editor/CategoryColour.h"
#include "editor/EmbeddedImages.h"
#include "editor/Fonts.h"
#include "editor/HelpKey.h"
#include "editor/HelpTexts.h"
#include "editor/Palette.h"

#include <cmath>

namespace qv::ui
{
// Ordered by category index; the constructor loads the "_on" lamp image for each word into lights,
// which selected chips index by their category.
const std::array<const char*, 5> modeGridLedColours { "pink", "vermilion", "teal", "violet", "blue" };

ModeGrid::Chip::Chip (ModeGrid& ownerToUse, int modeIndexToUse)
    : owner (&ownerToUse)
    , modeIndex (modeIndexToUse)
{
}

ModeGrid::Chip::~Chip() = default;

// Hover changes an unselected chip's outline alpha and width, so both entering and leaving
// repaint.
void ModeGrid::Chip::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ModeGrid::Chip::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ModeGrid::Chip::mouseDown (const juce::MouseEvent&)
{
    owner->binding.setValueAsCompleteGesture ((float) modeIndex);
}

bool ModeGrid::Chip::isSelected() const
{
    // Rounds the plain parameter value, so 2.4 selects chip 2 and 2.6 selects chip 3.
    return std::lround (owner->binding.value) == modeIndex;
}

void ModeGrid::Chip::paint (juce::Graphics& g)
{
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    const juce::Rectangle<float> body (0.5f, 0.5f, w, h);
    const auto category = getModeCategory (modeIndex);
    const auto categoryColour = getCategoryColour (category);
    const juce::Point<float> lampCentre (10.5f, h * 0.5f + 0.5f);
    const bool selected = isSelected();

    // A selected chip is filled with its category colour and shows the lit lamp image; an
    // unselected one is paper with a coloured outline and a faint dot.
    if (selected)
    {
        g.setColour (categoryColour);
        g.fillRoundedRectangle (body, 5.0f);
        g.setColour (palette::ink.withAlpha ((juce::uint8) 76));
        g.drawRoundedRectangle (body, 5.0f, 1.0f);
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (owner->lights[(size_t) category], juce::Rectangle<float> (26.0f, 26.0f).withCentre (lampCentre),
                     juce::RectanglePlacement::stretchToFit);
    }
    else
    {
        const bool hovered = isMouseOver();
        g.setColour (palette::paper);
        g.fillRoundedRectangle (body, 5.0f);
        g.setColour (categoryColour.withAlpha ((juce::uint8) (hovered ? 255 : 166)));
        g.drawRoundedRectangle (body, 5.0f, hovered ? 1.6f : 1.1f);
        g.setColour (categoryColour.withAlpha ((juce::uint8) 89));
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (lampCentre));
    }

    g.setColour (selected ? palette::cream : palette::ink);
    g.setFont (getCondensedDemiBoldFont (12.0f));
    drawTrackedText (g, modeLabels[(size_t) modeIndex], { 18.5f, 0.5f, juce::jmax (0.5f + w - 18.5f, 0.0f), h },
                     juce::Justification::centred, 0.06f);
}

ModeGrid::ModeGrid (juce::RangedAudioParameter& wetModeParameter)
    : binding (wetModeParameter,
               [this] (float) {
    for (auto* chip : chips)
        chip->repaint();
    })
{
    for (size_t c = 0; c < lights.size(); ++c)
        lights[c] = getEmbeddedImage ("led_" + juce::String (modeGridLedColours[c]) + "_on");

    for (int i = 0; i < numModes; ++i)
    {
        // Chips are added in mode order, so a chip's index in chips equals its modeIndex.
        auto* chip = chips.add (new Chip (*this, i));
        setHelpKey (*chip, "mode:" + juce::String (i));
        addAndMakeVisible (chip);
    }
}

ModeGrid::~ModeGrid() = default;

void ModeGrid::resized()
{
    const auto columnWidth = (float) getWidth() / 5.0f;
    for (auto* chip : chips)
    {
        const auto column = getModeCategory (chip->modeIndex);
        const auto row = rowOfMode (chip->modeIndex);
        // Rows are 23 px apart below an 18 px heading band. For example, a 500 px grid has 100 px
        // columns, and mode 4 (row 1) in column c gets x = 100c + 3, y = 41, width 94 and height
        // 21.
        chip->setBounds ((int) ((float) column * columnWidth) + 3, 23 * row + 18, (int) columnWidth - 6, 21);
    }
}

void ModeGrid::paint (juce::Graphics& g)
{
    const auto columnWidth = (float) getWidth() / 5.0f;
    g.setFont (getCondensedExtraBoldFont (11.5f));
    for (int c = 0; c < 5; ++c)
    {
        g.setColour (getCategoryColour (c));
        drawTrackedText (g, juce::String (categoryNames[(size_t) c]).toUpperCase(),
                         { (float) c * columnWidth, 0.0f, columnWidth, 15.0f }, juce::Justification::centred, 0.14f);
    }
}
} // namespace qv::ui
