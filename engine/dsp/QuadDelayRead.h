#pragma once

#include "dsp/Float4.h"
#include "dsp/Interpolation.h"

#include <cstdint>

namespace qv
{

// Rings for readDelayCubicQuad: delayRingSize floats and then a copy of the
// first three, so the four points of any read lie side by side in memory.
constexpr int paddedDelayRingSize = delayRingSize + 3;

// Stores x at the ring slot for writeCount, keeping the copy past the end.
inline void writePaddedDelayRing (float* ring, int64_t writeCount, float x)
{
    const int slot = (int) (writeCount & delayRingMask);
    ring[slot] = x;
    if (slot < 3)
        ring[delayRingSize + slot] = x;
}

// readDelayCubic at four delays at once on a pair of padded rings, with the
// same result on every lane. Delays must be positive and below delayRingSize.
inline void readDelayCubicQuad (int64_t writeCount, const float* left, const float* right, Float4 delays, Float4& outLeft, Float4& outRight)
{
    // writeCount - delay lies between the slots writeCount - ceil(delay) and
    // the one after; the fraction ceil(delay) - delay is exact in float.
    const Int4 truncated = __builtin_convertvector(delays, Int4);
    const Float4 whole = __builtin_convertvector(truncated, Float4);
    const Int4 roundUp = whole < delays; // -1 where the delay has a fraction
    const Int4 ceiling = truncated - roundUp;
    const Float4 t = (whole + __builtin_convertvector(-roundUp, Float4)) - delays;
    const Int4 first = ((int32_t) (writeCount & delayRingMask) - ceiling - 1) & delayRingMask;

    auto interpolate = [&] (const float* ring) {
        const Float4 r0 = loadFloat4 (ring + first[0]), r1 = loadFloat4 (ring + first[1]);
        const Float4 r2 = loadFloat4 (ring + first[2]), r3 = loadFloat4 (ring + first[3]);
        const Float4 a = __builtin_shuffle (r0, r1, Int4 { 0, 4, 1, 5 }), b = __builtin_shuffle (r2, r3, Int4 { 0, 4, 1, 5 });
        const Float4 c = __builtin_shuffle (r0, r1, Int4 { 2, 6, 3, 7 }), d = __builtin_shuffle (r2, r3, Int4 { 2, 6, 3, 7 });
        const Float4 y0 = __builtin_shuffle (a, b, Int4 { 0, 1, 4, 5 }), y1 = __builtin_shuffle (a, b, Int4 { 2, 3, 6, 7 });
        const Float4 y2 = __builtin_shuffle (c, d, Int4 { 0, 1, 4, 5 }), y3 = __builtin_shuffle (c, d, Int4 { 2, 3, 6, 7 });
        // cubicInterpolate, operation for operation.
        return y1 + t * (0.5f * (y2 - y0) + t * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + t * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
    };
    outLeft = interpolate (left);
    outRight = interpolate (right);
}

} // namespace qv
