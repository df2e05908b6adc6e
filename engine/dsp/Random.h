#pragma once

#include <cstdint>

namespace qv
{

// One xorshift32 step (13, 17, 5); advances state and returns it.
inline uint32_t xorshift32 (uint32_t& state)
{
    uint32_t s = state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    state = s;
    return s;
}

// The unit draw of a state: its top 24 bits as a float in [0, 1).
inline float unitFromState (uint32_t state)
{
    return (float) (state >> 8) * (1.0f / 16777216.0f);
}

// One step, then the unit draw.
inline float nextUnitRandom (uint32_t& state)
{
    return unitFromState (xorshift32 (state));
}

// One step, then the bipolar draw 2u - 1.
inline float nextBipolarRandom (uint32_t& state)
{
    return 2.0f * nextUnitRandom (state) - 1.0f;
}

// 0..n-1; leaves the state alone when n <= 1.
inline int randomBelow (uint32_t& state, int n)
{
    if (n <= 1)
        return 0;
    return (int) (xorshift32 (state) % (uint32_t) n);
}

} // namespace qv
