#include "MicroLooper.h"

#include "dsp/Interpolation.h"
#include "dsp/Pan.h"
#include "dsp/SoftClip.h"

#include <cmath>

namespace qv
{

using namespace lanes;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float piF = 3.14159265358979f;
constexpr float twoPiF = 6.28318530717959f;

// x modulo length, in [0, length).
inline double wrapPosition (double x, int length)
{
    if (x >= 0.0 && x < (double) length)
        return x;
    double b = std::fmod (x, (double) length);
    if (b < 0.0)
        b += (double) length;
    return b < (double) length ? b : 0.0;
}

inline int wrapLoopIndex (int q, int length)
{
    if (q >= 0 && q < length)
        return q;
    q %= length;
    return q < 0 ? q + length : q;
}

// The four-point cubic of cubicInterpolate as weights of its four samples at t.
inline Float4 catmullRomWeights (float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return Float4 { -0.5f * t + t2 - 0.5f * t3, 1.0f - 2.5f * t2 + 1.5f * t3, 0.5f * t + 2.0f * t2 - 1.5f * t3, -0.5f * t2 + 0.5f * t3 };
}

// The auto-pan's equal-power pair for a pan phase: one sine cycle per phase
// cycle, swinging as far as the depth.
inline void autoPanGains (float phase, float depth, float& left, float& right)
{
    equalPowerPan (std::sin (twoPiF * phase) * depth, left, right);
}
} // namespace

void MicroLooper::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    // In double: 2.6 × 48000 in float falls just short of 124800.
    maxLength = (int) (2.6 * (double) newSampleRate);
    seamLength = std::max (256, (int) (0.012 * (double) newSampleRate));
    ringSize = seamLength + maxLength + 8;
    ringLeft.assign ((size_t) ringSize, 0.0f);
    ringRight.assign ((size_t) ringSize, 0.0f);

    seamFade.resize ((size_t) seamLength);
    for (int i = 0; i < seamLength; ++i)
        seamFade[(size_t) i] = (float) (0.5 - 0.5 * std::cos (pi * (double) i / (double) seamLength));

    tapeSpeed.setTimeConstant (0.055f, newSampleRate);
    gain.setTimeConstant (0.006f, newSampleRate);
    wearCoefficientLeft = wearCoefficientRight = 1.0f - std::exp (-twoPiF * std::min (0.49f * newSampleRate, 11000.0f) / newSampleRate);
    reset();
}

void MicroLooper::reset()
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    writeIndex = 0;
    state = microLoopListening;
    wasOn = false;
    tapePosition = stretchPosition = envPosition = fadePosition = 0.0;
    overdubPosition = 0;
    panPhase = 0.0f;
    gain.setCurrentAndTarget (0.0f);
    tapeSpeed.setCurrentAndTarget (1.0f);
    for (auto& grain : stretchGrains)
        grain.active = false;
    gateOpen = false;
    fadeProgress = 1.0f;
    wearLeft = wearRight = 0.0f;
}

