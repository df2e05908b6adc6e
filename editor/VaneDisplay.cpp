/*
 * Paints the central screen from the face's mode state and the engine telemetry. It shows the mode
 * title and variation, the clock and tempo, a mirrored envelope of the 192 stored input levels,
 * grains placed by delay and pan, an onset flash and status tags. flash and lastOnsetCount persist
 * between paints, so the flash fades over successive repaints. createdMs anchors the idle ripple
 * animation. Each telemetry value is loaded on its own, and values that are not finite or out of
 * range are replaced, clamped or skipped before drawing.
 */
#include "editor/VaneDisplay.h"

#include "editor/CategoryColour.h"
#include "editor/Face.h"
#include "editor/Fonts.h"
#include "editor/HelpTexts.h"
#include "editor/Palette.h"
#include "editor/Readouts.h"
#include "plugin/QuorvaneProcessor.h"

#include <cmath>

namespace qv::ui
{

namespace
{
float finiteOr0 (float x)
{
    // Turns NaN or infinity from telemetry into 0, so paths and alphas stay finite.
    return std::isfinite (x) ? x : 0.0f;
}
} // namespace

VaneDisplay::VaneDisplay (Face& owner)
    : face (&owner)
    , createdMs (juce::Time::getMillisecondCounterHiRes())
{
}

void VaneDisplay::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Leaves 14 px margins left and right and 10 px top and bottom. The clamps stop tiny bounds
    // from giving negative sizes.
    const float innerW = std::max (0.0f, w - 28.0f), innerH = std::max (0.0f, h - 20.0f);
    const float bottom = 10.0f + innerH;
    // The graph starts at y = 50, below the title and description, and keeps 16 px under it for
    // the time labels.
    const float graphH = std::max (0.0f, std::max (0.0f, bottom - 50.0f) - 16.0f);
    const float midY = 50.0f + graphH * 0.5f;
    const float rightX = 14.0f + innerW;

    paintDisplayBackground (g, getLocalBounds().toFloat(), 10.0f);

    auto& telemetry = face->engine.telemetry;
    const auto state = face->getModeState();
    const int m = state.wetMode;
    const int category = getModeCategory (m);
    const auto c = getCategoryColour (category);

    juce::String title (modeLabels[(size_t) m]);
    // Modes 1 and 2 show no variation letter. Other modes add 'A' plus the variation, so variation
    // 2 shows "C".
    if (m != 1 && m != 2)
        title << "  " << juce::String::charToString ((juce::juce_wchar) ('A' + state.variation));
    g.setColour (c);
    g.setFont (getCondensedExtraBoldFont (20.0f));
    drawTrackedText (g, title, { 14.0f, 10.0f, innerW, 22.0f }, juce::Justification::centredLeft, 0.12f);

    g.setColour (palette::cream.withAlpha ((juce::uint8) 140));
    g.setFont (getCondensedDemiBoldFont (12.0f));
    auto description = getVariationText (m, state.variation);
    // With no variation text, the category name is shown in upper case.
    if (description.isEmpty())
        description = juce::String (getCategoryName (category)).toUpperCase();
    g.drawText (description, juce::Rectangle<float> (14.0f, 32.0f, innerW, 14.0f), juce::Justification::centredLeft, true);

    g.setColour (palette::sun.withAlpha ((juce::uint8) 230));
    g.setFont (getCondensedMediumFont (13.0f));
    g.drawText ("CLOCK  " + formatClockRate (telemetry.clockRatio.load(), face->engine.getSampleRate()), juce::Rectangle<float> (14.0f, 10.0f, innerW, 16.0f), juce::Justification::topRight, true);
    g.setColour (palette::cream.withAlpha ((juce::uint8) 115));
    g.setFont (getCondensedMediumFont (12.0f));
    g.drawText (juce::String (face->processor.getHostBpm(), 1) + " BPM", juce::Rectangle<float> (14.0f, 28.0f, innerW, 14.0f), juce::Justification::topRight, true);

