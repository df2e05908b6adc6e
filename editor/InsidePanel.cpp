/*
 * Builds the hidden-options page. The constructor makes one Knob per insideKnobs entry and keeps
 * labels, IDs and shown values in parallel arrays at the same index. It adds three Pills each for
 * chSync and spreadSolo, and a DONE chip that hides the page. All positions are fixed coordinates
 * derived from knobCore, a four-column, two-row grid. refreshValues compares each knob's formatted
 * value with the text last painted whole and repaints only the areas that differ.
 */
#include "editor/InsidePanel.h"

#include "editor/Face.h"
#include "editor/Fonts.h"
#include "editor/HelpKey.h"
#include "editor/Palette.h"

namespace qv::ui
{

// Array order is grid order: entries 0 to 3 fill the top row, 4 to 7 the bottom.
const std::array<InsideKnob, 8> insideKnobs { {
    { "tone", "TONE" },
    { "width", "WIDTH" },
    { "levelBal", "BALANCE" },
    { "directLoop", "DIRECT LOOP" },
    { "loopFade", "LOOP FADE" },
    { "pitchDepth", "PITCH DEPTH" },
    { "pitchRate", "PITCH RATE" },
    { "wetLevel", "EFFECT LEVEL" },
} };

// These texts are raw UTF-8 bytes, which is why the pills convert them with fromUTF8.
const std::array<const char*, 3> channelSyncTexts { "OFF", "LOOP \xe2\x86\x90 WET", "WET \xe2\x86\x90 LOOP" };
const std::array<const char*, 3> spreadSoloLabels { "BOTH", "LOOP", "WET" };

InsidePanel::InsidePanel (Face& owner)
    : face (&owner)
{
    for (auto& entry : insideKnobs)
    {
        auto* parameter = face->parameters.getParameter (entry.parameterId);
        jassert (parameter != nullptr);
        auto* knob = knobs.add (new Knob (*parameter, "knob_cream_46", 46, palette::ink));
        labels.add (entry.label);
        ids.add (entry.parameterId);
        // The empty slot keeps shownValues indexed like knobs and makes the first refreshValues
        // treat every value as changed.
        shownValues.add ({});
        addAndMakeVisible (*knob);
    }

    const auto addPills = [this] (const char* id, const std::array<const char*, 3>& texts) {
        auto* parameter = face->parameters.getParameter (id);
        jassert (parameter != nullptr);
        for (int j = 0; j < 3; ++j)
            addAndMakeVisible (*pills.add (new Pill (*parameter, juce::String::fromUTF8 (texts[(size_t) j]), palette::ink, j)));
    };
    // pills holds chSync's three pills at 0 to 2 and spreadSolo's at 3 to 5; resized picks each
    // pill's row from that index.
    addPills ("chSync", channelSyncTexts);
    addPills ("spreadSolo", spreadSoloLabels);

    doneChip.getText = [] {
        return juce::String ("DONE");
    };
    doneChip.bold = true;
    // The face is repainted too, since the hidden page leaves the face area it covered to be
    // redrawn.
    doneChip.onClick = [this] {
        setVisible (false);
        face->repaint();
    };
    addAndMakeVisible (doneChip);
}

InsidePanel::~InsidePanel() = default;

juce::Rectangle<int> InsidePanel::knobCore (int i)
{
    // Columns sit 112 px apart from x 52, rows 146 px apart from y 104: index 5 is column 1, row
    // 1, giving (164, 250).
    return { (i % 4) * 112 + 52, (i / 4) * 146 + 104, 46, 46 };
}

juce::Rectangle<int> InsidePanel::valueArea (int i)
{
    // 106 px wide, overhanging the 46 px knob by 30 px each side, 70 px below the knob's top:
    // index 5 gives (134, 320).
    return { knobCore (i).getX() - 30, (i / 4) * 146 + 174, 106, 13 };
}

juce::String InsidePanel::valueText (int i) const
{
    // The knob's help property holds the key that the face turns into a readout.
    return face->formatReadout (knobs[i]->getProperties()[helpProperty].toString());
}

void InsidePanel::refreshValues()
{
    for (int i = 0; i < knobs.size(); ++i)
        if (valueText (i) != shownValues[i])
            repaint (valueArea (i));
}

void InsidePanel::resized()
{
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setBounds (knobCore (i).expanded (15));

    // Dials are attached once, on the first layout. Their positions come from the static knobCore,
    // and a later resize must not attach them again.
    if (! dialsAttached)
    {
        dialsAttached = true;
        for (int i = 0; i < knobs.size(); ++i)
            attachDepthDial (*face, *knobs[i], ids[i], knobCore (i), *this);
    }

    for (int j = 0; j < pills.size(); ++j)
        pills[j]->setBounds (150 + 104 * (j % 3), j < 3 ? 382 : 424, 98, 24);

    // Pinned 14 px from the right edge and 12 px from the top.
    doneChip.setBounds (getWidth() - 86, 12, 72, 28);
}

void InsidePanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float innerW = std::max (0.0f, w - 2.0f), innerH = std::max (0.0f, h - 2.0f);
    const juce::Rectangle<float> card (1.0f, 1.0f, innerW, innerH);
    g.setColour (palette::paper);
    g.fillRoundedRectangle (card, 14.0f);
    g.setColour (palette::ink);
    g.drawRoundedRectangle (card, 14.0f, 1.6f);

