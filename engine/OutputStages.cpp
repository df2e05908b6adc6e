/*
 * Shapes the wet signal after the wet path and folds it into the output at the host rate.
 * processFilterAndLevel runs the wet buffers in place through two cascaded state-variable low-pass
 * stages per channel and the wet gain. processMix writes the wet/dry blend into the channel
 * buffers, and processSpace adds an echo-fed second reverb to those buffers in place. prepare must
 * run before processing because it sizes the echo rings that the space stage indexes. Smoothers,
 * filter states, the ring and its write index all carry over between calls.
 */
#include "OutputStages.h"

#include "dsp/BlockMath.h"
#include "dsp/SoftClip.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float pi = 3.14159265358979f;

// By space mode: "Short", "Medium", "Long", "Endless".
constexpr float spaceSizes[4] = { 0.2f, 0.5f, 0.62f, 1.0f };
constexpr float spaceDecaySeconds[4] = { 1.1f, 2.8f, 6.5f, 30.0f };
constexpr float spaceModulation[4] = { 0.35f, 0.5f, 0.6f, 0.85f };
constexpr float spacePredelayMs[4] = { 4.0f, 12.0f, 20.0f, 30.0f };
constexpr float spaceEchoAmounts[4] = { 0.0f, 0.14f, 0.2f, 0.24f };
constexpr int spaceVariations[4] = { 1, 1, 2, 2 };

constexpr float firstStageK = 1.8484288f; // 1 / 0.541: with the second stage at Q 1.307, a 4th-order Butterworth
// This is the floor on the resonant stage's Q. The knob's law gives 0.707 at resonance 0, which is
// raised here to 1.307 so the pair stays a Butterworth low-pass; the law only passes 1.307 once
// resonance exceeds about 0.21.
constexpr float minimumResonantQ = 1.307f;
// The costly tan retune runs only every sixteenth sample; the cutoff still glides per sample, and
// the coefficients hold in between.
constexpr int retuneInterval = 16;

float finiteOr (float value, float fallback)
{
    return std::isfinite (value) ? value : fallback;
}

// What the space stage feeds its echo and reverb: a non-finite or absurd
// sample would otherwise circulate in their feedback for good.
float feedSample (float x)
{
    return std::fabs (x) < 1.0e4f ? x : 0.0f;
}

// Sets a stage's coefficients for the trapezoidal state-variable form, with g as the prewarped
// frequency and k as the damping (1/Q); a2 and a3 are a1 times g and g squared.
void tune (Svf& stage, float g, float k)
{
    stage.g = g;
    stage.k = k;
    stage.a1 = 1.0f / (1.0f + g * (g + k));
    stage.a2 = g * stage.a1;
    stage.a3 = g * stage.a2;
}

// The state a stage settles in on a constant input x: it passes x with
// nothing in its band-pass integrator.
void settleAt (Svf& stage, float x)
{
    stage.ic1eq = 0.0f;
    stage.ic2eq = x;
}

void mixBlock (float* __restrict out, const float* __restrict wet, const float* __restrict dry, float wetGain, float dryGain, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = wetGain * wet[i] + dryGain * dry[i];
}

bool stateIsFinite (const Svf& stage)
{
    return std::isfinite (stage.ic1eq) && std::isfinite (stage.ic2eq);
}
} // namespace

void OutputStages::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;

    // The ring holds two and a half seconds, which is 120000 samples at 48 kHz; the max keeps at
    // least one slot when the size rounds to zero.
    const auto ringLength = (size_t) (unsigned int) (sampleRate * 2.5f);
    echoLeft.assign (std::max<size_t> (ringLength, 1), 0.0f);
    echoRight.assign (echoLeft.size(), 0.0f);
    // The index survives reset, but not a ring that may now be shorter.
    if (echoWriteIndex < 0 || echoWriteIndex >= (int) echoLeft.size())
        echoWriteIndex = 0;

    spaceReverb.prepare (sampleRate);

    cutoff.setTimeConstant (0.03f, sampleRate);
    spaceAmount.setTimeConstant (0.04f, sampleRate);
    mixAmount.setTimeConstant (0.025f, sampleRate);
    outputLevel.setTimeConstant (0.025f, sampleRate);
}

