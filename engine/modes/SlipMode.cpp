#include "modes/SlipMode.h"

#include "dsp/Float4.h"
#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"
#include "dsp/Pan.h"
#include "dsp/SinePolynomial.h"
#include "dsp/ValueMaps.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float twoPi = 6.28318530717959f;

// The faster a read, the more decimated the history level it needs.
int historyLevelForSpeed (float speed)
{
    const float s = std::abs (speed);
    return s <= 1.02f ? 0 : (s <= 2.02f ? 1 : 2);
}

// Flatter and harder-edged as the shape rises, and a little quieter: the
// scalar steps in every lane, with the two factors the shape alone sets.
QV_LANES_INLINE Float4 shapedWindows (Float4 windows, Float4 m, float shape, float slope, float gain)
{
    Float4 t = (0.5f - lanes::absolute (m - 0.5f)) * slope;
    t = t < 0.0f ? splatFloat4 (0.0f) : t; // std::clamp's order
    t = 1.0f < t ? splatFloat4 (1.0f) : t;
    return (windows + (t - windows) * shape) * gain;
}

using Double2 = double __attribute__ ((vector_size (16)));
using Long2 = int64_t __attribute__ ((vector_size (16)));

// Whether neither position, in lanes 0 and 1, moves into a frozen loop.
QV_LANES_INLINE bool staysUnheld (const HistoryBuffer& history, Double2 positions)
{
    // heldPosition's test for a frozen read it leaves alone, in each lane.
    const double newest = (double) (history.writeIndex - HistoryBuffer::frozenReadLag);
    const double oldest = (double) history.writeIndex - HistoryBuffer::readReach;
    const Long2 stays = (positions < newest) & (positions >= oldest);
    return ! history.frozen || __builtin_ia32_movmskpd ((Double2) stays) == 3;
}

// Both heads read on one level at the positions in lanes 0 and 1: lanes 0, 1
// the first head's left and right, lanes 2, 3 the second's, each what
// HistoryBuffer::read gives. The steady form reads nothing and returns false
// for a position a hold would move or too far out to index.
template <bool steady>
QV_LANES_INLINE bool readBothHeads (const HistoryBuffer& history, int level, Double2 positions, Float4& heads)
{
    if (steady && ! staysUnheld (history, positions))
        return false;

    // The steps of HistoryBuffer::locate, taken once for both heads, each
    // in its lane.
    const Double2 held = steady ? positions : Double2 { history.heldPosition (positions[0]), history.heldPosition (positions[1]) };
    const float* left;
    const float* right;
    int64_t mask;
    Double2 x = held;
    if (level <= 0)
    {
        left = history.level0Left.data();
        right = history.level0Right.data();
        mask = HistoryBuffer::mask0;
    }
    else if (level == 1)
    {
        left = history.level1Left.data();
        right = history.level1Right.data();
        mask = HistoryBuffer::mask1;
        x = (held + HistoryBuffer::levelOffsets[1]) * HistoryBuffer::levelScales[1];
    }
    else
    {
        left = history.level2Left.data();
        right = history.level2Right.data();
        mask = HistoryBuffer::mask2;
        x = (held + HistoryBuffer::levelOffsets[2]) * HistoryBuffer::levelScales[2];
    }
    // Also false for NaN, as locate's check is.
    const Long2 indexable = (x < 1.0e18) & (x > -1.0e18);
    if (__builtin_ia32_movmskpd ((Double2) indexable) != 3)
    {
        if (steady)
            return false;
        float leftA, rightA, leftB, rightB;
        history.readStereo (level, positions[0], leftA, rightA);
        history.readStereo (level, positions[1], leftB, rightB);
        heads = Float4 { leftA, rightA, leftB, rightB };
        return true;
    }
    const Double2 floors { std::floor (x[0]), std::floor (x[1]) };
    const int64_t firstA = ((int64_t) floors[0] - 1) & mask, firstB = ((int64_t) floors[1] - 1) & mask;
    // The SSE2 conversion, lane by lane the (float) cast's rounding.
    const Float4 fractions = __builtin_ia32_cvtpd2ps (x - floors);

    // Slot k of the cubic in y[k], lanes: A left, A right, B left, B right.
    Float4 y[4];
    if (firstA <= mask - 3 && firstB <= mask - 3)
    {
        // No wrap: each run of four slots in one load, turned into lanes.
        lanes::transpose (lanes::load<Float4> (left + firstA), lanes::load<Float4> (right + firstA), lanes::load<Float4> (left + firstB), lanes::load<Float4> (right + firstB), y[0], y[1], y[2], y[3]);
    }
    else
    {
        for (int k = 0; k < 4; ++k)
        {
            const int64_t a = (firstA + k) & mask, b = (firstB + k) & mask;
            y[k] = Float4 { left[a], right[a], left[b], right[b] };
        }
    }
    heads = cubicInterpolate (y[0], y[1], y[2], y[3], __builtin_shufflevector (fractions, fractions, 0, 0, 1, 1));
    return true;
}

