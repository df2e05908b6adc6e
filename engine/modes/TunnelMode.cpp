#include "modes/TunnelMode.h"

#include "dsp/Float4.h"
#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float twoPi = 6.28318530717959f;

// D's attack without an onset: a level jump too sudden to be one (a single
// loud sample).
bool levelJumps (float from, float to)
{
    return to > 1.6f * from + 0.01f;
}

// An LFO's phase one sample on: for one drone, or for the three at once.
template <typename T>
T lfoStepped (T phase, T step)
{
    phase += step;
    return phase >= 1.0f ? phase - 1.0f : phase;
}
} // namespace

void TunnelMode::reset()
{
    for (auto& drone : drones)
        drone = Drone {};
    lastLevel = 0.0f;
    lastOnset = -1;
    sampleCount = 0;
    quietUntil = 0;
    starting = true;
}

void TunnelMode::setParams (const ModeParams& newParams, WetContext& context)
{
    GrainModeBase::setParams (newParams, context);
    grains::skipOnsetsBeforeStart (context, lastOnset, starting);
    const float sr = params.sampleRate;
    const float time = grains::unit (params.time), modify = grains::unit (params.modify), shape = grains::unit (params.shape);
    // The wet path calls this for every chunk, with knobs that rarely move.
    if (time == derivedFrom.time && modify == derivedFrom.modify && shape == derivedFrom.shape && sr == derivedFrom.sampleRate)
        return;
    derivedFrom = { time, modify, shape, sr };
    const float oldBaseLoop = baseLoopSamples;
    const int oldHold = holdSamples;
    baseLoopSamples = std::pow (41.666668f, time) * 0.006f * sr;
    holdSamples = (int) (0.3f * sr * std::pow (40.0f, modify));
    toneHz = 400.0f * std::pow (45.0f, shape);
    for (int i = 0; i < 3; ++i)
        lfoSteps[i] = (0.3f * (float) i + 1.0f) * 0.11f / sr;

    // Shorter loops and holds take effect now, not after the ones running.
    if (baseLoopSamples >= oldBaseLoop && holdSamples >= oldHold)
        return;
    // The longest loop a drone's settings give (A breathes out to 1.8 times).
    const float breath = params.variation <= 0 ? 1.8f : 1.0f;
    auto longestLoop = [breath] (float base, int i) {
        return (int64_t) std::max (64, (int) (base * tunnelLengthRatios[i] * breath));
    };
    for (int i = 0; i < 3; ++i)
    {
        Drone& drone = drones[i];
        grains::shrinkWait (drone.nextTime, sampleCount, longestLoop (oldBaseLoop, i), longestLoop (baseLoopSamples, i));
        int64_t holdEnd = sampleCount + drone.holdLeft;
        grains::shrinkWait (holdEnd, sampleCount, oldHold, holdSamples);
        drone.holdLeft = (int) (holdEnd - sampleCount);
    }
    quietUntil = 0;
}

void TunnelMode::scheduleGrains (WetContext& context)
{
    // D's attacks: a new onset, or a level jump.
    const float x = lastLevel;
    const float y = context.inputLevel;
    lastLevel = y;
    const bool newOnset = grains::takeNewOnset (context, lastOnset);
    const bool attack = params.variation >= 3 && (newOnset || levelJumps (x, y));

    stepLfos();

    // Between grains and hold ends only the holds count down.
    if (! attack && sampleCount < quietUntil)
    {
        for (auto& drone : drones)
            drone.holdLeft -= 1;
    }
    else
        scheduleDrones (context, attack);
    quietBefore (quietUntil);
}

int TunnelMode::quietCalls (int limit, const float* nextLevels) const
{
    const int quiet = GrainModeBase::quietCalls (limit, nextLevels);
    if (params.variation < 3)
        return quiet;
    // D acts on the first call that sees the level jump.
    float from = lastLevel;
    for (int n = 0; n < quiet; ++n)
    {
        if (levelJumps (from, nextLevels[n]))
            return n;
        from = nextLevels[n];
    }
    return quiet;
}

