/*
 * Cuts the recent history into eight slices, one step long each, and plays them back as grains in
 * a sixteen-step pattern. scheduleGrains is the entry point: once sampleCount reaches nextStep,
 * playDueStep runs. At the start of each cycle it may redraw the pattern, then it plays the
 * current step and an optional layer before moving on to the next step. The pattern tables, the
 * slice positions and the random state in the context are shared by these calls.
 */
#include "modes/SeqMode.h"

#include "dsp/Random.h"
#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void SeqMode::reset()
{
    nextStep = 0;
    stepIndex = 0;
    // Large enough that the first cycle start always passes the refresh test.
    cyclesSinceRefresh = 1048576;
    sampleCount = 0;
}

void SeqMode::setParams (const ModeParams& newParams, WetContext& context)
{
    // Read before the base class takes the new params, so the pending wait can be rescaled from
    // the old step length to the new one.
    const int oldStep = grains::stepSamples (params);
    GrainModeBase::setParams (newParams, context);
    grains::shrinkWait (nextStep, sampleCount, oldStep, grains::stepSamples (params));
}

void SeqMode::scheduleGrains (WetContext& context)
{
    if (sampleCount >= nextStep)
        playDueStep (context);
    // Runs on every call, whether or not a step played.
    quietBefore (nextStep);
}

void SeqMode::playDueStep (WetContext& context)
{
    const int step = grains::stepSamples (params);
    nextStep = sampleCount + step;

    if (stepIndex == 0)
    {
        // modify 1 draws a new pattern every cycle, 0 every eighth.
        if (++cyclesSinceRefresh >= (int) std::lround (7.0f * (1.0f - params.modify)) + 1)
            refreshPattern (context, step);
    }
    playStep (context, step);
    playLayer (context, step);
    // numSteps is a power of two, so the mask wraps 15 back to 0.
    stepIndex = (stepIndex + 1) & (numSteps - 1);
}

void SeqMode::refreshPattern (WetContext& context, int step)
{
    const int64_t now = context.history.playClock;
    for (int k = 1; k <= numSlices; ++k)
        slicePositions[k - 1] = now - (int64_t) k * step - 112;

    const int variation = std::clamp (params.variation, 0, 3);
    uint32_t& state = context.randomState;
    for (int i = 0; i < numSteps; ++i)
    {
        // Step 0 always plays. Any other step plays with chance 0.3 at activity 0, rising to 1.0
        // at activity 1.
        const bool active = i == 0 || nextUnitRandom (state) < 0.7f * params.activity + 0.3f;
        if (active)
        {
            const uint32_t s = state;
            // Three bits of the state, giving slices 1 to 8.
            stepSlices[i] = (int) ((s ^ (s >> 4) ^ (s >> 17)) & 7) + 1;
            xorshift32 (state);
        }
        else
        {
            stepSlices[i] = 0;
        }

        float speed = 1.0f;
        if (variation == 1)
            speed = (i & 1) != 0 ? 0.5f : 1.0f;
        else if (variation == 3)
            speed = i % 3 == 1 ? 2.0f : (i % 3 == 2 ? 0.0f : 1.0f);
        stepSpeeds[i] = speed;

        // 350 Hz to 9 kHz.
        stepCutoffs[i] = 350.0f * std::pow (25.714285f, nextUnitRandom (state));
    }
    cyclesSinceRefresh = 0;
}

void SeqMode::playStep (WetContext& context, int step)
{
    const int j = stepIndex;
    const int slice = stepSlices[j];
    const float speed = stepSpeeds[j];
    if (slice <= 0 || speed <= 0.0f)
        return;

    const int variation = std::clamp (params.variation, 0, 3);
    const int length = variation == 2 ? (int) (2.5f * (float) step) : (int) (1.15f * (float) step);
    const float pan = randomBipolar (context);
    const double now = (double) context.history.playClock;
    // A grain faster than 1 gains (speed - 1) × length on the write head, so it has to start that
    // much further back, plus readMargin. For example, speed 2 with length 1000 starts at least
    // 1000 + readMargin back.
    const double latest = now - (std::max ((double) (speed - 1.0f) * length, 0.0) + readMargin);
    auto& stored = slicePositions[slice - 1];
    // A slice kept for several cycles can leave the history: take that slice
    // of the last steps again.
    if (! fitsHistory (context, std::min ((double) stored, latest), length, speed, -1.0f))
        stored = context.history.playClock - (int64_t) slice * step - 112;

    auto* voice = spawnGrain (context, std::min ((double) stored, latest), length, speed, 0.8f, pan, -1.0f);
    if (voice == nullptr)
        return;
    const float cutoff = stepCutoffs[j];
    if (variation == 0)
    {
        // Even steps take filter mode 1 and odd steps mode 2, both at a fixed cutoff.
        voice->filterMode = (j & 1) == 0 ? 1 : 2;
        voice->filterStartHz = voice->filterEndHz = cutoff;
        voice->filterQ = 1.2f;
    }
    else if (variation == 2)
    {
        voice->filterMode = 1;
        voice->filterStartHz = 2.0f * cutoff;
        voice->filterEndHz = 0.25f * cutoff;
        voice->filterQ = 2.5f;
    }
    else if (variation == 3)
    {
        voice->crushAmount = 0.55f;
        voice->holdLength = 2;
    }
}

void SeqMode::playLayer (WetContext& context, int step)
{
    // Runs only on steps 0 and 8, before stepIndex advances. A NaN activity also returns here.
    if (! (params.activity > 0.9f) || (stepIndex & 7) != 0)
        return;
    const int variation = std::clamp (params.variation, 0, 3);
    if (variation == 1)
    {
        spawnGrain (context, (double) slicePositions[0], 8 * step, 0.5f, 0.45f, 0.0f, -1.0f);
    }
    else if (variation == 3)
    {
        if (auto* voice = spawnGrain (context, (double) slicePositions[1], 2 * step, 0.5f, 0.6f, 0.0f, -1.0f))
            voice->crushAmount = 0.3f;
    }
}

} // namespace qv
