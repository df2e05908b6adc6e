#include "HistoryBuffer.h"

#include "dsp/Lanes.h"
#include "dsp/RingCopy.h"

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

// Slots from .. from + count - 1 of a stereo ring pair into another pair,
// each ring indexed by its own mask.
void copyRingRun (const float* left, const float* right, int64_t mask, float* toLeft, float* toRight, int64_t toMask, int64_t from, int count)
{
    for (int64_t at = from; at < from + count; ++at)
    {
        toLeft[at & toMask] = left[at & mask];
        toRight[at & toMask] = right[at & mask];
    }
}

// Decimated slots per pass of decimateRun, whose source window is on the stack.
constexpr int slotsPerPass = 64;

// Decimated slots first..end-1: slot q is the half-band sum of the source
// slots up to 2q + 1, as write() forms it. The taps at even offsets read the
// odd source slots and the centre tap an even one, so each pass splits its
// window into the two; a vector of slots then takes each tap's samples in one
// load, every lane summing in write()'s order, so the sums are write()'s.
template <typename Vec>
QV_LANES_INLINE void decimateRunIn (const float* taps, const float* source, int64_t sourceMask, float* target, int64_t targetMask, int64_t first, int64_t end)
{
    constexpr int n = HistoryBuffer::numActiveTaps;
    constexpr int width = lanes::widthOf<Vec>;
    const auto& offsets = HistoryBuffer::tapOffsets;
    float tapValues[n];
    Vec tapLanes[n];
    for (int k = 0; k < n; ++k)
    {
        tapValues[k] = taps[offsets[k]];
        tapLanes[k] = lanes::splat<Vec> (tapValues[k]);
    }

    for (int64_t q0 = first; q0 < end; q0 += slotsPerPass)
    {
        const int m = (int) std::min<int64_t> (slotsPerPass, end - q0);
        // Source slots from 2 q0 - 20 on, read in vectors: odd[t] is slot
        // 2 (q0 - 10 + t) + 1 and even[t] slot 2 (q0 - 5 + t). A window that
        // would wrap is copied out of the ring first.
        const int oddCount = (m + 9 + width - 1) / width * width;
        const int windowLength = 2 * oddCount + 10;
        const int64_t windowStart = (2 * q0 - 20) & sourceMask;
        float copied[2 * (slotsPerPass + 9 + width) + 10];
        const float* window = source + windowStart;
        if (windowStart + windowLength > sourceMask + 1)
        {
            copyFromRing (source, sourceMask, windowStart, copied, windowLength);
            window = copied;
        }
        float odd[slotsPerPass + 9 + width], even[slotsPerPass + width];
        for (int t = 0; t < oddCount; t += width)
            lanes::store (odd + t, lanes::oddLanes (lanes::load<Vec> (window + 2 * t), lanes::load<Vec> (window + 2 * t + width)));
        for (int t = 0; t < m; t += width)
            lanes::store (even + t, lanes::evenLanes (lanes::load<Vec> (window + 2 * t + 10), lanes::load<Vec> (window + 2 * t + 10 + width)));

        // Slot q0 + t reads odd[t + 10 - offset / 2] at even offsets, even[t] at the centre.
        float sums[slotsPerPass];
        int t = 0;
        for (; t + width <= m; t += width)
        {
            Vec sum = lanes::splat<Vec> (0.0f);
#pragma GCC unroll 11
            for (int k = 0; k < n; ++k)
                sum += tapLanes[k] * lanes::load<Vec> (offsets[k] % 2 != 0 ? even + t : odd + t + 10 - offsets[k] / 2);
            lanes::store (sums + t, sum);
        }
        for (; t < m; ++t)
        {
            float sum = 0.0f;
            for (int k = 0; k < n; ++k)
                sum += tapValues[k] * (offsets[k] % 2 != 0 ? even[t] : odd[t + 10 - offsets[k] / 2]);
            sums[t] = sum;
        }
        copyIntoRing (target, targetMask, q0, sums, m);
    }
}

#if QV_AVX_CLONES
QV_AVX_TARGET void decimateRunAvx (const float* taps, const float* source, int64_t sourceMask, float* target, int64_t targetMask, int64_t first, int64_t end)
{
    decimateRunIn<Float8> (taps, source, sourceMask, target, targetMask, first, end);
}
#endif

void decimateRun (const float* taps, const float* source, int64_t sourceMask, float* target, int64_t targetMask, int64_t first, int64_t end)
{
#if QV_AVX_CLONES
    if (processorHasAvx())
    {
        decimateRunAvx (taps, source, sourceMask, target, targetMask, first, end);
        return;
    }
#endif
    decimateRunIn<Float4> (taps, source, sourceMask, target, targetMask, first, end);
}

// Writes from .. to - 1 of left and right into a level-0 ring pair, NaN and
// infinity as 0 as write() takes them, in runs that do not wrap. Returns the
// silent run they leave after silentBefore, at most reach: it grows by the
// writes' trailing zeros, or by all of them.
int64_t writeSanitised (const float* left, const float* right, float* ringL, float* ringR, int64_t mask, int64_t from, int64_t to, int64_t silentBefore, int64_t reach)
{
    for (int64_t at = from; at < to;)
    {
        const int64_t start = at & mask;
        const int length = (int) std::min (to - at, mask + 1 - start);
        const float* l = left + (at - from);
        const float* r = right + (at - from);
        for (int i = 0; i < length; ++i)
        {
            ringL[start + i] = std::abs (l[i]) <= 3.4e38f ? l[i] : 0.0f;
            ringR[start + i] = std::abs (r[i]) <= 3.4e38f ? r[i] : 0.0f;
        }
        at += length;
    }
    const int64_t count = to - from;
    int64_t trailingZeros = 0;
    while (trailingZeros < count && ringL[(to - 1 - trailingZeros) & mask] == 0.0f && ringR[(to - 1 - trailingZeros) & mask] == 0.0f)
        ++trailingZeros;
    return std::min<int64_t> (trailingZeros == count ? silentBefore + count : trailingZeros, reach);
}

