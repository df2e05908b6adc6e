#pragma once

#include "EngineParams.h"

#include <algorithm>

namespace qv
{

// Walks a block in slices of at most sliceSize samples. Each slice gets its
// own copy of the block's record with the quarter-note position advanced to
// its first sample; only the first slice carries the looper triggers, and
// only the last ends the block.
template <typename SliceFunction>
void forEachSlice (int numSamples, int sliceSize, const EngineParams& block, double beatsPerSample, SliceFunction&& processSlice)
{
    for (int offset = 0; offset < numSamples; offset += sliceSize)
    {
        const int length = std::min (sliceSize, numSamples - offset);

        EngineParams slice = block;
        slice.ppqPosition = block.ppqPosition + offset * beatsPerSample;
        if (offset > 0)
            slice.lpRecTrigger = slice.lpStopTrigger = slice.lpUndoTrigger = slice.lpClearTrigger = 0;
        slice.endsHostBlock = block.endsHostBlock && offset + length == numSamples;

        processSlice (offset, length, slice);
    }
}

} // namespace qv
