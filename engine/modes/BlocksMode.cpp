/*
 * Turns each onset into a burst of short blocks taken from recent onsets or recent history, with
 * the variation setting speed, length, filter or crush. scheduleGrains arms the burst and
 * startBlock fires one block per due slot. Every slot counts, even one left empty.
 */
#include "modes/BlocksMode.h"

#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void BlocksMode::reset()
{
    lastOnset = -1;
    nextBlock = 0;
    blocksLeft = 0;
    sampleCount = 0;
    starting = true;
}

int BlocksMode::blockSamples (const ModeParams& p)
{
    // Half a step, but never below 256 samples.
    return std::max (256, grains::stepSamples (p) / 2);
}

void BlocksMode::setParams (const ModeParams& newParams, WetContext& context)
{
    const int oldSpacing = blockSamples (params);
    GrainModeBase::setParams (newParams, context);
    grains::shrinkWait (nextBlock, sampleCount, oldSpacing, blockSamples (params));
    grains::skipOnsetsBeforeStart (context, lastOnset, starting);
}

void BlocksMode::scheduleGrains (WetContext& context)
{
    if (grains::takeNewOnset (context, lastOnset))
    {
        // The modify knob sets the burst length: 2 to 16 blocks.
        blocksLeft = (int) std::lround (14.0f * grains::unit (params.modify)) + 2;
        // The burst starts 10 ms after the attack.
        nextBlock = sampleCount + (int64_t) (0.01f * params.sampleRate);
    }

    if (blocksLeft > 0 && sampleCount >= nextBlock)
        startBlock (context);
    quietBefore (blocksLeft > 0 ? nextBlock : noAction);
}

void BlocksMode::startBlock (WetContext& context)
{
    const float sr = params.sampleRate;
    const int v = std::clamp (params.variation, 0, 3);
    int g = blockSamples (params);
    // The slot is advanced and counted before the skip below, so an empty block still uses up its
    // place in the burst.
    nextBlock = sampleCount + g;
    --blocksLeft;

    // Leaves a block empty when the draw is at or above 0.5 + 0.5 × activity: roughly half the
    // blocks at zero activity, fewer as it rises.
    if (grains::draw (context) >= 0.5f * grains::unit (params.activity) + 0.5f)
        return;

    const double now = (double) context.history.playClock;
    double source;
    float speed = 1.0f;
    if (v == 0 && context.onsetCount >= 2)
    {
        // Picks at random among the newest onsets, at most six of them.
        const int r = randomBelow (context.randomState, std::min (context.onsetCount, 6));
        source = (double) grains::recentOnset (context, r);
    }
    else
    {
        // Any point up to two seconds back, kept behind the read margin.
        source = now - readMargin - 2.0 * (double) grains::draw (context) * (double) sr;
        if (v == 1 || v == 3)
        {
            xorshift32 (context.randomState);
            // The generator is stepped first, then its new state picks one of the five speeds.
            speed = blocksSpeeds[context.randomState % 5u];
        }
        else if (v == 2)
        {
            // Soft fades that overlap.
            g *= 3;
        }
    }

    const double start = grains::safeStart (context, source, g, speed);
    const bool reversed = v == 1 && grains::draw (context) < 0.25f;
    const float pan = randomBipolar (context);
    GrainVoice* voice = reversed ? grains::spawnFlipped (*this, context, start, g, speed, 0.8f, pan)
                                 : spawnGrain (context, start, g, speed, 0.8f, pan, -1.0f);
    if (voice == nullptr)
        return;

    if (v == 2)
    {
        voice->filterMode = 1;
        voice->filterStartHz = 9000.0f;
        voice->filterEndHz = 500.0f;
        voice->filterQ = 1.1f;
        voice->windowSkew = 0.5f;
    }
    else if (v == 3)
    {
        xorshift32 (context.randomState);
        voice->crushAmount = 0.65f;
        // Each block holds samples for 2 to 6 at a time, a length taken from the stepped state.
        voice->holdLength = (int) (context.randomState % 5u) + 2;
    }
}

} // namespace qv