void OutputStages::reset()
{
    duck = 0.0f;
    for (auto& stage : filterStages)
        stage.resetState();
    filterRan = false;
    // The cutoff restarts fully open, so the filter stays bypassed after a reset until the knob
    // asks for less.
    cutoff.setCurrentAndTarget (20000.0f);
    spaceReverb.clear();
    std::fill (echoLeft.begin(), echoLeft.end(), 0.0f);
    std::fill (echoRight.begin(), echoRight.end(), 0.0f);
    spaceAmount.setCurrentAndTarget (0.0f);
    mixAmount.setCurrentAndTarget (0.35f);
    outputLevel.setCurrentAndTarget (1.0f);
}

void OutputStages::processFilterAndLevel (float* wetLeft, float* wetRight, int numSamples, const EngineParams& params, float& wetPeak)
{
    const float filter = finiteOr (params.filter, 1.0f);
    const float resonance = std::clamp (finiteOr (params.resonance, 0.0f), 0.0f, 1.0f);
    const float wetLevelDb = std::clamp (finiteOr (params.wetLevel, 0.0f), -120.0f, 24.0f);

    // Exponential law from 60 Hz at filter 0 to 20 kHz at 1; for example, 0.5 gives 60 × 18.26 ≈
    // 1095 Hz. From 0.999 up, the target snaps fully open.
    cutoff.target = filter >= 0.999f ? 20000.0f : 60.0f * cutoffPow (333.33334f, std::clamp (filter, 0.0f, 1.0f));
    // The stages keep running while the cutoff glides back up, so opening the knob fades the
    // filtering out instead of cutting it off.
    const bool filterRuns = filter < 0.999f || cutoff.current < 19990.0f;
    const float resonantQ = 0.707f + 13.293f * resonance * resonance;
    const float resonantK = 1.0f / std::max (resonantQ, minimumResonantQ);
    // Decibels to gain: −6 dB gives 10^−0.3 ≈ 0.50.
    outputLevel.target = outputLevelPow (10.0f, wetLevelDb * 0.05f);

    float peak = 0.0f;
    if (filterRuns)
    {
        Svf& firstLeft = filterStages[0];
        Svf& firstRight = filterStages[1];
        Svf& resonantLeft = filterStages[2];
        Svf& resonantRight = filterStages[3];

        // Bypassed, the stages stood still; they restart from the signal as
        // it is now, not from where it stood when they stopped.
        if (! filterRan && numSamples > 0)
        {
            settleAt (firstLeft, wetLeft[0]);
            settleAt (resonantLeft, wetLeft[0]);
            settleAt (firstRight, wetRight[0]);
            settleAt (resonantRight, wetRight[0]);
        }

        for (int i = 0; i < numSamples; ++i)
        {
            cutoff.step();
            if (i % retuneInterval == 0)
            {
                // The cutoff is kept below 0.497 of the rate because tan grows without bound as fc
                // nears half the rate.
                const float fc = std::clamp (cutoff.current, 10.0f, 0.497f * sampleRate);
                const float g = std::tan (pi * fc / sampleRate);
                tune (firstLeft, g, firstStageK);
                tune (firstRight, g, firstStageK);
                tune (resonantLeft, g, resonantK);
                tune (resonantRight, g, resonantK);
            }

            const float l = resonantLeft.process (firstLeft.process (wetLeft[i]));
            const float r = resonantRight.process (firstRight.process (wetRight[i]));
            const float level = outputLevel.step();
            wetLeft[i] = level * l;
            wetRight[i] = level * r;
            peak = std::max (peak, std::max (std::fabs (l), std::fabs (r)));
        }

        // A non-finite wet sample would stay in the filter for good.
        for (auto& stage : filterStages)
            if (! stateIsFinite (stage))
                stage.resetState();
    }
    else if (outputLevel.isSettled())
    {
        peak = peakOfPair (wetLeft, wetRight, numSamples, 0.0f);
        // With the level settled, one constant gain applies, and at unity there is no multiply at
        // all.
        const float level = outputLevel.current;
        if (level != 1.0f)
            for (int i = 0; i < numSamples; ++i)
            {
                wetLeft[i] *= level;
                wetRight[i] *= level;
            }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float level = outputLevel.step();
            peak = std::max (peak, std::max (std::fabs (wetLeft[i]), std::fabs (wetRight[i])));
            wetLeft[i] *= level;
            wetRight[i] *= level;
        }
    }

    filterRan = filterRuns;
    // wetPeak drops by a tenth per call unless this call's peak is higher.
    wetPeak = std::max (wetPeak * 0.9f, peak);
}

