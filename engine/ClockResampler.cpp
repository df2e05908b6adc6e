#include "ClockResampler.h"

#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"
#include "dsp/RingCopy.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
#if QV_AVX_CLONES
// Both channels in one eight-lane register where the processor has AVX: the
// same steps without FMA, so the same results in half the operations.
QV_AVX_TARGET void filterStereoAvx (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n)
{
    Butterworth8::processStereoBlockWide (left, right, inLeft, inRight, outLeft, outRight, n);
}

void filterStereo (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n)
{
    if (processorHasAvx())
        filterStereoAvx (left, right, inLeft, inRight, outLeft, outRight, n);
    else
        Butterworth8::processStereoBlock (left, right, inLeft, inRight, outLeft, outRight, n);
}
#else
void filterStereo (Butterworth8& left, Butterworth8& right, const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n)
{
    Butterworth8::processStereoBlock (left, right, inLeft, inRight, outLeft, outRight, n);
}
#endif

// The state the filter settles in on a constant input x: every stage passes
// x, with nothing in its band-pass integrator. Filters that stood still while
// classic held samples restart from here, not from the sound of long ago.
void settleAt (Butterworth8& filter, float x)
{
    for (auto& stage : filter.stages)
    {
        stage.ic1eq = 0.0f;
        stage.ic2eq = std::isfinite (x) ? x : 0.0f; // a NaN would stay for good
    }
}

// Steps the clock phase over n host samples. Each clocked sample is taken
// where the phase crossed 1, two samples late so that all four interpolation
// points exist: take (o, j, b, f) makes clocked sample o, during host sample
// j, from history index b at fraction f. Fills the position map; returns the
// number of clocked samples.
template <typename Take>
QV_LANES_INLINE int takeClockedSamples (double& phase, const float* ratios, int n, float* map, Take&& take)
{
    int o = 0;
    double ph = phase;
    for (int j = 0; j < n; ++j)
    {
        // Held to 1/16..1 (NaN to 1/16): above 1 the crossing could lie more
        // than a sample back and the reads leave the history; NaN would stick
        // in the phase.
        const double rho = std::min (std::max (1.0 / 16.0, (double) ratios[j]), 1.0);
        ph += rho;
        if (ph >= 1.0)
        {
            ph -= 1.0;
            // x > 1 always (the crossing lies less than one sample back), so
            // truncation is the floor.
            const double x = (double) (j + 4) - ph / rho - 2.0;
            const int b = (int) x;
            take (o, j, b, (float) (x - (double) b));
            ++o;
        }
        map[j] = (float) ((double) (o - 1) + ph);
    }
    phase = ph;
    return o;
}

void moveTailToFront (float* history, int n)
{
    for (int i = 0; i < 4; ++i)
        history[i] = history[n + i];
}
} // namespace

void ClockResampler::prepare (float newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    const size_t size = (size_t) maxBlockSize + 8;
    historyLeft.assign (size, 0.0f);
    historyRight.assign (size, 0.0f);
    rawHistoryLeft.assign (size, 0.0f);
    rawHistoryRight.assign (size, 0.0f);
    heldLeft.assign (size, 0.0f);
    heldRight.assign (size, 0.0f);
    positionMap.assign (size, 0.0f);
    formFadeLength = std::max (1, (int) (formFadeSeconds * sampleRate));
    ringLeft.assign (ringSize, 0.0f);
    ringRight.assign (ringSize, 0.0f);
    reset();
}

