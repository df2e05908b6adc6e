#include "modes/GrainModeBase.h"

#include "dsp/Pan.h"
#include "dsp/Random.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
// Room kept below the ring's capacity for the cubic read's neighbours and the
// decimators' offsets on the lower levels.
constexpr double historyGuard = 64.0;

// How much further a grain's oldest read falls behind the ring's tail than its
// start does: the tail moves on one sample per sample while the read moves by
// its speed, anywhere within the vibrato's range.
double tailDrift (double slowest, int length)
{
    const double forward = std::max (0.0, slowest) / GrainModeBase::maxVibratoRatio;
    const double backward = std::max (0.0, -slowest) * GrainModeBase::maxVibratoRatio;
    return std::max (0.0, (1.0 + backward - forward) * (double) length);
}
} // namespace

void GrainModeBase::process (float, float, WetContext& context, float& outL, float& outR)
{
    scheduleGrains (context);
    outL = 0.0f;
    outR = 0.0f;
    ++sampleCount;
}

GrainModeBase::GrainPlan GrainModeBase::planGrain (const WetContext& context, double position, int length, float speed, float endSpeed) const
{
    const auto& history = context.history;
    GrainPlan plan { position, std::max (length, 32), speed, endSpeed > 0.0f ? endSpeed : speed };
    const double now = (double) history.playClock;

    if (params.reverse)
    {
        plan.position = std::min (now - readMargin, plan.position + (double) (std::abs (plan.endSpeed) + std::abs (plan.speed)) * 0.5 * (double) plan.length);
        plan.speed = -plan.speed;
        plan.endSpeed = -plan.endSpeed;
    }

    // A frozen history loops whatever is asked, so only live reads can
    // overtake the writing; only a running vibrato reads faster than the
    // grain's own speed.
    if (! history.frozen)
    {
        const double fastest = (double) std::max (plan.speed, plan.endSpeed) * (params.vibrato ? maxVibratoRatio : 1.0);
        const double overtake = std::max (0.0, (fastest - 1.0) * (double) plan.length);
        plan.position = std::min (plan.position, now - readMargin - overtake);
    }
    return plan;
}

bool GrainModeBase::historyHolds (const HistoryBuffer& history, const GrainPlan& plan)
{
    if (history.frozen)
        return true;
    // The oldest point read, relative to the ring's tail, is at the start or
    // at the end of the grain.
    const double drift = tailDrift ((double) std::min (plan.speed, plan.endSpeed), plan.length);
    const double age = (double) history.playClock - plan.position;
    return age + drift + historyGuard <= (double) HistoryBuffer::level0Size;
}

double GrainModeBase::longestReach (int length, float speed, bool backwards)
{
    const int n = std::max (length, 32);
    const double s = std::abs ((double) speed);
    const double room = (double) HistoryBuffer::level0Size - historyGuard;
    // A backward grain starts its span further on and reads back from there.
    return backwards ? room - tailDrift (-s, n) + s * (double) n : room - tailDrift (s, n);
}

bool GrainModeBase::fitsHistory (const WetContext& context, double position, int length, float speed, float endSpeed) const
{
    return historyHolds (context.history, planGrain (context, position, length, speed, endSpeed));
}

GrainVoice* GrainModeBase::spawnGrain (WetContext& context, double position, int length, float speed, float amplitude, float pan, float endSpeed)
{
    const GrainPlan plan = planGrain (context, position, length, speed, endSpeed);
    // Overwritten audio would play at the wrong age.
    if (! historyHolds (context.history, plan))
        return nullptr;

    GrainVoice* voice = context.grains.startVoice();
    if (voice == nullptr)
        return nullptr;

    const bool glide = endSpeed > 0.0f;
    voice->position = plan.position;
    voice->speed = plan.speed;
    voice->length = plan.length;
    voice->speedDelta = glide ? (plan.endSpeed - plan.speed) / (float) plan.length : 0.0f;

    const float r = std::max (params.readRateScale, 1.0f) * std::max (std::abs (plan.endSpeed), std::abs (plan.speed));
    voice->level = r <= 1.02f ? 0 : (r <= 2.02f ? 1 : 2);

    voice->amplitude = amplitude;
    equalPowerPan (pan, voice->gainLeft, voice->gainRight);
    voice->windowSkew = params.shape;
    return voice;
}

float GrainModeBase::randomBipolar (WetContext& context)
{
    const float u = nextUnitRandom (context.randomState);
    return (2.0f * u - 1.0f) * (params.spread ? params.width : 0.55f * params.width);
}

double GrainModeBase::minReadDistance (double distance, int length, float speed)
{
    return std::max (distance, readMargin + std::max (0.0, ((double) speed - 1.0) * (double) length));
}

} // namespace qv
