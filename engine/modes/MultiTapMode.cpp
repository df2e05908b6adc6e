#include "modes/MultiTapMode.h"

#include "dsp/LaneDelayRead.h"
#include "dsp/RingSize.h"
#include "dsp/SinePolynomial.h"
#include "dsp/SoftClipLanes.h"
#include "dsp/StereoDelayRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace qv
{

using namespace lanes;

namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float sqrt2 = 1.41421356f;

enum WarpTreatment
{
    followingLowPass = 0,
    resonantBandPass = 1,
    pitchShift = 2,
    octaveCopy = 3
};

// Tap delays as multiples of the step, by rhythm.
constexpr float patternMultiples[4][MultiTapMode::maxTaps] = {
    { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f },           // A "Straight" (and all of Warp)
    { 0.75f, 1.5f, 2.0f, 2.75f, 3.5f, 4.0f, 4.75f, 5.5f },        // B "Dotted and syncopated"
    { 0.333f, 0.667f, 1.0f, 1.333f, 2.0f, 2.333f, 2.667f, 3.0f }, // C "Triplet clusters"
    { 1.0f, 1.8f, 2.45f, 2.95f, 3.35f, 3.65f, 3.88f, 4.0f },      // D "Accelerating"
};

constexpr float warpShiftSemitones[MultiTapMode::maxTaps] = { 12.0f, 7.0f, 19.0f, -12.0f, 24.0f, 5.0f, 12.0f, -5.0f };

constexpr float shifterWindowSeconds = 0.07f;
constexpr int levelFilterInterval = 16;

// locateReads for eight heads, the slots as two four-lane halves: AVX has no
// eight-lane integer steps, and the loads take the slots out of the halves.
QV_LANES_INLINE void locateHeads (int64_t writeIndex, int32_t mask, const Float8& delays, UInt4& firstLow, UInt4& firstHigh, Float8& t)
{
    const Int8 truncated = toInt (delays);
    const Float8 whole = toFloat<Float8> (truncated);
    const Int8 hasFraction = whole < delays;
    t = (whole + (Float8) (hasFraction & (Int8) splat<Float8> (1.0f))) - delays;
    const int32_t slotBefore = (int32_t) (writeIndex & mask) - 1;
    const Int4 ceilingLow = lowHalf (truncated) - lowHalf (hasFraction);
    const Int4 ceilingHigh = __builtin_shufflevector (truncated, truncated, 4, 5, 6, 7) - __builtin_shufflevector (hasFraction, hasFraction, 4, 5, 6, 7);
    firstLow = (UInt4) ((slotBefore - ceilingLow) & mask);
    firstHigh = (UInt4) ((slotBefore - ceilingHigh) & mask);
}

// Four floats from each line at first[k] for lane k, and at second[k] for
// lane k + 4, as the four columns of cubicOfColumns.
QV_LANES_INLINE void loadRuns (const float* low, const uint32_t* first, const float* high, const uint32_t* second, Float8 (&y)[4])
{
    Float8 rows[4];
    for (int k = 0; k < 4; ++k)
        rows[k] = joinHalves (load<Float4> (low + first[k]), load<Float4> (high + second[k]));
    transpose (rows[0], rows[1], rows[2], rows[3], y[0], y[1], y[2], y[3]);
}

// Until writeIndex has gone once round the lines after a reset, the slots at
// or past it were not written since: the columns of reads from first[lane]
// take those as zero, exactly as swept lines would give.
QV_LANES_INLINE Float4 zeroUnwrittenColumn (const Int4& first, int c, int32_t mask, int32_t writeIndex, const Float4& y)
{
    const Int4 slots = (first + c) & mask;
    return (Float4) ((Int4) y & (slots < writeIndex));
}

template <typename Vec, typename Slots>
QV_LANES_INLINE void zeroUnwritten (const Slots& first, int32_t mask, int64_t writeIndex, Vec (&y)[4])
{
    if constexpr (widthOf<Vec> == 8)
    {
        // Most reads start three or more slots short of writeIndex, so that
        // all four of their slots were written; a float compare of the
        // starts (exact below 2^24) finds such a group without the masks.
        const Float8 starts = __builtin_convertvector((Int8) first, Float8);
        if (! anyLane (starts >= splat<Float8> ((float) (writeIndex - 3))))
            return;
    }
    for (int c = 0; c < 4; ++c)
    {
        if constexpr (widthOf<Vec> == 8)
        {
            // Plain AVX has no eight-lane integer steps; each half takes
            // the four-lane ones.
            const Int8 slots = (Int8) first;
            const Int4 low = __builtin_shufflevector (slots, slots, 0, 1, 2, 3), high = __builtin_shufflevector (slots, slots, 4, 5, 6, 7);
            y[c] = joinHalves (zeroUnwrittenColumn (low, c, mask, (int32_t) writeIndex, lowHalf (y[c])), zeroUnwrittenColumn (high, c, mask, (int32_t) writeIndex, highHalf (y[c])));
        }
        else
        {
            y[c] = zeroUnwrittenColumn ((Int4) first, c, mask, (int32_t) writeIndex, y[c]);
        }
    }
}

// Each tap's two heads summed, in the even lanes.
template <typename Vector>
QV_LANES_INLINE Vector pairSums (const Vector& weighted)
{
    return weighted + swapLanes<1> (weighted);
}

// sumOfLanes of a and of b, in lanes 0 and 2.
QV_LANES_INLINE Float4 sumsOfLanes (const Float4& a, const Float4& b)
{
    const Float4 pairs = __builtin_shufflevector (a, b, 0, 2, 4, 6) + __builtin_shufflevector (a, b, 1, 3, 5, 7);
    return pairs + swapLanes<1> (pairs);
}

// The lower four lanes of v in both halves.
QV_LANES_INLINE Float8 lowHalfTwice (const Float8& v)
{
    return __builtin_shufflevector (v, v, 0, 1, 2, 3, 0, 1, 2, 3);
}

// Lane i of the groups x, counted through them in order.
QV_LANES_INLINE float laneOf (const Float4 (&x)[MultiTapMode::maxTaps / 4], int i)
{
    float lane;
    std::memcpy (&lane, reinterpret_cast<const char*> (x) + sizeof (float) * (size_t) i, sizeof (float));
    return lane;
}

} // namespace

