#pragma once

#include <array>
#include <utility>
#include <vector>

namespace qv
{

// One built-in preset: its (parameter ID, plain value) pairs are applied in order
// over the defaults of every parameter outside performanceParameterIds.
struct FactoryPreset
{
    const char* name;
    const char* category;
    std::vector<std::pair<const char*, float>> values;
};

// The performance switches that applying a factory preset leaves as they are.
inline constexpr std::array<const char*, 11> performanceParameterIds {
    "loopOn", "loopDub", "freeze", "hold", "lpOn", "lpRec", "lpStop", "lpUndo", "lpClear", "engage", "latch"
};

// The 59 built-in presets; an entry's position is its program index.
const std::vector<FactoryPreset>& getFactoryPresets();

} // namespace qv
