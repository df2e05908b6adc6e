/*
 * Up to four loops, each replaying one stretch of two steps as grains spaced one step apart, so
 * that each grain overlaps the next. scheduleGrains calls startDueLoops only when some loop is due
 * or not yet started. It then reports the earliest nextTime to quietBefore. When a loop's repeats
 * run out, it takes a new speed, a new pan and the newest audio.
 */
#include "modes/MosaicMode.h"

#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void MosaicMode::reset()
{
    for (auto& loop : loops)
        loop = Loop {};
    sampleCount = 0;
}

void MosaicMode::setParams (const ModeParams& newParams, WetContext& context)
{
    const int oldStep = grains::stepSamples (params);
    GrainModeBase::setParams (newParams, context);
    const int step = grains::stepSamples (params);
    for (auto& loop : loops)
        grains::shrinkWait (loop.nextTime, sampleCount, oldStep, step);
}

void MosaicMode::scheduleGrains (WetContext& context)
{
    const int count = std::clamp (roundedActivity (3.0f * params.activity) + 1, 1, 4);
    // Most samples start nothing: leave before the rest is worked out.
    bool due = false;
    for (int i = 0; i < count; ++i)
        due = due || loops[i].nextTime == 0 || sampleCount >= loops[i].nextTime;
    if (due)
        startDueLoops (context, count);
    int64_t next = noAction;
    for (int i = 0; i < count; ++i)
        next = std::min (next, loops[i].nextTime);
    quietBefore (next);
}

void MosaicMode::startDueLoops (WetContext& context, int count)
{
    const int step = grains::stepSamples (params);
    const int variation = std::clamp (params.variation, 0, 3);
    const double now = (double) context.history.playClock;
    const int repeats = (int) std::lround (15.0f * params.modify);
    const float amplitude = 0.85f / std::sqrt ((float) count);
    const float width = params.spread ? params.width : 0.5f * params.width;

    for (int i = 0; i < count; ++i)
    {
        auto& loop = loops[i];
        // Staggered over one step.
        if (loop.nextTime == 0)
            loop.nextTime = sampleCount + 1 + (int64_t) i * step / count;
        if (sampleCount < loop.nextTime)
            continue;

        const int length = 2 * step;
        auto freshPosition = [&] {
            // The position lies far enough back to read speed × length samples, plus the margin.
            return now - ((double) loop.speed * length + readMargin);
        };
        if (loop.repeatsLeft <= 0)
        {
            loop.speed = mosaicSpeeds[variation][i];
            // A modify of 1 gives 15 repeats, so 16 grains from one position.
            loop.repeatsLeft = repeats + 1;
            loop.position = freshPosition();
            // Loops 0 and 1 at half the width, 2 and 3 at all of it.
            loop.pan = (0.5f * (float) (i >> 1) + 0.5f) * width * ((i & 1) == 0 ? -1.0f : 1.0f);
        }
        else if (! fitsHistory (context, loop.position, length, loop.speed, -1.0f))
        {
            // The stretch has left the history: replay the newest instead.
            loop.position = freshPosition();
        }

        // A full bank loses this grain; the loop keeps its time regardless.
        spawnGrain (context, loop.position, length, loop.speed, amplitude, loop.pan, -1.0f);
        loop.repeatsLeft -= 1;
        loop.nextTime = sampleCount + step;
    }
}

} // namespace qv
