#include "modes/MultiTapMode.h"

#include "dsp/SoftClip.h"
#include "dsp/StereoDelayRead.h"

#include <algorithm>
#include <cmath>

namespace qv
{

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
} // namespace

void MultiTapMode::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    lineLeft.assign (lineSize, 0.0f);
    lineRight.assign (lineSize, 0.0f);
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
    dcLeft.lastInput = dcLeft.lastOutput = 0.0f;
    dcRight.lastInput = dcRight.lastOutput = 0.0f;
    step.setCurrentAndTarget (0.0f);
    inputLevel = 0.0f;
}

void MultiTapMode::setParams (const ModeParams& newParams, WetContext&)
{
    params = newParams;
    const int v = std::clamp (newParams.variation, 0, 3);
    const bool warp = variant == 1;
    const int row = warp ? 0 : v;
    treatment = warp ? v : -1;

    const int n = (int) std::lround (7.0f * std::clamp (newParams.activity, 0.0f, 1.0f));
    tapCount = n + 1;
    const float g = (float) std::max (n, 1);

    const float d = std::clamp (newParams.delayLength, minimumStep, maximumStep);
    if (step.target <= 0.0f)
        step.current = d;
    step.target = d;

    feedback = newParams.freeze ? 1.0f : 0.97f * std::pow (newParams.modify, 0.9f);

    const float s = newParams.shape;
    const float panWidth = newParams.spread ? newParams.width : 0.5f * newParams.width;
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

        const float a = (std::clamp (tapPans[k], -1.0f, 1.0f) + 1.0f) * (pi * 0.25f);
        outputGainLeft[k] = std::cos (a) * sqrt2 * tapGains[k] * norm;
        outputGainRight[k] = std::sin (a) * sqrt2 * tapGains[k] * norm;
    }

    if (treatment == resonantBandPass)
    {
        const float q = 11.0f * s + 3.0f;
        for (int k = 0; k < maxTaps; ++k)
        {
            tapCutoffs[k] = 260.0f * std::exp2 (0.62f * (float) k);
            filtersLeft[k].setCutoff (tapCutoffs[k], q, sampleRate);
            filtersRight[k].setCutoff (1.01f * tapCutoffs[k], q, sampleRate);
        }
        bandPassGain = 2.4f * filtersLeft[0].k;
    }
    else if (treatment == pitchShift)
    {
        for (int k = 0; k < maxTaps; ++k)
            tapSemitones[k] = warpShiftSemitones[k];
    }
    else if (treatment == octaveCopy)
    {
        for (int k = 0; k < maxTaps; ++k)
        {
            tapSemitones[k] = (k % 2 == 1) ? 12.0f : 0.0f;
            // The first tap is never shifted here, so its phase stands still
            // and each tap's blend is constant until the next call.
            octaveBlend[k] = 0.5f + 0.5f * std::sin (0.5f * pi * shifterPhases[0] + (float) k);
        }
    }

    for (int k = 0; k < maxTaps; ++k)
    {
        shifterRatios[k] = std::exp2 (tapSemitones[k] / 12.0f);
        shifterIncrements[k] = std::abs (1.0f - shifterRatios[k]) / shifterWindow;
    }
}

void MultiTapMode::retuneLevelFilters()
{
    const float a = std::clamp ((params.shape + 0.4f) * 6.0f * inputLevel + 0.15f, 0.0f, 1.0f);
    const float base = 250.0f * std::pow (56.0f, a);
    for (int k = 0; k < maxTaps; ++k)
    {
        filtersLeft[k].setCutoff (base * (1.0f - 0.07f * (float) k), 0.9f, sampleRate);
        const Svf& tuned = filtersLeft[k];
        Svf& right = filtersRight[k];
        right.g = tuned.g;
        right.k = tuned.k;
        right.a1 = tuned.a1;
        right.a2 = tuned.a2;
        right.a3 = tuned.a3;
    }
}

void MultiTapMode::process (float inL, float inR, WetContext& context, float& outL, float& outR)
{
    const float c = step.step();
    inputLevel = context.inputLevel;
    if (treatment == followingLowPass && writeIndex % levelFilterInterval == 0)
        retuneLevelFilters();

    const float* lineL = lineLeft.data();
    const float* lineR = lineRight.data();
    const float window = shifterWindow;
    float sumL = 0.0f, sumR = 0.0f, fL = 0.0f, fR = 0.0f;
    for (int k = 0; k < tapCount; ++k)
    {
        const float delay = c * tapMultiples[k];
        float o, t;
        float plainL = 0.0f, plainR = 0.0f;
        const bool shifted = tapSemitones[k] != 0.0f;
        const bool needsPlain = ! shifted || treatment == octaveCopy || k == tapCount - 1;
        if (needsPlain)
            readDelayCubicStereo (writeIndex, lineL, lineR, delay, plainL, plainR);

        if (shifted)
        {
            float phase = shifterPhases[k] + shifterIncrements[k];
            if (phase >= 1.0f)
                phase -= 1.0f;
            shifterPhases[k] = phase;
            const bool slower = shifterRatios[k] < 1.0f;
            o = t = 0.0f;
            for (int j = 0; j < 2; ++j)
            {
                float u = phase + 0.5f * (float) j;
                if (u >= 1.0f)
                    u -= 1.0f;
                const float sine = std::sin (pi * u);
                const float w = sine * sine;
                const float headDelay = (slower ? u : 1.0f - u) * window + delay;
                float hL, hR;
                readDelayCubicStereo (writeIndex, lineL, lineR, headDelay, hL, hR);
                o += w * hL;
                t += w * hR;
            }
            if (treatment == octaveCopy)
            {
                o = plainL + (o - plainL) * octaveBlend[k];
                t = plainR + (t - plainR) * octaveBlend[k];
            }
        }
        else
        {
            o = plainL;
            t = plainR;
        }

        if (treatment == followingLowPass)
        {
            o = filtersLeft[k].process (o);
            t = filtersRight[k].process (t);
        }
        else if (treatment == resonantBandPass)
        {
            filtersLeft[k].process (o);
            filtersRight[k].process (t);
            o = bandPassGain * filtersLeft[k].band;
            t = bandPassGain * filtersRight[k].band;
        }

        sumL += outputGainLeft[k] * o;
        sumR += outputGainRight[k] * t;
        if (k == tapCount - 1)
        {
            fL = plainL;
            fR = plainR;
        }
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

    const size_t slot = (size_t) (writeIndex & (lineSize - 1));
    lineLeft[slot] = softClip (yL);
    lineRight[slot] = softClip (yR);
    ++writeIndex;
    outL = sumL;
    outR = sumR;
}

} // namespace qv
