/*
 * Draws the phrase looper's status strip from three sources: the lpOn parameter, the engine's
 * looper telemetry, and whether the engine holds looper memory. paint picks one text: off,
 * preparing, or the state's own text. Only while running does it add a progress fill when playing
 * or overdubbing, a pulsing dot while recording, and the loop length. hitTest passes the mouse
 * through wherever a visible sibling covers the point.
 */
#include "editor/LooperStatus.h"

#include "SoundEngine.h"
#include "editor/Face.h"
#include "editor/Fonts.h"
#include "editor/Palette.h"

#include <cmath>

namespace qv::ui
{

const std::array<const char*, 6> looperStateTexts {
    "EMPTY \xc2\xb7 PRESS REC", "ARMED \xc2\xb7 WAITS FOR THE BAR", "RECORDING", "PLAYING", "OVERDUB", "STOPPED"
};

bool LooperStatus::hitTest (int x, int y)
{
    // Without a parent there is nothing to defer to, so the whole strip takes the mouse.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return true;

    // The local point is moved into parent coordinates. Any other visible child covering it makes
    // the strip refuse the hit, whatever that child's z-order.
    const auto point = getBounds().getPosition() + juce::Point<int> (x, y);
    for (auto* sibling : parent->getChildren())
        if (sibling != this && sibling->isVisible() && sibling->getBounds().contains (point))
            return false;
    return true;
}

void LooperStatus::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float innerW = std::max (0.0f, w - 16.0f), innerH = std::max (0.0f, h - 4.0f);

    paintDisplayBackground (g, getLocalBounds().toFloat(), 6.0f);

    auto& telemetry = face->engine.telemetry;
    auto* lpOn = face->parameters.getRawParameterValue ("lpOn");
    const bool on = lpOn != nullptr && lpOn->load() > 0.5f;
    const int state = telemetry.phraseLooperState.load();
    const float progress = telemetry.phraseLooperProgress.load();
    const float seconds = telemetry.phraseLooperSeconds.load();

    // The state, its fill, dot and length show only while the looper runs:
    // without its memory the telemetry may still hold a loop from before a
    // prepare that could not allocate.
    const bool running = on && face->engine.hasLooperMemory();
    juce::String text;
    if (! on)
        text = juce::String (juce::CharPointer_UTF8 ("OFF \xc2\xb7 SWITCH ON TO USE"));
    else if (! running)
        text = "PREPARING MEMORY";
    else
        text = juce::String (juce::CharPointer_UTF8 (looperStateTexts[(size_t) juce::jlimit (0, 5, state)]));

    // States 3 (playing) and 4 (overdub) show progress, teal or pink, across the width minus a 2
    // px margin each side.
    if (running && (state == 3 || state == 4))
    {
        const float fill = juce::jlimit (0.0f, 1.0f, std::isfinite (progress) ? progress : 0.0f);
        g.setColour ((state == 3 ? palette::teal : palette::pink).withAlpha ((juce::uint8) 140));
        g.fillRoundedRectangle (2.0f, 2.0f, std::max (0.0f, (w - 4.0f) * fill), innerH, 4.0f);
    }

    if (running && state == 2)
    {
        // The sine runs on milliseconds / 140, so one pulse lasts about 880 ms while alpha swings
        // between 0 and 1.
        const double pulse = 0.5 + 0.5 * std::sin (juce::Time::getMillisecondCounterHiRes() / 140.0);
        g.setColour (palette::pink.withAlpha ((float) pulse));
        // A 7 px dot centred at x innerW + 4, which is 12 px in from the right edge.
        g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ innerW + 4.0f, innerH * 0.5f + 2.0f }));
    }

    // Text is dimmed to half strength, 115 against 230, while the looper is switched off.
    const auto textColour = palette::cream.withAlpha ((juce::uint8) (on ? 230 : 115));
    g.setColour (textColour);
    g.setFont (getCondensedDemiBoldFont (12.0f));
    drawTrackedText (g, text, { 8.0f, 2.0f, innerW, innerH }, juce::Justification::centredLeft, 0.08f);

    // The length shows from state 3 upward and only above 10 ms. It is right-aligned 14 px short
    // of the text box's end.
    if (running && seconds > 0.01f && state >= 3)
    {
        g.setFont (getCondensedMediumFont (12.0f));
        g.drawText (juce::String (seconds, 1) + " s", juce::Rectangle<float> (8.0f, 2.0f, std::max (0.0f, innerW - 14.0f), innerH),
                    juce::Justification::centredRight, true);
    }
}

} // namespace qv::ui
