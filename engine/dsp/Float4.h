#pragma once

#include <cstdint>
#include <cstring>

namespace qv
{

// Four floats as one register through GCC's vector types, for block loops
// the auto-vectoriser leaves scalar (reductions, selects on bit patterns).
// The lane operations are the scalar ones, so results match a scalar loop.
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int32_t __attribute__ ((vector_size (16)));

inline Float4 loadFloat4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void storeFloat4 (float* p, Float4 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

inline Float4 splatFloat4 (float x) noexcept
{
    return Float4 { x, x, x, x };
}

inline Float4 absFloat4 (Float4 v) noexcept
{
    return (Float4) ((Int4) v & 0x7fffffff);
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
