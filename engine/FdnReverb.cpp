#include "FdnReverb.h"

#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"
#include "dsp/Random.h"
#include "dsp/SinePolynomial.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace qv
{

// The sixteen lines are lanes: four vectors of four in the plain build, two
// of eight in the AVX one (dsp/Lanes.h), the same bits either way.
using namespace lanes;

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

// Kept free at the end of each line ring: the modulation and cubic taps reach
// past the longest line length by less than this.
constexpr int lineEndMargin = 2048;

float lineMs (int variation, int line, bool echoTaps)
{
    if (echoTaps)
        return (float) ((fdnLineOrder[line] / 2 + 1) * 9);
    const int v = variation;
    return fdnLineMinMs[v] * std::pow (fdnLineMaxMs[v] / fdnLineMinMs[v], (float) fdnLineOrder[line] / 15.0f) * ((float) ((7 * line) % 5) * 0.021f + 1.0f);
}

// The longest line of any variation at full size, echo taps included.
float longestLineMs()
{
    float longest = 0.0f;
    for (int v = 0; v < 4; ++v)
        for (int i = 0; i < 16; ++i)
            for (const bool echoTaps : { false, true })
                longest = std::max (longest, lineMs (v, i, echoTaps && v == 0) * fdnSizeScaleMax[v]);
    return longest;
}

int nextPowerOfTwo (int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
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

    if (! setVectorPath (VectorPath::avx512) && ! setVectorPath (VectorPath::avx))
        setVectorPath (VectorPath::sse);

    // Room for the longest line any variation reaches at full size, plus the
    // margin that setParams keeps below the ring's end for the modulation and
    // the taps: a larger ring only spreads the writes over more memory.
    lineSize = nextPowerOfTwo ((int) std::ceil (longestLineMs() * 0.001f * sr) + lineEndMargin);
    lineMask = lineSize - 1;
    lineStride = lineSize + linePadding;
    for (int i = 0; i < numLines; ++i)
        lineOffsets[i] = (uint32_t) (i * lineStride);

    const int allpassSize = nextPowerOfTwo ((int) (0.06f * sr));
    loopAllpassSize = allpassSize;
    loopAllpassMask = allpassSize - 1;
    loopAllpassStride = allpassSize + 2 * loopAllpassPad;
    for (int i = 0; i < numLines; ++i)
        loopAllpassOffsets[i] = (uint32_t) (i * loopAllpassStride);
    loopAllpassWriteIndex = 0;
    diffuserMask = allpassSize - 1;
    diffuserStride = allpassSize + 2 * diffuserPad;
    diffuserWriteIndex = 0;

    const int predelaySize = nextPowerOfTwo ((int) (0.32f * sr));
    predelayMask = predelaySize - 1;

    // The longest head reads 0.09 sr + 16 samples back, plus one slot for the
    // interpolation; a fixed ring would let the heads cross the write point
    // at high rates.
    const int longestShimmerHead = (int) (0.09f * sr) + 16 + 2;
    const int shimmerSize = std::max (8192, nextPowerOfTwo (longestShimmerHead + 1));
    shimmerMask = shimmerSize - 1;

    placeRings (allpassSize, predelaySize, shimmerSize);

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

// All rings advance in step, so where each starts within its page decides
// which of them meet in the same cache sets. Left to the allocator, that
// changed with what was allocated before, and instances built at different
// times ran at different speeds. Here ring k starts 8k cache lines into a
// page.
void FdnReverb::placeRings (int allpassSize, int predelaySize, int shimmerSize)
{
    constexpr size_t pageFloats = 4096 / sizeof (float);
    constexpr size_t offsetStep = 8 * 64 / sizeof (float);
    float** const starts[] = { &lines, &loopAllpassRings, &diffuserRing, &predelayLeft, &predelayRight, &shimmerRing };
    const size_t sizes[] = { (size_t) lineStride * numLines, (size_t) loopAllpassStride * 2 * numLines, (size_t) diffuserStride * numDiffusers,
                             (size_t) predelaySize, (size_t) predelaySize, (size_t) shimmerSize };
    const auto pages = [] (size_t floats) {
        return (floats + pageFloats - 1) / pageFloats * pageFloats;
    };

    size_t total = pageFloats; // room to reach the first page boundary
    for (size_t k = 0; k < std::size (sizes); ++k)
        total += pages (k * offsetStep + sizes[k]);
    ringMemory.assign (total, 0.0f);

    const auto address = reinterpret_cast<uintptr_t> (ringMemory.data());
    size_t page = (4096 - address % 4096) % 4096 / sizeof (float);
    for (size_t k = 0; k < std::size (sizes); ++k)
    {
        *starts[k] = ringMemory.data() + page + k * offsetStep;
        page += pages (k * offsetStep + sizes[k]);
    }
}

void FdnReverb::clear() noexcept
{
    // The lines and loop allpasses restart at slot 0 with writeIndex, the
    // predelay and diffusers with inputSinceClear; see processLines and
    // processInput for how their old contents stay unheard.
    loopAllpassWriteIndex = 0;
    diffuserWriteIndex = 0;
    inputSinceClear = 0;
    if (shimmerAmount > 0.0f) // a silent shimmer's ring is emptied when it next sounds
        std::fill (shimmerRing, shimmerRing + shimmerMask + 1, 0.0f);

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
    const float maxLength = (float) (lineSize - lineEndMargin);
    for (int i = 0; i < numLines; ++i)
    {
        const float ms = lineMs (v, i, smearTaps);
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
    const int newLoopAllpassCount = cloud ? 2 : 1;
    if (newLoopAllpassCount > loopAllpassCount)
    {
        // Only Cloud runs the second stage, so outside it the stage keeps the
        // sound of the last time Cloud played; entering Cloud starts it empty.
        float* secondStage = loopAllpassRings + (size_t) loopAllpassStride * numLines;
        std::fill (secondStage, secondStage + (size_t) loopAllpassStride * numLines, 0.0f);
    }
    loopAllpassCount = newLoopAllpassCount;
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
    loopAllpassesClearOfRun = true;
    for (int k = 0; k < loopAllpassCount; ++k)
        for (int i = 0; i < numLines; ++i)
            loopAllpassesClearOfRun = loopAllpassesClearOfRun && loopAllpassDelays[k][i] >= maxRun;

    const float diffuserTime = cloud ? 2.2f : 0.49999994f * p.size + 0.8f;
    for (int j = 0; j < 8; ++j)
    {
        const int size = diffuserMask + 1;
        const int delay = (int) (diffuserTime * fdnDiffuserMs[j] * 0.001f * sr);
        diffuserDelays[j] = std::clamp (delay, 4, std::max (4, size - 4));
    }
    diffusersClearOfRun = *std::min_element (std::begin (diffuserDelays), std::end (diffuserDelays)) >= maxRun;

    const float highSeconds = std::max (p.decaySeconds, 0.08f);
    const float lowSeconds = std::max (p.decaySeconds * p.lowDecayRatio, 0.08f);
    for (int i = 0; i < numLines; ++i)
    {
        float d = lineLengthTargets[i] + (float) loopAllpassDelays[0][i];
        if (loopAllpassCount > 1)
            d += (float) loopAllpassDelays[1][i];

        // The band below 260 Hz decays by lowRatio times the band above.
        float lowRatio = 1.0f;
        if (p.freeze)
            highGains[i] = 1.0f;
        else
        {
            highGains[i] = std::pow (10.0f, -3.0f * d / (highSeconds * sr));
            lowRatio = std::pow (10.0f, -3.0f * d / (lowSeconds * sr)) / std::max (highGains[i], 1e-6f);
        }
        lowBandGains[i] = (lowRatio - 1.0f) * highGains[i];
    }

    const float dampCutoff = p.freeze ? 0.49f * sr : 1800.0f * std::pow (9.444445f, std::clamp (1.0f - p.tone, 0.0f, 1.0f));
    dampCoefficient = 1.0f - std::exp (-twoPi * std::min (0.49f * sr, dampCutoff) / sr);

    lowCoefficient = 1.0f - std::exp (-1633.6282f / sr);

    const float toneCutoff = std::clamp (6000.0f * std::pow (3.1666667f, std::clamp (1.0f - 0.6f * p.tone, 0.0f, 1.0f)), 5.0f, 0.49f * sr);
    toneCoefficientLeft = toneCoefficientRight = 1.0f - std::exp (-twoPi * toneCutoff / sr);

    highpassCoefficient = 1.0f - std::exp (-twoPi * (cloud ? 110.0f : 60.0f) / sr);

    modulationDepth = smearTaps ? 0.0f : (0.7f * p.modulation + 0.3f) * fdnModDepthMs[v] * 0.001f * sr;
    modulationRate = (p.modulation + 0.6f) * fdnModRateHz[v];

    // The lengths glide from where they stand to the targets, and the
    // modulation moves a tap by at most its depth either way.
    float shortest = lineLengthTargets[0];
    for (int i = 0; i < numLines; ++i)
        shortest = std::min ({ shortest, lineLengthTargets[i], lineLengthCurrents[i] });
    tapsClearOfRun = shortest - modulationDepth >= (float) (2 * maxRun);

    const float predelay = p.predelayMs * 0.001f * sr;
    predelaySamples = predelay > 0.0f ? (int) std::min (predelay, (float) (predelayMask - 1)) : 0;

    const float newShimmerAmount = (v == 3 && ! p.freeze) ? p.shimmer : 0.0f;
    if (newShimmerAmount > 0.0f && ! (shimmerAmount > 0.0f) && shimmerRing != nullptr)
    {
        // The ring is written only while the shimmer sounds: what it holds
        // from the last time is long gone from the tail.
        std::fill (shimmerRing, shimmerRing + shimmerMask + 1, 0.0f);
        shimmerLowpass = 0.0f;
    }
    shimmerAmount = newShimmerAmount;
    shimmerCoefficient = 1.0f - std::exp (-twoPi * std::min (0.49f * sr, 6500.0f) / sr);
}

// Inlined into the line loop, so its AVX build covers this too.
template <typename Vec>
QV_LANES_INLINE void FdnReverb::updateModulation() noexcept
{
    constexpr int width = widthOf<Vec>;
    const float sineStep = modulationRate * 8.0f / sampleRate;
    const float walkStep = modulationRate * 0.7f * 8.0f / sampleRate;

    bool walkWrapped = false;
    for (int i = 0; i < numLines; i += width)
    {
        store (modulationFrom + i, load<Vec> (modulationTo + i));
        const Vec rates = load<Vec> (rateMultipliers + i);
        const Vec s = load<Vec> (sinePhases + i) + rates * sineStep;
        store (sinePhases + i, s >= 1.0f ? s - 1.0f : s);
        const Vec w = load<Vec> (walkPhases + i) + rates * walkStep;
        store (walkPhases + i, w);
        walkWrapped = walkWrapped || anyLane (w >= 1.0f);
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

    for (int i = 0; i < numLines; i += width)
    {
        // 0.5 - 0.5 cos (pi w) with cos (pi w) = sin (2 pi (0.25 - 0.5 w)).
        const Vec ease = 0.5f - 0.5f * sinTwoPiCentred (0.25f - 0.5f * load<Vec> (walkPhases + i));
        const Vec from = load<Vec> (walkFrom + i);
        const Vec walk = from + (load<Vec> (walkTo + i) - from) * ease;
        const Vec p = load<Vec> (sinePhases + i);
        const Vec sine = sinTwoPiCentred (p < 0.5f ? p : p - 1.0f);
        store (modulationTo + i, 0.45f * walk + 0.55f * sine);
    }
}

namespace
{
// One stage of the rotation mixer over the sixteen lines in 16 / width
// vectors: line i pairs with line i ^ stride. Within a register the partner
// comes from a lane swap and the sign from s, as c b + (-s) a is c b - s a
// exactly; across registers the pairs are whole vectors.
template <int stride, typename Vec>
QV_LANES_INLINE void butterflies (Vec* y, float c, float s) noexcept
{
    constexpr int width = widthOf<Vec>;
    constexpr int numVecs = 16 / width;
    if constexpr (stride < width)
    {
        Vec signs;
        for (int i = 0; i < width; ++i)
            signs[i] = (i & stride) != 0 ? -1.0f : 1.0f;
        const Vec signedS = s * signs;
        for (int v = 0; v < numVecs; ++v)
            y[v] = c * y[v] + signedS * swapLanes<stride> (y[v]);
    }
    else
    {
        constexpr int apart = stride / width;
        for (int v = 0; v < numVecs; ++v)
            if ((v & apart) == 0)
            {
                const Vec a = y[v], b = y[v + apart];
                y[v] = c * a + s * b;
                y[v + apart] = c * b - s * a;
            }
    }
}

// Lane k from data[at[k]].
template <typename Vec>
QV_LANES_INLINE Vec gatherLanes (const float* data, const UIntOf<Vec>& at) noexcept
{
    if constexpr (widthOf<Vec> == 16)
    {
        // Four runs of four, joined, as in gatherInterleaved.
        Float4 runs[4];
        for (int r = 0; r < 4; ++r)
        {
            const int k = 4 * r;
            runs[r] = Float4 { data[at[k]], data[at[k + 1]], data[at[k + 2]], data[at[k + 3]] };
        }
        return joinHalves (joinHalves (runs[0], runs[1]), joinHalves (runs[2], runs[3]));
    }
    else if constexpr (widthOf<Vec> == 8)
        return Vec { data[at[0]], data[at[1]], data[at[2]], data[at[3]], data[at[4]], data[at[5]], data[at[6]], data[at[7]] };
    else
        return Vec { data[at[0]], data[at[1]], data[at[2]], data[at[3]] };
}

// The two output taps from the sums of the lines taken four apart: A with
// alternating signs, B with signs in pairs.
QV_LANES_INLINE void takeTaps (const Float4& sum, float& tapA, float& tapB) noexcept
{
    const Float4 sumA = sum * Float4 { 1.0f, -1.0f, 1.0f, -1.0f };
    const Float4 sumB = sum * Float4 { 1.0f, 1.0f, -1.0f, -1.0f };
    tapA = 0.25f * ((sumA[0] + sumA[1]) + (sumA[2] + sumA[3]));
    tapB = 0.25f * ((sumB[0] + sumB[1]) + (sumB[2] + sumB[3]));
}

// A run of slots from slot at on, in a ring of size floats with room for a
// run on both sides whose first slots repeat after its end: a run that
// wraps goes to both ends, and one at the start also to its repeat.
QV_LANES_INLINE void storeRunInRing (float* ring, int at, int size, const Float8& run) noexcept
{
    constexpr int length = widthOf<Float8>;
    store (ring + at, run);
    if (at > size - length)
        store (ring + at - size, run);
    else if (at < length)
        store (ring + at + size, run);
}

} // namespace

// The line step for count samples (at most maxRun) in three passes: the taps
// of every sample, then the loop allpasses of every sample, then damping,
// mixing and the writes. Within a pass the samples do not wait on each other,
// so their work overlaps; across passes each sample sees what it would in a
// step of its own, provided no tap reaches a slot this run writes (see
// tapsClearOfRun) and, for afterClear, the run ends before lineSize.
template <typename Vec, int loopAllpassStages, bool afterClear>
QV_LANES_INLINE void FdnReverb::processLines (const float* dL, const float* dR, float* tapA, float* tapB, int count) noexcept
{
    using Int = IntOf<Vec>;
    using UInt = UIntOf<Vec>;
    constexpr int width = widthOf<Vec>;
    constexpr int numVecs = numLines / width;

    const int size = lineSize;
    const int mask = lineMask;
    const int firstBase = (int) (writeIndex & (int64_t) mask);
    const float* lineData = lines;

    Vec x[maxRun][numVecs];
    const Vec depth = splat<Vec> (modulationDepth);
    for (int n = 0; n < count; ++n)
    {
        const int base = (firstBase + n) & mask;
        if (modulationCounter == 0)
            updateModulation<Vec>();
        const Vec f = splat<Vec> ((float) modulationCounter * 0.125f);
        modulationCounter = (modulationCounter + 1) & 7;

        if (! lineLengthsSettled)
        {
            // Once a glide step leaves every length as it is, so will every
            // further one until the targets move.
            const Vec lengthCoefficient = splat<Vec> (lineLengthCoefficient);
            Int moved = {};
            for (int v = 0; v < numVecs; ++v)
            {
                const Vec target = load<Vec> (lineLengthTargets + width * v);
                const Vec current = load<Vec> (lineLengthCurrents + width * v);
                const Vec length = (current - target) * lengthCoefficient + target;
                moved |= length != current;
                store (lineLengthCurrents + width * v, length);
            }
            lineLengthsSettled = ! anyLane (moved);
        }

        for (int v = 0; v < numVecs; ++v)
        {
            const Vec length = load<Vec> (lineLengthCurrents + width * v);
            const Vec from = load<Vec> (modulationFrom + width * v);
            const Vec m = (from + (load<Vec> (modulationTo + width * v) - from) * f) * depth;

            // Position base - delay, split as (base - whole - 1) + (1 - frac) so the
            // fraction keeps the precision of the delay, not of the ring index.
            const Vec delay = m + length;
            const Int whole = toInt (delay);
            const Vec wholeSamples = toFloat<Vec> (whole);
            const Vec fraction = 1.0f - (delay - wholeSamples);

            // The taps run from slot base - whole - 2 of each ring.
            const UInt starts = (UInt) (((base - 2 + size) - whole) & mask) + loadUInts<Vec> (lineOffsets + width * v);
            Vec y[4];
            loadRunsOfFour (lineData, starts, y);
            if constexpr (afterClear)
            {
                // Tap k reads the slot written at time base - whole - 2 + k
                // (base is the time since the clear); earlier ones were never
                // written since and read as zero, as if the rings were swept.
                // Compared as floats (exact below 2^24): AVX has no eight-lane
                // integer compare.
                for (int k = 0; k < 4; ++k)
                    y[k] = wholeSamples <= (float) (base - 2 + k) ? y[k] : splat<Vec> (0.0f);
            }
            // Thirty-two streams per reverb are more than the hardware prefetcher
            // follows; once per cache line of writes, ask for the taps four lines
            // on (still inside the ring's padding).
            if ((base & 15) == 0)
                for (int k = 0; k < width; ++k)
                    __builtin_prefetch (lineData + starts[k] + prefetchReach);
            x[n][v] = cubicInterpolate (y[0], y[1], y[2], y[3], fraction);
        }
    }

    // Loop allpasses, all lines as lanes: gather the delayed samples, write
    // the new slot of all sixteen lines. Every delay is at least 4, but it may
    // be shorter than the run: the samples go in order.
    const int apMask = loopAllpassMask;
    const int apStride = loopAllpassStride;
    for (int n = 0; n < count; ++n)
    {
        const int base = (firstBase + n) & mask;
        const int apWrite = loopAllpassWriteIndex;
        // A compile-time stage count lets the lanes stay in registers.
#pragma GCC unroll 2
        for (int stage = 0; stage < loopAllpassStages; ++stage)
        {
            const float gain = stage == 0 ? loopAllpassGain : 0.85f * loopAllpassGain;
            const Vec g = splat<Vec> (gain);
            const Vec delayedPass = splat<Vec> (1.0f - gain * gain);
            float* stageData = loopAllpassRing (stage, 0);
            for (int v = 0; v < numVecs; ++v)
            {
                const Int delays = loadInts<Vec> (loopAllpassDelays[stage] + width * v);
                const UInt readAt = (UInt) ((apWrite - delays) & apMask) + loadUInts<Vec> (loopAllpassOffsets + width * v);
                Vec delayed = gatherLanes<Vec> (stageData, readAt);
                if constexpr (afterClear)
                    delayed = toFloat<Vec> (delays) <= (float) base ? delayed : splat<Vec> (0.0f); // as for the line taps
                // delayed - g * stored, expanded so that the output does not
                // wait on the stored sum.
                const Vec stored = x[n][v] + g * delayed;
                x[n][v] = delayedPass * delayed - g * x[n][v];
                float* slot = stageData + (size_t) (width * v) * (size_t) apStride + (size_t) apWrite;
                for (int k = 0; k < width; ++k)
                    slot[k * apStride] = stored[k];
                if (apWrite < loopAllpassPad)
                    for (int k = 0; k < width; ++k)
                        slot[k * apStride + loopAllpassSize] = stored[k];
            }
        }
        loopAllpassWriteIndex = (apWrite + 1) & apMask;
        takeTaps (sumOfQuads (x[n]), tapA[n], tapB[n]);
    }

    mixAndWriteLines<Vec, false> (x, dL, dR, count);
}

// Damping, the rotation mixer, the input feed, the DC blockers and the soft
// clip, then the writes of all sixteen lines, sample by sample.
template <typename Vec, bool writeAsRun>
QV_LANES_INLINE void FdnReverb::mixAndWriteLines (const Vec (*x)[numLines / widthOf<Vec>], const float* dL, const float* dR, int count) noexcept
{
    using Int = IntOf<Vec>;
    constexpr int width = widthOf<Vec>;
    constexpr int numVecs = numLines / width;

    const int size = lineSize;
    const int stride = lineStride;
    const int mask = lineMask;
    const int firstBase = (int) (writeIndex & (int64_t) mask);

    // The one-poles as state * (1 - k) + in * k and the two bands' gains as
    // one sum, so that each step waits on a single product and sum.
    const Vec damp = splat<Vec> (dampCoefficient);
    const Vec dampKeep = splat<Vec> (1.0f - dampCoefficient);
    const Vec lowCoeff = splat<Vec> (lowCoefficient);
    const Vec lowKeep = splat<Vec> (1.0f - lowCoefficient);
    const bool bypassDamping = params.freeze; // frozen lines keep their highs
    float* lineOut = lines;
    alignas (laneAlignment) float runWrites[maxRun][numLines];
    // The filter states stay in locals over the run.
    Vec dampRun[numVecs], lowRun[numVecs], dcInputRun[numVecs], dcOutputRun[numVecs];
    for (int v = 0; v < numVecs; ++v)
    {
        dampRun[v] = load<Vec> (dampStates + width * v);
        lowRun[v] = load<Vec> (lowStates + width * v);
        dcInputRun[v] = load<Vec> (dcLastInputs + width * v);
        dcOutputRun[v] = load<Vec> (dcLastOutputs + width * v);
    }
    for (int n = 0; n < count; ++n)
    {
        const int base = (firstBase + n) & mask;
        Vec y[numVecs];
        for (int v = 0; v < numVecs; ++v)
        {
            const int i = width * v;
            const Vec damped = dampRun[v] * dampKeep + x[n][v] * damp;
            dampRun[v] = damped;
            const Vec xi = bypassDamping ? x[n][v] : damped;
            const Vec low = lowRun[v] * lowKeep + xi * lowCoeff;
            lowRun[v] = low;
            y[v] = xi * load<Vec> (highGains + i) + low * load<Vec> (lowBandGains + i);
        }

        const float angle = mixAngle.step();
        if (angle != mixAngleCached)
        {
            mixAngleCached = angle;
            mixCos = std::cos (angle);
            mixSin = std::sin (angle);
        }

        // Butterflies of stride 1, 2, 4, 8: each pair (a, b) becomes
        // (c a + s b, c b - s a).
        // As scalars, so that each operand is a broadcast from memory.
        const float c = mixCos;
        const float s = mixSin;
        butterflies<1> (y, c, s);
        butterflies<2> (y, c, s);
        butterflies<4> (y, c, s);
        butterflies<8> (y, c, s);

        // Line j receives line j - 1 (one ring without mixing) plus the input,
        // with a sign pattern that spreads both channels over all lines.
        const float e = inputFeedGain;
        // (e dL, e dR, -e dL, -e dR) in every run of four, from two broadcasts:
        // built lane by lane, the vector costs a masked load per lane.
        const Vec inputTerms = alternateLanes (splat<Vec> (e * dL[n]), splat<Vec> (e * dR[n])) * repeat4<Vec> (1.0f, 1.0f, -1.0f, -1.0f);
        Vec in[numVecs];
        for (int v = 0; v < numVecs; ++v)
        {
            if constexpr (width == 16)
                in[v] = __builtin_shufflevector (y[v], y[v], 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14) + inputTerms;
            else if constexpr (width == 8)
            {
                const Vec previous = y[(v + numVecs - 1) % numVecs];
                // Lanes 7, 8 .. 14 of (previous, y[v]) in three in-half steps
                // (GCC's own lowering of that shuffle takes twelve).
                const Vec straddle = __builtin_shufflevector (previous, y[v], 4, 5, 6, 7, 8, 9, 10, 11);
                const Vec spread = __builtin_shufflevector (straddle, y[v], 3, 3, 8, 8, 7, 7, 12, 12);
                in[v] = __builtin_shufflevector (spread, y[v], 0, 2, 9, 10, 4, 6, 13, 14) + inputTerms;
            }
            else
                in[v] = __builtin_shufflevector (y[(v + numVecs - 1) % numVecs], y[v], 3, 4, 5, 6) + inputTerms;
        }

        if ((base & 15) == 0)
        {
            // The slots written four cache lines from now, as for the taps.
            const int ahead = (base + prefetchReach) & mask;
            for (int i = 0; i < numLines; ++i)
                __builtin_prefetch (lineOut + lineOffsets[i] + ahead, 1);
        }
        for (int v = 0; v < numVecs; ++v)
        {
            const int i = width * v;
            const Vec out = in[v] - dcInputRun[v] + dcCoefficient * dcOutputRun[v];
            dcInputRun[v] = in[v];
            dcOutputRun[v] = out;

            // Soft saturation above unity, approaching 1.5; below it passes as is
            // (bit for bit), so the division is left out while no lane is over.
            const Vec magnitude = absolute (out);
            const Vec excess = magnitude - 1.0f;
            const Int isOver = excess > 0.0f;
            Vec written = out;
            if (anyLane (isOver))
            {
                const Vec over = isOver ? excess : splat<Vec> (0.0f);
                written = withSignOf (magnitude - over + over / (2.0f * over + 1.0f), out);
            }

            if constexpr (writeAsRun)
            {
                store (runWrites[n] + i, written);
                continue;
            }
            // One pointer stepped by the stride: with a product per lane GCC
            // keeps the eight offsets on the stack and reloads them.
            float* group = lineOut + (size_t) i * (size_t) stride + (size_t) base;
            float* slot = group;
            for (int k = 0; k < width; ++k, slot += stride)
                *slot = written[k];
            if (base < lineWrapSlots)
                for (int k = 0; k < width; ++k)
                    group[k * stride + size] = written[k];
        }
    }

    if constexpr (writeAsRun)
    {
        // Turned line by line, each line's run of slots is one store.
        for (int half = 0; half < 2; ++half)
        {
            Float8 rows[maxRun], lineRuns[maxRun];
            for (int n = 0; n < maxRun; ++n)
                rows[n] = load<Float8> (runWrites[n] + 8 * half);
            transpose8 (rows, lineRuns);
            for (int j = 0; j < 8; ++j)
            {
                float* slot = lineOut + lineOffsets[8 * half + j] + firstBase;
                store (slot, lineRuns[j]);
                if (firstBase < lineWrapSlots)
                    store (slot + size, lineRuns[j]);
            }
        }
    }
    for (int v = 0; v < numVecs; ++v)
    {
        store (dampStates + width * v, dampRun[v]);
        store (lowStates + width * v, lowRun[v]);
        store (dcLastInputs + width * v, dcInputRun[v]);
        store (dcLastOutputs + width * v, dcOutputRun[v]);
    }
    writeIndex += count;
}

// The line step for a whole run (count maxRun) with the lines' lengths
// settled, every tap and loop allpass delay clear of the run and no slot
// left from before a clear. Line by line, the samples of the run as the
// eight lanes: each line's taps then come from four loads (while its whole
// delay stays the same over the run) and its loop allpasses read and write
// a run of slots at once. Every lane takes the steps of processLines in its
// order, so the bits are the same.
template <typename Vec, int loopAllpassStages>
QV_LANES_INLINE void FdnReverb::processLinesByLine (const float* dL, const float* dR, float* tapA, float* tapB) noexcept
{
    using Run = Float8;
    using RunInt = IntOf<Run>;
    static_assert (widthOf<Run> == maxRun);
    constexpr int numVecs = numLines / widthOf<Vec>;

    const int size = lineSize;
    const int mask = lineMask;
    const int firstBase = (int) (writeIndex & (int64_t) mask);
    const float* lineData = lines;

    // The modulation steps once in the run, at the sample where the counter
    // comes round; the samples before it still glide between the old points.
    const int firstCounter = modulationCounter;
    const int stepAt = (maxRun - firstCounter) & 7;
    alignas (laneAlignment) float oldFrom[numLines];
    std::memcpy (oldFrom, modulationFrom, sizeof (oldFrom));
    updateModulation<Vec>();
    const RunInt sampleIndex = { 0, 1, 2, 3, 4, 5, 6, 7 };
    const Run fractions = toFloat<Run> ((sampleIndex + firstCounter) & 7) * 0.125f;
    const RunInt beforeStep = sampleIndex < stepAt;
    const Run depth = splat<Run> (modulationDepth);
    const RunInt runBases = (sampleIndex + firstBase) & mask;

    // Runs start on the step when the owner's blocks are whole runs. The
    // delays then move one way over the run, so the whole delays are all the
    // same when the first and last are.
    const bool stepsAtStart = stepAt == 0;
    // Then the spans, the check and the tap starts go across the lines first,
    // from the run's first and last delays (as the lanes would give them).
    alignas (laneAlignment) float spans[numLines];
    alignas (laneAlignment) int32_t steadyLines[numLines];
    alignas (laneAlignment) uint32_t steadyStarts[numLines];
    if (stepsAtStart)
    {
        constexpr int width = widthOf<Vec>;
        for (int v = 0; v < numVecs; ++v)
        {
            const int i = width * v;
            const Vec from = load<Vec> (modulationFrom + i);
            const Vec span = load<Vec> (modulationTo + i) - from;
            store (spans + i, span);
            const Vec length = load<Vec> (lineLengthCurrents + i);
            const IntOf<Vec> first = toInt ((from + span * fractions[0]) * modulationDepth + length);
            const IntOf<Vec> last = toInt ((from + span * fractions[maxRun - 1]) * modulationDepth + length);
            const IntOf<Vec> steady = toFloat<Vec> (first) == toFloat<Vec> (last);
            const UIntOf<Vec> starts = (UIntOf<Vec>) (((firstBase - 2 + size) - first) & mask) + loadUInts<Vec> (lineOffsets + i);
            std::memcpy (steadyLines + i, &steady, sizeof (steady));
            std::memcpy (steadyStarts + i, &starts, sizeof (starts));
        }
    }

    Run lineRuns[numLines];
    for (int i = 0; i < numLines; ++i)
    {
        Run m;
        if (stepsAtStart)
            m = (modulationFrom[i] + spans[i] * fractions) * depth;
        else
        {
            // modulationFrom holds the old modulationTo.
            const Run from = pick (beforeStep, splat<Run> (oldFrom[i]), splat<Run> (modulationFrom[i]));
            const Run to = pick (beforeStep, splat<Run> (modulationFrom[i]), splat<Run> (modulationTo[i]));
            m = (from + (to - from) * fractions) * depth;
        }
        const Run delay = m + lineLengthCurrents[i];
        const RunInt whole = toInt (delay);
        const Run wholeSamples = toFloat<Run> (whole);
        const Run fraction = 1.0f - (delay - wholeSamples);

        const bool wholeSteady = stepsAtStart ? steadyLines[i] != 0 : ! anyLane (wholeSamples != splat<Run> (wholeSamples[0]));
        Run y[4];
        if (wholeSteady)
        {
            // Sample n reads from slot start + n on; past the ring's end its
            // first slots repeat.
            const float* start = lineData + (stepsAtStart ? steadyStarts[i] : (((firstBase - 2 + size) - whole[0]) & mask) + lineOffsets[i]);
            for (int k = 0; k < 4; ++k)
                y[k] = load<Run> (start + k);
            if ((firstBase & 15) < maxRun)
                __builtin_prefetch (start + prefetchReach);
        }
        else
        {
            const UIntOf<Run> starts = (UIntOf<Run>) (((runBases - 2 + size) - whole) & mask) + lineOffsets[i];
            loadRunsOfFour (lineData, starts, y);
        }
        lineRuns[i] = cubicInterpolate (y[0], y[1], y[2], y[3], fraction);
    }

    const int apWrite = loopAllpassWriteIndex;
    const int apSize = loopAllpassSize;
    // Once per cache line, the slots read and written four lines on, as for the taps.
    const bool apPrefetch = (apWrite & 15) < maxRun;
    for (int stage = 0; stage < loopAllpassStages; ++stage)
    {
        const float gain = stage == 0 ? loopAllpassGain : 0.85f * loopAllpassGain;
        const Run g = splat<Run> (gain);
        const Run delayedPass = splat<Run> (1.0f - gain * gain);
        for (int i = 0; i < numLines; ++i)
        {
            float* ring = loopAllpassRing (stage, i);
            const int readAt = (apWrite - loopAllpassDelays[stage][i]) & loopAllpassMask;
            if (apPrefetch)
            {
                __builtin_prefetch (ring + ((readAt + prefetchReach) & loopAllpassMask));
                __builtin_prefetch (ring + ((apWrite + prefetchReach) & loopAllpassMask), 1);
            }
            const Run delayed = load<Run> (ring + readAt);
            const Run stored = lineRuns[i] + g * delayed;
            lineRuns[i] = delayedPass * delayed - g * lineRuns[i];
            storeRunInRing (ring, apWrite, apSize, stored);
        }
    }
    loopAllpassWriteIndex = (apWrite + maxRun) & loopAllpassMask;

    // The taps as in takeTaps, over the run's samples.
    Run sums[4];
    for (int j = 0; j < 4; ++j)
        sums[j] = (lineRuns[j] + lineRuns[j + 4]) + (lineRuns[j + 8] + lineRuns[j + 12]);
    store (tapA, 0.25f * ((sums[0] * 1.0f + sums[1] * -1.0f) + (sums[2] * 1.0f + sums[3] * -1.0f)));
    store (tapB, 0.25f * ((sums[0] * 1.0f + sums[1] * 1.0f) + (sums[2] * -1.0f + sums[3] * -1.0f)));

    // Back to the sixteen lines as lanes, sample by sample.
    Vec x[maxRun][numVecs];
    for (int half = 0; half < 2; ++half)
    {
        Float8 low[4], high[4];
        const Float8* r = lineRuns + 8 * half;
        transpose (r[0], r[1], r[2], r[3], low[0], low[1], low[2], low[3]);
        transpose (r[4], r[5], r[6], r[7], high[0], high[1], high[2], high[3]);
        for (int k = 0; k < 4; ++k)
        {
            store (reinterpret_cast<float*> (x[k]) + 8 * half, __builtin_shufflevector (low[k], high[k], 0, 1, 2, 3, 8, 9, 10, 11));
            store (reinterpret_cast<float*> (x[k + 4]) + 8 * half, __builtin_shufflevector (low[k], high[k], 4, 5, 6, 7, 12, 13, 14, 15));
        }
    }
    // A run that does not wrap is written line by line after its last
    // sample: its taps all lie behind it.
    if (firstBase <= size - maxRun)
        mixAndWriteLines<Vec, true> (x, dL, dR, maxRun);
    else
        mixAndWriteLines<Vec, false> (x, dL, dR, maxRun);
}

template <typename Vec>
QV_LANES_INLINE void FdnReverb::processLinesRun (const float* dL, const float* dR, float* tapA, float* tapB, int count) noexcept
{
    // Once lineSize samples have passed since the clear, every line and loop
    // allpass slot has been written again.
    const bool afterClear = writeIndex < lineSize;
    if (count == maxRun && ! afterClear && lineLengthsSettled && loopAllpassesClearOfRun)
    {
        if (loopAllpassCount == 2)
            processLinesByLine<Vec, 2> (dL, dR, tapA, tapB);
        else
            processLinesByLine<Vec, 1> (dL, dR, tapA, tapB);
        return;
    }
    if (loopAllpassCount == 2)
        afterClear ? processLines<Vec, 2, true> (dL, dR, tapA, tapB, count) : processLines<Vec, 2, false> (dL, dR, tapA, tapB, count);
    else
        afterClear ? processLines<Vec, 1, true> (dL, dR, tapA, tapB, count) : processLines<Vec, 1, false> (dL, dR, tapA, tapB, count);
}

// Predelay, tone, high-pass, input diffusers and the shimmer's octave-up
// heads. The shimmer heads read from where the ring will stand ahead samples
// on; they reach at least 16 samples back, so within a run they read only
// what earlier runs wrote.
template <bool mayBeUnswept>
QV_LANES_INLINE void FdnReverb::processInput (float inL, float inR, int ahead, float& left, float& right) noexcept
{
    // A non-finite or absurd input would circulate in the lines for good.
    inL = std::fabs (inL) < 1.0e6f ? inL : 0.0f;
    inR = std::fabs (inR) < 1.0e6f ? inR : 0.0f;

    // Since a clear, a read reaches a slot written since only from as many
    // samples back as have come in.
    const int sinceClear = inputSinceClear;
    const bool unswept = mayBeUnswept && sinceClear <= predelayMask;
    if (unswept)
        inputSinceClear = sinceClear + 1;

    const int pw = predelayWriteIndex;
    predelayLeft[(size_t) pw] = inL;
    predelayRight[(size_t) pw] = inR;
    const int readPos = (pw - predelaySamples) & predelayMask;
    float a = predelayLeft[(size_t) readPos];
    float b = predelayRight[(size_t) readPos];
    predelayWriteIndex = (pw + 1) & predelayMask;
    if (params.freeze || (unswept && predelaySamples > sinceClear))
        a = b = 0.0f;

    toneLeft += (a - toneLeft) * toneCoefficientLeft;
    highpassLeft += (toneLeft - highpassLeft) * highpassCoefficient;
    left = toneLeft - highpassLeft;
    toneRight += (b - toneRight) * toneCoefficientRight;
    highpassRight += (toneRight - highpassRight) * highpassCoefficient;
    right = toneRight - highpassRight;

    {
        // The two chains side by side, left in lane 0 and right in lane 1:
        // diffusers 2k and 2k + 1 are one stage. Every delay is at least 4,
        // so all eight reads can go first, and no read meets this step's
        // writes.
        float* ring = diffuserRing + diffuserPad;
        const int dw = diffuserWriteIndex;
        const int ds = diffuserStride;
        const Int4 firstRings = Int4 { 0, 1, 2, 3 } * ds;
        const Int4 readLow = ((dw - loadInts<Float4> (diffuserDelays)) & diffuserMask) + firstRings;
        const Int4 readHigh = ((dw - loadInts<Float4> (diffuserDelays + 4)) & diffuserMask) + firstRings + 4 * ds;
        const int readAt[numDiffusers] = { readLow[0], readLow[1], readLow[2], readLow[3], readHigh[0], readHigh[1], readHigh[2], readHigh[3] };
        float* slot = ring + dw;
        const bool mirrored = dw < diffuserPad;
        const int size = diffuserMask + 1;
        const Float4 g = splat<Float4> (diffuserGain);
        Float4 x = { left, right, 0.0f, 0.0f };
        for (int stage = 0; stage < numDiffusers / 2; ++stage)
        {
            Float4 delayed = { ring[readAt[2 * stage]], ring[readAt[2 * stage + 1]], 0.0f, 0.0f };
            if (unswept)
            {
                delayed[0] = diffuserDelays[2 * stage] <= sinceClear ? delayed[0] : 0.0f;
                delayed[1] = diffuserDelays[2 * stage + 1] <= sinceClear ? delayed[1] : 0.0f;
            }
            const Float4 w = x + g * delayed;
            slot[2 * stage * ds] = w[0];
            slot[(2 * stage + 1) * ds] = w[1];
            if (mirrored)
            {
                slot[2 * stage * ds + size] = w[0];
                slot[(2 * stage + 1) * ds + size] = w[1];
            }
            x = delayed - g * w;
        }
        left = x[0];
        right = x[1];
        diffuserWriteIndex = (dw + 1) & diffuserMask;
    }

    if (shimmerAmount > 0.0f)
    {
        const float s = shimmerHeads (ahead);
        left += s;
        right += s;
    }
}

QV_LANES_INLINE float FdnReverb::shimmerHeads (int ahead) noexcept
{
    const float headSpan = 0.09f * sampleRate;
    shimmerPhase += 1.0f / headSpan;
    if (shimmerPhase >= 1.0f)
        shimmerPhase -= 1.0f;

    const int shimmerSize = shimmerMask + 1;
    const int shimmerWrite = (shimmerWriteIndex + ahead) & shimmerMask;
    float sum = 0.0f;
    for (int k = 0; k < 2; ++k)
    {
        float w = shimmerPhase + 0.5f * (float) k;
        if (w >= 1.0f)
            w -= 1.0f;
        float q = (float) shimmerWrite - ((1.0f - w) * headSpan + 16.0f);
        while (q < 0.0f)
            q += (float) shimmerSize;
        const int i0 = (int) q;
        const float frac = q - (float) i0;
        const float s0 = shimmerRing[(size_t) (i0 & shimmerMask)];
        const float s1 = shimmerRing[(size_t) ((i0 + 1) & shimmerMask)];
        const float window = sinTwoPiCentred (0.5f * w); // sin (pi w), w in [0, 1)
        sum += (s0 + frac * (s1 - s0)) * window * window;
    }
    shimmerLowpass += (sum - shimmerLowpass) * shimmerCoefficient;
    return shimmerLowpass * shimmerAmount * 0.7f;
}

bool FdnReverb::inputRunFits() const noexcept
{
    const int predelaySize = predelayMask + 1;
    const int readPos = (predelayWriteIndex - predelaySamples) & predelayMask;
    return diffusersClearOfRun && predelayWriteIndex <= predelaySize - maxRun && readPos <= predelaySize - maxRun;
}

// The predelay and the diffusers a run at a time, the tone and high-pass
// sample by sample; every sample takes the steps of processInput.
QV_LANES_INLINE void FdnReverb::processInputRun (const float* inL, const float* inR, float* left, float* right) noexcept
{
    using Run = Float8;
    static_assert (widthOf<Run> == maxRun);

    Run a = load<Run> (inL);
    Run b = load<Run> (inR);
    a = pick (absolute (a) < 1.0e6f, a, Run {});
    b = pick (absolute (b) < 1.0e6f, b, Run {});

    // Written before read: a predelay shorter than the run reads this run.
    const int pw = predelayWriteIndex;
    store (predelayLeft + pw, a);
    store (predelayRight + pw, b);
    const int readPos = (pw - predelaySamples) & predelayMask;
    // Once per cache line, the reads four lines on.
    if ((pw & 15) < maxRun)
    {
        __builtin_prefetch (predelayLeft + ((readPos + prefetchReach) & predelayMask));
        __builtin_prefetch (predelayRight + ((readPos + prefetchReach) & predelayMask));
    }
    a = load<Run> (predelayLeft + readPos);
    b = load<Run> (predelayRight + readPos);
    predelayWriteIndex = (pw + maxRun) & predelayMask;
    if (params.freeze)
        a = b = Run {};

    float tl = toneLeft, hl = highpassLeft, tr = toneRight, hr = highpassRight;
    const float kl = toneCoefficientLeft, kr = toneCoefficientRight, h = highpassCoefficient;
    Run xl, xr;
    for (int n = 0; n < maxRun; ++n)
    {
        tl += (a[n] - tl) * kl;
        hl += (tl - hl) * h;
        xl[n] = tl - hl;
        tr += (b[n] - tr) * kr;
        hr += (tr - hr) * h;
        xr[n] = tr - hr;
    }
    toneLeft = tl;
    highpassLeft = hl;
    toneRight = tr;
    highpassRight = hr;

    // Every delay is at least a run, so a run's reads come before its writes.
    const float g = diffuserGain;
    const int dw = diffuserWriteIndex;
    const int size = diffuserMask + 1;
    for (int stage = 0; stage < numDiffusers / 2; ++stage)
        for (int side = 0; side < 2; ++side)
        {
            const int d = 2 * stage + side;
            Run& x = side == 0 ? xl : xr;
            float* ring = diffuserRing + diffuserPad + (size_t) d * (size_t) diffuserStride;
            const Run delayed = load<Run> (ring + ((dw - diffuserDelays[d]) & diffuserMask));
            const Run w = x + g * delayed;
            storeRunInRing (ring, dw, size, w);
            x = delayed - g * w;
        }
    diffuserWriteIndex = (dw + maxRun) & diffuserMask;

    store (left, xl);
    store (right, xr);
    if (shimmerAmount > 0.0f)
        addShimmerRun (left, right);
}

// The steps of shimmerHeads, the heads of each sample as lanes; only the
// phase and the low-pass go sample by sample. A head reads at least 16 slots
// behind, and no further back than the ring holds, so one wrap suffices.
QV_LANES_INLINE void FdnReverb::addShimmerRun (float* left, float* right) noexcept
{
    using Run = Float8;
    using RunInt = IntOf<Run>;

    const float headSpan = 0.09f * sampleRate;
    float phase = shimmerPhase;
    Run phases;
    RunInt writes;
    for (int n = 0; n < maxRun; ++n)
    {
        phase += 1.0f / headSpan;
        if (phase >= 1.0f)
            phase -= 1.0f;
        phases[n] = phase;
        writes[n] = (shimmerWriteIndex + n) & shimmerMask;
    }
    shimmerPhase = phase;

    const float shimmerSize = (float) (shimmerMask + 1);
    const Run writePositions = toFloat<Run> (writes);
    Run sum = splat<Run> (0.0f);
    for (int k = 0; k < 2; ++k)
    {
        Run w = phases + 0.5f * (float) k;
        w = pick (w >= 1.0f, w - 1.0f, w);
        Run q = writePositions - ((1.0f - w) * headSpan + 16.0f);
        q = pick (q < 0.0f, q + shimmerSize, q);
        const RunInt i0 = toInt (q);
        const Run frac = q - toFloat<Run> (i0);
        const RunInt at = i0 & shimmerMask;
        const RunInt next = (i0 + 1) & shimmerMask;
        Run s0, s1;
        for (int n = 0; n < maxRun; ++n)
        {
            s0[n] = shimmerRing[(size_t) at[n]];
            s1[n] = shimmerRing[(size_t) next[n]];
        }
        const Run window = sinTwoPiCentred (0.5f * w);
        sum += (s0 + frac * (s1 - s0)) * window * window;
    }

    float lowpass = shimmerLowpass;
    for (int n = 0; n < maxRun; ++n)
    {
        lowpass += (sum[n] - lowpass) * shimmerCoefficient;
        const float s = lowpass * shimmerAmount * 0.7f;
        left[n] += s;
        right[n] += s;
    }
    shimmerLowpass = lowpass;
}

// The shimmer ring's input and the two taps as a stereo pair.
QV_LANES_INLINE void FdnReverb::processOutput (float tapA, float tapB, float& outL, float& outR) noexcept
{
    if (shimmerAmount > 0.0f)
    {
        shimmerRing[(size_t) shimmerWriteIndex] = 0.5f * (tapA + tapB);
        shimmerWriteIndex = (shimmerWriteIndex + 1) & shimmerMask;
    }

    const float mid = 0.5f * (tapA + tapB);
    const float side = 0.5f * (tapA - tapB) * params.width;
    outL = 2.5f * (mid + side);
    outR = 2.5f * (mid - side);
}

QV_LANES_INLINE void FdnReverb::processOutputRun (const float* tapA, const float* tapB, float* outL, float* outR) noexcept
{
    using Run = Float8;
    const Run a = load<Run> (tapA);
    const Run b = load<Run> (tapB);
    if (shimmerAmount > 0.0f)
    {
        store (shimmerRing + shimmerWriteIndex, 0.5f * (a + b));
        shimmerWriteIndex = (shimmerWriteIndex + maxRun) & shimmerMask;
    }

    const Run mid = 0.5f * (a + b);
    const Run side = 0.5f * (a - b) * params.width;
    store (outL, 2.5f * (mid + side));
    store (outR, 2.5f * (mid - side));
}

template <typename Vec>
QV_LANES_INLINE void FdnReverb::processSample (float inL, float inR, float& outL, float& outR) noexcept
{
    float left, right, tapA, tapB;
    if (inputSinceClear <= predelayMask)
        processInput<true> (inL, inR, 0, left, right);
    else
        processInput<false> (inL, inR, 0, left, right);
    processLinesRun<Vec> (&left, &right, &tapA, &tapB, 1);
    processOutput (tapA, tapB, outL, outR);
}

void FdnReverb::prefetchFirstRuns (int numSamples) const noexcept
{
    const int reach = std::min (numSamples, prefetchReach);
    const int w = (int) (writeIndex & (int64_t) lineMask);
    for (int i = 0; i < numLines; ++i)
    {
        // Where the tap stands at the first sample, to within the step the
        // modulation may take there.
        const int delay = (int) (modulationFrom[i] * modulationDepth + lineLengthCurrents[i]);
        const float* tap = lines + lineOffsets[i] + ((w - 2 - delay) & lineMask);
        const float* write = lines + lineOffsets[i] + w;
        for (int k = 0; k < reach; k += 16)
        {
            __builtin_prefetch (tap + k);
            __builtin_prefetch (write + k, 1);
        }
    }
    const int apWrite = loopAllpassWriteIndex;
    for (int stage = 0; stage < loopAllpassCount; ++stage)
        for (int i = 0; i < numLines; ++i)
        {
            const float* ring = loopAllpassRing (stage, i);
            const int readAt = apWrite - loopAllpassDelays[stage][i];
            for (int k = 0; k < reach; k += 16)
            {
                __builtin_prefetch (ring + ((readAt + k) & loopAllpassMask));
                __builtin_prefetch (ring + ((apWrite + k) & loopAllpassMask), 1);
            }
        }
}

template <typename Vec>
QV_LANES_INLINE void FdnReverb::processBlockImpl (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
{
    prefetchFirstRuns (numSamples);
    for (int start = 0; start < numSamples; start += maxRun)
    {
        const int count = std::min (maxRun, numSamples - start);
        float left[maxRun], right[maxRun], tapA[maxRun], tapB[maxRun];
        if (inputSinceClear <= predelayMask)
            for (int n = 0; n < count; ++n)
                processInput<true> (inL[start + n], inR[start + n], n, left[n], right[n]);
        else if (count == maxRun && inputRunFits())
            processInputRun (inL + start, inR + start, left, right);
        else
            for (int n = 0; n < count; ++n)
                processInput<false> (inL[start + n], inR[start + n], n, left[n], right[n]);

        // A run must not straddle the end of the time after a clear, nor
        // reach with its taps into its own writes; such runs go sample by sample.
        const bool straddlesClearEnd = writeIndex < lineSize && writeIndex + count > lineSize;
        if (tapsClearOfRun && ! straddlesClearEnd)
            processLinesRun<Vec> (left, right, tapA, tapB, count);
        else
            for (int n = 0; n < count; ++n)
                processLinesRun<Vec> (left + n, right + n, tapA + n, tapB + n, 1);

        if (count == maxRun && shimmerWriteIndex <= shimmerMask + 1 - maxRun)
            processOutputRun (tapA, tapB, outL + start, outR + start);
        else
            for (int n = 0; n < count; ++n)
                processOutput (tapA[n], tapB[n], outL[start + n], outR[start + n]);
    }
}

bool FdnReverb::setVectorPath (VectorPath path) noexcept
{
    const bool available = path == VectorPath::sse || (QV_AVX_CLONES && path == VectorPath::avx && processorHasAvx()) || (QV_AVX_CLONES && path == VectorPath::avx512 && processorHasAvx512());
    if (available)
        vectorPath = path;
    return available;
}

void FdnReverb::process (float inL, float inR, float& outL, float& outR) noexcept
{
#if QV_AVX_CLONES
    if (vectorPath == VectorPath::avx512)
    {
        processAvx512 (inL, inR, outL, outR);
        return;
    }
    if (vectorPath == VectorPath::avx)
    {
        processAvx (inL, inR, outL, outR);
        return;
    }
#endif
    processSample<Float4> (inL, inR, outL, outR);
}

void FdnReverb::processBlock (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
{
#if QV_AVX_CLONES
    if (vectorPath == VectorPath::avx512)
    {
        processBlockAvx512 (inL, inR, outL, outR, numSamples);
        return;
    }
    if (vectorPath == VectorPath::avx)
    {
        processBlockAvx (inL, inR, outL, outR, numSamples);
        return;
    }
#endif
    processBlockImpl<Float4> (inL, inR, outL, outR, numSamples);
}

#if QV_AVX_CLONES
// The same steps eight lines to a register, with VEX encoding throughout
// (three-operand forms spare most register copies). AVX without FMA, so
// every result is the one of the plain build.
QV_AVX_TARGET void FdnReverb::processAvx (float inL, float inR, float& outL, float& outR) noexcept
{
    processSample<Float8> (inL, inR, outL, outR);
}

QV_AVX_TARGET void FdnReverb::processBlockAvx (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
{
    processBlockImpl<Float8> (inL, inR, outL, outR, numSamples);
}

// All sixteen lines in one register. The file is compiled without
// contraction into fused multiply-adds, so the bits are again the plain ones.
QV_AVX512_TARGET void FdnReverb::processAvx512 (float inL, float inR, float& outL, float& outR) noexcept
{
    processSample<Float16Lanes> (inL, inR, outL, outR);
}

QV_AVX512_TARGET void FdnReverb::processBlockAvx512 (const float* inL, const float* inR, float* outL, float* outR, int numSamples) noexcept
{
    processBlockImpl<Float16Lanes> (inL, inR, outL, outR, numSamples);
}
#endif

} // namespace qv
