#include "FdnReverb.h"

#include "dsp/Interpolation.h"
#include "dsp/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv
{

namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 6.28318530717959f;

// By variation: Smear, Hall, Cloud, Shimmer.
constexpr float fdnLineMinMs[4] = { 33.0f, 31.0f, 92.0f, 37.0f };
constexpr float fdnLineMaxMs[4] = { 118.0f, 151.0f, 405.0f, 163.0f };
constexpr float fdnSizeScaleMin[4] = { 0.22f, 0.32f, 0.45f, 0.4f };
constexpr float fdnSizeScaleMax[4] = { 2.0f, 1.45f, 1.55f, 1.5f };
constexpr float fdnLoopDiffusion[4] = { 0.55f, 0.62f, 0.7f, 0.6f };
constexpr float fdnModDepthMs[4] = { 1.9f, 2.1f, 4.6f, 2.0f };
constexpr float fdnModRateHz[4] = { 0.42f, 0.33f, 0.17f, 0.3f };

constexpr int fdnLineOrder[16] = { 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15 };

constexpr float fdnLoopAllpassMs[16][2] = {
    { 4.1f, 17.3f }, { 5.3f, 21.1f }, { 3.7f, 13.9f }, { 6.1f, 24.7f }, { 4.7f, 19.4f }, { 5.9f, 15.2f }, { 3.3f, 22.9f }, { 6.7f, 18.1f }, { 4.3f, 26.3f }, { 5.1f, 14.6f }, { 3.9f, 20.2f }, { 6.3f, 16.7f }, { 4.9f, 23.5f }, { 5.7f, 12.8f }, { 3.5f, 25.6f }, { 6.9f, 19.9f }
};

// Left chain 0, 2, 4, 6; right chain 1, 3, 5, 7.
constexpr float fdnDiffuserMs[8] = { 4.77f, 5.18499f, 3.59f, 3.90233f, 12.73f, 13.83751f, 9.31f, 10.11997f };

// Output tap signs: A alternates, B goes in pairs.
constexpr float tapSignsA[16] = { 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1, 1, -1 };
constexpr float tapSignsB[16] = { 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1 };

constexpr float inputFeedGain = 0.35f;

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// sin (2 pi r) for r in [-0.5, 0.5], branch-free so that the per-line loops
// vectorise; accurate to a few 1e-7, well below anything audible in a
// modulation signal.
inline float sinTwoPiCentred (float r) noexcept
{
    float x = twoPi * r;
    // Fold into [-pi/2, pi/2] using sin (x) = sin (pi - x).
    const float halfPi = 0.5f * pi;
    x = x > halfPi ? pi - x : x;
    x = x < -halfPi ? -pi - x : x;
    const float x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f))))));
}

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}

// Non-finite fields fall back to the defaults and the unit-range fields are
// held in range, so that no read position or gain can run away.
FdnReverbParams sanitised (const FdnReverbParams& p)
{
    const FdnReverbParams defaults;
    FdnReverbParams s = p;
    s.size = std::clamp (finiteOr (p.size, defaults.size), 0.0f, 1.0f);
    s.decaySeconds = finiteOr (p.decaySeconds, defaults.decaySeconds);
    s.smear = std::clamp (finiteOr (p.smear, defaults.smear), 0.0f, 1.0f);
    s.tone = std::clamp (finiteOr (p.tone, defaults.tone), 0.0f, 1.0f);
    s.lowDecayRatio = finiteOr (p.lowDecayRatio, defaults.lowDecayRatio);
    s.modulation = std::clamp (finiteOr (p.modulation, defaults.modulation), 0.0f, 1.0f);
    s.predelayMs = finiteOr (p.predelayMs, 0.0f);
    s.width = std::clamp (finiteOr (p.width, defaults.width), 0.0f, 1.0f);
    s.shimmer = std::clamp (finiteOr (p.shimmer, 0.0f), 0.0f, 4.0f);
    return s;
}
} // namespace

bool FdnReverbParams::operator== (const FdnReverbParams& o) const
{
    return variation == o.variation && size == o.size && decaySeconds == o.decaySeconds && smear == o.smear && tone == o.tone && lowDecayRatio == o.lowDecayRatio && modulation == o.modulation && predelayMs == o.predelayMs && width == o.width && shimmer == o.shimmer && freeze == o.freeze && echoTaps == o.echoTaps;
}

