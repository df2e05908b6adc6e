/*
 * Schedules the grains of two looping voices whose reading speed slides between the variation's
 * start and end speed. scheduleGrains runs on every sample and calls startDueVoices only once a
 * voice's nextTime has come, then passes the earlier nextTime to quietBefore so the samples before
 * it can be skipped. Each voice replays one start position for a number of repeats set by modify,
 * moving its progress along the speed ramp by a rate set by activity.
 */
#include "modes/GlideMode.h"

#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv
{

void GlideMode::reset()
{
    for (auto& voice : voices)
        voice = Voice {};
    sampleCount = 0;
}

void GlideMode::setParams (const ModeParams& newParams, WetContext& context)
{
    // The step is read before and after the base takes the new params so that each pending wait
    // can be scaled; old 1000, new 500 and 800 samples left gives 400.
    const int oldStep = grains::stepSamples (params);
    GrainModeBase::setParams (newParams, context);
    const int step = grains::stepSamples (params);
    for (auto& voice : voices)
        grains::shrinkWait (voice.nextTime, sampleCount, oldStep, step);
}

void GlideMode::scheduleGrains (WetContext& context)
{
    // Most samples start nothing: leave before the rest is worked out.
    if (! (sampleCount < voices[0].nextTime && sampleCount < voices[1].nextTime))
        startDueVoices (context);
    quietBefore (std::min (voices[0].nextTime, voices[1].nextTime));
}

void GlideMode::startDueVoices (WetContext& context)
{
    const int step = grains::stepSamples (params);
    const int variation = std::clamp (params.variation, 0, 3);
    const double now = (double) context.history.playClock;
    // Activity 0 gives 0.02, fifty grains to cross the ramp; activity 1 gives 1.
    const float rate = 0.02f * std::pow (50.0f, std::clamp (params.activity, 0.0f, 1.0f));
    const bool stepped = params.shape > 0.66f;
    const bool pingPong = params.shape > 0.33f && params.shape <= 0.66f;
    const float width = params.spread ? params.width : 0.45f * params.width;
    const int length = 2 * step;

    for (int index = 0; index < 2; ++index)
    {
        auto& voice = voices[index];
        float startSpeed = glideStartSpeeds[variation];
        float endSpeed = glideEndSpeeds[variation];
        if (variation == 3 && index == 1)
            std::swap (startSpeed, endSpeed);
        const float pan = index == 0 ? -width : width;

        // The second voice half a step after the first.
        if (voice.nextTime == 0)
            voice.nextTime = sampleCount + (index == 0 ? 1 : (step >> 1) + 1);
        if (sampleCount < voice.nextTime)
            continue;

        const float fastest = std::max (startSpeed, endSpeed);
        auto freshPosition = [&] {
            // Far enough back that the fastest speed over the grain's length, plus the margin,
            // stays behind now.
            return now - ((double) fastest * length + readMargin);
        };
        if (voice.repeatsLeft < 1)
        {
            voice.position = freshPosition();
            // Modify 0 plays one grain per position, modify 1 sixteen.
            voice.repeatsLeft = (int) std::lround (15.0f * params.modify) + 1;
            voice.progress = 0.0f;
            voice.direction = 1.0f;
        }

        // The speed ratio along the ramp; stepped, only its ends and middle.
        auto speedAt = [&] (float p) {
            const float along = std::clamp (p, 0.0f, 1.0f);
            // Stepped, progress 0.3 rounds to exponent 0.5, the geometric middle of the two
            // speeds.
            return startSpeed * std::pow (endSpeed / startSpeed, stepped ? std::round (2.0f * along) * 0.5f : along);
        };
        const float t = voice.progress + rate * voice.direction;
        const float fromSpeed = speedAt (voice.progress), toSpeed = speedAt (t);
        // The stretch has left the history: replay the newest instead.
        if (! fitsHistory (context, voice.position, length, fromSpeed, toSpeed))
            voice.position = freshPosition();

        if (auto* grain = spawnGrain (context, voice.position, length, fromSpeed, 0.7f, pan, toSpeed))
            grain->windowSkew = 0.5f;

        voice.progress = t;
        if (t >= 1.0f || t <= 0.0f)
        {
            if (pingPong)
            {
                voice.direction = -voice.direction;
                voice.progress = std::clamp (t, 0.0f, 1.0f);
            }
            else
            {
                voice.progress = 0.0f;
            }
        }
        // A repeat is used up even when no grain started.
        voice.repeatsLeft -= 1;
        voice.nextTime = sampleCount + step;
    }
}

} // namespace qv