// The rings of the three levels, each level's two channels with its mask.
struct LevelRings
{
    float *left0, *right0;
    int64_t mask0;
    float *left1, *right1;
    int64_t mask1;
    float *left2, *right2;
    int64_t mask2;
};

// The decimated slots that writes from .. to - 1 fill, as in writeSilence:
// write w lands in level 1 at w / 2 when w is odd and in level 2 at w / 4
// when w % 4 == 3, from the level 1 slots before it.
void decimateWrites (const float* taps, const LevelRings& r, int64_t from, int64_t to)
{
    decimateRun (taps, r.left0, r.mask0, r.left1, r.mask1, from >> 1, to >> 1);
    decimateRun (taps, r.right0, r.mask0, r.right1, r.mask1, from >> 1, to >> 1);
    decimateRun (taps, r.left1, r.mask1, r.left2, r.mask2, from >> 2, to >> 2);
    decimateRun (taps, r.right1, r.mask1, r.right2, r.mask2, from >> 2, to >> 2);
}
} // namespace

void HistoryBuffer::prepare (int maxStagedWrites)
{
    // The staged rings hold the writes and the half-band's reach behind them.
    maxStaged = std::max (maxStagedWrites, 0);
    int64_t stagedSize = 256;
    while (stagedSize < (int64_t) maxStaged + stagedReach)
        stagedSize *= 2;
    stagedMask = stagedSize - 1;
    for (auto* ring : { &staged0Left, &staged0Right, &staged1Left, &staged1Right, &staged2Left, &staged2Right })
        ring->assign ((size_t) stagedSize, 0.0f);

    level0Left.assign (level0Size, 0.0f);
    level0Right.assign (level0Size, 0.0f);
    level1Left.assign (level1Size, 0.0f);
    level1Right.assign (level1Size, 0.0f);
    level2Left.assign (level2Size, 0.0f);
    level2Right.assign (level2Size, 0.0f);
    ringsTag.renew();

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
    stagedEnd = -1;
    deferredFrom = -1;
}

void HistoryBuffer::writeSilence (int count)
{
    formDeferredLevels();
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
    writeBlockDeferred (left, right, count);
    formDeferredLevels();
}

void HistoryBuffer::writeBlockDeferred (const float* left, const float* right, int count)
{
    // Held, each write takes the loop's repeat; write() forms what waits first.
    if (frozen || loopFade > 0.0f)
    {
        for (int i = 0; i < count; ++i)
            write (left[i], right[i]);
        return;
    }

    const int64_t from = writeIndex, to = writeIndex + count;
    silentWrites = writeSanitised (left, right, level0Left.data(), level0Right.data(), mask0, from, to, silentWrites, silentReach);
    writeIndex = to;
    playClock += count;
    if (deferredFrom < 0)
        deferredFrom = from;
    if (to - deferredFrom >= deferredRun)
        formDeferredLevels();
}

void HistoryBuffer::formDeferredLevels()
{
    if (deferredFrom < 0)
        return;
    decimateOwn (deferredFrom, writeIndex);
    deferredFrom = -1;
}

bool HistoryBuffer::stage (const float* left, const float* right, int count)
{
    if (frozen || loopFade > 0.0f || count > maxStaged)
        return false;
    formDeferredLevels();

    const int64_t from = writeIndex, to = writeIndex + count;
    // Each level's sums reach back into the slots before the writes, which
    // the last staging left in place when nothing was written since.
    if (from != stagedEnd)
    {
        copyRingRun (level0Left.data(), level0Right.data(), mask0, staged0Left.data(), staged0Right.data(), stagedMask, from - stagedReach, stagedReach);
        copyRingRun (level1Left.data(), level1Right.data(), mask1, staged1Left.data(), staged1Right.data(), stagedMask, (from >> 1) - stagedReach, stagedReach);
    }
    stagedEnd = to;

    // The silent run as the writes will leave it; only writeSilence and
    // writeBlock read it.
    silentWrites = writeSanitised (left, right, staged0Left.data(), staged0Right.data(), stagedMask, from, to, silentWrites, silentReach);
    decimateWrites (halfBandTaps,
                    { staged0Left.data(), staged0Right.data(), stagedMask, staged1Left.data(), staged1Right.data(), stagedMask, staged2Left.data(), staged2Right.data(), stagedMask },
                    from,
                    to);
    return true;
}

void HistoryBuffer::decimateFrom (int64_t first)
{
    decimateOwn (first, writeIndex);
}

void HistoryBuffer::decimateOwn (int64_t from, int64_t to)
{
    decimateWrites (halfBandTaps, { level0Left.data(), level0Right.data(), mask0, level1Left.data(), level1Right.data(), mask1, level2Left.data(), level2Right.data(), mask2 }, from, to);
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
    formDeferredLevels();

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
