/*
 * Bursts of short fragments from recent history that the mix stage ducks the dry signal under.
 * Each call, scheduleGrains sets the duck for the current sample and, once sampleCount reaches
 * nextCheck, runs checkGrid. checkGrid moves nextCheck one step on and may start a burst. It then
 * ends by telling quietBefore the earliest sample at which a check or the duck is next due.
 */
#include "modes/InterruptMode.h"

#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void InterruptMode::reset()
{
    nextCheck = 0;
    burstEnd = 0;
    duck = 0.0f;
    sampleCount = 0;
}

void InterruptMode::setParams (const ModeParams& newParams, WetContext& context)
{
    const int oldStep = grains::stepSamples (params);
    GrainModeBase::setParams (newParams, context);
    // The old and new step both go to shrinkWait, so a pending check is measured against the step
    // it was scheduled with.
    grains::shrinkWait (nextCheck, sampleCount, oldStep, grains::stepSamples (params));
    duck = 0.0f;
}

void InterruptMode::scheduleGrains (WetContext& context)
{
    // The duck is 0.85 only while sampleCount is short of burstEnd.
    duck = sampleCount < burstEnd ? 0.85f : 0.0f;

    if (sampleCount >= nextCheck)
        checkGrid (context);
    // The duck holds until the burst ends, or starts with the next call.
    const int64_t duckChanges = duck != 0.0f ? std::max (burstEnd, sampleCount + 1) : (sampleCount + 1 < burstEnd ? sampleCount + 1 : noAction);
    quietBefore (std::min (nextCheck, duckChanges));
}

void InterruptMode::checkGrid (WetContext& context)
{
    const int step = grains::stepSamples (params);
    nextCheck = sampleCount + step;
    // Never during silence.
    if (context.inputLevel < 0.002f)
        return;
    if (! (grains::draw (context) < 0.8f * grains::unit (params.modify)))
        return;

    // One or two steps.
    xorshift32 (context.randomState);
    // The low bit of the generator picks the length: with a step of 500, burst is 500 or 1000.
    const int burst = step * (int) ((context.randomState & 1u) + 1u);
    burstEnd = sampleCount + burst;

    const int v = std::clamp (params.variation, 0, 3);
    // An activity unit of 0.5 gives lround(1.5) = 2, so three fragments.
    const int count = (int) std::lround (3.0f * grains::unit (params.activity)) + 1;
    // With burst 1000 and count 3, each fragment is 333 samples long, and never shorter than 128.
    const int g = std::max (128, burst / count);
    const double now = (double) context.history.playClock;

    for (int i = 0; i < count; ++i)
    {
        float speed = 1.0f;
        if (v == 1 || v == 3)
        {
            xorshift32 (context.randomState);
            speed = interruptSpeeds[context.randomState & 3u];
        }
        const double source = now - readMargin - 8.0 * (double) grains::draw (context) * (double) step;
        const float pan = randomBipolar (context);
        const double start = grains::safeStart (context, source, g, speed);

        // The fragments follow one another through the burst. A fragment
        // sounds g i samples after its start, so the history must still hold
        // its span then.
        const int delay = g * i;
        // The history check uses the start less the delay, because the fragment sounds delay
        // samples later.
        GrainVoice* voice = fitsHistory (context, start - (double) delay, g, speed, -1.0f) ? spawnGrain (context, start, g, speed, 0.9f, pan, -1.0f) : nullptr;
        if (voice != nullptr)
        {
            voice->startDelay = delay;
            if (v == 3)
            {
                xorshift32 (context.randomState);
                voice->crushAmount = 0.85f;
                voice->holdLength = 3 + (int) (context.randomState % 6u);
            }
            else if (v == 2)
            {
                voice->filterMode = 2;
                voice->filterStartHz = 6000.0f;
                voice->filterEndHz = 400.0f;
                voice->filterQ = 3.0f;
            }
        }

        if (v != 2)
            continue;

        // Echoes, whether or not the fragment itself found a voice.
        for (int k = 1; k <= 3; ++k)
        {
            const float echoPan = randomBipolar (context);
            // The echoes start from the same place as the fragment, at 0.45, 0.225 and 0.1125
            // amplitude.
            GrainVoice* echo = spawnGrain (context, start, g, speed, 0.9f * std::pow (0.5f, (float) k), echoPan, -1.0f);
            if (echo == nullptr)
                continue;
            echo->filterMode = 2;
            echo->filterStartHz = 4000.0f;
            echo->filterEndHz = 300.0f;
            echo->filterQ = 3.0f;
            // Each echo is lengthened by a quarter of g per echo number: with g 333, echo 2 gains
            // 166 samples.
            echo->length += g * k / 4;
        }
    }
}

} // namespace qv
