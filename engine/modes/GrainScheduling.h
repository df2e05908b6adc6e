#pragma once

#include "ModeParams.h"
#include "WetContext.h"
#include "dsp/Random.h"
#include "modes/GrainModeBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv
{

// Helpers the grain schedulers share.
namespace grains
{

// std::lround of a scaled knob the scheduler asks for on every sample,
// rounded again only when the value changes: the same result without the call.
class RoundedKnob
{
public:
    int operator() (float value)
    {
        if (! (value == input))
        {
            input = value;
            rounded = (int) std::lround (value);
        }
        return rounded;
    }

private:
    float input = NAN;
    int rounded = 0;
};

// A knob value clamped to 0..1; a NaN from bad automation counts as 0.
inline float unit (float value)
{
    return value >= 0.0f ? std::min (value, 1.0f) : 0.0f;
}

// The scheduling step: at least 256 samples. Bounded above so that sums of a
// few steps stay far inside int, whatever tempo arrives.
inline int stepSamples (const ModeParams& params)
{
    const float s = params.stepLength;
    if (! (s >= 256.0f))
        return 256;
    return (int) std::min (s, 16777216.0f);
}

// 2^19 - 4096: material older than this is no longer in the full-rate history.
inline constexpr int64_t fullRateReach = 520192;

// A grain's start at source, moved back where needed so that it can neither
// start closer than the read margin behind now nor overtake the writing.
inline double safeStart (const WetContext& context, double source, int length, float speed)
{
    const double now = (double) context.history.playClock;
    return now - GrainModeBase::minReadDistance (now - source, length, speed);
}

// One draw of the shared generator, in [0, 1).
inline float draw (WetContext& context)
{
    return nextUnitRandom (context.randomState);
}

// The play clock of the k-th newest onset (0 the newest), the oldest kept one
// for k beyond them, -1 when none has been seen.
inline int64_t recentOnset (const WetContext& context, int k)
{
    if (context.onsetCount <= 0)
        return -1;
    const int back = std::min (context.onsetCount - 1, std::max (k, 0));
    return context.onsetPositions[(context.onsetIndex - back - 1) & 15];
}

// Takes the context's latest onset into lastOnset when it is a new one.
inline bool takeNewOnset (const WetContext& context, int64_t& lastOnset)
{
    const int64_t onset = context.lastOnsetPosition;
    if (onset == lastOnset || onset < 0)
        return false;
    lastOnset = onset;
    return true;
}

// A mode that follows notes marks itself in reset; its first setParams then
// takes the context's latest onset as already seen, so that a note played
// before the mode became current does not sound as a new one.
inline void skipOnsetsBeforeStart (const WetContext& context, int64_t& lastOnset, bool& starting)
{
    if (! starting)
        return;
    lastOnset = context.lastOnsetPosition;
    starting = false;
}

// A shorter interval takes effect now: a pending event, set with the old
// interval, that would come later than now + the new one has what is left of
// its wait shortened in proportion, so that it comes within the new interval
// and a scheduler's voices keep their order.
inline void shrinkWait (int64_t& nextTime, int64_t now, int64_t oldInterval, int64_t newInterval)
{
    if (newInterval < oldInterval && nextTime - now > newInterval)
        nextTime = now + (nextTime - now) * newInterval / oldInterval;
}

// A spawn with the mode's reverse flipped for this grain only.
inline GrainVoice* spawnFlipped (GrainModeBase& mode, WetContext& context, double position, int length, float speed, float amplitude, float pan)
{
    mode.params.reverse = ! mode.params.reverse;
    GrainVoice* voice = mode.spawnGrain (context, position, length, speed, amplitude, pan, -1.0f);
    mode.params.reverse = ! mode.params.reverse;
    return voice;
}

} // namespace grains
} // namespace qv