void OutputStages::processMix (float* left, float* right, const float* wetLeft, const float* wetRight, const float* dryLeft, const float* dryRight, int numSamples, const EngineParams& params, float duckTarget)
{
    mixAmount.target = std::clamp (finiteOr (params.mix, 0.35f), 0.0f, 1.0f);
    const float duckGoal = std::clamp (finiteOr (duckTarget, 0.0f), 0.0f, 1.0f);
    const bool dryKill = params.dryKill;

    // Takes the fast path only when the mix has settled and one duck step would no longer move
    // duck in float, so the per-sample glide would give constant gains anyway.
    if (mixAmount.isSettled() && duck + (duckGoal - duck) * 0.004f == duck)
    {
        // Settled gains are the per-sample ones below, computed once.
        const float mix = mixAmount.current;
        // Crossfade law: mix 0.5 gives wet and dry both 1, 0.25 gives wet 0.5 and dry 1, and 0.75
        // gives wet 1 and dry 0.5.
        const float wetGain = std::min (2.0f * mix, 1.0f);
        float dryGain = dryKill ? 0.0f : std::min (2.0f * (1.0f - mix), 1.0f);
        dryGain *= 1.0f - duck;
        mixBlock (left, wetLeft, dryLeft, wetGain, dryGain, numSamples);
        mixBlock (right, wetRight, dryRight, wetGain, dryGain, numSamples);
        return;
    }

    // The glides in locals, which no store into the blocks can reach: in
    // members each sample's step would wait for the last one's store.
    OnePoleSmoother mixGlide = mixAmount;
    float duckNow = duck;
    for (int i = 0; i < numSamples; ++i)
    {
        // The gains follow the smoothed mix, so a mix move glides instead of zippering.
        const float mix = mixGlide.step();
        // Duck closes 0.4% of its gap to the goal each sample.
        duckNow += (duckGoal - duckNow) * 0.004f;
        const float wetGain = std::min (2.0f * mix, 1.0f);
        float dryGain = dryKill ? 0.0f : std::min (2.0f * (1.0f - mix), 1.0f);
        dryGain *= 1.0f - duckNow;
        left[i] = wetGain * wetLeft[i] + dryGain * dryLeft[i];
        right[i] = wetGain * wetRight[i] + dryGain * dryRight[i];
    }
    mixAmount = mixGlide;
    duck = duckNow;
}

int OutputStages::getEchoDelaySamples (double bpm) const
{
    const int ringLength = (int) echoLeft.size();
    // Tempo is floored at 40 bpm, or set to 120 bpm when non-finite. The delay is three quarters
    // of a beat: 120 bpm at 48 kHz gives 0.5 × 0.75 × 48000 = 18000 samples, held between 64 and
    // one less than the ring length.
    const double tempo = std::isfinite (bpm) ? std::max (bpm, 40.0) : 120.0;
    const int delay = (int) ((float) (60.0 / tempo) * 0.75f * sampleRate);
    return delay > ringLength - 1 ? ringLength - 1 : std::max (delay, 64);
}

