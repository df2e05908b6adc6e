#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace qv
{

enum class ParameterKind
{
    Float,
    Bool,
    Choice
};

// How a float parameter shows its value to the host.
enum class ValueText
{
    Percent,
    Balance,
    Depth,
    Default
};

// One row of the parameter table; the layout and everything that needs a
// parameter's range or default read from here.
struct ParameterInfo
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minValue;
    float maxValue;
    float step;
    float defaultValue;
    ValueText text;
    const char* const* choices;
    int numChoices;
};

constexpr int numModulationTargets = 23;
constexpr int numWetModes = 14;
constexpr int numParameters = 93;

extern const std::array<const char*, numModulationTargets> modulationTargetIds;
extern const std::array<const char*, numModulationTargets> modulationTargetNames;
extern const std::array<const char*, numWetModes> wetModeNames;

// The 93 parameters in host order, the 23 depths last.
const std::array<ParameterInfo, numParameters>& getParameterTable();

juce::String percentText (float value, int maximumLength);
juce::String balanceText (float value, int maximumLength);
juce::String depthText (float value, int maximumLength);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace qv
