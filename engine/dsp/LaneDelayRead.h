#pragma once

#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"

#include <cstdint>

namespace qv
{

// Rings for readDelayCubicLanes: a power of two of floats, mask + 1, and then
// a copy of the first three, so the four points of any read lie side by side
// in memory.
inline int paddedDelayRingSize (int ringSize)
{
    return ringSize + 3;
}

// Stores x at the ring slot for writeCount, keeping the copy past the end.
inline void writePaddedDelayRing (float* ring, int32_t mask, int64_t writeCount, float x)
{
    const int slot = (int) (writeCount & mask);
    ring[slot] = x;
    if (slot < 3)
        ring[mask + 1 + slot] = x;
}

// cubicInterpolate on every lane, operation for operation.
template <typename Vec>
QV_LANES_INLINE Vec cubicOfColumns (const Vec& y0, const Vec& y1, const Vec& y2, const Vec& y3, const Vec& t) noexcept
{
    return y1 + t * (0.5f * (y2 - y0) + t * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + t * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
}

// The first slot of each read and its fraction: writeCount - delay lies
// between the slots writeCount - ceil(delay) and the one after, and the
// fraction ceil(delay) - delay is exact in float.
template <typename Vec>
QV_LANES_INLINE void locateReads (int64_t writeCount, int32_t mask, const Vec& delays, lanes::UIntOf<Vec>& first, Vec& t) noexcept
{
    using Ints = lanes::IntOf<Vec>;
    const Ints truncated = lanes::toInt (delays);
    const Vec whole = lanes::toFloat<Vec> (truncated);
    const Ints roundUp = whole < delays; // -1 where the delay has a fraction
    const Ints ceiling = truncated - roundUp;
    t = (whole + lanes::toFloat<Vec> (-roundUp)) - delays;
    first = (lanes::UIntOf<Vec>) (((int32_t) (writeCount & mask) - ceiling - 1) & mask);
}

// readDelayCubic at four or eight delays at once on a pair of padded rings,
// with the same result on every lane. Delays must be positive and below the
// rings' size, mask + 1.
template <typename Vec>
QV_LANES_INLINE void readDelayCubicLanes (int64_t writeCount, int32_t mask, const float* left, const float* right, const Vec& delays, Vec& outLeft, Vec& outRight) noexcept
{
    lanes::UIntOf<Vec> first;
    Vec t;
    locateReads (writeCount, mask, delays, first, t);
    Vec y[4];
    lanes::loadRunsOfFour (left, first, y);
    outLeft = cubicOfColumns (y[0], y[1], y[2], y[3], t);
    lanes::loadRunsOfFour (right, first, y);
    outRight = cubicOfColumns (y[0], y[1], y[2], y[3], t);
}

} // namespace qv