void MicroLooper::setParams (const MicroLoopParams& p, float level)
{
    params = p;
    params.playMode = std::clamp (p.playMode, 0, 2);
    inputLevel = level;

    int captured = p.half ? maxLength / 2 : maxLength;
    if (p.lockedLength > 0)
        captured = std::min (maxLength, std::max (p.lockedLength, 2048));

    if (p.on && ! wasOn)
    {
        // The loop is the last stretch heard.
        loopStart = writeIndex - captured;
        if (loopStart < 0)
            loopStart += ringSize;
        tapePosition = stretchPosition = envPosition = 0.0;
        overdubPosition = 0;
        fadeProgress = 1.0f;
        gateOpen = false;
        hopCountdown = 0;
        for (auto& grain : stretchGrains)
            grain.active = false;
        gain.target = 1.0f;
    }
    else if (! p.on && wasOn)
    {
        gain.target = 0.0f;
    }
    wasOn = p.on;
    state = ! p.on ? microLoopListening : (p.overdub ? microLoopOverdub : microLoopLooping);

    const float length = std::clamp (p.length, 0.0f, 1.0f);
    loopLength = captured;
    if (params.playMode == microLoopTape && ! p.classic)
        loopLength = std::max (2 * seamLength + 64, (int) (tapeLengthPow (32.0f, length) * 0.03125f * (float) captured));

    sliceLength = std::clamp ((int) (0.004f * sampleRate * sliceLengthPow (150.0f, length)), 64, std::max (64, loopLength / 2));

    const float modify = std::clamp (p.modify, 0.0f, 1.0f);
    if (params.playMode == microLoopTape)
        tapeSpeed.target = tapeSpeedForAmount (modify);
    stretchSpeed = stretchSpeedForAmount (modify);
    envThreshold = 0.0006f * envThresholdPow (500.0f, 1.0f - modify);
    chopRate = chopRatePow (24.0f, length);
    overdubFeedback = p.noDub ? 0.0f : 0.55f + 0.45f * p.feedback;
    if (overdubPosition >= loopLength)
        overdubPosition = 0;
}

// Loop sample q (0 <= q < loopLength). The last seamLength samples fade into
// the ones that led into the loop start, which continue into its first sample.
inline float MicroLooper::loopSample (const float* ring, int q) const
{
    const float s = ring[ringIndex (loopStart + q)];
    const int intoSeam = q - (loopLength - seamLength);
    if (intoSeam < 0)
        return s;
    const float u = seamFade[(size_t) intoSeam];
    return u * ring[ringIndex (loopStart - loopLength + q)] + (1.0f - u) * s;
}

inline void MicroLooper::readCubic (double x, float& left, float& right) const
{
    const double b = std::floor (x);
    const float f = (float) (x - b);
    const int first = ringIndex (loopStart + (int) b - 1);
    const float* l = ringLeft.data();
    const float* r = ringRight.data();
    if (first + 3 < ringSize)
    {
        left = cubicInterpolate (l[first], l[first + 1], l[first + 2], l[first + 3], f);
        right = cubicInterpolate (r[first], r[first + 1], r[first + 2], r[first + 3], f);
        return;
    }
    const int i1 = ringIndex (first + 1), i2 = ringIndex (first + 2), i3 = ringIndex (first + 3);
    left = cubicInterpolate (l[first], l[i1], l[i2], l[i3], f);
    right = cubicInterpolate (r[first], r[i1], r[i2], r[i3], f);
}

inline void MicroLooper::readLoop (double x, float& left, float& right) const
{
    const double b = wrapPosition (x, loopLength);
    readCubic (b, left, right);
    const double seamStart = (double) (loopLength - seamLength);
    if (b >= seamStart)
    {
        const float d = (float) (0.5 - 0.5 * std::cos (pi * (b - seamStart) / (double) seamLength));
        float beforeL, beforeR;
        readCubic (b - (double) loopLength, beforeL, beforeR);
        left = d * beforeL + (1.0f - d) * left;
        right = d * beforeR + (1.0f - d) * right;
    }
}

// readLoop at a grain's position, with the grain's own cubic weights.
inline void MicroLooper::readGrain (const StretchGrain& grain, float& left, float& right) const
{
    const int q = wrapLoopIndex (grain.index, loopLength);
    auto readAt = [this, &grain] (int i, float& l, float& r) {
        const int first = ringIndex (loopStart + i - 1);
        Float4 yl, yr;
        if (first + 3 < ringSize)
        {
            yl = loadFloat4 (ringLeft.data() + first);
            yr = loadFloat4 (ringRight.data() + first);
        }
        else
        {
            const int i1 = ringIndex (first + 1), i2 = ringIndex (first + 2), i3 = ringIndex (first + 3);
            yl = Float4 { ringLeft[(size_t) first], ringLeft[(size_t) i1], ringLeft[(size_t) i2], ringLeft[(size_t) i3] };
            yr = Float4 { ringRight[(size_t) first], ringRight[(size_t) i1], ringRight[(size_t) i2], ringRight[(size_t) i3] };
        }
        l = sumOfLanes (yl * grain.cubicWeights);
        r = sumOfLanes (yr * grain.cubicWeights);
    };
    readAt (q, left, right);
    const int seamStart = loopLength - seamLength;
    if (q >= seamStart)
    {
        const float d = (float) (0.5 - 0.5 * std::cos (pi * ((double) (q - seamStart) + grain.fraction) / (double) seamLength));
        float beforeL, beforeR;
        readAt (q - loopLength, beforeL, beforeR);
        left = d * beforeL + (1.0f - d) * left;
        right = d * beforeR + (1.0f - d) * right;
    }
}

