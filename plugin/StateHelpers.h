#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qv
{

// The tree to hand to replaceState for a loaded state: every stored value becomes
// a number, one that is not a finite number (which the range clamp would let
// through) becomes the parameter's default, and a parameter without a PARAM
// child keeps its current value.
juce::ValueTree prepareLoadedState (juce::ValueTree loaded, juce::AudioProcessorValueTreeState& parameters);

// After replaceState with a state that prepareLoadedState made: sets each parameter whose normalised value
// differs from its stored value's. The tree skips a value equal to the one it
// already holds, which leaves a switch that a host set to, say, 0.65 there,
// though the state stores 1.
void alignNormalisedValues (juce::AudioProcessorValueTreeState& parameters, const juce::ValueTree& state);

// Sets the value of the PARAM child carrying the ID, adding the child when missing.
void setParamChildValue (juce::ValueTree& state, const juce::String& id, float plainValue);

// The plain value snapped to the parameter's range and normalised.
float snappedNormalisedValue (const juce::RangedAudioParameter& parameter, float plainValue);

// Sets the normalised value, telling the host, unless the parameter holds it
// already: each value sent is an edit in the host's undo history.
void setNormalisedValueIfChanged (juce::RangedAudioParameter& parameter, float normalisedValue);

// Snaps, normalises and sets the parameter, telling the host when it changes; an
// unknown ID does nothing.
void setParameterFromValue (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, float plainValue);

} // namespace qv
