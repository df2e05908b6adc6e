#include "HistoryBuffer.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
// Zeros ring slots from..to-1 (absolute indices) of both channels.
void zeroRun (float* left, float* right, int64_t mask, int64_t from, int64_t to)
{
    while (from < to)
    {
        const int64_t start = from & mask;
        const int64_t length = std::min (to - from, mask + 1 - start);
        std::fill (left + start, left + start + length, 0.0f);
        std::fill (right + start, right + start + length, 0.0f);
        from += length;
    }
}

// Decimated slots first..end-1: slot q is the half-band sum of the source
// slots up to 2q + 1, as write() forms it. Four slots share one pass over the
// taps, each lane summing in write()'s order, so the sums are write()'s.
void decimateRun (const float* taps, const float* source, int64_t sourceMask, float* target, int64_t targetMask, int64_t first, int64_t end)
{
    constexpr int n = HistoryBuffer::numActiveTaps;
    constexpr int span = HistoryBuffer::numTaps - 3; // the farthest tap offset
    const auto& offsets = HistoryBuffer::tapOffsets;
    Float4 tapLanes[n];
    for (int k = 0; k < n; ++k)
        tapLanes[k] = splatFloat4 (taps[offsets[k]]);
    int64_t q = first;
    for (; q < end; ++q)
    {
        // Lane j reads source slots 2q + 1 - offset + 2j, inside one
        // unwrapped window that ends at 2q + 8; so do the four targets.
        const int64_t from = (2 * q + 1 - span) & sourceMask;
        if (end - q >= 4 && from + span + 8 <= sourceMask && (q & targetMask) + 4 <= targetMask + 1)
        {
            const float* window = source + from;
            Float4 sum = splatFloat4 (0.0f);
#pragma GCC unroll 11
            for (int k = 0; k < n; ++k)
            {
                const float* at = window + (span - offsets[k]);
                const Float4 a = loadFloat4 (at), b = loadFloat4 (at + 4);
                sum += tapLanes[k] * __builtin_shufflevector (a, b, 0, 2, 4, 6);
            }
            storeFloat4 (target + (q & targetMask), sum);
            q += 3;
            continue;
        }
        float sum = 0.0f;
        for (int k = 0; k < n; ++k)
            sum += taps[offsets[k]] * source[(2 * q + 1 - offsets[k]) & sourceMask];
        target[q & targetMask] = sum;
    }
}
} // namespace

void HistoryBuffer::prepare()
{
    level0Left.assign (level0Size, 0.0f);
    level0Right.assign (level0Size, 0.0f);
    level1Left.assign (level1Size, 0.0f);
    level1Right.assign (level1Size, 0.0f);
    level2Left.assign (level2Size, 0.0f);
    level2Right.assign (level2Size, 0.0f);

    const double pi = 3.14159265358979323846;
    for (int j = 0; j < numTaps; ++j)
    {
        const double m = j - 11;
        const double sinc = std::abs (m) < 1e-9 ? 0.5 : std::sin (m * pi / 2.0) / (m * pi);
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * j / 22.0) + 0.08 * std::cos (4.0 * pi * j / 22.0);
        halfBandTaps[j] = (float) (window * sinc);
    }
    double sum = 0.0;
    for (float tap : halfBandTaps)
        sum += tap;
    for (float& tap : halfBandTaps)
        tap = (float) (tap / sum);

    clear();
}

void HistoryBuffer::clear()
{
    for (auto* ring : { &level0Left, &level0Right, &level1Left, &level1Right, &level2Left, &level2Right })
        std::fill (ring->begin(), ring->end(), 0.0f);
    writeIndex = 0;
    playClock = 0;
    frozen = false;
    loopFade = 0.0f;
    silentWrites = silentReach;
}

