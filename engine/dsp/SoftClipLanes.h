#pragma once

#include "dsp/Lanes.h"

namespace qv
{

// softClip on every lane, operation for operation, without its branches: the
// curve is worked out everywhere and the lanes past ±3 take the limit.
QV_LANES_INLINE Float4 softClipLanes (const Float4& x)
{
    const Float4 y = x / 1.25f;
    const Float4 y2 = y * y;
    const Float4 curve = 1.25f * y * (y2 + 27.0f) / (9.0f * y2 + 27.0f);
    const Float4 belowTop = y < -3.0f ? lanes::splat<Float4> (-1.25f) : curve;
    return y > 3.0f ? lanes::splat<Float4> (1.25f) : belowTop;
}

} // namespace qv
