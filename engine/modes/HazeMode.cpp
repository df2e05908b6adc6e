#include "modes/HazeMode.h"

#include "dsp/PhaseRun.h"
#include "modes/GrainScheduling.h"

#include <algorithm>
#include <cmath>

namespace qv
{

void HazeMode::reset()
{
    densityPhase = 0.0f;
}

void HazeMode::setParams (const ModeParams& newParams, WetContext& context)
{
    GrainModeBase::setParams (newParams, context);
    const float sr = params.sampleRate;
    const int v = std::clamp (params.variation, 0, 3);

    float rate = 5.0f * std::pow (17.0f, grains::unit (params.activity));
    float seconds = 0.018f * std::pow (25.0f, grains::unit (params.time));
    if (v == 0)
        seconds *= 1.6f;
    else if (v == 1)
    {
        seconds *= 0.5f;
        rate *= 1.8f;
    }

    phaseStep = rate / sr;
    grainLength = (int) (sr * seconds);
    // The overlap count keeps the cloud's level steady.
    amplitude = 0.95f / std::sqrt (std::max (seconds * rate, 1.0f));
    reachSamples = sr * 0.15f * std::pow (46.666664f, grains::unit (params.modify));
}

void HazeMode::scheduleGrains (WetContext& context)
{
    densityPhase += phaseStep;
    if (densityPhase >= 1.0f)
    {
        densityPhase -= 1.0f;
        startGrain (context);
    }
}

int HazeMode::quietCalls (int limit, const float*) const
{
    // The calls before the phase next reaches 1 only step it; counted step
    // by step, as they will add.
    float phase = densityPhase;
    int quiet = 0;
    while (quiet < limit && ! (phase + phaseStep >= 1.0f))
    {
        phase += phaseStep;
        ++quiet;
    }
    return quiet;
}

void HazeMode::skipQuiet (int calls, const WetContext& context)
{
    GrainModeBase::skipQuiet (calls, context);
    // Quiet calls keep the phase below 1, so it never wraps here: their steps
    // in one go, bit for bit.
    densityPhase = advancePhase (densityPhase, phaseStep, calls);
}

void HazeMode::startGrain (WetContext& context)
{
    const int v = std::clamp (params.variation, 0, 3);
    float speed = 1.0f;
    if (v == 0)
        speed = std::exp2 ((2.0f * grains::draw (context) - 1.0f) * 0.09f / 12.0f);
    else if (v == 2)
        speed = grains::draw (context) < 0.5f ? 2.0f : 1.0f;
    else if (v == 3)
        speed = grains::draw (context) < 0.5f ? 0.5f : 1.0f;

    const int n = grainLength;
    const float u2 = grains::draw (context);
    const bool reversed = v == 1 && grains::draw (context) < 0.3f;
    // Where the history holds less than the reach (at high sample rates), the
    // cloud reaches back as far as it holds, so that no grain is lost.
    const double held = longestReach (n, speed, params.reverse != reversed) - readMargin - 1.0;
    const float reach = std::min (reachSamples, (float) held);
    // The square favours recent material.
    const double distance = minReadDistance ((double) (u2 * u2 * reach) + readMargin, n, speed);
    const float u4 = grains::draw (context);
    const float pan = (2.0f * u4 - 1.0f) * (params.spread ? params.width : 0.7f * params.width);

    const double position = (double) context.history.playClock - distance;
    if (reversed)
        grains::spawnFlipped (*this, context, position, n, speed, amplitude, pan);
    else
        spawnGrain (context, position, n, speed, amplitude, pan, -1.0f);
}

} // namespace qv