void TunnelMode::skipQuiet (int calls, const WetContext& context)
{
    GrainModeBase::skipQuiet (calls, context);
    Float4 phases { drones[0].lfoPhase, drones[1].lfoPhase, drones[2].lfoPhase, 0.0f };
    const Float4 steps { lfoSteps[0], lfoSteps[1], lfoSteps[2], 0.0f };
    for (int n = 0; n < calls; ++n)
        phases = lfoStepped (phases, steps);
    for (int i = 0; i < 3; ++i)
        drones[i].lfoPhase = phases[i];
    for (auto& drone : drones)
        drone.holdLeft -= calls;
    // The level D's next call compares with.
    lastLevel = context.inputLevel;
}

void TunnelMode::stepLfos()
{
    for (int i = 0; i < 3; ++i)
        drones[i].lfoPhase = lfoStepped (drones[i].lfoPhase, lfoSteps[i]);
}

void TunnelMode::noteNextEvent (const Drone& drone)
{
    // The hold has ended at the sample where holdLeft, counted down once a
    // sample, would be below 1.
    quietUntil = std::min (quietUntil, std::min (drone.nextTime, sampleCount + 1 + drone.holdLeft));
}

void TunnelMode::scheduleDrones (WetContext& context, bool attack)
{
    const int v = std::clamp (params.variation, 0, 3);
    const float sr = params.sampleRate;
    const float activity = grains::unit (params.activity);
    const int64_t now = context.history.playClock;
    const float speed = v == 1 ? 0.5f : 1.0f;
    quietUntil = INT64_MAX;

    for (int i = 0; i < 3; ++i)
    {
        Drone& drone = drones[i];
        // The draw only follows a level jump.
        if (attack && grains::draw (context) < 0.7f * activity + 0.3f)
            drone.holdLeft = 0;

        const bool due = sampleCount >= drone.nextTime;
        const bool holdOver = drone.started == 0 || drone.holdLeft < 1;
        if (! holdOver && ! due)
        {
            drone.holdLeft -= 1;
            noteNextEvent (drone);
            continue;
        }

        // The loop length only matters when a grain or a new slice is due, so
        // A's breathing sine is worked out then rather than every sample.
        const float l = baseLoopSamples * tunnelLengthRatios[i];
        const int m = v == 0 ? std::max (64, (int) ((std::sin (twoPi * drone.lfoPhase) * 0.8f * activity + 1.0f) * l)) : std::max (64, (int) l);
        // A hold can outlast the history (up to 12 s against 10.9 s at 48 kHz,
        // 5.5 s at 96 kHz): a slice about to leave it moves on as if its hold
        // had ended, instead of falling silent.
        if (holdOver || ! fitsHistory (context, drone.position, 2 * m, speed, -1.0f))
        {
            drone.holdLeft = holdSamples;
            float f = 1.0f;
            if (v == 3)
            {
                const uint32_t pick = xorshift32 (context.randomState) % 3u;
                f = pick == 0 ? 0.5f : (pick == 1 ? 1.0f : 2.0f);
            }
            const float u = grains::draw (context);
            drone.started = 1;
            drone.position = (double) now - readMargin - 2.0 * (double) m * (double) f - 3.0 * (double) u * (double) m;
            drone.nextTime = sampleCount;
        }

        // Due now, whether on its loop or as a new slice.
        drone.holdLeft -= 1;
        const float pan = ((float) i - 1.0f) * (params.spread ? params.width : 0.5f * params.width);
        drone.nextTime = sampleCount + m;
        noteNextEvent (drone);
        GrainVoice* voice = spawnGrain (context, drone.position, 2 * m, speed, 0.42f, pan, -1.0f);
        if (voice == nullptr)
            continue;

        voice->windowSkew = 0.5f;
        if (v == 1)
        {
            const float sweep = std::clamp (0.5f * std::sin (twoPi * drone.lfoPhase) * (0.7f * activity + 0.3f) + 0.5f, 0.0f, 1.0f);
            voice->filterMode = 1;
            voice->filterQ = 1.4f;
            voice->filterStartHz = voice->filterEndHz = 260.0f * std::pow (26.923077f, sweep);
        }
        else if (v == 2)
        {
            // A harmonic of the drone's own loop.
            voice->filterMode = 2;
            voice->filterQ = 16.0f * activity + 2.0f;
            voice->filterStartHz = voice->filterEndHz = std::clamp (sr / (float) m * (float) (i + 2), 90.0f, 7000.0f);
        }
        else
        {
            voice->filterMode = 1;
            voice->filterQ = 0.7f;
            voice->filterStartHz = voice->filterEndHz = toneHz;
        }
    }
}

} // namespace qv
