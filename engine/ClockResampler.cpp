#include "ClockResampler.h"

#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"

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

// Ring slots from .. from + n - 1 (masked) to or from a plain buffer, in at
// most two runs that do not wrap.
void copyIntoRing (float* ring, int64_t mask, int64_t from, const float* in, int n)
{
    const int64_t start = from & mask;
    const int first = (int) std::min<int64_t> (n, mask + 1 - start);
    std::copy (in, in + first, ring + start);
    std::copy (in + first, in + n, ring);
}

void copyFromRing (const float* ring, int64_t mask, int64_t from, float* out, int n)
{
    const int64_t start = from & mask;
    const int first = (int) std::min<int64_t> (n, mask + 1 - start);
    std::copy (ring + start, ring + start + first, out);
    std::copy (ring, ring + (n - first), out + first);
}
} // namespace

void ClockResampler::prepare (float newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    const size_t size = (size_t) maxBlockSize + 8;
    historyLeft.assign (size, 0.0f);
    historyRight.assign (size, 0.0f);
    positionMap.assign (size, 0.0f);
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

    // The filters stand still while classic holds samples; restarted from the
    // states of long ago they would ring out a burst.
    if (cubic != filtersRan)
    {
        clearFilterStates();
        filtersRan = cubic;
    }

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
    unityBlock = phase == 0.0;
    for (int j = 0; j < n && unityBlock; ++j)
        unityBlock = ratios[j] == 1.0f;
    if (unityBlock)
    {
        std::copy (histL + 2, histL + 2 + n, outLeft);
        std::copy (histR + 2, histR + 2 + n, outRight);
        float* map = positionMap.data();
        for (int j = 0; j < n; ++j)
            map[j] = (float) j;
        for (int i = 0; i < 4; ++i)
        {
            histL[i] = histL[n + i];
            histR[i] = histR[n + i];
        }
        return n;
    }

    // The clocked sample is taken where the phase crossed 1, two samples late
    // so that all four interpolation points exist.
    int o = 0;
    double ph = phase;
    float* map = positionMap.data();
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
            const double bf = (double) b;
            if (cubic)
            {
                const float f = (float) (x - bf);
                outLeft[o] = cubicInterpolate (histL[b - 1], histL[b], histL[b + 1], histL[b + 2], f);
                outRight[o] = cubicInterpolate (histR[b - 1], histR[b], histR[b + 1], histR[b + 2], f);
            }
            else
            {
                outLeft[o] = histL[b];
                outRight[o] = histR[b];
            }
            ++o;
        }
        map[j] = (float) ((double) (o - 1) + ph);
    }
    phase = ph;

    for (int i = 0; i < 4; ++i)
    {
        histL[i] = histL[n + i];
        histR[i] = histR[n + i];
    }
    return o;
}

int ClockResampler::up (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, int k, bool cubic)
{
    const int64_t b = ringWriteIndex;
    float* rL = ringLeft.data();
    float* rR = ringRight.data();
    copyIntoRing (rL, ringMask, b, inLeft, k);
    copyIntoRing (rR, ringMask, b, inRight, k);

    const float* map = positionMap.data();
    if (unityBlock && k == n)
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
