#pragma once

#include "dsp/QuadDelayRead.h"

#include <cstdint>
#include <cstring>

namespace qv
{

// Eight floats as one value; compiled for AVX it is one register, elsewhere
// the compiler splits it in two. Passed by reference, so no call depends on
// how the target passes it.
using Float8 = float __attribute__ ((vector_size (32)));
using Int8 = int32_t __attribute__ ((vector_size (32)));

// readDelayCubicQuad at eight delays at once, the same on every lane.
inline void readDelayCubicOcto (int64_t writeCount, const float* left, const float* right, const Float8& delays, Float8& outLeft, Float8& outRight)
{
    Int8 first;
    Float8 t;
    locateReads (writeCount, delays, first, t);
    int32_t starts[8];
    std::memcpy (starts, &first, sizeof starts);

    auto interpolate = [&] (const float* ring, Float8& out) {
        Float4 low[4], high[4];
        loadPointColumns (ring, starts, low);
        loadPointColumns (ring, starts + 4, high);
        Float8 y[4];
        for (int j = 0; j < 4; ++j)
            y[j] = __builtin_shufflevector (low[j], high[j], 0, 1, 2, 3, 4, 5, 6, 7);
        cubicOfColumns (y[0], y[1], y[2], y[3], t, out);
    };
    interpolate (left, outLeft);
    interpolate (right, outRight);
}

} // namespace qv