    g.setFont (getCondensedExtraBoldFont (22.0f));
    drawTrackedText (g, "INSIDE", { 23.0f, 15.0f, std::max (0.0f, innerW - 44.0f), 26.0f }, juce::Justification::centredLeft, 0.14f);
    g.setColour (palette::slate);
    g.setFont (getCondensedDemiBoldFont (12.5f));
    g.drawText ("Hidden options. They are saved with your presets and host projects.",
                juce::Rectangle<float> (23.0f, 42.0f, std::max (0.0f, innerW - 44.0f), 16.0f), juce::Justification::centredLeft, true);

    for (int i = 0; i < knobs.size(); ++i)
    {
        // The label goes 160 px below the row's start, and the value 14 px under it.
        const float x = (float) knobCore (i).getX(), rowTop = (float) ((i / 4) * 146);
        g.setColour (palette::ink);
        g.setFont (getCondensedExtraBoldFont (12.5f));
        drawTrackedText (g, labels[i], { x - 30.0f, rowTop + 160.0f, 106.0f, 14.0f }, juce::Justification::centred, 0.1f);
        g.setColour (palette::slate);
        g.setFont (getCondensedMediumFont (12.0f));
        const auto value = valueText (i);
        // A value is recorded as shown only when its whole area is being painted. A partial
        // repaint that cuts through it keeps the old record, so refreshValues still sees it as
        // stale.
        if (g.getClipBounds().contains (valueArea (i)))
            shownValues.set (i, value);
        g.drawText (value, valueArea (i).toFloat(), juce::Justification::centred, true);
    }

    g.setColour (palette::ink);
    g.setFont (getCondensedExtraBoldFont (12.5f));
    drawTrackedText (g, "CHANNEL SYNC", { 24.0f, 382.0f, 120.0f, 24.0f }, juce::Justification::centredLeft, 0.1f);
    drawTrackedText (g, "SPREAD ON", { 24.0f, 424.0f, 120.0f, 24.0f }, juce::Justification::centredLeft, 0.1f);

    g.setColour (palette::slate);
    g.setFont (getCondensedDemiBoldFont (12.0f));
    g.drawFittedText ("Classic, Smooth, Spread and the other switches are the dip switches along the top.",
                      { 24, 462, getWidth() - 48, 30 }, juce::Justification::centredLeft, 2);
}

} // namespace qv::ui