FdnReverb::FdnReverb()
{
    for (auto& stage : loopAllpassDelays)
        for (auto& delay : stage)
            delay = 100;
    for (auto& delay : diffuserDelays)
        delay = 100;
}

void FdnReverb::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    const float sr = sampleRate;

#if QV_FDN_AVX
    __builtin_cpu_init();
    useAvx = __builtin_cpu_supports ("avx") != 0;
#endif

    lineSize = nextPowerOfTwo ((int) (0.8f * sr));
    lineMask = lineSize - 1;
    lineStride = lineSize + linePadding;
    lines.assign ((size_t) lineStride * numLines, 0.0f);

    const int allpassSize = nextPowerOfTwo ((int) (0.06f * sr));
    loopAllpassSize = allpassSize;
    loopAllpassMask = allpassSize - 1;
    loopAllpassBuffer.assign ((size_t) allpassSize * 2 * numLines, 0.0f);
    loopAllpassWriteIndex = 0;
    diffuserBuffer.assign ((size_t) allpassSize * numDiffusers, 0.0f);
    diffuserMask = allpassSize - 1;
    diffuserWriteIndex = 0;

    const int predelaySize = nextPowerOfTwo ((int) (0.32f * sr));
    predelayLeft.assign ((size_t) predelaySize, 0.0f);
    predelayRight.assign ((size_t) predelaySize, 0.0f);
    predelayMask = predelaySize - 1;

    // The longest head reads 0.09 sr + 16 samples back, plus one slot for the
    // interpolation; a fixed ring would let the heads cross the write point
    // at high rates.
    const int longestShimmerHead = (int) (0.09f * sr) + 16 + 2;
    const int shimmerSize = std::max (8192, nextPowerOfTwo (longestShimmerHead + 1));
    shimmerBuffer.assign ((size_t) shimmerSize, 0.0f);
    shimmerMask = shimmerSize - 1;

    lineLengthCoefficient = std::exp (-1.0f / std::max (0.11f * sr, 1.0f));
    mixAngle.setTimeConstant (0.06f, sr);

    uint32_t seed = 20903;
    for (int i = 0; i < numLines; ++i)
    {
        sinePhases[i] = nextUnitRandom (seed);
        const float golden = 0.618034f * (float) i;
        rateMultipliers[i] = (golden - std::floor (golden)) * 0.95f + 0.62f;
        walkFrom[i] = nextBipolarRandom (seed);
        walkTo[i] = nextBipolarRandom (seed);
        walkPhases[i] = nextUnitRandom (seed);
    }

    randomState = 12648430u;
    initialised = false;
    clear();
}

void FdnReverb::clear() noexcept
{
    std::fill (lines.begin(), lines.end(), 0.0f);

    std::fill (loopAllpassBuffer.begin(), loopAllpassBuffer.end(), 0.0f);
    loopAllpassWriteIndex = 0;
    std::fill (diffuserBuffer.begin(), diffuserBuffer.end(), 0.0f);
    diffuserWriteIndex = 0;

    std::fill (predelayLeft.begin(), predelayLeft.end(), 0.0f);
    std::fill (predelayRight.begin(), predelayRight.end(), 0.0f);
    std::fill (shimmerBuffer.begin(), shimmerBuffer.end(), 0.0f);

    for (int i = 0; i < numLines; ++i)
    {
        dampStates[i] = 0.0f;
        lowStates[i] = 0.0f;
        dcLastInputs[i] = 0.0f;
        dcLastOutputs[i] = 0.0f;
        modulationFrom[i] = 0.0f;
        modulationTo[i] = 0.0f;
    }

    highpassLeft = highpassRight = 0.0f;
    toneLeft = toneRight = 0.0f;
    shimmerLowpass = 0.0f;

    writeIndex = 0;
    predelayWriteIndex = 0;
    shimmerWriteIndex = 0;
    shimmerPhase = 0.0f;
    modulationCounter = 0;
}