// Where loop samples first .. first + taps - 1 lie. Spans clear of the seam
// and the loop's wrap are read in place (copied when they cross the ring's
// end); the rest are gathered sample by sample into the scratch spans.
inline void MicroLooper::findSpan (int first, int taps, float* scratchL, float* scratchR, const float*& pl, const float*& pr) const
{
    pl = scratchL;
    pr = scratchR;
    if (first >= 0 && first + taps <= loopLength - seamLength)
    {
        int start = loopStart + first;
        if (start >= ringSize)
            start -= ringSize;
        const int beforeRingEnd = ringSize - start;
        if (taps <= beforeRingEnd)
        {
            pl = ringLeft.data() + start;
            pr = ringRight.data() + start;
            return;
        }
        std::copy_n (ringLeft.data() + start, beforeRingEnd, scratchL);
        std::copy_n (ringLeft.data(), taps - beforeRingEnd, scratchL + beforeRingEnd);
        std::copy_n (ringRight.data() + start, beforeRingEnd, scratchR);
        std::copy_n (ringRight.data(), taps - beforeRingEnd, scratchR + beforeRingEnd);
        return;
    }
    for (int t = 0; t < taps; ++t)
    {
        const int q = wrapLoopIndex (first + t, loopLength);
        scratchL[t] = loopSample (ringLeft.data(), q);
        scratchR[t] = loopSample (ringRight.data(), q);
    }
}

// readTape at a rate with phase-laid-out weights, eight taps at a time, where
// the processor has AVX2 and FMA. The tap count (48 or 24) is a multiple of 8.
QV_AVX2_FMA_TARGET void MicroLooper::readTapeSettledAvx2 (const KaiserSincPhases& phases, double x, bool mirrored, float& left, float& right, float& mono)
{
    const int halfTaps = phases.halfTaps;
    const int taps = 2 * halfTaps;
    const double whole = std::floor (x);
    const int base = (int) whole;
    float fraction;
    const float* row = phases.rowFor ((float) (x - whole), fraction);

    const float *pl, *pr, *ml = nullptr, *mr = nullptr;
    findSpan (base + 1 - halfTaps, taps, tapeSpanLeft, tapeSpanRight, pl, pr);
    if (mirrored)
        findSpan (loopLength - base - halfTaps, taps, mirroredSpanLeft, mirroredSpanRight, ml, mr);

    const Float8 fr = splat<Float8> (fraction);
    // Two sets of sums, so the additions of neighbouring steps overlap.
    Float8 l0 {}, r0 {}, m0 {}, l1 {}, r1 {}, m1 {};
    const auto step = [&](int t, Float8& l, Float8& r, Float8& m) __attribute__ ((always_inline))
    {
        const Float8 a = load<Float8> (row + t);
        const Float8 w = a + fr * (load<Float8> (row + taps + t) - a);
        l += w * load<Float8> (pl + t);
        r += w * load<Float8> (pr + t);
        if (ml != nullptr)
        {
            const int back = taps - 8 - t;
            m += w * reverseLanes (load<Float8> (ml + back) + load<Float8> (mr + back));
        }
    };
    int t = 0;
    for (; t + 16 <= taps; t += 16)
    {
        step (t, l0, r0, m0);
        step (t + 8, l1, r1, m1);
    }
    if (t < taps)
        step (t, l0, r0, m0);
    left = sumOfLanes (l0 + l1) * phases.norm;
    right = sumOfLanes (r0 + r1) * phases.norm;
    mono = 0.5f * sumOfLanes (m0 + m1) * phases.norm;
}

