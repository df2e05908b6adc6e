#pragma once

#include <algorithm>
#include <cmath>

namespace qv
{

// a at t = 0 to b at t = 1 on an exponential curve; t is clamped. The editor's
// readouts call this so they show the engine's own values.
inline float mapExponential (float t, float a, float b)
{
    return a * std::pow (b / a, std::clamp (t, 0.0f, 1.0f));
}

// Slip's speed map: each half of the knob covers 24 semitone steps from 0.5x
// to 2x, forward on the right half and backward on the left; 0.75 and 0.25
// give normal speed. Shared with the editor's readouts.
inline float steppedPitchSpeed (float a)
{
    a = std::clamp (a, 0.0f, 1.0f);
    if (a >= 0.5f)
        return std::pow (2.0f, std::round (48.0f * (a - 0.5f) - 12.0f) / 12.0f);
    return -std::pow (2.0f, std::round (48.0f * (0.5f - a) - 12.0f) / 12.0f);
}

} // namespace qv