// Raw reads h and tap sums s (even lanes) of eight heads.
struct MultiTapMode::EightHeads
{
    static constexpr int feedbackLane = 6;
    Float8 hL, hR, sL, sR;

    // Taps 0 and 1 left and right, then 2 and 3 (outputGainPairs' order).
    Float8 tapPairs() const { return __builtin_shufflevector (sL, sR, 0, 2, 8, 10, 4, 6, 12, 14); }
    float feedbackLeft() const { return hL[feedbackLane]; }
    float feedbackRight() const { return hR[feedbackLane]; }
};

// Four heads with the left channel in the lower half of h and s, the right
// in the upper; two taps, and zeros in the taps' lanes past them.
struct MultiTapMode::FourHeads
{
    static constexpr int feedbackLane = 2;
    Float8 h, s;

    Float8 tapPairs() const { return __builtin_shufflevector (s, splat<Float8> (0.0f), 0, 2, 4, 6, 8, 8, 8, 8); }
    float feedbackLeft() const { return h[feedbackLane]; }
    float feedbackRight() const { return h[4 + feedbackLane]; }
};

void MultiTapMode::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    // Eight of the longest steps and a shifter window.
    const int lineSize = ringSizeAtRate (262144.0, sampleRate);
    lineMask = lineSize - 1;
    lineLeft.assign ((size_t) paddedDelayRingSize (lineSize), 0.0f);
    lineRight.assign ((size_t) paddedDelayRingSize (lineSize), 0.0f);
    step.setTimeConstant (0.12f, sampleRate);
    shifterWindow = shifterWindowSeconds * sampleRate;
    levelTunedBase = -1.0f;
    reset();
}

void MultiTapMode::reset()
{
    // The lines are cleared lazily (see zeroUnwritten and sweepForNext):
    // sweeping megabytes would cost the audio thread a block's worth at a
    // switch.
    writeIndex = 0;
    sweep = {};
    // The copies past the end stand for the first slots, not yet written.
    // The masks cover them while the sweep runs; zeroed, they stay silent
    // however soon the sweep ends.
    for (auto* line : { &lineLeft, &lineRight })
        if (! line->empty())
            std::fill (line->begin() + lineMask + 1, line->end(), 0.0f);
    for (int k = 0; k < maxTaps; ++k)
    {
        filtersLeft[k].resetState();
        filtersRight[k].resetState();
    }
    for (int g = 0; g < numGroups; ++g)
        tapFilters[g].ic1 = tapFilters[g].ic2 = Float8 {};
    dcLeft.lastInput = dcLeft.lastOutput = 0.0f;
    dcRight.lastInput = dcRight.lastOutput = 0.0f;
    pendingLeft = pendingRight = 0.0f;
    step.setCurrentAndTarget (0.0f);
    inputLevel = 0.0f;
    prepareNextSample();
}