void ClockResampler::reset()
{
    phase = 0.0;
    ringWriteIndex = 8;
    std::fill (historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill (historyRight.begin(), historyRight.end(), 0.0f);
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    clearFilterStates();
    lastCutoff = -1.0f;
    formFadeRemaining = upFadeRemaining = 0;
    primeReconstruct = false;
    formPlayed = false;
}

void ClockResampler::clearFilterStates()
{
    for (auto* filter : { &antiAliasLeft, &antiAliasRight, &reconstructLeft, &reconstructRight })
        for (auto& stage : filter->stages)
            stage.ic1eq = stage.ic2eq = 0.0f;
}

void ClockResampler::setCutoff (float ratio)
{
    const float fc = ratio * 0.46f * sampleRate;
    // A non-finite cutoff would leave NaN in the filters' integrators for good.
    if (! std::isfinite (fc) || std::abs (fc - lastCutoff) < 0.5f)
        return;
    lastCutoff = fc;
    for (auto* filter : { &antiAliasLeft, &antiAliasRight, &reconstructLeft, &reconstructRight })
        filter->setCutoff (fc, sampleRate);
}

int ClockResampler::down (const float* inLeft, const float* inRight, const float* ratios, int n, float* outLeft, float* outRight, bool cubic)
{
    float* histL = historyLeft.data();
    float* histR = historyRight.data();

    if (! formPlayed)
        cubicForm = cubic; // nothing has sounded since reset to fade from
    formPlayed = true;
    if (cubic != cubicForm)
        startFormFade (cubic);
    upFadeRemaining = formFadeRemaining;
    if (formFadeRemaining > 0)
        return downFading (inLeft, inRight, ratios, n, outLeft, outRight, cubic);

    if (cubic)
    {
        filterStereo (antiAliasLeft, antiAliasRight, inLeft, inRight, histL + 4, histR + 4, n);
    }
    else
    {
        std::copy (inLeft, inLeft + n, histL + 4);
        std::copy (inRight, inRight + n, histR + 4);
    }

    // At the unclocked rate from phase 0 every crossing lands on a sample
    // (fraction 0): the clocked stream is the input two samples late, and
    // each host sample maps to its own index.
    // Counted without an early exit, so that the loop runs in vectors.
    int unityRatios = 0;
    for (int j = 0; j < n; ++j)
        unityRatios += ratios[j] == 1.0f ? 1 : 0;
    unityBlock = phase == 0.0 && unityRatios == n;
    if (unityBlock)
    {
        std::copy (histL + 2, histL + 2 + n, outLeft);
        std::copy (histR + 2, histR + 2 + n, outRight);
        float* map = positionMap.data();
        for (int j = 0; j < n; ++j)
            map[j] = (float) j;
        moveTailToFront (histL, n);
        moveTailToFront (histR, n);
        return n;
    }

    const int o = takeClockedSamples (phase, ratios, n, positionMap.data(), [&] (int o, int, int b, float f) {
        if (cubic)
        {
            outLeft[o] = cubicInterpolate (histL[b - 1], histL[b], histL[b + 1], histL[b + 2], f);
            outRight[o] = cubicInterpolate (histR[b - 1], histR[b], histR[b + 1], histR[b + 2], f);
        }
        else
        {
            outLeft[o] = histL[b];
            outRight[o] = histR[b];
        }
    });

    moveTailToFront (histL, n);
    moveTailToFront (histR, n);
    return o;
}

void ClockResampler::startFormFade (bool toCubic)
{
    cubicForm = toCubic;
    if (formFadeRemaining > 0)
    {
        // Back before the last switch had finished: both forms are running,
        // so the fade turns round from where it stands.
        formFadeRemaining = formFadeLength - formFadeRemaining;
        return;
    }

    formFadeRemaining = formFadeLength;
    // The history holds the form that has been playing; the one fading in
    // starts from the same samples.
    std::copy (historyLeft.begin(), historyLeft.begin() + 4, rawHistoryLeft.begin());
    std::copy (historyRight.begin(), historyRight.begin() + 4, rawHistoryRight.begin());
    if (toCubic)
    {
        settleAt (antiAliasLeft, historyLeft[3]);
        settleAt (antiAliasRight, historyRight[3]);
        primeReconstruct = true;
    }
}

// How far host sample j of this call is into the form being switched to, 0..1.
float ClockResampler::formFadeWeight (int remaining, int j) const
{
    const int done = formFadeLength - remaining + j + 1;
    return done >= formFadeLength ? 1.0f : (float) done / (float) formFadeLength;
}

// down() while the forms crossfade: each clocked sample is both the cubic read
// of the filtered input and the picked unfiltered sample, weighted by the fade.
int ClockResampler::downFading (const float* inLeft, const float* inRight, const float* ratios, int n, float* outLeft, float* outRight, bool cubic)
{
    float* histL = historyLeft.data();
    float* histR = historyRight.data();
    float* rawL = rawHistoryLeft.data();
    float* rawR = rawHistoryRight.data();
    filterStereo (antiAliasLeft, antiAliasRight, inLeft, inRight, histL + 4, histR + 4, n);
    std::copy (inLeft, inLeft + n, rawL + 4);
    std::copy (inRight, inRight + n, rawR + 4);

    const int remaining = formFadeRemaining;
    unityBlock = false;
    const int o = takeClockedSamples (phase, ratios, n, positionMap.data(), [&] (int o, int j, int b, float f) {
        const float cubicL = cubicInterpolate (histL[b - 1], histL[b], histL[b + 1], histL[b + 2], f);
        const float cubicR = cubicInterpolate (histR[b - 1], histR[b], histR[b + 1], histR[b + 2], f);
        const float w = formFadeWeight (remaining, j);
        const float toCubic = cubic ? w : 1.0f - w;
        outLeft[o] = rawL[b] + toCubic * (cubicL - rawL[b]);
        outRight[o] = rawR[b] + toCubic * (cubicR - rawR[b]);
    });

    moveTailToFront (histL, n);
    moveTailToFront (histR, n);
    moveTailToFront (rawL, n);
    moveTailToFront (rawR, n);
    formFadeRemaining = std::max (0, remaining - n);
    if (formFadeRemaining == 0 && ! cubic)
    {
        // Classic from here on reads the unfiltered samples from the history.
        std::copy (rawL, rawL + 4, histL);
        std::copy (rawR, rawR + 4, histR);
    }
    return o;
}

// up() while the forms crossfade: the held sample and the filtered cubic read
// at each host position, weighted by the fade.
void ClockResampler::upFading (const float* rL, const float* rR, int64_t b, float* outLeft, float* outRight, int n, bool cubic)
{
    const float* map = positionMap.data();
    float* holdL = heldLeft.data();
    float* holdR = heldRight.data();
    if (primeReconstruct)
    {
        const int64_t d = (int64_t) ((double) map[0] + (double) b - 2.0);
        settleAt (reconstructLeft, rL[d & ringMask]);
        settleAt (reconstructRight, rR[d & ringMask]);
        primeReconstruct = false;
    }

    for (int j = 0; j < n; ++j)
    {
        const double c = (double) map[j] + (double) b - 2.0;
        const int64_t d = (int64_t) c;
        const float f = (float) (c - (double) d);
        holdL[j] = rL[d & ringMask];
        holdR[j] = rR[d & ringMask];
        outLeft[j] = cubicInterpolate (rL[(d - 1) & ringMask], holdL[j], rL[(d + 1) & ringMask], rL[(d + 2) & ringMask], f);
        outRight[j] = cubicInterpolate (rR[(d - 1) & ringMask], holdR[j], rR[(d + 1) & ringMask], rR[(d + 2) & ringMask], f);
    }
    filterStereo (reconstructLeft, reconstructRight, outLeft, outRight, outLeft, outRight, n);

    for (int j = 0; j < n; ++j)
    {
        const float w = formFadeWeight (upFadeRemaining, j);
        const float toCubic = cubic ? w : 1.0f - w;
        outLeft[j] = holdL[j] + toCubic * (outLeft[j] - holdL[j]);
        outRight[j] = holdR[j] + toCubic * (outRight[j] - holdR[j]);
    }
}

int ClockResampler::up (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, int k, bool cubic)
{
    const int64_t b = ringWriteIndex;
    float* rL = ringLeft.data();
    float* rR = ringRight.data();
    copyIntoRing (rL, ringMask, b, inLeft, k);
    copyIntoRing (rR, ringMask, b, inRight, k);

    const float* map = positionMap.data();
    if (upFadeRemaining > 0)
        upFading (rL, rR, b, outLeft, outRight, n, cubic);
    else if (unityBlock && k == n)
    {
        // map[j] == j: every read is a whole slot, b - 2 + j.
        copyFromRing (rL, ringMask, b - 2, outLeft, n);
        copyFromRing (rR, ringMask, b - 2, outRight, n);
        if (cubic)
            filterStereo (reconstructLeft, reconstructRight, outLeft, outRight, outLeft, outRight, n);
    }
    else if (cubic)
    {
        for (int j = 0; j < n; ++j)
        {
            // The ring index starts at 8 and map[j] >= -1, so c is positive and
            // truncation is the floor.
            const double c = (double) map[j] + (double) b - 2.0;
            const int64_t d = (int64_t) c;
            const double df = (double) d;
            const float f = (float) (c - df);
            const float l = cubicInterpolate (rL[(d - 1) & ringMask], rL[d & ringMask], rL[(d + 1) & ringMask], rL[(d + 2) & ringMask], f);
            const float r = cubicInterpolate (rR[(d - 1) & ringMask], rR[d & ringMask], rR[(d + 1) & ringMask], rR[(d + 2) & ringMask], f);
            outLeft[j] = l;
            outRight[j] = r;
        }
        filterStereo (reconstructLeft, reconstructRight, outLeft, outRight, outLeft, outRight, n);
    }
    else
    {
        for (int j = 0; j < n; ++j)
        {
            const int64_t d = (int64_t) ((double) map[j] + (double) b - 2.0);
            outLeft[j] = rL[d & ringMask];
            outRight[j] = rR[d & ringMask];
        }
    }

    ringWriteIndex += k;
    return k;
}

} // namespace qv