// The heads' reads weighted by their windows and added, in lanes 0, 1.
QV_LANES_INLINE Float4 windowedSum (Float4 weights, Float4 heads)
{
    const Float4 products = weights * heads;
    return products + lanes::swapLanes<2> (products);
}

QV_LANES_INLINE Float4 softClipLanes (Float4 x)
{
    // The steps of softClip (dsp/SoftClip.h) in each lane.
    const Float4 y = x / 1.25f;
    const Float4 y2 = y * y;
    const Float4 curve = 1.25f * y * (y2 + 27.0f) / (9.0f * y2 + 27.0f);
    return y > 3.0f ? splatFloat4 (1.25f) : (y < -3.0f ? splatFloat4 (-1.25f) : curve);
}

} // namespace

void SlipMode::reset()
{
    phase = 0.0f;
    feedbackLeft = feedbackRight = 0.0f;
    panPhase = 0.0f;
    readLevel = fadingLevel = -1;
    levelFade = 1.0f;
}

void SlipMode::setParams (const ModeParams& newParams, WetContext&)
{
    params = newParams;
    windowLength = 0.012f * newParams.sampleRate * std::pow (150.0f, std::clamp (newParams.time, 0.0f, 1.0f));
    speed = steppedPitchSpeed (newParams.modify);
    if (newParams.reverse)
        speed = -speed;
    feedbackAmount = 0.88f * newParams.activity;
    windowShape = newParams.shape;
    shapeSlope = 38.0f * windowShape + 2.0f;
    shapeGain = 1.0f - 0.25f * windowShape;
    levelFadeStep = 1.0f / std::max (levelFadeSeconds * newParams.sampleRate, 1.0f);
}

void SlipMode::followLevel (float speedNow)
{
    const int wanted = historyLevelForSpeed (speedNow);
    if (readLevel < 0)
        readLevel = wanted;
    if (wanted != readLevel)
    {
        // Turning back mid-fade reverses the fade where it stands.
        levelFade = wanted == fadingLevel ? 1.0f - levelFade : 0.0f;
        fadingLevel = readLevel;
        readLevel = wanted;
    }
    if (fadingLevel >= 0)
    {
        levelFade += levelFadeStep;
        if (levelFade >= 1.0f)
        {
            levelFade = 1.0f;
            fadingLevel = -1;
        }
    }
}

void SlipMode::getHistoryFeedback (float& left, float& right)
{
    left = feedbackLeft;
    right = feedbackRight;
}

