#pragma once

#include "modes/GrainModeBase.h"

namespace qv
{

// Wet mode 6: a cloud of grains drawn from the last few seconds. Keeps no
// event times: a phase accumulator sets the grain rate.
class HazeMode : public GrainModeBase
{
public:
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }
    int quietCalls (int limit, const float* nextLevels) const override;
    void skipQuiet (int calls, const WetContext& context) override;

    float densityPhase = 0.0f;

private:
    // Derived once per call from the params.
    float phaseStep = 0.0f;
    int grainLength = 32;
    float amplitude = 0.0f;
    float reachSamples = 0.0f;

    // One grain of the haze, at the density's pace.
    void startGrain (WetContext& context);
};

} // namespace qv
