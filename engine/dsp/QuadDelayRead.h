#pragma once

#include "dsp/Float4.h"
#include "dsp/Interpolation.h"

#include <cstdint>
#include <cstring>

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

// The four points of four reads from a padded ring, as columns: y[j] holds
// point j of every read, starts[i] the first slot of read i.
inline void loadPointColumns (const float* ring, const int32_t* starts, Float4 (&y)[4])
{
    const Float4 r0 = loadFloat4 (ring + starts[0]), r1 = loadFloat4 (ring + starts[1]);
    const Float4 r2 = loadFloat4 (ring + starts[2]), r3 = loadFloat4 (ring + starts[3]);
    const Float4 a = __builtin_shuffle (r0, r1, Int4 { 0, 4, 1, 5 }), b = __builtin_shuffle (r2, r3, Int4 { 0, 4, 1, 5 });
    const Float4 c = __builtin_shuffle (r0, r1, Int4 { 2, 6, 3, 7 }), d = __builtin_shuffle (r2, r3, Int4 { 2, 6, 3, 7 });
    y[0] = __builtin_shuffle (a, b, Int4 { 0, 1, 4, 5 });
    y[1] = __builtin_shuffle (a, b, Int4 { 2, 3, 6, 7 });
    y[2] = __builtin_shuffle (c, d, Int4 { 0, 1, 4, 5 });
    y[3] = __builtin_shuffle (c, d, Int4 { 2, 3, 6, 7 });
}

// cubicInterpolate on every lane, operation for operation.
template <typename Vector>
inline void cubicOfColumns (const Vector& y0, const Vector& y1, const Vector& y2, const Vector& y3, const Vector& t, Vector& out)
{
    out = y1 + t * (0.5f * (y2 - y0) + t * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + t * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
}

// The first slot of each read and its fraction: writeCount - delay lies
// between the slots writeCount - ceil(delay) and the one after, and the
// fraction ceil(delay) - delay is exact in float.
template <typename Vector, typename Ints>
inline void locateReads (int64_t writeCount, const Vector& delays, Ints& first, Vector& t)
{
    const Ints truncated = __builtin_convertvector(delays, Ints);
    const Vector whole = __builtin_convertvector(truncated, Vector);
    const Ints roundUp = whole < delays; // -1 where the delay has a fraction
    const Ints ceiling = truncated - roundUp;
    t = (whole + __builtin_convertvector(-roundUp, Vector)) - delays;
    first = ((int32_t) (writeCount & delayRingMask) - ceiling - 1) & delayRingMask;
}

// readDelayCubic at four delays at once on a pair of padded rings, with the
// same result on every lane. Delays must be positive and below delayRingSize.
inline void readDelayCubicQuad (int64_t writeCount, const float* left, const float* right, Float4 delays, Float4& outLeft, Float4& outRight)
{
    Int4 first;
    Float4 t;
    locateReads (writeCount, delays, first, t);
    int32_t starts[4];
    std::memcpy (starts, &first, sizeof starts);
    Float4 y[4];
    loadPointColumns (left, starts, y);
    cubicOfColumns (y[0], y[1], y[2], y[3], t, outLeft);
    loadPointColumns (right, starts, y);
    cubicOfColumns (y[0], y[1], y[2], y[3], t, outRight);
}

} // namespace qv