template <bool steady>
QV_LANES_INLINE bool SlipMode::processSample (WetContext& context, float& outL, float& outR)
{
    const float b = context.vibratoRatio * speed;
    const auto& history = context.history;
    if (steady && (params.spread || fadingLevel >= 0 || historyLevelForSpeed (b) != readLevel))
        return false;

    // One signed step for every speed: below 1 the heads fall behind, above
    // 1 they catch up, and the read position stays continuous as the speed
    // crosses 1.
    // A step is far below 1 (the window is at least 12 ms long), so one
    // wrap either way keeps the phase in 0..1.
    float m0 = phase + (1.0f - b) / windowLength;
    if (m0 >= 1.0f)
        m0 -= 1.0f;
    else if (m0 < 0.0f)
        m0 += 1.0f;
    if (m0 >= 1.0f)
        m0 = 0.0f; // a tiny negative phase plus 1 rounds to 1

    if (! steady && (historyLevelForSpeed (b) != readLevel || fadingLevel >= 0))
        followLevel (b);
    const double now = (double) history.playClock;

    // The second head is half a window on, where sin²(π (m + 0.5)) is
    // 1 - sin²(π m).
    float m1 = m0 + 0.5f;
    if (m1 >= 1.0f)
        m1 -= 1.0f;
    // Both heads' windows in the lanes their reads take (A, A, B, B).
    const float rawWindow0 = sineSquaredWindow (m0);
    Float4 weights { rawWindow0, rawWindow0, 1.0f - rawWindow0, 1.0f - rawWindow0 };
    const Float4 headPhases { m0, m0, m1, m1 };
    if (windowShape > 0.0f)
        weights = shapedWindows (weights, headPhases, windowShape, shapeSlope, shapeGain);
    const Float4 distances = windowLength * headPhases + minimumDistance;
    const Double2 positions = now - __builtin_ia32_cvtps2pd (__builtin_shufflevector (distances, distances, 0, 2, 0, 2));

    Float4 heads;
    if (! readBothHeads<steady> (history, readLevel, positions, heads))
        return false;
    phase = m0;

    // Lanes 0 and 1 hold left and right.
    Float4 sum = windowedSum (weights, heads);
    if (fadingLevel >= 0)
    {
        readBothHeads<false> (history, fadingLevel, positions, heads);
        const Float4 fading = windowedSum (weights, heads);
        sum = fading + levelFade * (sum - fading);
    }

    if (params.spread)
    {
        panPhase += 0.5f / std::max (windowLength, 64.0f);
        if (panPhase >= 1.0f)
            panPhase -= 1.0f;
        float gainLeft, gainRight;
        equalPowerPan (std::sin (twoPi * panPhase) * params.width, gainLeft, gainRight);
        const float mono = 0.5f * (sum[0] + sum[1]);
        sum = Float4 { gainLeft, gainRight, 0.0f, 0.0f } * mono;
    }

    const Float4 feedback = softClipLanes (feedbackAmount * sum);
    feedbackLeft = feedback[0];
    feedbackRight = feedback[1];
    outL = sum[0];
    outR = sum[1];
    return true;
}

#if QV_AVX_CLONES
QV_AVX_TARGET void SlipMode::processWithAvx (WetContext& context, float& outL, float& outR)
{
    if (! processSample<true> (context, outL, outR))
        processAnyWithAvx (context, outL, outR);
}

__attribute__ ((noinline)) QV_AVX_TARGET void SlipMode::processAnyWithAvx (WetContext& context, float& outL, float& outR)
{
    processSample<false> (context, outL, outR);
}
#endif

// Out of line, so that process itself only picks a clone.
__attribute__ ((noinline)) void SlipMode::processPlain (WetContext& context, float& outL, float& outR)
{
    if (! processSample<true> (context, outL, outR))
        processAnyPlain (context, outL, outR);
}

__attribute__ ((noinline)) void SlipMode::processAnyPlain (WetContext& context, float& outL, float& outR)
{
    processSample<false> (context, outL, outR);
}

void SlipMode::process (float, float, WetContext& context, float& outL, float& outR)
{
#if QV_AVX_CLONES
    if (processorHasAvx())
    {
        processWithAvx (context, outL, outR);
        return;
    }
#endif
    processPlain (context, outL, outR);
}

} // namespace qv