int64_t MultiTapMode::heldSoundReach() const
{
    // The last tap is the latest in every rhythm; a shifted tap's heads read
    // up to a window further back.
    const float longestStep = std::max (step.current, step.target);
    return (int64_t) (tapMultiples[tapCount - 1] * longestStep + shifterWindow) + 4;
}

void MultiTapMode::copyTuning (int k)
{
    auto& lanesOfGroup = tapFilters[k / 4];
    const auto copy = [&lanesOfGroup] (const Svf& filter, int lane) {
        lanesOfGroup.a1[lane] = filter.a1;
        lanesOfGroup.a2[lane] = filter.a2;
        lanesOfGroup.a3[lane] = filter.a3;
        lanesOfGroup.k[lane] = filter.k;
    };
    const int left = k % 4, right = left + 4;
    copy (filtersLeft[k], left);
    copy (filtersRight[k], right);
}

void MultiTapMode::setParams (const ModeParams& newParams, WetContext&)
{
    params = newParams;
    const int v = std::clamp (newParams.variation, 0, 3);
    const bool warp = variant == 1;
    const int row = warp ? 0 : v;
    treatment = warp ? v : -1;

    const int n = std::clamp ((int) std::lround (7.0f * std::clamp (newParams.activity, 0.0f, 1.0f)), 0, maxTaps - 1);
    tapCount = n + 1;
    const float g = (float) std::max (n, 1);

    const float d = playedTapStep (newParams.delayLength, sampleRate);
    const bool stepMoves = d != step.target;
    if (step.target <= 0.0f)
        step.current = d;
    step.target = d;

    feedback = newParams.freeze ? 1.0f : 0.97f * std::pow (newParams.modify, 0.9f);

    // The per-tap tables below change only with these; most calls keep them.
    const float s = newParams.shape;
    const float panWidth = newParams.spread ? newParams.width : 0.5f * newParams.width;
    const TableKey key { v, tapCount, s, panWidth, sampleRate };
    if (key == tableKey)
    {
        // Each sample works out the next one's reads: only a new step moves
        // them.
        if (stepMoves)
            prepareNextSample();
        return;
    }
    tableKey = key;

    const float norm = 1.0f / std::sqrt ((float) tapCount);
    for (int k = 0; k < maxTaps; ++k)
    {
        const float x = (float) k / g;
        tapMultiples[k] = patternMultiples[row][k];
        tapGains[k] = s < 0.5f ? 1.0f - 0.85f * x * (1.0f - 2.0f * s) : 1.0f - 0.85f * (1.0f - x) * (2.0f * s - 1.0f);
        const float pan = (0.6f * x + 0.4f) * panWidth;
        tapPans[k] = (k % 2 == 0) ? -pan : pan;
        tapSemitones[k] = 0.0f;
        tapCutoffs[k] = 0.0f;
        if (treatment == pitchShift)
            tapSemitones[k] = warpShiftSemitones[k];
        else if (treatment == octaveCopy)
            tapSemitones[k] = (k % 2 == 1) ? 12.0f : 0.0f;
    }

    if (treatment == resonantBandPass)
    {
        const float q = 11.0f * s + 3.0f;
        levelTunedBase = -1.0f;
        for (int k = 0; k < maxTaps; ++k)
        {
            tapCutoffs[k] = 260.0f * std::exp2 (0.62f * (float) k);
            filtersLeft[k].setCutoff (tapCutoffs[k], q, sampleRate);
            filtersRight[k].setCutoff (1.01f * tapCutoffs[k], q, sampleRate);
            copyTuning (k);
        }
    }

    for (int i = 0; i < maxHeads; i += 2)
        if (headTaps[i] >= 0)
            shifterPhases[headTaps[i]] = headPhases[i / 8][i % 8];

    for (int k = 0; k < maxTaps; ++k)
    {
        const int grp = k / 4, lane = k % 4;
        const bool active = k < tapCount;
        const float a = (std::clamp (tapPans[k], -1.0f, 1.0f) + 1.0f) * (pi * 0.25f);
        outputGainLeft[grp][lane] = active ? std::cos (a) * sqrt2 * tapGains[k] * norm : 0.0f;
        outputGainRight[grp][lane] = active ? std::sin (a) * sqrt2 * tapGains[k] * norm : 0.0f;
        outputGainPairs[grp][lane % 2 + 4 * (lane / 2)] = outputGainLeft[grp][lane];
        outputGainPairs[grp][lane % 2 + 4 * (lane / 2) + 2] = outputGainRight[grp][lane];
        activeLanes[grp][lane] = active ? -1 : 0;
        // The first tap is never shifted in D, so its phase stands still and
        // each tap's blend holds until the next call.
        octaveBlend[k] = treatment == octaveCopy ? 0.5f + 0.5f * std::sin (0.5f * pi * shifterPhases[0] + (float) k) : 0.0f;
    }

    int numHeads = 0;
    std::fill (headTaps, headTaps + maxHeads, -1);
    for (int k = 0; k < tapCount; ++k)
        if (tapSemitones[k] != 0.0f)
        {
            headTaps[numHeads++] = k;
            headTaps[numHeads++] = k;
        }
    // Where every tap is shifted, the feedback's plain read takes a spare lane
    // when there is one: with no window its delay is the tap's own.
    for (int k = 0; k < maxTaps; ++k)
    {
        octaveLanes[k / 4][k % 4] = treatment == octaveCopy && k < tapCount && tapSemitones[k] != 0.0f ? -1 : 0;
        octaveBlendLanes[k / 4][k % 4] = octaveBlend[k];
    }
    feedbackLane = treatment == pitchShift && numHeads % 4 != 0 ? numHeads : -1;
    headLanes = numHeads + (feedbackLane >= 0 ? 1 : 0);
    headGroups = (headLanes + 7) / 8;
    shiftedLayout = headLanes <= 4 ? ShiftedLayout::four : headLanes <= 8 ? ShiftedLayout::eight
                                                       : headLanes <= 12  ? ShiftedLayout::eightFour
                                                                          : ShiftedLayout::eightEight;
    for (int i = 0; i < maxHeads; ++i)
    {
        const int grp = i / 8, lane = i % 8;
        const int k = headTaps[i];
        const float ratio = k >= 0 ? std::exp2 (tapSemitones[k] / 12.0f) : 1.0f;
        headPhases[grp][lane] = k >= 0 ? shifterPhases[k] : 0.0f;
        headOffsets[grp][lane] = k >= 0 && i % 2 == 1 ? 0.5f : 0.0f;
        headMultiples[grp][lane] = k >= 0 ? tapMultiples[k] : tapMultiples[0];
        headIncrements[grp][lane] = std::abs (1.0f - ratio) / shifterWindow;
        headStarts[grp][lane] = ratio < 1.0f ? 0.0f : 1.0f;
        headDirections[grp][lane] = ratio < 1.0f ? 1.0f : -1.0f;
        headWindows[grp][lane] = i == feedbackLane ? 0.0f : shifterWindow;
        if (i == feedbackLane)
            headMultiples[grp][lane] = tapMultiples[tapCount - 1];
    }
    prepareNextSample();
}