void FdnReverb::setParams (const FdnReverbParams& request) noexcept
{
    // Everything below derives only from p and the rate, so an unchanged
    // record changes nothing; owners call this every chunk.
    if (initialised && request == lastRequested)
        return;
    lastRequested = request;

    params = sanitised (request);
    const FdnReverbParams& p = params;
    const int v = std::clamp (p.variation, 0, 3);
    const float sr = sampleRate;
    const bool smearTaps = p.echoTaps && v == 0;
    const bool cloud = v == 2;

    const float scale = fdnSizeScaleMin[v] + (fdnSizeScaleMax[v] - fdnSizeScaleMin[v]) * p.size * p.size;
    const float maxLength = (float) (lineSize - 2048);
    for (int i = 0; i < numLines; ++i)
    {
        float ms;
        if (smearTaps)
            ms = (float) ((fdnLineOrder[i] / 2 + 1) * 9);
        else
            ms = fdnLineMinMs[v] * std::pow (fdnLineMaxMs[v] / fdnLineMinMs[v], (float) fdnLineOrder[i] / 15.0f) * ((float) ((7 * i) % 5) * 0.021f + 1.0f);

        float length = ms * scale * 0.001f * sr;
        length = length < 24.0f ? 24.0f : std::min (length, maxLength);
        lineLengthTargets[i] = length;
        lineLengthsSettled = false;
        if (! initialised)
            lineLengthCurrents[i] = length;
    }

    mixAngle.target = p.smear * pi * 0.25f;
    if (! initialised)
        mixAngle.current = mixAngle.target;
    initialised = true;

    loopAllpassGain = smearTaps ? p.smear * 0.15f : fdnLoopDiffusion[v] * p.smear;
    loopAllpassCount = cloud ? 2 : 1;
    diffuserGain = p.smear * 0.74f;

    const float allpassTime = cloud ? 1.6f : 1.0f;
    for (int i = 0; i < numLines; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            const int delay = (int) (allpassTime * fdnLoopAllpassMs[i][k] * (0.50000006f * p.size + 0.7f) * 0.001f * sr);
            loopAllpassDelays[k][i] = std::clamp (delay, 4, std::max (4, loopAllpassSize - 4));
        }
    }

    const float diffuserTime = cloud ? 2.2f : 0.49999994f * p.size + 0.8f;
    for (int j = 0; j < 8; ++j)
    {
        const int size = diffuserMask + 1;
        const int delay = (int) (diffuserTime * fdnDiffuserMs[j] * 0.001f * sr);
        diffuserDelays[j] = std::clamp (delay, 4, std::max (4, size - 4));
    }

    const float highSeconds = std::max (p.decaySeconds, 0.08f);
    const float lowSeconds = std::max (p.decaySeconds * p.lowDecayRatio, 0.08f);
    for (int i = 0; i < numLines; ++i)
    {
        float d = lineLengthTargets[i] + (float) loopAllpassDelays[0][i];
        if (loopAllpassCount > 1)
            d += (float) loopAllpassDelays[1][i];

        if (p.freeze)
        {
            highGains[i] = 1.0f;
            lowGainRatios[i] = 1.0f;
        }
        else
        {
            highGains[i] = std::pow (10.0f, -3.0f * d / (highSeconds * sr));
            lowGainRatios[i] = std::pow (10.0f, -3.0f * d / (lowSeconds * sr)) / std::max (highGains[i], 1e-6f);
        }
    }

    const float dampCutoff = p.freeze ? 0.49f * sr : 1800.0f * std::pow (9.444445f, std::clamp (1.0f - p.tone, 0.0f, 1.0f));
    dampCoefficient = 1.0f - std::exp (-twoPi * std::min (0.49f * sr, dampCutoff) / sr);

    lowCoefficient = 1.0f - std::exp (-1633.6282f / sr);

    const float toneCutoff = std::clamp (6000.0f * std::pow (3.1666667f, std::clamp (1.0f - 0.6f * p.tone, 0.0f, 1.0f)), 5.0f, 0.49f * sr);
    toneCoefficientLeft = toneCoefficientRight = 1.0f - std::exp (-twoPi * toneCutoff / sr);

    highpassCoefficient = 1.0f - std::exp (-twoPi * (cloud ? 110.0f : 60.0f) / sr);

    modulationDepth = smearTaps ? 0.0f : (0.7f * p.modulation + 0.3f) * fdnModDepthMs[v] * 0.001f * sr;
    modulationRate = (p.modulation + 0.6f) * fdnModRateHz[v];

    const float predelay = p.predelayMs * 0.001f * sr;
    predelaySamples = predelay > 0.0f ? (int) std::min (predelay, (float) (predelayMask - 1)) : 0;

    shimmerAmount = (v == 3 && ! p.freeze) ? p.shimmer : 0.0f;
    shimmerCoefficient = 1.0f - std::exp (-twoPi * std::min (0.49f * sr, 6500.0f) / sr);
}

