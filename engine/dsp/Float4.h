#pragma once

#include "dsp/Lanes.h"

namespace qv
{

// Four-lane names for block loops the auto-vectoriser leaves scalar
// (reductions, selects on bit patterns); the lane types and the general
// helpers are in dsp/Lanes.h. The lane operations are the scalar ones, so
// results match a scalar loop.

inline Float4 loadFloat4 (const float* p) noexcept
{
    return lanes::load<Float4> (p);
}

inline void storeFloat4 (float* p, Float4 v) noexcept
{
    lanes::store (p, v);
}

inline Float4 splatFloat4 (float x) noexcept
{
    return lanes::splat<Float4> (x);
}

inline Float4 absFloat4 (Float4 v) noexcept
{
    return lanes::absolute (v);
}

// std::max lane by lane: a NaN in b leaves a as it is.
inline Float4 maxFloat4 (Float4 a, Float4 b) noexcept
{
    return a < b ? b : a;
}

// True lanes (all bits set) where the exponent is not all ones.
inline Int4 isFiniteFloat4 (Float4 v) noexcept
{
    return ((Int4) v & 0x7f800000) != 0x7f800000;
}

inline float maxOfLanes (Float4 v) noexcept
{
    const float a = v[0] < v[1] ? v[1] : v[0];
    const float b = v[2] < v[3] ? v[3] : v[2];
    return a < b ? b : a;
}

} // namespace qv
