#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace qv::ui
{

// Names of the LFO's shapes and synced rates, and of the motion section's,
// which run one step slower and in an order of their own.
extern const std::array<const char*, 7> lfoShapeNames;
extern const std::array<const char*, 9> lfoSyncTexts;
extern const std::array<const char*, 5> motionShapeNames;
extern const std::array<const char*, 9> motionSyncTexts;

// Milliseconds below one second ("12 ms"), else seconds with two decimals ("1.00 s").
juce::String formatSeconds (float seconds);

// A fraction as a whole percentage, not clamped ("35%").
juce::String formatPercent (float fraction);

// The wet path's live sample rate in kHz with one decimal ("44.1 kHz"). The
// product is formed in single precision: at 44.1 kHz with the clock at 1/6 it
// reads 7.3 kHz, where a double product would round up to 7.4.
juce::String formatClockRate (float clockRatio, float sampleRate);

} // namespace qv::ui
