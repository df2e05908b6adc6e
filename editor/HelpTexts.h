#pragma once

#include "editor/ModeState.h"
#include "plugin/ParameterLayout.h"

#include <juce_core/juce_core.h>

#include <array>

namespace qv::ui
{

// What the information panel shows for one help key.
struct HelpEntry
{
    juce::String title;
    juce::String text;
    int category = -1; // -1 is general help; see getCategoryColour
};

// The wet modes in title case (the "wetMode" choices) and in capitals, in wetMode order.
inline const std::array<const char*, qv::numWetModes>& modeNames = qv::wetModeNames;
extern const std::array<const char*, qv::numWetModes> modeLabels;
// The five mode categories, index = category 0..4.
extern const std::array<const char*, 5> categoryNames;

struct MotionTargetLabel
{
    const char* parameterId;
    const char* label;
};
// The motion switches whose help reads "Move " + label.
extern const std::array<MotionTargetLabel, 6> motionTargetLabels;

// Per mode: its description, the help of TIME, MODIFY, ACTIVITY and SHAPE, their
// captions, then the descriptions of variations A to D (empty for Delay and Slip).
extern const std::array<std::array<const char*, 13>, qv::numWetModes> modeTexts;

// The help entry of a key in the current state; an empty title when the key is unknown.
HelpEntry lookupHelp (const juce::String& key, const ModeState& state);

// The caption under one of the six mode-dependent knobs; empty for any other ID.
juce::String getKnobCaption (const juce::String& parameterId, const ModeState& state);

// A modulation target's display name, or the ID itself when it is no target.
juce::String getTargetDisplayName (const juce::String& targetId);

// 0 Space, 1 Micro Loop, 2 Granules, 3 Glitch, 4 Multidelay; out-of-range modes go to the nearest end.
int getModeCategory (int mode);

// The category's name for 0..4, else an empty text.
const char* getCategoryName (int category);

// The description of a variation, clamped to A..D; empty for Delay, Slip and unknown modes.
juce::String getVariationText (int mode, int variation);

} // namespace qv::ui
