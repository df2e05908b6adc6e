#include "modes/MultiTapMode.h"

#include "dsp/LaneDelayRead.h"
#include "dsp/SinePolynomial.h"
#include "dsp/SoftClip.h"
#include "dsp/StereoDelayRead.h"

#include <algorithm>
#include <cmath>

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

// One group of shifter heads for one sample, four or eight lanes wide: the
// phases advance, the heads read through their windows and each tap's two
// heads are summed (sums in the even lanes; the raw reads stay in hL, hR).
template <typename Vector, typename Mask>
inline void runHeads (int64_t writeIndex, const float* lineL, const float* lineR, float step, Vector& phases, const Vector& increments, const Vector& offsets, const Mask& slower, const Vector& windows, const Vector& multiples, Vector& hL, Vector& hR, Vector& sumL, Vector& sumR)
{
    Vector phase = phases + increments;
    phase = phase >= 1.0f ? phase - 1.0f : phase;
    phases = phase;
    Vector u = phase + offsets;
    u = u >= 1.0f ? u - 1.0f : u;
    const Vector d = (slower ? u : 1.0f - u) * windows + step * multiples;
    readDelayCubicLanes (writeIndex, lineL, lineR, d, hL, hR);
    const Vector w = sineSquaredWindow (u);
    const Vector wL = w * hL, wR = w * hR;
    sumL = wL + swapLanes<1> (wL);
    sumR = wR + swapLanes<1> (wR);
}

} // namespace

void MultiTapMode::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    lineLeft.assign (paddedDelayRingSize, 0.0f);
    lineRight.assign (paddedDelayRingSize, 0.0f);
    step.setTimeConstant (0.12f, sampleRate);
    shifterWindow = shifterWindowSeconds * sampleRate;
    reset();
}

