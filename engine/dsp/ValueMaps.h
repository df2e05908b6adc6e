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

} // namespace qv