// A band-limited read for rates above 1.05: the windowed sinc stretched by the
// rate, so speeding up does not fold the top octaves back down. The mirrored
// read of the position loopLength - x uses the same weights in reverse order,
// so the auto-pan's second read costs no second set of weights.
void MicroLooper::readTape (double x, float rate, bool mirrored, float& left, float& right, float& mono)
{
    const KaiserSincPhases* phases = rate == tapeSincAtFour.rate ? &tapeSincAtFour : (rate == tapeSincAtTwo.rate ? &tapeSincAtTwo : nullptr);
    const int halfTaps = phases != nullptr ? phases->halfTaps : std::min ((int) std::ceil (6.0f * rate), maxTapeTaps / 2);
    // Whole vectors; the extra taps lie past the window's end and weigh 0.
    const int taps = (2 * halfTaps + 3) & ~3;
    const double b = std::floor (x);
    const int base = (int) b;
    const float f = (float) (x - b);

    const float *pl, *pr, *ml = nullptr, *mr = nullptr;
    findSpan (base + 1 - halfTaps, taps, tapeSpanLeft, tapeSpanRight, pl, pr);
    // Tap t of the mirrored read lies at loopLength - base - 1 + halfTaps - t,
    // so its span runs backwards through the loop.
    if (mirrored)
        findSpan (loopLength - base - halfTaps - (taps - 2 * halfTaps), taps, mirroredSpanLeft, mirroredSpanRight, ml, mr);

    const float norm = phases != nullptr ? phases->norm : 1.0f / rate;
    float fraction = 0.0f;
    const float* row = phases != nullptr ? phases->rowFor (f, fraction) : nullptr;
    Float4 sumL = splatFloat4 (0.0f), sumR = sumL, sumM = sumL;
    auto accumulate = [&] (int t, Float4 w) {
        sumL += w * loadFloat4 (pl + t);
        sumR += w * loadFloat4 (pr + t);
        if (mirrored)
        {
            const int back = taps - 4 - t;
            sumM += w * reverseLanes (loadFloat4 (ml + back) + loadFloat4 (mr + back));
        }
    };

    if (row != nullptr)
    {
        const Float4 fr = splatFloat4 (fraction);
        for (int t = 0; t < taps; t += 4)
        {
            const Float4 a = loadFloat4 (row + t);
            accumulate (t, a + fr * (loadFloat4 (row + taps + t) - a));
        }
    }
    else
    {
        const Float4 scale = splatFloat4 ((float) KaiserSincTable::pointsPerCrossing / rate);
        const Float4 firstOffset = Float4 { 0.0f, 1.0f, 2.0f, 3.0f } + (float) (1 - halfTaps) - f;
        for (int t = 0; t < taps; t += 4)
            accumulate (t, tapeSinc.at (absFloat4 (firstOffset + (float) t) * scale));
    }

    left = sumOfLanes (sumL) * norm;
    right = sumOfLanes (sumR) * norm;
    mono = 0.5f * sumOfLanes (sumM) * norm;
}

