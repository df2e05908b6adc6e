#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace qv
{

constexpr int maxRandomUndoSteps = 24;

// The targets whose LFO depths a randomisation may turn on.
inline constexpr std::array<const char*, 11> randomModulationTargetIds {
    "wetTime", "wetModify", "activity", "shape", "filter", "space", "clock", "loopModify", "width", "tone", "mix"
};

struct RandomAssignment
{
    juce::String id;
    float value; // plain, in the parameter's own range
};

// Every assignment of one randomisation in the order it is made, drawn from the
// generator in a fixed sequence; an ID may appear more than once, the last wins.
std::vector<RandomAssignment> drawRandomAssignments (juce::Random& random);

} // namespace qv
