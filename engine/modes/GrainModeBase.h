#pragma once

#include "modes/WetMode.h"

#include <cstdint>

namespace qv
{

// Base of the nine granular modes: they make no sound themselves, only start
// grains in the context's grain bank, which the wet path renders after them.
class GrainModeBase : public WetMode
{
public:
    void process (float inL, float inR, WetContext& context, float& outL, float& outR) override;
    bool readsHistory() const override { return true; }
    bool usesGrains() const override { return true; }

    virtual void scheduleGrains (WetContext& context) = 0;

    // Starts a grain in the first free voice, applying reverse, the history
    // level for the speed and the window skew. endSpeed <= 0 means no glide.
    // With every voice busy it releases the one nearest its end and returns
    // nullptr.
    GrainVoice* spawnGrain (WetContext& context, double position, int length, float speed, float amplitude, float pan, float endSpeed);

    // A random pan, full width with spread on, narrower without.
    float randomBipolar (WetContext& context);

    // How far behind the play clock a grain must start so that a read faster
    // than 1 cannot overtake the writing within its length.
    static double minReadDistance (double distance, int length, float speed);

    int64_t sampleCount = 0;
};

} // namespace qv