namespace
{
// Four lines per register: the sixteen lines are four of these. GCC's vector
// types let the compiler pick the instructions (SSE2 here) while keeping the
// lanes in registers; plain per-line arrays bounced through memory between
// loops and stalled on store forwarding.
using Vec4 = float __attribute__ ((vector_size (16)));
using Int4 = int __attribute__ ((vector_size (16)));
constexpr int numVecs = FdnReverb::numLines / 4;

inline Vec4 load4 (const float* p) noexcept
{
    Vec4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline Int4 load4 (const int* p) noexcept
{
    Int4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Vec4 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

inline Vec4 splat (float x) noexcept
{
    return Vec4 { x, x, x, x };
}

inline Vec4 toFloat (Int4 v) noexcept
{
    return __builtin_convertvector(v, Vec4);
}

// Truncation towards zero, as the (int) cast of one float.
inline Int4 toInt (Vec4 v) noexcept
{
    return __builtin_convertvector(v, Int4);
}

template <int a, int b, int c, int d>
inline Vec4 shuffle (Vec4 x, Vec4 y) noexcept
{
    return __builtin_shuffle (x, y, Int4 { a, b, c, d });
}

// The Catmull-Rom of qv::cubicInterpolate, on four lanes at once.
inline Vec4 cubicInterpolate4 (Vec4 y0, Vec4 y1, Vec4 y2, Vec4 y3, Vec4 t) noexcept
{
    return y1 + t * (0.5f * (y2 - y0) + t * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3 + t * (0.5f * (y3 - y0) + 1.5f * (y1 - y2))));
}

// Rows r0..r3 (four taps of four lines) into columns (one tap of four lines).
inline void transpose (Vec4 r0, Vec4 r1, Vec4 r2, Vec4 r3, Vec4& c0, Vec4& c1, Vec4& c2, Vec4& c3) noexcept
{
    const Vec4 t0 = shuffle<0, 4, 1, 5> (r0, r1);
    const Vec4 t1 = shuffle<2, 6, 3, 7> (r0, r1);
    const Vec4 t2 = shuffle<0, 4, 1, 5> (r2, r3);
    const Vec4 t3 = shuffle<2, 6, 3, 7> (r2, r3);
    c0 = shuffle<0, 1, 4, 5> (t0, t2);
    c1 = shuffle<2, 3, 6, 7> (t0, t2);
    c2 = shuffle<0, 1, 4, 5> (t1, t3);
    c3 = shuffle<2, 3, 6, 7> (t1, t3);
}

// The four cubic taps of one line, starting at ring slot start.
inline Vec4 readTaps (const float* line, int p, int mask) noexcept
{
    const int start = (p - 1) & mask;
    // Slots size .. size + 2 mirror slots 0 .. 2, so four taps are always
    // one load.
    return load4 (line + start);
}

inline Vec4 absolute (Vec4 v) noexcept
{
    return (Vec4) ((Int4) v & 0x7fffffff);
}

inline Vec4 withSignOf (Vec4 magnitude, Vec4 sign) noexcept
{
    return (Vec4) (((Int4) magnitude & 0x7fffffff) | ((Int4) sign & (int) 0x80000000));
}

// sinTwoPiCentred on four lanes, the same steps in the same order.
inline Vec4 sinTwoPiCentred4 (Vec4 r) noexcept
{
    Vec4 x = twoPi * r;
    const float halfPi = 0.5f * pi;
    x = x > halfPi ? pi - x : x;
    x = x < -halfPi ? -pi - x : x;
    const Vec4 x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6.0f + x2 * (1.0f / 120.0f + x2 * (-1.0f / 5040.0f + x2 * (1.0f / 362880.0f + x2 * (-1.0f / 39916800.0f))))));
}
} // namespace

