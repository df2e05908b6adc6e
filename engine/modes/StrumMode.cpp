/*
 * Turns each new input onset into a chain of grain repeats of recent onsets. scheduleGrains notes
 * the onset and sets the first repeat half a step ahead, plus, for variation B, an echo a third of
 * a step after it. fireDue then fires whatever has come due, and fireRepeat spawns the grain.
 * repeatsDone counts the repeats since the onset: it ends the chain and sets each grain's
 * 0.86-per-repeat decay. setParams moves pending waits when the step changes, and each call ends
 * by passing quietBefore the next due time, or noAction once the chain is over.
 */
#include "modes/StrumMode.h"

#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void StrumMode::reset()
{
    nextRepeat = 0;
    nextEcho = 0;
    cascadeIndex = 0;
    // Keeps the chain check in scheduleGrains false until an onset sets it back to 0.
    repeatsDone = 1048576;
    lastOnset = -1;
    firedCount = 0;
    sampleCount = 0;
    starting = true;
}

void StrumMode::setParams (const ModeParams& newParams, WetContext& context)
{
    // The step is taken before and after the base update so the pending repeat and echo times can
    // be moved from the old step to the new one.
    const int oldStep = grains::stepSamples (params);
    GrainModeBase::setParams (newParams, context);
    const int step = grains::stepSamples (params);
    grains::shrinkWait (nextRepeat, sampleCount, oldStep, step);
    grains::shrinkWait (nextEcho, sampleCount, echoSamples (oldStep), echoSamples (step));
    grains::skipOnsetsBeforeStart (context, lastOnset, starting);
}

void StrumMode::scheduleGrains (WetContext& context)
{
    const int step = grains::stepSamples (params);
    const int repeats = roundedModify (23.0f * grains::unit (params.modify));

    if (grains::takeNewOnset (context, lastOnset))
    {
        cascadeIndex = 0;
        repeatsDone = 0;
        // std::max keeps a repeat already scheduled later; with step 4800 the first repeat lands
        // 2400 samples on and the echo 1600 after that.
        nextRepeat = std::max (nextRepeat, sampleCount + step / 2);
        nextEcho = nextRepeat + step / 3;
    }

    if (repeatsDone < repeats + 1 && lastOnset >= 0)
    {
        fireDue (context, step);
        // Only B fires echoes, so only B has to wake for whichever of the two is due first.
        quietBefore (std::clamp (params.variation, 0, 3) == 1 ? std::min (nextRepeat, nextEcho) : nextRepeat);
    }
    else
        quietBefore (noAction);
}

void StrumMode::fireDue (WetContext& context, int step)
{
    const float activity = grains::unit (params.activity);
    const int v = std::clamp (params.variation, 0, 3);
    if (sampleCount >= nextRepeat)
    {
        nextRepeat = sampleCount + step;
        // Fires with chance 0.45 at activity 0, rising to 1 at full; a failed draw still counts
        // toward repeatsDone, so it shortens the chain.
        if (grains::draw (context) < 0.55f * activity + 0.45f)
        {
            if (v <= 1)
                fireRepeat (context, grains::recentOnset (context, 0), 1.0f, 0.9f, step);
            else
            {
                // At activity 0.5, k = 3, so C and D cycle through the four most recent onsets; D
                // plays every odd-numbered firing at double speed.
                const int k = (int) std::lround (5.0f * activity);
                const float speed = (v == 3 && (firedCount & 1) != 0) ? 2.0f : 1.0f;
                fireRepeat (context, grains::recentOnset (context, cascadeIndex % (k + 1)), speed, 0.85f, step);
                ++cascadeIndex;
            }
            ++firedCount;
        }
        ++repeatsDone;
    }

    // The second copy runs 3.1 % slower than the repeats and drifts against them.
    if (v == 1 && sampleCount >= nextEcho)
    {
        nextEcho = sampleCount + echoSamples (step);
        fireRepeat (context, grains::recentOnset (context, 0), 1.0f, 0.6f, step);
    }
}

void StrumMode::fireRepeat (WetContext& context, int64_t onset, float speed, float amplitude, int step)
{
    const float sr = params.sampleRate;
    // The grain is at least 60 ms or 1.5 steps long: at 48 kHz with step 4800, max(2880, 7200) =
    // 7200 samples. It starts 5 ms before the onset and is dropped if that start lies further back
    // than fullRateReach.
    const int n = std::max ((int) (0.06f * sr), (int) (1.5f * (float) step));
    const double now = (double) context.history.playClock;
    const double p = grains::safeStart (context, (double) onset - 0.005 * (double) sr, n, speed);
    if (p < now - (double) grains::fullRateReach)
        return;
    const float pan = randomBipolar (context);
    // After three repeats the amplitude is 0.86^3 ≈ 0.64 of its base.
    spawnGrain (context, p, n, speed, amplitude * std::pow (0.86f, (float) repeatsDone), pan, -1.0f);
}

} // namespace qv
