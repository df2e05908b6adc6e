#pragma once

#include <algorithm>
#include <cstdint>

namespace qv
{

// A ring cleared lazily after a reset is zeroed from its top down, a few
// slots for each sample played, never at or below the writing. Once the
// zeroed slots reach down to the writing, every slot not yet written reads as
// zero and reads need no masks; the longest lines (262144 slots at 48 kHz)
// get there in a third of a second. Faster, the blocks just after a switch
// would pay for it.
struct LazySweep
{
    static constexpr int64_t slotsPerSample = 16;

    int64_t zeroedTop = 0; // slots zeroed at the top of the ring since the reset

    // The slots to zero for the next samples: first, count. Afterwards swept()
    // tells whether they reach down to writeIndex.
    struct Slots
    {
        int64_t first = 0, count = 0;
    };

    Slots next (int64_t ringSize, int64_t writeIndex, int samples)
    {
        const int64_t left = ringSize - zeroedTop - writeIndex;
        if (left <= 0)
            return {};
        const int64_t count = std::min (left, slotsPerSample * samples);
        zeroedTop += count;
        return { ringSize - zeroedTop, count };
    }

    bool swept (int64_t ringSize, int64_t writeIndex) const { return writeIndex + zeroedTop >= ringSize; }
};

} // namespace qv
