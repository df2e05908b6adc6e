#pragma once

#include <algorithm>
#include <cmath>

namespace qv
{

// Equal-power pan scaled by √2, so the centre passes at unity on both sides.
inline void equalPowerPan (float pan, float& left, float& right)
{
    const float p = std::clamp (pan, -1.0f, 1.0f);
    const float a = (p + 1.0f) * 0.25f * 3.14159265358979f;
    left = 1.41421356f * std::cos (a);
    right = 1.41421356f * std::sin (a);
}

} // namespace qv