// Inlined into the line loop, so its AVX build covers this too.
__attribute__ ((always_inline)) inline void FdnReverb::updateModulation() noexcept
{
    const float sineStep = modulationRate * 8.0f / sampleRate;
    const float walkStep = modulationRate * 0.7f * 8.0f / sampleRate;

    bool walkWrapped = false;
    for (int v = 0; v < numVecs; ++v)
    {
        const int i = 4 * v;
        store4 (modulationFrom + i, load4 (modulationTo + i));
        const Vec4 rates = load4 (rateMultipliers + i);
        const Vec4 s = load4 (sinePhases + i) + rates * sineStep;
        store4 (sinePhases + i, s >= 1.0f ? s - 1.0f : s);
        const Vec4 w = load4 (walkPhases + i) + rates * walkStep;
        store4 (walkPhases + i, w);
        const Int4 wrapped = w >= 1.0f;
        walkWrapped = walkWrapped || (wrapped[0] | wrapped[1] | wrapped[2] | wrapped[3]) != 0;
    }

    // The new walk targets are drawn in line order.
    if (walkWrapped)
        for (int i = 0; i < numLines; ++i)
            if (walkPhases[i] >= 1.0f)
            {
                walkPhases[i] -= 1.0f;
                walkFrom[i] = walkTo[i];
                walkTo[i] = nextBipolarRandom (randomState);
            }

    for (int v = 0; v < numVecs; ++v)
    {
        const int i = 4 * v;
        // 0.5 - 0.5 cos (pi w) with cos (pi w) = sin (2 pi (0.25 - 0.5 w)).
        const Vec4 ease = 0.5f - 0.5f * sinTwoPiCentred4 (0.25f - 0.5f * load4 (walkPhases + i));
        const Vec4 from = load4 (walkFrom + i);
        const Vec4 walk = from + (load4 (walkTo + i) - from) * ease;
        const Vec4 p = load4 (sinePhases + i);
        const Vec4 sine = sinTwoPiCentred4 (p < 0.5f ? p : p - 1.0f);
        store4 (modulationTo + i, 0.45f * walk + 0.55f * sine);
    }
}