void MicroLooper::playTape (float& oL, float& oR)
{
    // Settled speeds land exactly on their octave step, where the fast reads
    // have their weights laid out.
    float v = tapeSpeed.current;
    if (v != tapeSpeed.target)
    {
        v = tapeSpeed.step();
        if (tapeSpeed.isSettled())
            v = tapeSpeed.current = tapeSpeed.target;
    }
    const float rate = std::abs (v);
    const bool autoPan = params.autoPan;
    float mono = 0.0f;
    if (rate <= 1.05f)
    {
        readLoop (tapePosition, oL, oR);
        if (autoPan)
        {
            float mL, mR;
            readLoop ((double) loopLength - tapePosition, mL, mR);
            mono = 0.5f * (mR + mL);
        }
    }
    else if (processorHasAvx2Fma() && (rate == tapeSincAtFour.rate || rate == tapeSincAtTwo.rate))
    {
        readTapeSettledAvx2 (rate == tapeSincAtFour.rate ? tapeSincAtFour : tapeSincAtTwo, tapePosition, autoPan, oL, oR, mono);
    }
    else
    {
        readTape (tapePosition, rate, autoPan, oL, oR, mono);
    }

    // The left side leans towards the mono sum played from the mirrored
    // position, so even a mono loop comes out wide.
    if (autoPan)
        oL += (mono - oL) * params.panDepth;

    if (params.classic)
    {
        chopPhase += chopRate / sampleRate;
        if (chopPhase >= 1.0f)
            chopPhase -= 1.0f;
        const float chopGate = std::clamp ((0.55f - 2.0f * std::abs (chopPhase - 0.5f)) * 12.0f + 0.5f, 0.0f, 1.0f);
        wearAt ((int) tapePosition);
        oL *= chopGate;
        oR *= chopGate;
    }

    tapePosition += v;
    if (tapePosition >= (double) loopLength || tapePosition < 0.0)
        tapePosition = wrapPosition (tapePosition, loopLength);
}

void MicroLooper::playEnv (float& oL, float& oR)
{
    const int d = sliceLength;
    if (! gateOpen && inputLevel > envThreshold)
    {
        gateOpen = true;
        const int p = (int) envPosition;
        sliceStart = p - p % d;
    }
    else if (gateOpen && inputLevel < 0.55f * envThreshold)
    {
        gateOpen = false;
    }

    // The slice may run past the loop end, where the position has wrapped: the
    // repeat is due once the slice has played through, counted unwrapped.
    const double unwrapped = envPosition < (double) sliceStart ? envPosition + (double) loopLength : envPosition;
    if (gateOpen && unwrapped >= (double) (sliceStart + d))
    {
        fadeProgress = 0.0f;
        fadePosition = envPosition;
        fadeStep = 1.0f / (float) std::max (std::min ((int) (0.004f * sampleRate), d / 4), 8);
        envPosition = (double) sliceStart;
    }
    else if (envPosition >= (double) loopLength)
    {
        envPosition = wrapPosition (envPosition, loopLength);
    }

    readLoop (envPosition, oL, oR);
    if (fadeProgress < 1.0f)
    {
        float oldL, oldR;
        readLoop (fadePosition, oldL, oldR);
        const float a = fadeProgress * piF * 0.5f;
        const float fadeOut = std::cos (a), fadeIn = std::sin (a);
        oL = oldL * fadeOut + oL * fadeIn;
        oR = oldR * fadeOut + oR * fadeIn;
        fadePosition += 1.0;
        fadeProgress += fadeStep;
    }

    // One pan cycle per two slices, moving only while a slice repeats.
    if (params.autoPan && gateOpen)
    {
        panPhase += 0.5f / (float) std::max (d, 1);
        if (panPhase >= 1.0f)
            panPhase -= 1.0f;
        float gl, gr;
        autoPanGains (panPhase, params.panDepth, gl, gr);
        const float m = (oL + oR) * 0.5f;
        oL = gl * m;
        oR = gr * m;
    }

    if (params.classic)
        wearAt ((int) envPosition);
    envPosition += 1.0;
}

