/*
 * Draws and drives a rounded switch bound to one parameter. With choice below zero it toggles
 * around 0.5; otherwise it sets the parameter to its choice index. The same test feeds isOn, which
 * picks the lit or unlit look. dimmed lowers the alpha, and showsLamp adds a small lamp and moves
 * the label to its right.
 */
#include "editor/widgets/Pill.h"

#include "editor/Fonts.h"
#include "editor/HelpKey.h"
#include "editor/Palette.h"

#include <cmath>

namespace qv::ui
{
Pill::Pill (juce::RangedAudioParameter& parameter, const juce::String& labelToUse, juce::Colour colourToUse, int choiceToUse)
    : colour (colourToUse)
    , binding (parameter, [this] (float) { repaint(); })
    , label (labelToUse)
    , choice (choiceToUse)
{
    const auto id = parameter.getParameterID();
    // Radio pills on one parameter get distinct help keys by appending ":" and their choice.
    setHelpKey (*this, choice < 0 ? id : id + ":" + juce::String (choice));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

Pill::~Pill() = default;

bool Pill::isOn() const
{
    if (choice < 0)
        return binding.value > 0.5f;
    return std::lround (binding.value) == choice;
}

void Pill::mouseDown (const juce::MouseEvent&)
{
    // A radio pill only ever selects its own index; clicking it never clears the choice.
    if (choice >= 0)
        binding.setValueAsCompleteGesture ((float) choice);
    else
        binding.setValueAsCompleteGesture (binding.value > 0.5f ? 0.0f : 1.0f);
}

void Pill::paint (juce::Graphics& g)
{
    const auto w = (float) juce::jmax (getWidth() - 2, 0);
    const auto h = (float) juce::jmax (getHeight() - 2, 0);
    const juce::Rectangle<float> body (1.0f, 1.0f, w, h);
    // The corner radius is half the height, which gives fully round ends.
    const auto k = h * 0.5f;
    // Dimmed scales the fill, outline and text colours by 0.45; the unlit paper fill is not
    // scaled.
    const auto m = dimmed ? 0.45f : 1.0f;
    const bool lit = isOn();

    if (lit)
    {
        g.setColour (colour.withMultipliedAlpha (m));
        g.fillRoundedRectangle (body, k);
        g.setColour (palette::ink.withAlpha (m * 0.25f));
        g.drawRoundedRectangle (body, k, 1.0f);
    }
    else
    {
        g.setColour (palette::paper.withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle (body, k);
        g.setColour (colour.withMultipliedAlpha (0.9f * m));
        g.drawRoundedRectangle (body, k, 1.3f);
    }

    auto textArea = body;
    if (showsLamp)
    {
        const juce::Point<float> lampCentre (k + 3.0f, k + 1.0f);
        if (lit)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 128));
            g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (lampCentre));
            g.setColour (palette::cream);
            g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (lampCentre));
        }
        else
        {
            g.setColour (colour.withAlpha ((juce::uint8) 153));
            g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (lampCentre));
        }
        // For example, a height of 20 gives k = 10, a lamp centred at (13, 11) and text starting
        // at x = 19.
        const auto textX = k + 9.0f;
        textArea = { textX, 1.0f, juce::jmax (w + 1.0f - textX, 0.0f), h };
    }

    g.setColour ((lit ? palette::cream : palette::ink).withMultipliedAlpha (m));
    // The font height follows the body, so a 20 px body gives 12.4, capped at 13.
    g.setFont (getCondensedDemiBoldFont (juce::jmin (0.62f * h, 13.0f)));
    drawTrackedText (g, label, textArea, juce::Justification::centred, 0.1f);
}
} // namespace qv::ui
