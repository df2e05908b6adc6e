#pragma once

#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"

#include <cstdint>
#include <cstring>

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

// A ring of stereo pairs for readCubicPairs: slot s holds left at 2s and right
// at 2s + 1, mask + 1 slots (a power of two) and then a copy of the first
// three, so the four slots of any read lie side by side in memory.
inline int interleavedDelayRingFloats (int ringSize)
{
    return 2 * (ringSize + 3);
}

// Stores lanes 0 and 1 of x at the slot for writeCount, keeping the copy past the end.
QV_LANES_INLINE void writeInterleavedDelayRing (float* ring, int32_t mask, int64_t writeCount, const Float4& x)
{
    const int slot = (int) (writeCount & mask);
    std::memcpy (ring + 2 * slot, &x, 2 * sizeof (float));
    if (slot < 3)
        std::memcpy (ring + 2 * (mask + 1 + slot), &x, 2 * sizeof (float));
}

// Two stereo cubic reads of an interleaved ring, at delays { a, a, b, b }, as
// { left a, right a, left b, right b }: each lane as readDelayCubicStereo
// gives it, or with sinceClear as readDelayCubicStereoSinceClear (writeCount
// at most mask). Delays must be positive and below the ring's size.
template <bool sinceClear>
QV_LANES_INLINE Float4 readCubicPairs (int64_t writeCount, int32_t mask, const float* ring, const Float4& delays) noexcept
{
    UInt4 first;
    Float4 t;
    locateReads (writeCount, mask, delays, first, t);
    const float* a = ring + 2 * first[0];
    const float* b = ring + 2 * first[2];
    const Float4 lowA = lanes::load<Float4> (a), highA = lanes::load<Float4> (a + 4);
    const Float4 lowB = lanes::load<Float4> (b), highB = lanes::load<Float4> (b + 4);
    Float4 y[4] = { __builtin_shufflevector (lowA, lowB, 0, 1, 4, 5), __builtin_shufflevector (lowA, lowB, 2, 3, 6, 7),
                    __builtin_shufflevector (highA, highB, 0, 1, 4, 5), __builtin_shufflevector (highA, highB, 2, 3, 6, 7) };
    if constexpr (sinceClear)
    {
        // A slot not written since the clear reads as zero.
        for (int c = 0; c < 4; ++c)
            y[c] = (Float4) ((Int4) y[c] & ((((Int4) first + c) & mask) < (int32_t) writeCount));
    }
    return cubicOfColumns (y[0], y[1], y[2], y[3], t);
}

} // namespace qv
