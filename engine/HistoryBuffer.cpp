#include "HistoryBuffer.h"

#include "dsp/Interpolation.h"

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
    silentWrites = silentReach;
}

void HistoryBuffer::writeSilence (int count)
{
    while (count > 0 && (frozen || silentWrites < silentReach))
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
    if (frozen)
    {
        playClock += count;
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

void HistoryBuffer::crossfadeSeam (std::vector<float>& ringLeft, std::vector<float>& ringRight, int64_t mask, double end, double start, int count, int64_t firstUnwritten)
{
    const double length = end - start;
    // The loop's continuation at a slot: the slot one loop length earlier,
    // between slots when the length is not a whole number of them.
    auto continuation = [mask, length] (const std::vector<float>& ring, int64_t slot) {
        const double x = (double) slot - length;
        const double b = std::floor (x);
        const int64_t i = (int64_t) b;
        return cubicInterpolate (ring[(size_t) ((i - 1) & mask)], ring[(size_t) (i & mask)], ring[(size_t) ((i + 1) & mask)], ring[(size_t) ((i + 2) & mask)], (float) (x - b));
    };

    const int64_t endSlot = (int64_t) std::ceil (end);
    for (int i = 0; i < count; ++i)
    {
        const int64_t slot = endSlot - count + i;
        // Measured from the fractional end, so that every level fades over the
        // same level-0 positions. Slots the decimator had not reached yet hold
        // stale history.
        const double along = (double) slot - (end - (double) count);
        const float x = slot >= firstUnwritten ? 1.0f : 0.5f - 0.5f * std::cos (3.14159265358979f * (float) along / (float) count);
        const size_t to = (size_t) (slot & mask);
        ringLeft[to] = x * continuation (ringLeft, slot) + (1.0f - x) * ringLeft[to];
        ringRight[to] = x * continuation (ringRight, slot) + (1.0f - x) * ringRight[to];
    }

    // The cubic read of the loop's last positions fetches up to two slots past
    // its end; these hold the oldest history (or were never written), and the
    // loop stays well clear of them, at most 516096 of 2^19 level-0 slots.
    for (int64_t slot = endSlot; slot < endSlot + 3; ++slot)
    {
        const size_t to = (size_t) (slot & mask);
        ringLeft[to] = continuation (ringLeft, slot);
        ringRight[to] = continuation (ringRight, slot);
    }
}

void HistoryBuffer::setFrozen (bool wanted, float sampleRate)
{
    if (wanted == frozen)
        return;

    if (wanted)
    {
        loopEnd = writeIndex;
        loopLength = std::max<int64_t> (2048, std::min<int64_t> ({ writeIndex, (int64_t) 516096, (int64_t) (2.5f * sampleRate) }));
        const int n = (int) std::min<int64_t> (loopLength / 4, 1024);
        const int64_t s0 = loopEnd - loopLength;
        // Level 1 slot m stands for level-0 position 2m - 10 and level 2 slot
        // n for 4n - 30, so on those levels the loop's ends fall between slots
        // whenever its length is not a multiple of 2 or 4.
        crossfadeSeam (level0Left, level0Right, mask0, (double) loopEnd, (double) s0, n, loopEnd);
        crossfadeSeam (level1Left, level1Right, mask1, (double) (loopEnd + 10) * 0.5, (double) (s0 + 10) * 0.5, n >> 1, ((loopEnd - 2) >> 1) + 1);
        crossfadeSeam (level2Left, level2Right, mask2, (double) (loopEnd + 30) * 0.25, (double) (s0 + 30) * 0.25, n >> 2, ((loopEnd - 4) >> 2) + 1);
        playClock = writeIndex;
        frozen = true;
        silentWrites = 0;
    }
    else
    {
        frozen = false;
        playClock = writeIndex;
    }
}

} // namespace qv
