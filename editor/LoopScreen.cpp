/*
 * Paints the micro-looper display from the engine's telemetry atomics and the loopMode parameter.
 * The top row shows the state word at left, with the play mode and loop length at right. The
 * bottom track either blinks a dot while listening or fills with the loop's progress. It keeps no
 * state of its own.
 */
#include "editor/LoopScreen.h"

#include "SoundEngine.h"
#include "editor/Face.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <cmath>

namespace qv::ui
{

const std::array<const char*, 3> loopModeLabels { "ENV", "TAPE", "STRETCH" };

void LoopScreen::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float innerW = std::max (0.0f, w - 24.0f), innerH = std::max (0.0f, h - 14.0f);
    const juce::Rectangle<float> textRow (12.0f, 7.0f, innerW, 18.0f);
    // The 8 px track rests on the bottom inset: with h 50, innerH is 36 and trackY is 35.
    const float trackY = 7.0f + innerH - 8.0f;

    paintDisplayBackground (g, getLocalBounds().toFloat(), 7.0f);

    auto& telemetry = face->engine.telemetry;
    const int state = telemetry.microLoopState.load();
    const float seconds = telemetry.microLoopSeconds.load();
    const float progress = telemetry.microLoopProgress.load();
    auto* loopMode = face->parameters.getRawParameterValue ("loopMode");
    // A missing parameter falls back to 1, which is TAPE. Clamping keeps the index inside
    // loopModeLabels.
    const int mode = juce::jlimit (0, 2, loopMode != nullptr ? juce::roundToInt (loopMode->load()) : 1);

    g.setFont (getCondensedExtraBoldFont (16.0f));
    g.setColour (state == 0 ? palette::cream.withAlpha ((juce::uint8) 204) : palette::vermilion);
    // State 0 reads LISTENING, 2 reads OVERDUB, and any other value reads LOOPING.
    drawTrackedText (g, state == 0 ? "LISTENING" : (state == 2 ? "OVERDUB" : "LOOPING"), textRow,
                     juce::Justification::centredLeft, 0.12f);

    g.setFont (getCondensedMediumFont (13.0f));
    g.setColour (palette::cream.withAlpha ((juce::uint8) 153));
    const auto separator = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    g.drawText (juce::String (loopModeLabels[(size_t) mode]) + separator + juce::String (seconds, 2) + " s", textRow,
                juce::Justification::centredRight, true);

    g.setColour (palette::cream.withAlpha ((juce::uint8) 26));
    g.fillRoundedRectangle (12.0f, trackY, innerW, 8.0f, 4.0f);

    if (state == 0)
    {
        // The dot blinks once per loop length and is bright for the first 18 %: at 2.0 s it is
        // bright for 0.36 s of each cycle. The 0.05 s floor keeps fmod away from zero.
        const double period = std::max ((double) seconds, 0.05);
        const double t = std::fmod (juce::Time::getMillisecondCounterHiRes() / 1000.0, period) / period;
        g.setColour (palette::vermilion.withAlpha (t < 0.18 ? 1.0f : 0.25f));
        g.fillEllipse (12.0f, trackY, 8.0f, 8.0f);
    }
    else
    {
        // Non-finite progress counts as 0. The bar keeps at least 8 px, so at zero it still shows
        // as a dot.
        const float fill = juce::jlimit (0.0f, 1.0f, std::isfinite (progress) ? progress : 0.0f);
        g.setColour (palette::vermilion.withAlpha ((juce::uint8) 217));
        g.fillRoundedRectangle (12.0f, trackY, std::max (innerW * fill, 8.0f), 8.0f, 4.0f);
    }
}

} // namespace qv::ui
