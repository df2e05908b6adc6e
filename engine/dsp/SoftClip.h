#pragma once

namespace qv
{

// Rational saturator: unity slope at 0, reaching exactly ±1.25 at ±3.75.
inline float softClip (float x)
{
    const float y = x / 1.25f;
    if (y > 3.0f)
        return 1.25f;
    if (y < -3.0f)
        return -1.25f;
    const float y2 = y * y;
    return 1.25f * y * (y2 + 27.0f) / (9.0f * y2 + 27.0f);
}

} // namespace qv