void OutputStages::processSpace (float* left, float* right, int numSamples, const EngineParams& params)
{
    const float space = std::clamp (finiteOr (params.space, 0.0f), 0.0f, 1.0f);
    // The stage skips only once the knob, the smoothed amount and the last call's tail are all
    // near silence, so turning space down still lets the reverb and echo ring out.
    if (! (space > 0.0005f || spaceAmount.current > 0.0005f || spaceTail > 1e-5f))
        return;

    spaceAmount.target = space;
    const int s = std::clamp (params.spaceMode, 0, 3);

    FdnReverbParams reverbParams;
    reverbParams.variation = spaceVariations[s];
    reverbParams.size = spaceSizes[s];
    reverbParams.decaySeconds = spaceDecaySeconds[s];
    reverbParams.smear = 1.0f;
    reverbParams.tone = 0.32f;
    reverbParams.lowDecayRatio = 0.7f;
    reverbParams.modulation = spaceModulation[s];
    reverbParams.predelayMs = spacePredelayMs[s];
    reverbParams.width = 1.0f;
    reverbParams.shimmer = 0.0f;
    reverbParams.freeze = false;
    reverbParams.echoTaps = false;
    spaceReverb.setParams (reverbParams);

    const int ringLength = (int) echoLeft.size();
    const int delay = getEchoDelaySamples (params.bpm);
    const float echoAmount = spaceEchoAmounts[s];
    float* ringLeft = echoLeft.data();
    float* ringRight = echoRight.data();
    int writePos = echoWriteIndex;
    float tail = 0.0f;

    // The reverb hears the feed and the echo, never its own output, so each
    // run of samples goes through the echo first, then through the reverb
    // in one call, then into the blend.
    constexpr int run = 64;
    float reverbL[run], reverbR[run], echoL[run], echoR[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int count = std::min (run, numSamples - start);
        for (int i = 0; i < count; ++i)
        {
            const float feedL = feedSample (left[start + i]);
            const float feedR = feedSample (right[start + i]);

            // The delay never exceeds ringLength − 1, so one wrap is enough.
            int readPos = writePos - delay;
            if (readPos < 0)
                readPos += ringLength;
            const float eL = ringLeft[readPos];
            const float eR = ringRight[readPos];

            // Each side feeds back the other, so the echo alternates between the channels.
            ringLeft[writePos] = softClip (feedL + 0.45f * eR);
            ringRight[writePos] = softClip (feedR + 0.45f * eL);
            if (++writePos >= ringLength)
                writePos = 0;

            // The reverb input is the feed plus the echo at the mode's amount; Short has amount 0,
            // so its reverb hears no echo and the blend gets none.
            reverbL[i] = feedL + echoAmount * eL;
            reverbR[i] = feedR + echoAmount * eR;
            echoL[i] = eL;
            echoR[i] = eR;
        }

        spaceReverb.processBlock (reverbL, reverbR, reverbL, reverbR, count);

        for (int i = 0; i < count; ++i)
        {
            const float amount = spaceAmount.step();
            const float inL = left[start + i];
            const float inR = right[start + i];
            const float wetL = reverbL[i] + 0.6f * echoAmount * echoL[i];
            const float wetR = reverbR[i] + 0.6f * echoAmount * echoR[i];

            // Equal-power blend with the wet side lifted by 1.15: amount 0 gives dry 1 and wet 0,
            // 0.5 gives 0.707 and 0.813, and 1 gives dry 0 and wet 1.15. The cache starts at −1,
            // so the first sample always computes the gains.
            if (amount != blendAmountCached)
            {
                blendAmountCached = amount;
                const float a = amount * pi * 0.5f;
                blendDry = std::cos (a);
                blendWet = 1.15f * std::sin (a);
            }
            left[start + i] = blendDry * inL + blendWet * wetL;
            right[start + i] = blendDry * inR + blendWet * wetR;
            tail = std::max (tail, std::fabs (wetL) + std::fabs (wetR));
        }
    }

    echoWriteIndex = writePos;
    // The tail halves each call unless renewed; from 1.0 it takes 17 calls to fall under the 1e-5
    // cutoff.
    spaceTail = std::max (spaceTail * 0.5f, tail);
}

} // namespace qv