void MultiTapMode::retuneLevelFilters()
{
    const float a = std::clamp ((params.shape + 0.4f) * 6.0f * inputLevel + 0.15f, 0.0f, 1.0f);
    const float base = 250.0f * std::pow (56.0f, a);
    // The same cutoffs give the same coefficients: a level that holds, or
    // stays past either end of its range, leaves the filters as they are.
    if (base == levelTunedBase && tapCount == levelTunedTaps)
        return;
    levelTunedBase = base;
    levelTunedTaps = tapCount;
    for (int k = 0; k < tapCount; ++k)
    {
        filtersLeft[k].setCutoff (base * (1.0f - 0.07f * (float) k), 0.9f, sampleRate);
        const Svf& tuned = filtersLeft[k];
        Svf& right = filtersRight[k];
        right.g = tuned.g;
        right.k = tuned.k;
        right.a1 = tuned.a1;
        right.a2 = tuned.a2;
        right.a3 = tuned.a3;
        copyTuning (k);
    }
}

// Svf::process on every lane (the taps past tapCount keep their state); o and
// t become the low-pass outputs for A, 2.4 × k × the band-pass ones for B.
__attribute__ ((always_inline)) inline void MultiTapMode::filterLanes (Float4 (&o)[numGroups], Float4 (&t)[numGroups])
{
    const bool bandPass = treatment == resonantBandPass;
    for (int g = 0; g < numGroups; ++g)
    {
        auto& f = tapFilters[g];
        const Int8 active = __builtin_shufflevector (activeLanes[g], activeLanes[g], 0, 1, 2, 3, 0, 1, 2, 3);
        Float8 ic1 = f.ic1, ic2 = f.ic2, bp, lp;
        svfStep (joinHalves (o[g], t[g]), f.a1, f.a2, f.a3, ic1, ic2, bp, lp);
        f.ic1 = pick (active, ic1, f.ic1);
        f.ic2 = pick (active, ic2, f.ic2);
        const Float8 y = bandPass ? 2.4f * f.k * bp : lp;
        o[g] = lowHalf (y);
        t[g] = highHalf (y);
    }
}