template <int loopAllpassStages>
__attribute__ ((always_inline)) inline void FdnReverb::processLinesImpl (float dL, float dR, float& tapA, float& tapB) noexcept
{
    const int size = lineSize;
    const int stride = lineStride;
    const int mask = lineMask;
    const int base = (int) (writeIndex & (int64_t) mask);

    if (modulationCounter == 0)
        updateModulation();
    const Vec4 f = splat ((float) modulationCounter * 0.125f);
    modulationCounter = (modulationCounter + 1) & 7;

    const Vec4 depth = splat (modulationDepth);
    if (! lineLengthsSettled)
    {
        // Once a glide step leaves every length as it is, so will every
        // further one until the targets move.
        const Vec4 lengthCoefficient = splat (lineLengthCoefficient);
        Int4 moved = Int4 { 0, 0, 0, 0 };
        for (int v = 0; v < numVecs; ++v)
        {
            const Vec4 target = load4 (lineLengthTargets + 4 * v);
            const Vec4 current = load4 (lineLengthCurrents + 4 * v);
            const Vec4 length = (current - target) * lengthCoefficient + target;
            moved |= length != current;
            store4 (lineLengthCurrents + 4 * v, length);
        }
        lineLengthsSettled = (moved[0] | moved[1] | moved[2] | moved[3]) == 0;
    }
    const float* lineData = lines.data();

    Vec4 x[numVecs];
    for (int v = 0; v < numVecs; ++v)
    {
        const Vec4 length = load4 (lineLengthCurrents + 4 * v);
        const Vec4 from = load4 (modulationFrom + 4 * v);
        const Vec4 m = (from + (load4 (modulationTo + 4 * v) - from) * f) * depth;

        // Position base - delay, split as (base - whole - 1) + (1 - frac) so the
        // fraction keeps the precision of the delay, not of the ring index.
        const Vec4 delay = m + length;
        const Int4 whole = toInt (delay);
        const Int4 readIndex = (base - 1 + size) - whole;
        const Vec4 fraction = 1.0f - (delay - toFloat (whole));

        const float* group = lineData + (size_t) (4 * v) * (size_t) stride;
        const Vec4 r0 = readTaps (group, readIndex[0], mask);
        const Vec4 r1 = readTaps (group + stride, readIndex[1], mask);
        const Vec4 r2 = readTaps (group + 2 * stride, readIndex[2], mask);
        const Vec4 r3 = readTaps (group + 3 * stride, readIndex[3], mask);
        Vec4 y0, y1, y2, y3;
        transpose (r0, r1, r2, r3, y0, y1, y2, y3);
        x[v] = cubicInterpolate4 (y0, y1, y2, y3, fraction);
    }

    // Loop allpasses, all lines as lanes: gather the delayed samples, write
    // the new slot of all sixteen lines as four whole registers.
    float* allpassData = loopAllpassBuffer.data();
    const int apMask = loopAllpassMask;
    const int apWrite = loopAllpassWriteIndex;
    const size_t stageSize = (size_t) loopAllpassSize * numLines;
    // A compile-time stage count lets the lanes stay in registers.
    for (int stage = 0; stage < loopAllpassStages; ++stage)
    {
        const Vec4 g = splat (stage == 0 ? loopAllpassGain : 0.85f * loopAllpassGain);
        float* stageData = allpassData + (size_t) stage * stageSize;
        float* slot = stageData + (size_t) apWrite * numLines;
        for (int v = 0; v < numVecs; ++v)
        {
            const Int4 readAt = ((apWrite - load4 (loopAllpassDelays[stage] + 4 * v)) & apMask) * numLines + 4 * v;
            const Vec4 delayed { stageData[readAt[0]], stageData[readAt[1] + 1], stageData[readAt[2] + 2], stageData[readAt[3] + 3] };
            const Vec4 stored = x[v] + g * delayed;
            x[v] = delayed - g * stored;
            store4 (slot + 4 * v, stored);
        }
    }
    loopAllpassWriteIndex = (apWrite + 1) & apMask;

    const Vec4 signsA { 1.0f, -1.0f, 1.0f, -1.0f };
    const Vec4 signsB { 1.0f, 1.0f, -1.0f, -1.0f };
    const Vec4 sum = (x[0] + x[1]) + (x[2] + x[3]);
    const Vec4 sumA = sum * signsA;
    const Vec4 sumB = sum * signsB;
    tapA = 0.25f * ((sumA[0] + sumA[1]) + (sumA[2] + sumA[3]));
    tapB = 0.25f * ((sumB[0] + sumB[1]) + (sumB[2] + sumB[3]));

    Vec4 y[numVecs];
    const Vec4 damp = splat (dampCoefficient);
    const Vec4 lowCoeff = splat (lowCoefficient);
    const Vec4 dampMix = splat (params.freeze ? 0.0f : 1.0f); // frozen lines bypass the damping
    for (int v = 0; v < numVecs; ++v)
    {
        const Vec4 state = load4 (dampStates + 4 * v);
        const Vec4 damped = state + (x[v] - state) * damp;
        store4 (dampStates + 4 * v, damped);
        const Vec4 xi = x[v] + (damped - x[v]) * dampMix;
        const Vec4 lowState = load4 (lowStates + 4 * v);
        const Vec4 low = lowState + (xi - lowState) * lowCoeff;
        store4 (lowStates + 4 * v, low);
        y[v] = ((load4 (lowGainRatios + 4 * v) - 1.0f) * low + xi) * load4 (highGains + 4 * v);
    }

    const float angle = mixAngle.step();
    if (angle != mixAngleCached)
    {
        mixAngleCached = angle;
        mixCos = std::cos (angle);
        mixSin = std::sin (angle);
    }

    // Butterflies of stride 1, 2, 4, 8: each pair (a, b) becomes (c a + s b, c b - s a).
    const Vec4 c = splat (mixCos);
    const Vec4 s = splat (mixSin);
    const Vec4 sStride1 = s * Vec4 { 1.0f, -1.0f, 1.0f, -1.0f };
    const Vec4 sStride2 = s * Vec4 { 1.0f, 1.0f, -1.0f, -1.0f };
    for (int v = 0; v < numVecs; ++v)
        y[v] = c * y[v] + sStride1 * shuffle<1, 0, 3, 2> (y[v], y[v]);
    for (int v = 0; v < numVecs; ++v)
        y[v] = c * y[v] + sStride2 * shuffle<2, 3, 0, 1> (y[v], y[v]);
    for (int pair = 0; pair < numVecs; pair += 2)
    {
        const Vec4 a = y[pair], b = y[pair + 1];
        y[pair] = c * a + s * b;
        y[pair + 1] = c * b - s * a;
    }
    for (int pair = 0; pair < 2; ++pair)
    {
        const Vec4 a = y[pair], b = y[pair + 2];
        y[pair] = c * a + s * b;
        y[pair + 2] = c * b - s * a;
    }

    // Line j receives line j - 1 (one ring without mixing) plus the input,
    // with a sign pattern that spreads both channels over all lines.
    const float e = inputFeedGain;
    const Vec4 inputTerms { e * dL, e * dR, -e * dL, -e * dR };
    Vec4 in[numVecs];
    in[0] = shuffle<3, 4, 5, 6> (y[3], y[0]) + inputTerms;
    in[1] = shuffle<3, 4, 5, 6> (y[0], y[1]) + inputTerms;
    in[2] = shuffle<3, 4, 5, 6> (y[1], y[2]) + inputTerms;
    in[3] = shuffle<3, 4, 5, 6> (y[2], y[3]) + inputTerms;

    float* lineOut = lines.data();
    for (int v = 0; v < numVecs; ++v)
    {
        const Vec4 out = in[v] - load4 (dcLastInputs + 4 * v) + dcCoefficient * load4 (dcLastOutputs + 4 * v);
        store4 (dcLastInputs + 4 * v, in[v]);
        store4 (dcLastOutputs + 4 * v, out);

        // Soft saturation above unity, approaching 1.5; below it passes as is
        // (bit for bit), so the division is left out while no lane is over.
        const Vec4 magnitude = absolute (out);
        const Vec4 excess = magnitude - 1.0f;
        const Int4 isOver = excess > 0.0f;
        Vec4 written = out;
        if ((isOver[0] | isOver[1] | isOver[2] | isOver[3]) != 0)
        {
            const Vec4 over = isOver ? excess : splat (0.0f);
            written = withSignOf (magnitude - over + over / (2.0f * over + 1.0f), out);
        }

        float* group = lineOut + (size_t) (4 * v) * (size_t) stride + (size_t) base;
        group[0] = written[0];
        group[stride] = written[1];
        group[2 * stride] = written[2];
        group[3 * stride] = written[3];
        if (base < 3)
        {
            group[size] = written[0];
            group[stride + size] = written[1];
            group[2 * stride + size] = written[2];
            group[3 * stride + size] = written[3];
        }
    }
}