void MicroLooper::playStretch (float& oL, float& oR)
{
    const int before = hopCountdown;
    hopCountdown -= 1;
    if (before <= 1)
    {
        const int hop = std::max (16, sliceLength / 2);
        hopCountdown = hop;
        for (auto& grain : stretchGrains)
            if (! grain.active)
            {
                grain.active = true;
                const double whole = std::floor (stretchPosition);
                grain.index = (int) whole;
                grain.fraction = (float) (stretchPosition - whole);
                grain.cubicWeights = catmullRomWeights (grain.fraction);
                grain.age = 0;
                grain.length = 2 * hop;
                grain.direction = stretchSpeed < 0.0f ? -1 : 1;
                grain.windowCos = 1.0;
                grain.windowSin = 0.0;
                grain.stepCos = std::cos (2.0 * pi / grain.length);
                grain.stepSin = std::sin (2.0 * pi / grain.length);
                break;
            }
    }

    float sumL = 0.0f, sumR = 0.0f;
    for (auto& grain : stretchGrains)
    {
        if (! grain.active)
            continue;
        // A raised-cosine window; the turning phasor saves a cosine a sample.
        const float w = (float) (0.5 - 0.5 * grain.windowCos);
        const double c = grain.windowCos;
        grain.windowCos = c * grain.stepCos - grain.windowSin * grain.stepSin;
        grain.windowSin = grain.windowSin * grain.stepCos + c * grain.stepSin;
        float l, r;
        readGrain (grain, l, r);
        sumL += w * l;
        sumR += w * r;
        grain.index += grain.direction;
        if (++grain.age >= grain.length)
            grain.active = false;
    }

    stretchPosition = wrapPosition (stretchPosition + (double) stretchSpeed, loopLength);

    if (params.autoPan)
    {
        panPhase += (0.5f * std::abs (stretchSpeed) + 0.05f) / sampleRate;
        if (panPhase >= 1.0f)
            panPhase -= 1.0f;
        float gl, gr;
        autoPanGains (panPhase, params.panDepth, gl, gr);
        const float m = (sumL + sumR) * 0.5f;
        sumL += (gl * m - sumL) * params.panDepth;
        sumR += (gr * m - sumR) * params.panDepth;
    }

    if (params.classic)
        wearAt ((int) stretchPosition);
    oL = sumL;
    oR = sumR;
}

void MicroLooper::overdub (float inputL, float inputR)
{
    const int k = ringIndex (loopStart + overdubPosition);
    ringLeft[(size_t) k] = softClip (ringLeft[(size_t) k] * overdubFeedback + inputL);
    ringRight[(size_t) k] = softClip (ringRight[(size_t) k] * overdubFeedback + inputR);
    // The pre-roll that the seam fades into takes the same layer.
    if (overdubPosition >= loopLength - seamLength)
    {
        const int j = ringIndex (k - loopLength);
        ringLeft[(size_t) j] = softClip (ringLeft[(size_t) j] * overdubFeedback + inputL);
        ringRight[(size_t) j] = softClip (ringRight[(size_t) j] * overdubFeedback + inputR);
    }
    if (++overdubPosition >= loopLength)
        overdubPosition = 0;
}

// Each pass darkens the loop above about 11 kHz and drives it slightly into
// the soft clip, so a classic loop wears out.
void MicroLooper::wearAt (int position)
{
    const size_t k = (size_t) ringIndex (loopStart + position);
    wearLeft += (ringLeft[k] - wearLeft) * wearCoefficientLeft;
    ringLeft[k] = softClip (wearLeft * 0.9996f * 1.02f);
    wearRight += (ringRight[k] - wearRight) * wearCoefficientRight;
    ringRight[k] = softClip (wearRight * 0.9996f * 1.02f);
}

void MicroLooper::process (float recordL, float recordR, float inputL, float inputR, float& outL, float& outR)
{
    const float g = gain.step();
    outL = outR = 0.0f;

    if (state == microLoopListening)
    {
        record (recordL, recordR);
        // Past switch-off the loop fades out while the ring records again.
        if (g <= 0.0001f)
            return;
    }

    float oL = 0.0f, oR = 0.0f;
    if (params.playMode == microLoopEnv)
        playEnv (oL, oR);
    else if (params.playMode == microLoopStretch)
        playStretch (oL, oR);
    else
        playTape (oL, oR);

    if (state == microLoopOverdub)
    {
        overdub (inputL, inputR);
        if (params.classic && params.noDub)
            oL = oR = 0.0f;
    }

    outL = g * oL;
    outR = g * oR;
}

} // namespace qv
