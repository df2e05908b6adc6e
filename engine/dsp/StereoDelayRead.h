#pragma once

#include "dsp/Interpolation.h"

#include <cmath>
#include <cstdint>

namespace qv
{

// readDelayCubic on a pair of rings at one position: the same result per
// channel, with the position and fraction worked out once.
inline void readDelayCubicStereo (int64_t writeCount, const float* left, const float* right, float delaySamples, float& outLeft, float& outRight)
{
    const double p = (double) writeCount - (double) delaySamples;
    const double b = std::floor (p);
    const float f = (float) (p - b);
    const int64_t i = (int64_t) b;
    const int64_t i0 = (i - 1) & delayRingMask, i1 = i & delayRingMask, i2 = (i + 1) & delayRingMask, i3 = (i + 2) & delayRingMask;
    outLeft = cubicInterpolate (left[i0], left[i1], left[i2], left[i3], f);
    outRight = cubicInterpolate (right[i0], right[i1], right[i2], right[i3], f);
}

} // namespace qv