// Group g one sample on from headPhases: the phases, the heads' places in
// their windows and their reads' first slots and fractions.
QV_LANES_INLINE void MultiTapMode::workOutNextHeads (int g, int64_t nextWriteIndex)
{
    // Wrapped by taking 1 or 0 off: the same bits as a select, which the AVX
    // clone would build from integer lanes it has no instructions for.
    const auto wrapped = [] (Float8 x) {
        return x - (Float8) ((Int8) (x >= 1.0f) & (Int8) splat<Float8> (1.0f));
    };
    const Float8 phase = wrapped (headPhases[g] + headIncrements[g]);
    nextPhases[g] = phase;
    const Float8 u = wrapped (phase + headOffsets[g]);
    nextPlaces[g] = u;
    const Float8 d = (headStarts[g] + headDirections[g] * u) * headWindows[g] + nextStep * headMultiples[g];
    UInt4 firstLow, firstHigh;
    locateHeads (nextWriteIndex, lineMask, d, firstLow, firstHigh, nextFractions[g]);
    std::memcpy (nextSlots[g], &firstLow, sizeof (firstLow));
    std::memcpy (nextSlots[g] + 4, &firstHigh, sizeof (firstHigh));
}

// The first slots and fractions of the next sample's plain reads.
QV_LANES_INLINE void MultiTapMode::workOutNextPlainReads (int64_t nextWriteIndex)
{
    for (int g = 0; g < numGroups; ++g)
        locateReads (nextWriteIndex, lineMask, nextStep * loadFloat4 (tapMultiples + 4 * g), nextPlainSlots[g], nextPlainFractions[g]);
}

// This sample's step, and the next one's.
QV_LANES_INLINE float MultiTapMode::takeStep()
{
    const float c = nextStep;
    step.current = c;
    nextStep = OnePoleSmoother (step).step();
    return c;
}

void MultiTapMode::prepareNextSample()
{
    nextStep = OnePoleSmoother (step).step();
    for (int g = 0; g < numHeadGroups; ++g)
        workOutNextHeads (g, writeIndex);
    workOutNextPlainReads (writeIndex);
}

// Eight heads, each channel on its own.
QV_LANES_INLINE void MultiTapMode::runHeadGroup (int g, EightHeads& heads, bool unswept)
{
    Float8 y[4];
    UInt8 first;
    std::memcpy (&first, nextSlots[g], sizeof (first));
    loadRuns (lineLeft.data(), nextSlots[g], lineLeft.data(), nextSlots[g] + 4, y);
    if (unswept)
        zeroUnwritten (first, lineMask, writeIndex, y);
    heads.hL = cubicOfColumns (y[0], y[1], y[2], y[3], nextFractions[g]);
    loadRuns (lineRight.data(), nextSlots[g], lineRight.data(), nextSlots[g] + 4, y);
    if (unswept)
        zeroUnwritten (first, lineMask, writeIndex, y);
    heads.hR = cubicOfColumns (y[0], y[1], y[2], y[3], nextFractions[g]);
    const Float8 w = sineSquaredWindow (nextPlaces[g]);
    heads.sL = pairSums (w * heads.hL);
    heads.sR = pairSums (w * heads.hR);
    headPhases[g] = nextPhases[g];
    workOutNextHeads (g, writeIndex + 1);
}

