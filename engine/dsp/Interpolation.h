#pragma once

#include "dsp/Lanes.h"

#include <cmath>
#include <cstdint>

namespace qv
{

// Catmull-Rom through four points; t = 0 gives y1, t = 1 gives y2. For a
// float or every lane of a vector (dsp/Lanes.h) alike.
template <typename T>
QV_LANES_INLINE T cubicInterpolate (const T& y0, const T& y1, const T& y2, const T& y3, const T& t)
{
    return y1 + t * (0.5f * (y2 - y0) + t * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + t * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
}

// The float form, also for arguments that convert to float.
inline float cubicInterpolate (float y0, float y1, float y2, float y3, float t)
{
    return cubicInterpolate<float> (y0, y1, y2, y3, t);
}

// Cubic read delaySamples behind writeCount from a ring of mask + 1 floats, a
// power of two.
inline float readDelayCubic (int64_t writeCount, const float* ring, int64_t mask, float delaySamples)
{
    const double p = (double) writeCount - (double) delaySamples;
    const double b = std::floor (p);
    const float f = (float) (p - b);
    const int64_t i = (int64_t) b;
    return cubicInterpolate (ring[(i - 1) & mask], ring[i & mask], ring[(i + 1) & mask], ring[(i + 2) & mask], f);
}

} // namespace qv
