#pragma once

#include "modes/GrainModeBase.h"

#include <cstdint>

namespace qv
{

// Fragment speeds of B and D, picked by the generator state.
inline constexpr float interruptSpeeds[4] = { 0.5f, 0.75f, 1.5f, 2.0f };

// Wet mode 10: bursts of fragments on the step grid that briefly replace the
// dry signal; the mix stage ducks the dry part by getDryDuck.
class InterruptMode : public GrainModeBase
{
public:
    void reset() override;

    // Also clears the duck: a call in which the mode processes no sample
    // (the engine's freeze holding, an empty chunk) ducks nothing, so a
    // burst cut short cannot hold the dry signal down. A shorter step
    // brings the next grid check forward.
    void setParams (const ModeParams& newParams, WetContext& context) override;

    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }
    float getDryDuck() const override { return duck; }

    int64_t nextCheck = 0;
    int64_t burstEnd = 0;
    float duck = 0.0f;

private:
    // A check on the step grid: perhaps a burst of fragments.
    void checkGrid (WetContext& context);
};

} // namespace qv