// The first four lanes of group g, both channels at once, each lane as in
// the eight-head form.
QV_LANES_INLINE void MultiTapMode::runHeadGroup (int g, FourHeads& heads, bool unswept)
{
    Float8 y[4];
    loadRuns (lineLeft.data(), nextSlots[g], lineRight.data(), nextSlots[g], y);
    if (unswept)
    {
        // Both channels' lanes read from the same four slots.
        UInt4 first;
        std::memcpy (&first, nextSlots[g], sizeof (first));
        zeroUnwritten ((UInt8) __builtin_shufflevector (first, first, 0, 1, 2, 3, 0, 1, 2, 3), lineMask, writeIndex, y);
    }
    heads.h = cubicOfColumns (y[0], y[1], y[2], y[3], lowHalfTwice (nextFractions[g]));
    heads.s = pairSums (sineSquaredWindow (lowHalfTwice (nextPlaces[g])) * heads.h);
    headPhases[g] = nextPhases[g];
    workOutNextHeads (g, writeIndex + 1);
}

// The plain reads of tap group g for both channels at once, left in the
// lower half of eight lanes and right in the upper, each lane as in the
// four-lane form.
QV_LANES_INLINE void MultiTapMode::readPlainTapsOfBoth (int g, bool unswept, Float4& left, Float4& right)
{
    const UInt4 first = nextPlainSlots[g];
    Float8 rows[4], y[4];
    for (int k = 0; k < 4; ++k)
        rows[k] = joinHalves (load<Float4> (lineLeft.data() + first[k]), load<Float4> (lineRight.data() + first[k]));
    transpose (rows[0], rows[1], rows[2], rows[3], y[0], y[1], y[2], y[3]);
    if (unswept)
        zeroUnwritten ((UInt8) __builtin_shufflevector (first, first, 0, 1, 2, 3, 0, 1, 2, 3), lineMask, writeIndex, y);
    const Float4 t = nextPlainFractions[g];
    const Float8 both = cubicOfColumns (y[0], y[1], y[2], y[3], joinHalves (t, t));
    left = lowHalf (both);
    right = highHalf (both);
}

// Warp D's shifted copies blended into the plain reads o and t. The heads
// lie in tap order, two lanes to each odd tap below tapCount, so they fit one
// group and tap 2j + 1's copy is the sum in lane 2j.
QV_LANES_INLINE void MultiTapMode::blendOctaveCopies (bool unswept, Float4 (&o)[numGroups], Float4 (&t)[numGroups])
{
    Float8 sL, sR;
    if (headLanes > 4)
    {
        EightHeads heads;
        runHeadGroup (0, heads, unswept);
        sL = heads.sL;
        sR = heads.sR;
    }
    else
    {
        FourHeads heads;
        runHeadGroup (0, heads, unswept);
        sL = joinHalves (lowHalf (heads.s), splatFloat4 (0.0f));
        sR = joinHalves (highHalf (heads.s), splatFloat4 (0.0f));
    }
    const Float4 copiesL[numGroups] = { __builtin_shufflevector (sL, sL, 0, 0, 2, 2), __builtin_shufflevector (sL, sL, 4, 4, 6, 6) };
    const Float4 copiesR[numGroups] = { __builtin_shufflevector (sR, sR, 0, 0, 2, 2), __builtin_shufflevector (sR, sR, 4, 4, 6, 6) };
    for (int g = 0; g < numGroups; ++g)
    {
        o[g] = select (octaveLanes[g], o[g] + (copiesL[g] - o[g]) * octaveBlendLanes[g], o[g]);
        t[g] = select (octaveLanes[g], t[g] + (copiesR[g] - t[g]) * octaveBlendLanes[g], t[g]);
    }
}

// Warp C, every tap shifted, with its head groups (Second void where there is
// one): the heads lie in tap order, two lanes a tap, so the even lanes of
// group g are taps 4g to 4g + 3, and a feedback lane, when there is one, is
// the last group's last but one.
template <typename First, typename Second>
QV_LANES_INLINE void MultiTapMode::shiftEveryTap (float c, bool unswept, float inL, float inR, float& outL, float& outR)
{
    First first;
    runHeadGroup (0, first, unswept);
    Float8 sums = splat<Float8> (0.0f) + outputGainPairs[0] * first.tapPairs();
    float fL, fR;
    if constexpr (std::is_void_v<Second>)
    {
        fL = first.feedbackLeft();
        fR = first.feedbackRight();
    }
    else
    {
        Second second;
        runHeadGroup (1, second, unswept);
        sums += outputGainPairs[1] * second.tapPairs();
        fL = second.feedbackLeft();
        fR = second.feedbackRight();
    }
    if (feedbackLane < 0)
        (unswept ? readDelayCubicStereoSinceClear : readDelayCubicStereo) (writeIndex, lineLeft.data(), lineRight.data(), lineMask, c * tapMultiples[tapCount - 1], fL, fR);
    storePendingWrite();
    writeFeedback (fL, fR, inL, inR);
    // sumOfLanes of each channel's four sums, in lanes 0 and 2.
    const Float8 pairs = sums + swapLanes<1> (sums);
    const Float4 out = lowHalf (pairs) + highHalf (pairs);
    outL = out[0];
    outR = out[2];
}

