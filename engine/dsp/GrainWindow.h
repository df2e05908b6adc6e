#pragma once

#include <algorithm>
#include <cmath>

namespace qv
{

// Skewed sine-squared window over x in 0..1; skew moves the peak from early
// (0) to late (1).
inline float grainWindow (float x, float skew)
{
    if (x <= 0.0f || x >= 1.0f)
        return 0.0f;
    constexpr float halfPi = 1.57079632679f;
    const float m = 0.015f + 0.915f * std::clamp (skew, 0.0f, 1.0f);
    if (x < m)
    {
        const float s = std::sin (x * halfPi / m);
        return s * s;
    }
    const float c = std::cos ((x - m) * halfPi / (1.0f - m));
    return c * c;
}

} // namespace qv
