#pragma once

#include "dsp/Interpolation.h"

#include <cstdint>

namespace qv
{

// readDelayCubic on a pair of rings at one position: the same result per
// channel, with the position and fraction worked out once. The delay must be
// positive and below the rings' size, mask + 1.
inline void readDelayCubicStereo (int64_t writeCount, const float* left, const float* right, int64_t mask, float delaySamples, float& outLeft, float& outRight)
{
    // writeCount - delay lies between the slots writeCount - ceil(delay) and
    // the one after; the fraction ceil(delay) - delay is exact in float, so
    // this matches the double-precision floor of readDelayCubic.
    const int whole = (int) delaySamples;
    const float wholeFloat = (float) whole;
    const bool hasFraction = wholeFloat < delaySamples;
    const float f = (hasFraction ? wholeFloat + 1.0f : wholeFloat) - delaySamples;
    const int64_t i = writeCount - whole - (hasFraction ? 1 : 0);
    const int64_t i0 = (i - 1) & mask, i1 = i & mask, i2 = (i + 1) & mask, i3 = (i + 2) & mask;
    outLeft = cubicInterpolate (left[i0], left[i1], left[i2], left[i3], f);
    outRight = cubicInterpolate (right[i0], right[i1], right[i2], right[i3], f);
}

} // namespace qv