// The last tap's plain read and the input, to go back into the lines.
QV_LANES_INLINE void MultiTapMode::writeFeedback (float fL, float fR, float inL, float inR)
{
    const float g = params.freeze ? 0.0f : 1.0f;
    pendingLeft = fL * feedback + g * inL;
    pendingRight = fR * feedback + g * inR;
    ++writeIndex;
}

// The last sample's feedback through the DC blocker and the soft clip into
// its slot, after this sample's reads, so that they need not wait for it.
// After reset that is a zero into a silent line, which changes nothing.
QV_LANES_INLINE void MultiTapMode::storePendingWrite()
{
    const float yL = dcLeft.process (pendingLeft);
    const float yR = dcRight.process (pendingRight);
    const Float4 clipped = softClipLanes (Float4 { yL, yR, 0.0f, 0.0f });
    writePaddedDelayRing (lineLeft.data(), lineMask, writeIndex - 1, clipped[0]);
    writePaddedDelayRing (lineRight.data(), lineMask, writeIndex - 1, clipped[1]);
}

// Inlined into both entry points below, so the AVX one runs the same steps
// with VEX encoding (no FMA: the results do not change), which saves most of
// the register copies of the four-lane reads.
template <bool mayBeUnswept, bool wide>
__attribute__ ((always_inline)) inline void MultiTapMode::processSample (float inL, float inR, float& outL, float& outR)
{
    const float c = takeStep();
    // This sample's reads were placed with the step c: none reaches further
    // back than the last multiple of it and a shifter window, and the cubic's
    // neighbours.
    const bool unswept = mayBeUnswept && (float) writeIndex <= tapMultiples[maxTaps - 1] * c + shifterWindow + 4.0f;

    if (treatment == pitchShift)
    {
        switch (shiftedLayout)
        {
            case ShiftedLayout::four:
                shiftEveryTap<FourHeads, void> (c, unswept, inL, inR, outL, outR);
                return;
            case ShiftedLayout::eight:
                shiftEveryTap<EightHeads, void> (c, unswept, inL, inR, outL, outR);
                return;
            case ShiftedLayout::eightFour:
                shiftEveryTap<EightHeads, FourHeads> (c, unswept, inL, inR, outL, outR);
                return;
            case ShiftedLayout::eightEight:
                shiftEveryTap<EightHeads, EightHeads> (c, unswept, inL, inR, outL, outR);
                return;
        }
    }

    if (treatment == followingLowPass && writeIndex % levelFilterInterval == 0)
        retuneLevelFilters();

    const float* lineL = lineLeft.data();
    const float* lineR = lineRight.data();
    const int groups = (tapCount + 3) / 4;
    const int last = tapCount - 1;

    // The filters and the octave copies run every group; the plain reads are
    // only taken from the groups read.
    Float4 o[numGroups] {}, t[numGroups] {}, plainL[numGroups], plainR[numGroups];
    for (int g = 0; g < groups; ++g)
    {
        if constexpr (wide)
            readPlainTapsOfBoth (g, unswept, plainL[g], plainR[g]);
        else
        {
            Float4 y[4];
            loadRunsOfFour (lineL, nextPlainSlots[g], y);
            if (unswept)
                zeroUnwritten (nextPlainSlots[g], lineMask, writeIndex, y);
            plainL[g] = cubicOfColumns (y[0], y[1], y[2], y[3], nextPlainFractions[g]);
            loadRunsOfFour (lineR, nextPlainSlots[g], y);
            if (unswept)
                zeroUnwritten (nextPlainSlots[g], lineMask, writeIndex, y);
            plainR[g] = cubicOfColumns (y[0], y[1], y[2], y[3], nextPlainFractions[g]);
        }
        o[g] = plainL[g];
        t[g] = plainR[g];
    }
    workOutNextPlainReads (writeIndex + 1);

    // Only Warp D has heads here, for its shifted copies of the odd taps.
    if (headGroups > 0)
        blendOctaveCopies (unswept, o, t);

    if (treatment == followingLowPass || treatment == resonantBandPass)
        filterLanes (o, t);

    Float4 sumL = splatFloat4 (0.0f), sumR = splatFloat4 (0.0f);
    for (int g = 0; g < groups; ++g)
    {
        sumL += outputGainLeft[g] * o[g];
        sumR += outputGainRight[g] * t[g];
    }
    storePendingWrite();
    writeFeedback (laneOf (plainL, last), laneOf (plainR, last), inL, inR);
    const Float4 sums = sumsOfLanes (sumL, sumR);
    outL = sums[0];
    outR = sums[2];
}

