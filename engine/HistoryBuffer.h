#pragma once

#include "dsp/Float4.h"
#include "dsp/Interpolation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv
{

// The wet path's recent input at the clocked rate, at full, half and quarter
// rate (half-band decimated), for the granular modes and "Slip". Hold freezes
// it into a loop: the writing goes on, fading from the input into the loop's
// repeat and, on release, back, so that no read ever meets a splice.
class HistoryBuffer
{
public:
    static constexpr int level0Size = 1 << 19;
    static constexpr int level1Size = 1 << 18;
    static constexpr int level2Size = 1 << 17;
    static constexpr int64_t mask0 = level0Size - 1;
    static constexpr int64_t mask1 = level1Size - 1;
    static constexpr int64_t mask2 = level2Size - 1;
    static constexpr int numTaps = 23;
    // The half-band's other taps (the even offsets from the centre and both
    // ends) are zero but for rounding, about 1e-17: leaving them out changes no
    // sum beyond its last bit and halves the work.
    static constexpr int numActiveTaps = 11;
    static constexpr int tapOffsets[numActiveTaps] = { 2, 4, 6, 8, 10, 11, 12, 14, 16, 18, 20 };

    // maxStagedWrites bounds what stage() takes at once.
    void prepare (int maxStagedWrites = 0);
    void clear();

    // One clocked sample. While frozen (and for a moment after) what is kept
    // is the loop's repeat, not the sample.
    void write (float left, float right);

    // write() without the decimated levels, which decimateFrom (first) then
    // forms for the writes since writeIndex was first, four slots at a time.
    // Meanwhile a read at a decimated level finds its slots written only as
    // far behind the writing as readLag and those writes.
    void writeFullRate (float left, float right);
    void decimateFrom (int64_t first);

    // The same as count writes of silence, cheap once the decimators only see
    // zeros (the sleeping engine calls this every block).
    void writeSilence (int count);

    // The same as write() on each sample in turn, for callers that read
    // nothing back meanwhile; the decimators run four slots at a time.
    void writeBlock (const float* left, const float* right, int count);
    // writeBlock for a caller that reads nothing of the history before its
    // next call of another kind: the decimated levels of these writes are
    // formed once deferredRun of them are waiting, or by formDeferredLevels,
    // which every other call that writes runs first. Long runs cost far less
    // than a block's few slots at a time.
    void writeBlockDeferred (const float* left, const float* right, int count);
    void formDeferredLevels();
    static constexpr int deferredRun = 1024;

    // For writes whose input is known ahead, while nothing is held: takes
    // count samples and works out the decimated slots their writes will fill,
    // four slots at a time; writeStaged() then makes those writes one by one,
    // each leaving the rings as write() would, so that a read in between sees
    // the same. False, staging nothing, while frozen or fading or for more
    // than maxStagedWrites; write() then takes the samples.
    bool stage (const float* left, const float* right, int count);
    void writeStaged();

    // Freezing captures the last loopLength samples; freezing again before a
    // release has faded out picks the same loop up again.
    void setFrozen (bool wanted, float sampleRate);

    // Cubic read at a level-0 position on the given level (0 full, 1 half,
    // 2 quarter rate), at the position heldPosition gives.
    float read (int channel, int level, double position) const;

    // Where a read lands: while frozen a position ahead of the writing, or
    // beyond the rings' reach, moves into the loop's newest repeat; any other
    // stays, as it does unfrozen, so that neither edge of a hold moves a read
    // that stays behind the writing.
    double heldPosition (double position) const;

    // Both channels of read at once, for the grain voices.
    void readStereo (int level, double position, float& left, float& right) const;

    // Where a read lands: the level's rings, the slot before the point and the
    // fraction past it; invalid for positions too far out to index (a read
    // there gives 0). The grain bank reads its voices' taps through it.
    struct ReadPoint
    {
        const float* left;
        const float* right;
        int64_t mask;
        int64_t index;
        float fraction;
        bool valid;
    };
    ReadPoint locate (int level, double position) const;

    // One channel's cubic read at a point: the slots i - 1 .. i + 2.
    static float cubicAt (const float* ring, int64_t mask, int64_t i, float f)
    {
        return cubicInterpolate (ring[(i - 1) & mask], ring[i & mask], ring[(i + 1) & mask], ring[(i + 2) & mask], f);
    }

    // Level l holds level-0 position p at (p + levelOffsets[l]) * levelScales[l].
    static constexpr double levelOffsets[3] { 0.0, 10.0, 30.0 };
    static constexpr double levelScales[3] { 1.0, 0.5, 0.25 };

    // Two readStereo calls in one register.
    void readStereoPair (int levelA, double positionA, int levelB, double positionB, float& leftA, float& rightA, float& leftB, float& rightB) const;

    // How far behind the writing a read at each level finds every slot its
    // cubic fetches written: the decimated levels lag the full rate.
    static constexpr double readLag[3] { 3.0, 16.0, 44.0 };
    // How far back a read finds its slots not yet overwritten, at any level.
    static constexpr double readReach = (double) level0Size - 64.0;
    // While frozen, what lands in the loop lands in its newest repeat, this
    // far behind the writing.
    static constexpr int64_t frozenReadLag = 64;

    std::vector<float> level0Left, level0Right;
    std::vector<float> level1Left, level1Right;
    std::vector<float> level2Left, level2Right;

    // Tells the rings above apart from those of any other history, or of this
    // one before its last prepare: a reader that took pointers into them
    // compares one number, not six pointers. A copy has rings of its own, so
    // a tag of its own too.
    class RingsTag
    {
    public:
        RingsTag() = default;
        RingsTag (const RingsTag&) {}
        RingsTag& operator= (const RingsTag&)
        {
            renew();
            return *this;
        }
        void renew() { value = next(); }
        // Never 0, which a reader may keep for "none yet".
        uint64_t value = next();

    private:
        static uint64_t next()
        {
            static std::atomic<uint64_t> issued { 0 };
            return issued.fetch_add (1, std::memory_order_relaxed) + 1;
        }
    };
    RingsTag ringsTag;
    float halfBandTaps[numTaps] {};
    int64_t writeIndex = 0;
    int64_t playClock = 0;
    bool frozen = false;
    int64_t loopEnd = 0; // writeIndex when the loop was captured
    int64_t loopLength = 0;

private:
    // The decimated slots write w fills, from the slots before it.
    void decimateWrite (int64_t w);
    // The same for the writes from .. to - 1, four slots at a time.
    void decimateOwn (int64_t from, int64_t to);

    // Mixes the loop's repeat into a sample about to be written, stepping the
    // fade between input and loop.
    void followLoop (float& left, float& right);

    // 0 the input alone, 1 the loop alone, moved by loopFadeStep per write.
    float loopFade = 0.0f;
    float loopFadeStep = 1.0f;

    static Float4 cubicLanes (Float4 y0, Float4 y1, Float4 y2, Float4 y3, Float4 t);

    // Consecutive silent writes; past the decimators' reach their sums are 0.
    static constexpr int64_t silentReach = 72;
    int64_t silentWrites = 0;

    // What stage() works out, in rings indexed as the history's, each level's
    // slots behind the staged writes copied in for the half-band's reach.
    std::vector<float> staged0Left, staged0Right, staged1Left, staged1Right, staged2Left, staged2Right;
    // The half-band's sum for a slot reaches 20 source slots back.
    static constexpr int64_t stagedReach = 24;
    int64_t stagedMask = 0;
    int64_t stagedEnd = -1; // writeIndex after the last staged writes
    int maxStaged = 0;

    // The first write whose decimated slots writeBlockDeferred left to form, or -1.
    int64_t deferredFrom = -1;
};

// Inline: it runs once per clocked sample.
inline void HistoryBuffer::write (float left, float right)
{
    const int64_t w = writeIndex;
    writeFullRate (left, right);
    decimateWrite (w);
}

inline void HistoryBuffer::writeFullRate (float left, float right)
{
    if (deferredFrom >= 0)
        formDeferredLevels();
    ++playClock;

    // A NaN or infinity would stay in the rings (and every decimated sum
    // after it) until overwritten, for good while frozen.
    if (! (std::abs (left) <= 3.4e38f))
        left = 0.0f;
    if (! (std::abs (right) <= 3.4e38f))
        right = 0.0f;
    if (frozen || loopFade > 0.0f)
        followLoop (left, right);

    const int64_t w = writeIndex;
    level0Left[(size_t) (w & mask0)] = left;
    level0Right[(size_t) (w & mask0)] = right;
    writeIndex = w + 1;
    if (left == 0.0f && right == 0.0f)
        silentWrites = std::min<int64_t> (silentWrites + 1, silentReach);
    else
        silentWrites = 0;
}

inline void HistoryBuffer::decimateWrite (int64_t w)
{
    const float* l0L = level0Left.data();
    const float* l0R = level0Right.data();
    if (w & 1)
    {
        const int64_t m = w >> 1;
        float sumL = 0.0f, sumR = 0.0f;
        const int64_t at0 = w & mask0;
        if (at0 >= numTaps - 1)
        {
            // No wrap inside the taps: the same sums without the masking.
            const float* xL = l0L + at0;
            const float* xR = l0R + at0;
            for (int k = 0; k < numActiveTaps; ++k)
            {
                sumL += halfBandTaps[tapOffsets[k]] * xL[-tapOffsets[k]];
                sumR += halfBandTaps[tapOffsets[k]] * xR[-tapOffsets[k]];
            }
        }
        else
        {
            for (int k = 0; k < numActiveTaps; ++k)
            {
                sumL += halfBandTaps[tapOffsets[k]] * l0L[(w - tapOffsets[k]) & mask0];
                sumR += halfBandTaps[tapOffsets[k]] * l0R[(w - tapOffsets[k]) & mask0];
            }
        }
        float* l1L = level1Left.data();
        float* l1R = level1Right.data();
        l1L[m & mask1] = sumL;
        l1R[m & mask1] = sumR;

        if (w & 2)
        {
            float sum2L = 0.0f, sum2R = 0.0f;
            const int64_t at1 = m & mask1;
            if (at1 >= numTaps - 1)
            {
                const float* xL = l1L + at1;
                const float* xR = l1R + at1;
                for (int k = 0; k < numActiveTaps; ++k)
                {
                    sum2L += halfBandTaps[tapOffsets[k]] * xL[-tapOffsets[k]];
                    sum2R += halfBandTaps[tapOffsets[k]] * xR[-tapOffsets[k]];
                }
            }
            else
            {
                for (int k = 0; k < numActiveTaps; ++k)
                {
                    sum2L += halfBandTaps[tapOffsets[k]] * l1L[(m - tapOffsets[k]) & mask1];
                    sum2R += halfBandTaps[tapOffsets[k]] * l1R[(m - tapOffsets[k]) & mask1];
                }
            }
            level2Left[(size_t) ((w >> 2) & mask2)] = sum2L;
            level2Right[(size_t) ((w >> 2) & mask2)] = sum2R;
        }
    }
}

inline void HistoryBuffer::writeStaged()
{
    ++playClock;
    const int64_t w = writeIndex;
    const int64_t at = w & stagedMask;
    level0Left[(size_t) (w & mask0)] = staged0Left[(size_t) at];
    level0Right[(size_t) (w & mask0)] = staged0Right[(size_t) at];
    if (w & 1)
    {
        const int64_t m = w >> 1;
        level1Left[(size_t) (m & mask1)] = staged1Left[(size_t) (m & stagedMask)];
        level1Right[(size_t) (m & mask1)] = staged1Right[(size_t) (m & stagedMask)];
        if (w & 2)
        {
            const int64_t q = w >> 2;
            level2Left[(size_t) (q & mask2)] = staged2Left[(size_t) (q & stagedMask)];
            level2Right[(size_t) (q & mask2)] = staged2Right[(size_t) (q & stagedMask)];
        }
    }
    writeIndex = w + 1;
}

inline double HistoryBuffer::heldPosition (double position) const
{
    if (! frozen)
        return position;
    const double newest = (double) (writeIndex - frozenReadLag);
    if (position < newest && position >= (double) writeIndex - readReach)
        return position;
    const double s = newest - (double) loopLength;
    const double len = (double) loopLength;
    const double r = std::fmod (position - s, len);
    return (r < 0.0 ? r + len : r) + s;
}

// Inline: every grain voice reads once per clocked sample.
inline HistoryBuffer::ReadPoint HistoryBuffer::locate (int level, double position) const
{
    const double p = heldPosition (position);
    ReadPoint point {};
    double x;
    if (level <= 0)
    {
        point.left = level0Left.data();
        point.right = level0Right.data();
        point.mask = mask0;
        x = p;
    }
    else if (level == 1)
    {
        point.left = level1Left.data();
        point.right = level1Right.data();
        point.mask = mask1;
        x = (p + levelOffsets[1]) * levelScales[1];
    }
    else
    {
        point.left = level2Left.data();
        point.right = level2Right.data();
        point.mask = mask2;
        x = (p + levelOffsets[2]) * levelScales[2];
    }

    // Also catches NaN; beyond this the index conversion is undefined.
    point.valid = std::abs (x) < 1.0e18;
    if (! point.valid)
        return point;
    const double b = std::floor (x);
    point.index = (int64_t) b;
    point.fraction = (float) (x - b);
    return point;
}

inline float HistoryBuffer::read (int channel, int level, double position) const
{
    const ReadPoint point = locate (level, position);
    if (! point.valid)
        return 0.0f;
    return cubicAt (channel == 0 ? point.left : point.right, point.mask, point.index, point.fraction);
}

inline Float4 HistoryBuffer::cubicLanes (Float4 y0, Float4 y1, Float4 y2, Float4 y3, Float4 t)
{
    // The lane operations are the scalar interpolation's, in its order, so
    // each lane equals what read gives.
    return y1 + t * (0.5f * (y2 - y0) + t * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + t * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
}

inline void HistoryBuffer::readStereo (int level, double position, float& left, float& right) const
{
    const ReadPoint point = locate (level, position);
    if (! point.valid)
    {
        left = right = 0.0f;
        return;
    }
    // Both channels in the lanes of one register.
    const int64_t i = point.index, m = point.mask;
    const float* l = point.left;
    const float* r = point.right;
    const Float4 y = cubicLanes (Float4 { l[(i - 1) & m], r[(i - 1) & m], 0.0f, 0.0f },
                                 Float4 { l[i & m], r[i & m], 0.0f, 0.0f },
                                 Float4 { l[(i + 1) & m], r[(i + 1) & m], 0.0f, 0.0f },
                                 Float4 { l[(i + 2) & m], r[(i + 2) & m], 0.0f, 0.0f },
                                 splatFloat4 (point.fraction));
    left = y[0];
    right = y[1];
}

inline void HistoryBuffer::readStereoPair (int levelA, double positionA, int levelB, double positionB, float& leftA, float& rightA, float& leftB, float& rightB) const
{
    const ReadPoint a = locate (levelA, positionA);
    const ReadPoint b = locate (levelB, positionB);
    if (! (a.valid && b.valid))
    {
        readStereo (levelA, positionA, leftA, rightA);
        readStereo (levelB, positionB, leftB, rightB);
        return;
    }
    const int64_t i = a.index, j = b.index, m = a.mask, n = b.mask;
    const Float4 y = cubicLanes (Float4 { a.left[(i - 1) & m], a.right[(i - 1) & m], b.left[(j - 1) & n], b.right[(j - 1) & n] },
                                 Float4 { a.left[i & m], a.right[i & m], b.left[j & n], b.right[j & n] },
                                 Float4 { a.left[(i + 1) & m], a.right[(i + 1) & m], b.left[(j + 1) & n], b.right[(j + 1) & n] },
                                 Float4 { a.left[(i + 2) & m], a.right[(i + 2) & m], b.left[(j + 2) & n], b.right[(j + 2) & n] },
                                 Float4 { a.fraction, a.fraction, b.fraction, b.fraction });
    leftA = y[0];
    rightA = y[1];
    leftB = y[2];
    rightB = y[3];
}

} // namespace qv