void HistoryBuffer::writeSilence (int count)
{
    while (count > 0 && (frozen || loopFade > 0.0f || silentWrites < silentReach))
    {
        write (0.0f, 0.0f);
        --count;
    }
    if (count <= 0)
        return;

    playClock += count;
    // Write w lands in level 1 at w / 2 when w is odd and in level 2 at w / 4
    // when w % 4 == 3, so each level takes one contiguous run of zeros.
    const int64_t from = writeIndex, to = writeIndex + count;
    zeroRun (level0Left.data(), level0Right.data(), mask0, from, to);
    zeroRun (level1Left.data(), level1Right.data(), mask1, from >> 1, to >> 1);
    zeroRun (level2Left.data(), level2Right.data(), mask2, from >> 2, to >> 2);
    writeIndex = to;
}

void HistoryBuffer::writeBlock (const float* left, const float* right, int count)
{
    if (frozen || loopFade > 0.0f)
    {
        for (int i = 0; i < count; ++i)
            write (left[i], right[i]);
        return;
    }

    const int64_t from = writeIndex, to = writeIndex + count;
    float* l0L = level0Left.data();
    float* l0R = level0Right.data();
    // NaN and infinity become 0, as in write(); each run is one that does not wrap.
    for (int64_t at = from; at < to;)
    {
        const int64_t start = at & mask0;
        const int length = (int) std::min (to - at, mask0 + 1 - start);
        const float* l = left + (at - from);
        const float* r = right + (at - from);
        for (int i = 0; i < length; ++i)
        {
            l0L[start + i] = std::abs (l[i]) <= 3.4e38f ? l[i] : 0.0f;
            l0R[start + i] = std::abs (r[i]) <= 3.4e38f ? r[i] : 0.0f;
        }
        at += length;
    }
    // The silent run grows by the block's trailing zeros, or by all of it.
    int64_t trailingZeros = 0;
    while (trailingZeros < count && l0L[(to - 1 - trailingZeros) & mask0] == 0.0f && l0R[(to - 1 - trailingZeros) & mask0] == 0.0f)
        ++trailingZeros;
    silentWrites = std::min<int64_t> (trailingZeros == count ? silentWrites + count : trailingZeros, silentReach);

    // As in writeSilence: write w lands in level 1 at w / 2 when w is odd and
    // in level 2 at w / 4 when w % 4 == 3, from the level 1 slots before it.
    decimateRun (halfBandTaps, l0L, mask0, level1Left.data(), mask1, from >> 1, to >> 1);
    decimateRun (halfBandTaps, l0R, mask0, level1Right.data(), mask1, from >> 1, to >> 1);
    decimateRun (halfBandTaps, level1Left.data(), mask1, level2Left.data(), mask2, from >> 2, to >> 2);
    decimateRun (halfBandTaps, level1Right.data(), mask1, level2Right.data(), mask2, from >> 2, to >> 2);

    writeIndex = to;
    playClock += count;
}

void HistoryBuffer::followLoop (float& left, float& right)
{
    const size_t from = (size_t) ((writeIndex - loopLength) & mask0);
    const float loopLeft = level0Left[from], loopRight = level0Right[from];
    loopFade = frozen ? std::min (loopFade + loopFadeStep, 1.0f) : std::max (loopFade - loopFadeStep, 0.0f);
    if (loopFade >= 1.0f)
    {
        // An exact copy: the loop repeats bit for bit, so a read anywhere in
        // its repeats hears the same.
        left = loopLeft;
        right = loopRight;
        return;
    }
    const float x = 0.5f - 0.5f * std::cos (3.14159265358979f * loopFade);
    left += x * (loopLeft - left);
    right += x * (loopRight - right);
}

void HistoryBuffer::setFrozen (bool wanted, float sampleRate)
{
    if (wanted == frozen)
        return;

    if (wanted && loopFade <= 0.0f)
    {
        loopEnd = writeIndex;
        loopLength = std::max<int64_t> (2048, std::min<int64_t> ({ writeIndex, (int64_t) 516096, (int64_t) (2.5f * sampleRate) }));
        // The fade into the loop's repeat is its seam: the loop's end runs on
        // into the input that followed it, fading into what led to its start.
        loopFadeStep = 1.0f / (float) std::min<int64_t> (loopLength / 4, 1024);
    }
    frozen = wanted;
    silentWrites = 0;
}

} // namespace qv