#if QV_AVX_CLONES
template <bool mayBeUnswept>
QV_AVX_TARGET void MultiTapMode::processWithAvx (float inL, float inR, float& outL, float& outR)
{
    processSample<mayBeUnswept, true> (inL, inR, outL, outR);
}

template <bool mayBeUnswept, bool withLevels>
QV_AVX_TARGET void MultiTapMode::processChunkWithAvx (float* left, float* right, const float* levels, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        if constexpr (withLevels)
            inputLevel = levels[i];
        processSample<mayBeUnswept, true> (left[i], right[i], left[i], right[i]);
    }
}
#endif

// Out of line, so that process itself only picks a clone.
template <bool mayBeUnswept>
__attribute__ ((noinline)) void MultiTapMode::processPlain (float inL, float inR, float& outL, float& outR)
{
    processSample<mayBeUnswept, false> (inL, inR, outL, outR);
}

template <bool mayBeUnswept, bool withLevels>
void MultiTapMode::processChunkPlain (float* left, float* right, const float* levels, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        if constexpr (withLevels)
            inputLevel = levels[i];
        processSample<mayBeUnswept, false> (left[i], right[i], left[i], right[i]);
    }
}

bool MultiTapMode::sweepForNext (int samples)
{
    const int64_t lineSize = (int64_t) lineMask + 1;
    const auto slots = sweep.next (lineSize, writeIndex, samples);
    std::fill_n (lineLeft.begin() + (std::ptrdiff_t) slots.first, slots.count, 0.0f);
    std::fill_n (lineRight.begin() + (std::ptrdiff_t) slots.first, slots.count, 0.0f);
    return ! sweep.swept (lineSize, writeIndex);
}

void MultiTapMode::process (float inL, float inR, WetContext& context, float& outL, float& outR)
{
    inputLevel = context.inputLevel;
    // Each form on its own, so the checks for slots not written since a
    // reset cost nothing once the lines have been zeroed down to the writing.
    const bool unswept = sweepForNext (1);
#if QV_AVX_CLONES
    if (processorHasAvx())
    {
        if (unswept)
            processWithAvx<true> (inL, inR, outL, outR);
        else
            processWithAvx<false> (inL, inR, outL, outR);
        return;
    }
#endif
    if (unswept)
        processPlain<true> (inL, inR, outL, outR);
    else
        processPlain<false> (inL, inR, outL, outR);
}

void MultiTapMode::processChunk (float* left, float* right, int numSamples)
{
    runChunk<false> (left, right, nullptr, numSamples);
}

void MultiTapMode::processChunkWithLevels (float* left, float* right, const float* inputLevels, int numSamples)
{
    runChunk<true> (left, right, inputLevels, numSamples);
}

template <bool withLevels>
void MultiTapMode::runChunk (float* left, float* right, const float* levels, int numSamples)
{
    // Every sample writes once: the first ones may still find the lines not
    // written all the way round since a reset, the rest cannot.
    const int unswept = sweepForNext (numSamples) ? (int) std::clamp<int64_t> ((int64_t) lineMask + 1 - writeIndex, 0, numSamples) : 0;
    const float* laterLevels = withLevels ? levels + unswept : nullptr;
#if QV_AVX_CLONES
    if (processorHasAvx())
    {
        processChunkWithAvx<true, withLevels> (left, right, levels, unswept);
        processChunkWithAvx<false, withLevels> (left + unswept, right + unswept, laterLevels, numSamples - unswept);
        return;
    }
#endif
    processChunkPlain<true, withLevels> (left, right, levels, unswept);
    processChunkPlain<false, withLevels> (left + unswept, right + unswept, laterLevels, numSamples - unswept);
}

} // namespace qv