    constexpr int historySize = 192;
    const int index = telemetry.inputHistoryIndex.load();
    const auto level = [&] (int i) {
        // The double modulo keeps the slot in 0..191 even for a negative index. For example, index
        // -5 with i = 0 gives slot 187. Slot i = 0 is drawn at the left edge, which is the oldest
        // end, since "now" is labelled at the right.
        const int slot = ((index + i) % historySize + historySize) % historySize;
        return finiteOr0 (telemetry.inputHistory[slot].load());
    };
    const auto xAt = [&] (int i) {
        return 14.0f + (float) i * innerW / (float) (historySize - 1);
    };
    const auto height = [&] (float value) {
        // Levels are boosted by 1.6, clamped and square-root compressed, so any level of 0.625 or
        // more fills just under half the graph. A level of 0.1 gives sqrt(0.16) = 0.4 of that
        // half-height.
        return std::sqrt (juce::jlimit (0.0f, 1.0f, value * 1.6f)) * graphH * 0.48f;
    };

    juce::Path upper;
    float levelSum = 0.0f;
    for (int i = 0; i < historySize; ++i)
    {
        const float v = level (i);
        levelSum += v;
        const juce::Point<float> p (xAt (i), midY - height (v));
        i == 0 ? upper.startNewSubPath (p) : upper.lineTo (p);
    }
    // Copies the top edge and walks back along its mirror image to close a symmetric band. The top
    // edge is also stroked on its own.
    auto envelope = upper;
    for (int i = historySize - 1; i >= 0; --i)
        envelope.lineTo (xAt (i), midY + height (level (i)));
    envelope.closeSubPath();

    g.setGradientFill (juce::ColourGradient (palette::cream.withAlpha ((juce::uint8) 13), 14.0f, midY,
                                             c.withAlpha ((juce::uint8) 107), rightX, midY, false));
    g.fillPath (envelope);
    g.setColour (palette::cream.withAlpha ((juce::uint8) 89));
    g.strokePath (upper, juce::PathStrokeType (1.0f));
    g.setColour (palette::cream.withAlpha ((juce::uint8) 26));
    // Truncating to an int puts the centre line on a whole pixel.
    g.fillRect (14.0f, (float) (int) midY, innerW, 1.0f);

    g.setFont (getCondensedMediumFont (11.0f));
    for (int k = 0; k <= 6; k += 2)
    {
        // Gridlines are drawn for k = 0, 2, 4 and 6, labelled now, -2s, -4s and -6s, so the width
        // covers six seconds.
        const float x = rightX - (float) k * innerW / 6.0f;
        g.setColour (palette::cream.withAlpha ((juce::uint8) 20));
        g.fillRect ((float) (int) x, 50.0f, 1.0f, graphH);
        g.setColour (palette::cream.withAlpha ((juce::uint8) 89));
        g.drawText (k == 0 ? juce::String ("now") : "-" + juce::String (k) + "s",
                    juce::Rectangle<float> (x - 30.0f, 50.0f + graphH + 1.0f, 28.0f, 14.0f), juce::Justification::centredRight, true);
    }

    const int grainCount = juce::jlimit (0, 40, telemetry.grainCount.load());
    // Ripples show only when the input is near silent and no grains sound. The threshold is a 3.84
    // total, an average of 0.02 per slot.
    if (levelSum < 3.84f && grainCount == 0)
    {
        // Phase runs from 0 to 1 every 4.2 s, counted from creation.
        const double phase = std::fmod ((juce::Time::getMillisecondCounterHiRes() - createdMs) / 4200.0, 1.0);
        for (int j = 0; j < 3; ++j)
        {
            // The three ripples are spaced a third of a cycle apart. Each one grows and fades as a
            // rises.
            const float a = (float) std::fmod ((double) j / 3.0 + phase, 1.0);
            const float rh = a * graphH * 1.3f + 8.0f, rw = rh * 2.6f;
            g.setColour (c.withAlpha ((1.0f - a) * 0.28f));
            g.drawEllipse (14.0f + innerW * 0.5f - rw * 0.5f, midY - rh * 0.5f, rw, rh, 1.2f);
        }
    }

