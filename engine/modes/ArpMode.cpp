/*
 * Plays the newest onset back as an arpeggio. Each onset restarts the pattern, scheduleGrains
 * counts the notes and cycles that the knobs set, and playStep places one grain per step. A played
 * grain may get a filter or a crush, depending on the variation. setParams keeps the pending step
 * in line with a changed tempo.
 */
#include "modes/ArpMode.h"

#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void ArpMode::reset()
{
    nextStep = 0;
    lastOnset = -1;
    stepIndex = 0;
    // A count past any notes × cycles the knobs allow, so nothing plays until takeNewOnset sees a
    // fresh onset.
    stepsPlayed = 1048576;
    direction = 1.0f;
    sampleCount = 0;
    starting = true;
}

void ArpMode::setParams (const ModeParams& newParams, WetContext& context)
{
    const int oldStep = grains::stepSamples (params);
    GrainModeBase::setParams (newParams, context);
    // A step that was already waiting is shortened when the new step is shorter, so a faster tempo
    // takes effect without waiting out the old one.
    grains::shrinkWait (nextStep, sampleCount, oldStep, grains::stepSamples (params));
    grains::skipOnsetsBeforeStart (context, lastOnset, starting);
}

void ArpMode::scheduleGrains (WetContext& context)
{
    const int step = grains::stepSamples (params);
    const int v = std::clamp (params.variation, 0, 3);

    if (grains::takeNewOnset (context, lastOnset))
    {
        stepIndex = 0;
        stepsPlayed = 0;
        // The first note comes half a step after the onset, or later if a step is already due
        // later.
        nextStep = std::max (nextStep, sampleCount + step / 2);
        if (v == 1)
            direction = grains::draw (context) < 0.5f ? 1.0f : -1.0f;
    }

    const int n = roundedActivity (6.0f * grains::unit (params.activity)) + 2;
    // The pattern runs n notes per cycle for cycles cycles. Once stepsPlayed reaches n × cycles,
    // the arpeggio stops until the next onset.
    const int cycles = roundedModify (11.0f * grains::unit (params.modify)) + 1;
    if (stepsPlayed < n * cycles && lastOnset >= 0 && sampleCount >= nextStep)
        playStep (context, step, v, n);
    // Gives the sample of the next due step, or noAction once the pattern is finished or no onset
    // has arrived.
    quietBefore (stepsPlayed < n * cycles && lastOnset >= 0 ? nextStep : noAction);
}

void ArpMode::playStep (WetContext& context, int step, int v, int n)
{
    nextStep = sampleCount + step;
    int k = stepIndex % n;
    // Playing down mirrors the index. For example, with n = 4 and stepIndex 0, k becomes 3, which
    // is 19 semitones.
    if (direction < 0.0f)
        k = n - k - 1;

    float t = arpSemitones[k];
    if (v == 1 && grains::draw (context) < 0.35f)
        t -= 12.0f;

    const float sr = params.sampleRate;
    const float speed = std::exp2 (t / 12.0f);
    // The grain lasts at least 45 ms, or 1.2 steps if that is longer, so neighbouring notes
    // overlap.
    const int m = std::max ((int) (0.045f * sr), (int) (1.2f * (float) step));
    const double now = (double) context.history.playClock;
    const double p = grains::safeStart (context, (double) lastOnset - 0.003 * (double) sr, m, speed);

    // A note too old to play still counts towards the cycles.
    if (p >= now - (double) grains::fullRateReach)
    {
        const float pan = randomBipolar (context);
        // stepsPlayed / n is the cycle number, in integer division. With n = 4 and stepsPlayed = 9
        // it is cycle 2, so the amplitude is 0.85 × 0.64 = 0.544.
        const float amplitude = 0.85f * std::pow (0.8f, (float) (stepsPlayed / n));
        if (GrainVoice* voice = spawnGrain (context, p, m, speed, amplitude, pan, -1.0f))
        {
            if (v == 2)
            {
                voice->filterMode = grains::draw (context) < 0.5f ? 1 : 2;
                voice->filterStartHz = voice->filterEndHz = 400.0f * std::pow (20.0f, grains::draw (context));
                voice->filterQ = 1.6f;
            }
            else if (v == 3)
            {
                voice->crushAmount = 0.6f;
                voice->holdLength = 2;
            }
        }
    }

    ++stepIndex;
    ++stepsPlayed;
}

} // namespace qv
