#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qv
{

// The tree to hand to replaceState for a loaded state: a non-finite value (which
// the range clamp would let through) becomes the parameter's default, and a
// parameter without a PARAM child keeps its current value.
juce::ValueTree prepareLoadedState (juce::ValueTree loaded, juce::AudioProcessorValueTreeState& parameters);

// Sets the value of the PARAM child carrying the ID, adding the child when missing.
void setParamChildValue (juce::ValueTree& state, const juce::String& id, float plainValue);

// The plain value snapped to the parameter's range and normalised.
float snappedNormalisedValue (const juce::RangedAudioParameter& parameter, float plainValue);

// Snaps, normalises and sets the parameter, telling the host; an unknown ID does nothing.
void setParameterFromValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue);

} // namespace qv
