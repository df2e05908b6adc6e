#pragma once

#include "dsp/Interpolation.h"

#include <cstdint>

namespace qv
{

// Where a cubic read delaySamples behind writeCount starts: writeCount - delay
// lies between the slots writeCount - ceil(delay) and the one after; the
// fraction ceil(delay) - delay is exact in float, so this matches the
// double-precision floor of readDelayCubic. The read takes the four slots
// from first - 1.
struct CubicReadPlace
{
    int64_t first;
    float fraction;
};

inline CubicReadPlace placeCubicRead (int64_t writeCount, float delaySamples)
{
    const int whole = (int) delaySamples;
    const float wholeFloat = (float) whole;
    const bool hasFraction = wholeFloat < delaySamples;
    return { writeCount - whole - (hasFraction ? 1 : 0), (hasFraction ? wholeFloat + 1.0f : wholeFloat) - delaySamples };
}

// readDelayCubic on a pair of rings at one position: the same result per
// channel, with the position and fraction worked out once. The delay must be
// positive and below the rings' size, mask + 1.
inline void readDelayCubicStereo (int64_t writeCount, const float* left, const float* right, int64_t mask, float delaySamples, float& outLeft, float& outRight)
{
    const auto [i, f] = placeCubicRead (writeCount, delaySamples);
    const int64_t i0 = (i - 1) & mask, i1 = i & mask, i2 = (i + 1) & mask, i3 = (i + 2) & mask;
    outLeft = cubicInterpolate (left[i0], left[i1], left[i2], left[i3], f);
    outRight = cubicInterpolate (right[i0], right[i1], right[i2], right[i3], f);
}

// The same read on rings cleared lazily when writeCount was 0, before they
// have been written all the way round (writeCount at most mask): a slot not
// written since reads as zero, exactly as if the rings had been swept.
inline void readDelayCubicStereoSinceClear (int64_t writeCount, const float* left, const float* right, int64_t mask, float delaySamples, float& outLeft, float& outRight)
{
    const auto [i, f] = placeCubicRead (writeCount, delaySamples);
    const auto at = [&] (const float* ring, int64_t k) {
        const int64_t slot = k & mask;
        return slot < writeCount ? ring[slot] : 0.0f;
    };
    outLeft = cubicInterpolate (at (left, i - 1), at (left, i), at (left, i + 1), at (left, i + 2), f);
    outRight = cubicInterpolate (at (right, i - 1), at (right, i), at (right, i + 1), at (right, i + 2), f);
}

} // namespace qv
