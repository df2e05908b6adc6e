#pragma once

#include <algorithm>
#include <cstdint>

namespace qv
{

// Ring slots from .. from + n - 1 (masked) to or from a plain buffer, in at
// most two runs that do not wrap; n is at most the ring's size.
inline void copyIntoRing (float* ring, int64_t mask, int64_t from, const float* in, int n)
{
    const int64_t start = from & mask;
    const int first = (int) std::min<int64_t> (n, mask + 1 - start);
    std::copy (in, in + first, ring + start);
    std::copy (in + first, in + n, ring);
}

inline void copyFromRing (const float* ring, int64_t mask, int64_t from, float* out, int n)
{
    const int64_t start = from & mask;
    const int first = (int) std::min<int64_t> (n, mask + 1 - start);
    std::copy (ring + start, ring + start + first, out);
    std::copy (ring, ring + (n - first), out + first);
}

} // namespace qv
