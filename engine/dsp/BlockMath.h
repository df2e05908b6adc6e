#pragma once

#include "dsp/Float4.h"

#include <algorithm>
#include <cmath>

namespace qv
{

// A non-finite sample becomes 0, any other is held within +-limit.
inline float sanitiseSample (float x, float limit) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    if ((bits & 0x7f800000u) == 0x7f800000u)
        return 0.0f;
    return std::clamp (x, -limit, limit);
}

inline Float4 sanitiseFloat4 (Float4 x, float limit) noexcept
{
    const Float4 low = splatFloat4 (-limit), high = splatFloat4 (limit);
    x = isFiniteFloat4 (x) ? x : splatFloat4 (0.0f);
    x = x < low ? low : x;
    return high < x ? high : x;
}

// True when every sample is finite and within +-limit.
inline bool isWithinLimit (const float* x, int n, float limit) noexcept
{
    const Float4 high = splatFloat4 (limit);
    Int4 outside = Int4 { 0, 0, 0, 0 };
    int i = 0;
    for (; i + 4 <= n; i += 4)
        outside |= ! (absFloat4 (loadFloat4 (x + i)) <= high);
    bool any = (outside[0] | outside[1] | outside[2] | outside[3]) != 0;
    for (; i < n; ++i)
        any = any || ! (std::fabs (x[i]) <= limit);
    return ! any;
}

// sanitiseSample on every sample of x, in place; blocks with nothing to
// change (nearly all of them) are only read.
inline void sanitiseBlock (float* x, int n, float limit) noexcept
{
    if (isWithinLimit (x, n, limit))
        return;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        storeFloat4 (x + i, sanitiseFloat4 (loadFloat4 (x + i), limit));
    for (; i < n; ++i)
        x[i] = sanitiseSample (x[i], limit);
}

// The largest of |a[i]| and |b[i]| over the block and peak, with std::max's
// rule that a NaN never wins.
inline float peakOfPair (const float* a, const float* b, int n, float peak) noexcept
{
    Float4 acc = splatFloat4 (peak);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        acc = maxFloat4 (acc, maxFloat4 (absFloat4 (loadFloat4 (a + i)), absFloat4 (loadFloat4 (b + i))));
    float result = maxOfLanes (acc);
    for (; i < n; ++i)
        result = std::max (result, std::max (std::fabs (a[i]), std::fabs (b[i])));
    return result;
}

// The largest (|a[i]| + |b[i]|) / 2 over the block and level.
inline float peakOfMean (const float* a, const float* b, int n, float level) noexcept
{
    Float4 acc = splatFloat4 (level);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        acc = maxFloat4 (acc, (absFloat4 (loadFloat4 (a + i)) + absFloat4 (loadFloat4 (b + i))) * 0.5f);
    float result = maxOfLanes (acc);
    for (; i < n; ++i)
        result = std::max (result, (std::abs (a[i]) + std::abs (b[i])) * 0.5f);
    return result;
}

// One pass over a stereo block that is finite and within +-limit: copies it
// into copyA and copyB and returns true, with peakOfPair and peakOfMean of
// the block (from 0) in pairPeak and meanPeak. Returns false where a sample
// needs sanitiseBlock; the copies and peaks are then to be made again.
inline bool copyAndMeasurePair (const float* a, const float* b, float* copyA, float* copyB, int n, float limit, float& pairPeak, float& meanPeak) noexcept
{
    const Float4 high = splatFloat4 (limit);
    Int4 outside = Int4 { 0, 0, 0, 0 };
    Float4 pairs = splatFloat4 (0.0f), means = splatFloat4 (0.0f);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const Float4 x = loadFloat4 (a + i), y = loadFloat4 (b + i);
        const Float4 ax = absFloat4 (x), ay = absFloat4 (y);
        outside |= (! (ax <= high)) | (! (ay <= high));
        pairs = maxFloat4 (pairs, maxFloat4 (ax, ay));
        means = maxFloat4 (means, (ax + ay) * 0.5f);
        storeFloat4 (copyA + i, x);
        storeFloat4 (copyB + i, y);
    }
    bool any = (outside[0] | outside[1] | outside[2] | outside[3]) != 0;
    float pair = maxOfLanes (pairs), mean = maxOfLanes (means);
    for (; i < n; ++i)
    {
        const float ax = std::fabs (a[i]), ay = std::fabs (b[i]);
        any = any || ! (ax <= limit) || ! (ay <= limit);
        pair = std::max (pair, std::max (ax, ay));
        mean = std::max (mean, (ax + ay) * 0.5f);
        copyA[i] = a[i];
        copyB[i] = b[i];
    }
    pairPeak = pair;
    meanPeak = mean;
    return ! any;
}

} // namespace qv