template <int loopAllpassStages>
void FdnReverb::processLines (float dL, float dR, float& tapA, float& tapB) noexcept
{
    processLinesImpl<loopAllpassStages> (dL, dR, tapA, tapB);
}

#if QV_FDN_AVX
// The same code with VEX encoding: three-operand forms spare most register
// copies and spills. Still four-wide and without FMA, so every result is the
// one of the plain build.
template <int loopAllpassStages>
__attribute__ ((target ("avx"))) void FdnReverb::processLinesAvx (float dL, float dR, float& tapA, float& tapB) noexcept
{
    processLinesImpl<loopAllpassStages> (dL, dR, tapA, tapB);
}
#endif

void FdnReverb::runLines (float dL, float dR, float& tapA, float& tapB) noexcept
{
#if QV_FDN_AVX
    if (useAvx)
    {
        if (loopAllpassCount == 2)
            processLinesAvx<2> (dL, dR, tapA, tapB);
        else
            processLinesAvx<1> (dL, dR, tapA, tapB);
        return;
    }
#endif
    if (loopAllpassCount == 2)
        processLines<2> (dL, dR, tapA, tapB);
    else
        processLines<1> (dL, dR, tapA, tapB);
}

void FdnReverb::process (float inL, float inR, float& outL, float& outR) noexcept
{
    // A non-finite or absurd input would circulate in the lines for good.
    inL = std::fabs (inL) < 1.0e6f ? inL : 0.0f;
    inR = std::fabs (inR) < 1.0e6f ? inR : 0.0f;

    const int pw = predelayWriteIndex;
    predelayLeft[(size_t) pw] = inL;
    predelayRight[(size_t) pw] = inR;
    const int readPos = (pw - predelaySamples) & predelayMask;
    float a = predelayLeft[(size_t) readPos];
    float b = predelayRight[(size_t) readPos];
    predelayWriteIndex = (pw + 1) & predelayMask;
    if (params.freeze)
        a = b = 0.0f;

    toneLeft += (a - toneLeft) * toneCoefficientLeft;
    highpassLeft += (toneLeft - highpassLeft) * highpassCoefficient;
    float left = toneLeft - highpassLeft;
    toneRight += (b - toneRight) * toneCoefficientRight;
    highpassRight += (toneRight - highpassRight) * highpassCoefficient;
    float right = toneRight - highpassRight;

    const float dg = diffuserGain;
    {
        // Every delay is at least 4, so no read meets this step's writes and
        // the eight new samples go in as one run.
        const float* ring = diffuserBuffer.data();
        const int dw = diffuserWriteIndex;
        const int dm = diffuserMask;
        float written[numDiffusers];
        auto diffuse = [&] (int d, float x) {
            const float delayed = ring[((dw - diffuserDelays[d]) & dm) * numDiffusers + d];
            const float w = x + dg * delayed;
            written[d] = w;
            return delayed - dg * w;
        };
        left = diffuse (0, left);
        left = diffuse (2, left);
        left = diffuse (4, left);
        left = diffuse (6, left);
        right = diffuse (1, right);
        right = diffuse (3, right);
        right = diffuse (5, right);
        right = diffuse (7, right);
        std::memcpy (diffuserBuffer.data() + (size_t) dw * numDiffusers, written, sizeof (written));
        diffuserWriteIndex = (dw + 1) & dm;
    }

    const bool shimmering = shimmerAmount > 0.0f;
    if (shimmering)
    {
        const float headSpan = 0.09f * sampleRate;
        shimmerPhase += 1.0f / headSpan;
        if (shimmerPhase >= 1.0f)
            shimmerPhase -= 1.0f;

        const int shimmerSize = shimmerMask + 1;
        float sum = 0.0f;
        for (int k = 0; k < 2; ++k)
        {
            float w = shimmerPhase + 0.5f * (float) k;
            if (w >= 1.0f)
                w -= 1.0f;
            float q = (float) shimmerWriteIndex - ((1.0f - w) * headSpan + 16.0f);
            while (q < 0.0f)
                q += (float) shimmerSize;
            const int i0 = (int) q;
            const float frac = q - (float) i0;
            const float s0 = shimmerBuffer[(size_t) (i0 & shimmerMask)];
            const float s1 = shimmerBuffer[(size_t) ((i0 + 1) & shimmerMask)];
            const float window = sinTwoPiCentred (0.5f * w); // sin (pi w), w in [0, 1)
            sum += (s0 + frac * (s1 - s0)) * window * window;
        }
        shimmerLowpass += (sum - shimmerLowpass) * shimmerCoefficient;
        const float s = shimmerLowpass * shimmerAmount * 0.7f;
        left += s;
        right += s;
    }

    float tapA, tapB;
    runLines (left, right, tapA, tapB);
    ++writeIndex;

    if (shimmering)
    {
        shimmerBuffer[(size_t) shimmerWriteIndex] = 0.5f * (tapA + tapB);
        shimmerWriteIndex = (shimmerWriteIndex + 1) & shimmerMask;
    }

    const float mid = 0.5f * (tapA + tapB);
    const float side = 0.5f * (tapA - tapB) * params.width;
    outL = 2.5f * (mid + side);
    outR = 2.5f * (mid - side);
}

} // namespace qv