    for (int j = 0; j < grainCount; ++j)
    {
        const float d = telemetry.grainDelay[j].load();
        const float lv = juce::jlimit (0.0f, 1.0f, finiteOr0 (telemetry.grainLevel[j].load()));
        const float p = finiteOr0 (telemetry.grainPan[j].load());
        // The negated test also rejects a NaN delay. Grains beyond 6.2 s or quieter than 0.01 are
        // skipped.
        if (! (d >= 0.0f && d <= 6.2f) || lv < 0.01f)
            continue;
        // A grain's delay, in the graph's seconds, sets its distance left of "now". Positive pan
        // draws it higher.
        const juce::Point<float> centre (rightX - innerW * d / 6.0f, midY - p * graphH * 0.4f);
        // The core ranges from 2 px to 8 px across, and the halo is 3.2 times wider.
        const float s = lv * 6.0f + 2.0f;
        g.setColour (c.withAlpha (lv * 0.22f + 0.05f));
        g.fillEllipse (juce::Rectangle<float> (3.2f * s, 3.2f * s).withCentre (centre));
        g.setColour (c.brighter (0.4f).withAlpha (lv * 0.45f + 0.55f));
        g.fillEllipse (juce::Rectangle<float> (s, s).withCentre (centre));
    }

    const int onsets = telemetry.onsetCount.load();
    // Any change in the onset counter, in either direction, restarts the flash at full strength.
    if (onsets != lastOnsetCount)
    {
        flash = 1.0f;
        lastOnsetCount = onsets;
    }
    if (flash > 0.01f)
    {
        g.setColour (palette::cream.withAlpha (flash * 0.6f));
        g.fillRect (rightX - 1.5f, midY - graphH * 0.5f, 3.0f, graphH);
        // The flash decays by 0.82 per paint and stops drawing below 0.01, which takes about two
        // dozen paints.
        flash *= 0.82f;
    }

    const float t = std::min (innerH, 16.0f);
    // Tags share the left half of the width along the bottom, up to 16 px tall.
    juce::Rectangle<float> row (14.0f, bottom - t, std::max (0.0f, innerW - innerW * 0.5f), t);
    const auto raw = [this] (const char* id) {
        auto* value = face->parameters.getRawParameterValue (id);
        // A missing parameter reads 0, which counts as off for each flag. For "engage" it shows
        // the OFF tag.
        return value != nullptr ? value->load() : 0.0f;
    };
    if (raw ("freeze") > 0.5f)
        drawTag (g, row, "FREEZE", c);
    if (raw ("hold") > 0.5f)
        drawTag (g, row, "HOLD", c);
    if (raw ("reverse") > 0.5f)
        drawTag (g, row, "REVERSE", c);
    if (raw ("engage") <= 0.5f)
        drawTag (g, row, "OFF", palette::cream);
}

void VaneDisplay::drawTag (juce::Graphics& g, juce::Rectangle<float>& row, const juce::String& text, juce::Colour colour)
{
    const auto font = getCondensedDemiBoldFont (11.0f);
    const float tagW = font.getStringWidthFloat (text) + 14.0f;
    // Each tag takes its width off the row and leaves a 6 px gap, so the tags line up left to
    // right in call order.
    const auto box = row.removeFromLeft (tagW);
    row.removeFromLeft (6.0f);
    g.setColour (colour.withAlpha ((juce::uint8) 230));
    g.fillRoundedRectangle (box.reduced (0.0f, 1.0f), 6.0f);
    g.setColour (palette::navy);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred, true);
}

} // namespace qv::ui
