/*
 * Maps parameter IDs to EngineParams members through three constexpr tables, one per field type,
 * so code that fills an EngineParams can loop over each table instead of naming every field, and
 * floatFieldFor looks up a float field by ID.
 */
#pragma once

#include "EngineParams.h"

#include <array>
#include <string_view>

namespace qv
{

// Which parameter fills which EngineParams field: floats take the raw value,
// choices its rounded index, switches raw > 0.5.
template <typename Field>
struct EngineField
{
    // The parameter ID as registered in the layout; floatFieldFor compares it by content, not by
    // pointer.
    const char* id;
    // A pointer to member, applied to any EngineParams instance as params.*field.
    Field EngineParams::*field;
};

// The array size must equal the entry count. IDs absent here, such as the LFO parameters and the
// d_ depth parameters, fill no float field.
inline constexpr std::array<EngineField<float>, 23> engineFloatFields { {
    { "mix", &EngineParams::mix },
    { "clock", &EngineParams::clock },
    { "width", &EngineParams::width },
    { "tone", &EngineParams::tone },
    { "levelBal", &EngineParams::levelBal },
    { "directLoop", &EngineParams::directLoop },
    { "wetLevel", &EngineParams::wetLevel },
    { "loopLength", &EngineParams::loopLength },
    { "loopModify", &EngineParams::loopModify },
    { "loopFade", &EngineParams::loopFade },
    { "wetTime", &EngineParams::wetTime },
    { "wetModify", &EngineParams::wetModify },
    { "activity", &EngineParams::activity },
    { "shape", &EngineParams::shape },
    { "pitchDepth", &EngineParams::pitchDepth },
    { "pitchRate", &EngineParams::pitchRate },
    { "filter", &EngineParams::filter },
    { "resonance", &EngineParams::resonance },
    { "space", &EngineParams::space },
    { "lpLevel", &EngineParams::lpLevel },
    { "lpFade", &EngineParams::lpFade },
    { "mShape", &EngineParams::mShape },
    { "mRate", &EngineParams::mRate },
} };

// Choice values arrive as floats and are rounded to an index, so a raw 2.0 sets variation to 2.
inline constexpr std::array<EngineField<int>, 8> engineChoiceFields { {
    { "routing", &EngineParams::routing },
    { "spreadSolo", &EngineParams::spreadSolo },
    { "loopMode", &EngineParams::loopMode },
    { "chSync", &EngineParams::chSync },
    { "wetMode", &EngineParams::wetMode },
    { "variation", &EngineParams::variation },
    { "spaceMode", &EngineParams::spaceMode },
    { "lpSpeed", &EngineParams::lpSpeed },
} };

// lpRec, lpStop, lpUndo, lpClear and latch have no entry here, so these switches never reach
// EngineParams through this table.
inline constexpr std::array<EngineField<bool>, 29> engineSwitchFields { {
    { "engage", &EngineParams::engage },
    { "smoothClock", &EngineParams::smoothClock },
    { "classic", &EngineParams::classic },
    { "dryKill", &EngineParams::dryKill },
    { "trails", &EngineParams::trails },
    { "spread", &EngineParams::spread },
    { "loopOn", &EngineParams::loopOn },
    { "loopDub", &EngineParams::loopDub },
    { "loopHalf", &EngineParams::loopHalf },
    { "noDub", &EngineParams::noDub },
    { "wetOn", &EngineParams::wetOn },
    { "sync", &EngineParams::sync },
    { "freeze", &EngineParams::freeze },
    { "hold", &EngineParams::hold },
    { "reverse", &EngineParams::reverse },
    { "lpOn", &EngineParams::lpOn },
    { "lpReverse", &EngineParams::lpReverse },
    { "lpPre", &EngineParams::lpPre },
    { "lpQuant", &EngineParams::lpQuant },
    { "lpOnly", &EngineParams::lpOnly },
    { "mClock", &EngineParams::mClock },
    { "mTime", &EngineParams::mTime },
    { "mModify", &EngineParams::mModify },
    { "mLength", &EngineParams::mLength },
    { "mLoopMod", &EngineParams::mLoopMod },
    { "mActivity", &EngineParams::mActivity },
    { "mBounce", &EngineParams::mBounce },
    { "mSweep", &EngineParams::mSweep },
    { "mSync", &EngineParams::mSync },
} };

// The EngineParams float field that a parameter ID fills, or nullptr.
constexpr float EngineParams::*floatFieldFor (std::string_view id)
{
    // A linear scan where the first match wins; being constexpr, it can resolve a literal ID at
    // compile time, while a runtime lookup costs up to 23 string compares.
    for (const auto& entry : engineFloatFields)
        if (id == entry.id)
            return entry.field;
    // Returned for any ID not listed, for example "lfoRate" or a depth ID such as "d_mix".
    return nullptr;
}

} // namespace qv