void MultiTapMode::reset()
{
    std::fill (lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill (lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    for (int k = 0; k < maxTaps; ++k)
    {
        filtersLeft[k].resetState();
        filtersRight[k].resetState();
    }
    for (int g = 0; g < numGroups; ++g)
        filterIc1Left[g] = filterIc2Left[g] = filterIc1Right[g] = filterIc2Right[g] = splatFloat4 (0.0f);
    dcLeft.lastInput = dcLeft.lastOutput = 0.0f;
    dcRight.lastInput = dcRight.lastOutput = 0.0f;
    step.setCurrentAndTarget (0.0f);
    inputLevel = 0.0f;
}

void MultiTapMode::copyTuning (int k)
{
    const int g = k / 4, lane = k % 4;
    filterA1Left[g][lane] = filtersLeft[k].a1;
    filterA2Left[g][lane] = filtersLeft[k].a2;
    filterA3Left[g][lane] = filtersLeft[k].a3;
    filterKLeft[g][lane] = filtersLeft[k].k;
    filterA1Right[g][lane] = filtersRight[k].a1;
    filterA2Right[g][lane] = filtersRight[k].a2;
    filterA3Right[g][lane] = filtersRight[k].a3;
    filterKRight[g][lane] = filtersRight[k].k;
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

    const float d = std::clamp (newParams.delayLength, minimumStep, maximumStep);
    if (step.target <= 0.0f)
        step.current = d;
    step.target = d;

    feedback = newParams.freeze ? 1.0f : 0.97f * std::pow (newParams.modify, 0.9f);

    // The per-tap tables below change only with these; most calls keep them.
    const float s = newParams.shape;
    const float panWidth = newParams.spread ? newParams.width : 0.5f * newParams.width;
    const TableKey key { v, tapCount, s, panWidth, sampleRate };
    if (key == tableKey)
        return;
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
    feedbackLane = treatment == pitchShift && numHeads % 4 != 0 ? numHeads : -1;
    headLanes = numHeads + (feedbackLane >= 0 ? 1 : 0);
    headGroups = (headLanes + 7) / 8;
    for (int i = 0; i < maxHeads; ++i)
    {
        const int grp = i / 8, lane = i % 8;
        const int k = headTaps[i];
        const float ratio = k >= 0 ? std::exp2 (tapSemitones[k] / 12.0f) : 1.0f;
        headPhases[grp][lane] = k >= 0 ? shifterPhases[k] : 0.0f;
        headOffsets[grp][lane] = k >= 0 && i % 2 == 1 ? 0.5f : 0.0f;
        headMultiples[grp][lane] = k >= 0 ? tapMultiples[k] : tapMultiples[0];
        headIncrements[grp][lane] = std::abs (1.0f - ratio) / shifterWindow;
        headSlower[grp][lane] = ratio < 1.0f ? -1 : 0;
        headWindows[grp][lane] = i == feedbackLane ? 0.0f : shifterWindow;
        if (i == feedbackLane)
            headMultiples[grp][lane] = tapMultiples[tapCount - 1];
    }
}

void MultiTapMode::retuneLevelFilters()
{
    const float a = std::clamp ((params.shape + 0.4f) * 6.0f * inputLevel + 0.15f, 0.0f, 1.0f);
    const float base = 250.0f * std::pow (56.0f, a);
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
    auto run = [&] (Float4 x, Float4 a1, Float4 a2, Float4 a3, Float4 k, Float4& ic1, Float4& ic2, Int4 active) {
        const Float4 v = x - ic2;
        const Float4 bp = a1 * ic1 + a2 * v;
        const Float4 lp = ic2 + a2 * ic1 + a3 * v;
        ic1 = select (active, 2.0f * bp - ic1, ic1);
        ic2 = select (active, 2.0f * lp - ic2, ic2);
        return bandPass ? 2.4f * k * bp : lp;
    };
    for (int g = 0; g < numGroups; ++g)
    {
        o[g] = run (o[g], filterA1Left[g], filterA2Left[g], filterA3Left[g], filterKLeft[g], filterIc1Left[g], filterIc2Left[g], activeLanes[g]);
        t[g] = run (t[g], filterA1Right[g], filterA2Right[g], filterA3Right[g], filterKRight[g], filterIc1Right[g], filterIc2Right[g], activeLanes[g]);
    }
}

// Inlined into both entry points below, so the AVX one runs the same steps
// with VEX encoding (no FMA: the results do not change), which saves most of
// the register copies of the four-lane reads.
__attribute__ ((always_inline)) inline void MultiTapMode::processSample (float inL, float inR, WetContext& context, float& outL, float& outR)
{
    const float c = step.step();
    inputLevel = context.inputLevel;
    if (treatment == followingLowPass && writeIndex % levelFilterInterval == 0)
        retuneLevelFilters();

    const float* lineL = lineLeft.data();
    const float* lineR = lineRight.data();
    const int groups = (tapCount + 3) / 4;
    const int last = tapCount - 1;
    const bool pitchOnly = treatment == pitchShift; // every tap shifted: plain reads only for the feedback

    Float4 o[numGroups] {}, t[numGroups] {}, plainL[numGroups] {}, plainR[numGroups] {};
    if (! pitchOnly)
        for (int g = 0; g < groups; ++g)
        {
            readDelayCubicLanes (writeIndex, lineL, lineR, c * loadFloat4 (tapMultiples + 4 * g), plainL[g], plainR[g]);
            o[g] = plainL[g];
            t[g] = plainR[g];
        }

    float fL = 0.0f, fR = 0.0f;
    Float8 headSumsL[numHeadGroups] {}, headSumsR[numHeadGroups] {};
    for (int g = 0; g < headGroups; ++g)
    {
        Float8 hL, hR, sL, sR;
        if (headLanes - 8 * g > 4)
            runHeads (writeIndex, lineL, lineR, c, headPhases[g], headIncrements[g], headOffsets[g], headSlower[g], headWindows[g], headMultiples[g], hL, hR, sL, sR);
        else
        {
            // Four lanes or fewer left: half the work on half the width.
            Float4 phases = lowHalf (headPhases[g]), qL, qR, qsL, qsR;
            runHeads (writeIndex, lineL, lineR, c, phases, lowHalf (headIncrements[g]), lowHalf (headOffsets[g]), lowHalf (headSlower[g]), lowHalf (headWindows[g]), lowHalf (headMultiples[g]), qL, qR, qsL, qsR);
            const Float4 zero = splatFloat4 (0.0f);
            headPhases[g] = joinHalves (phases, zero);
            hL = joinHalves (qL, zero);
            hR = joinHalves (qR, zero);
            sL = joinHalves (qsL, zero);
            sR = joinHalves (qsR, zero);
        }
        if (feedbackLane >= 8 * g && feedbackLane < 8 * g + 8)
        {
            fL = hL[feedbackLane % 8];
            fR = hR[feedbackLane % 8];
        }
        if (pitchOnly)
        {
            headSumsL[g] = sL;
            headSumsR[g] = sR;
            continue;
        }

        for (int lane = 0; lane < 8; lane += 2)
        {
            const int k = headTaps[8 * g + lane];
            if (k < 0)
                break;
            const float plainTapL = o[k / 4][k % 4], plainTapR = t[k / 4][k % 4];
            const float blend = octaveBlend[k];
            o[k / 4][k % 4] = treatment == octaveCopy ? plainTapL + (sL[lane] - plainTapL) * blend : sL[lane];
            t[k / 4][k % 4] = treatment == octaveCopy ? plainTapR + (sR[lane] - plainTapR) * blend : sR[lane];
        }
    }

    // Every tap shifted: the heads lie in tap order, two lanes a tap, so the
    // even lanes of head group g are taps 4g to 4g + 3.
    if (pitchOnly)
        for (int g = 0; g < groups; ++g)
        {
            o[g] = __builtin_shufflevector (headSumsL[g], headSumsL[g], 0, 2, 4, 6);
            t[g] = __builtin_shufflevector (headSumsR[g], headSumsR[g], 0, 2, 4, 6);
        }

    if (! pitchOnly)
    {
        fL = plainL[last / 4][last % 4];
        fR = plainR[last / 4][last % 4];
    }
    else if (feedbackLane < 0)
        readDelayCubicStereo (writeIndex, lineL, lineR, c * tapMultiples[last], fL, fR);

    if (treatment == followingLowPass || treatment == resonantBandPass)
        filterLanes (o, t);

    Float4 sumL = splatFloat4 (0.0f), sumR = splatFloat4 (0.0f);
    for (int g = 0; g < groups; ++g)
    {
        sumL += outputGainLeft[g] * o[g];
        sumR += outputGainRight[g] * t[g];
    }

    const float g = params.freeze ? 0.0f : 1.0f;
    const float wL = fL * feedback + g * inL;
    const float wR = fR * feedback + g * inR;
    const float yL = wL - dcLeft.lastInput + dcLeft.pole * dcLeft.lastOutput;
    dcLeft.lastInput = wL;
    dcLeft.lastOutput = yL;
    const float yR = wR - dcRight.lastInput + dcRight.pole * dcRight.lastOutput;
    dcRight.lastInput = wR;
    dcRight.lastOutput = yR;

    writePaddedDelayRing (lineLeft.data(), writeIndex, softClip (yL));
    writePaddedDelayRing (lineRight.data(), writeIndex, softClip (yR));
    ++writeIndex;
    outL = sumOfLanes (sumL);
    outR = sumOfLanes (sumR);
}

#if QV_AVX_CLONES
QV_AVX_TARGET void MultiTapMode::processWithAvx (float inL, float inR, WetContext& context, float& outL, float& outR)
{
    processSample (inL, inR, context, outL, outR);
}
#endif

void MultiTapMode::process (float inL, float inR, WetContext& context, float& outL, float& outR)
{
#if QV_AVX_CLONES
    if (processorHasAvx())
    {
        processWithAvx (inL, inR, context, outL, outR);
        return;
    }
#endif
    processSample (inL, inR, context, outL, outR);
}

} // namespace qv
