#pragma once

#include "modes/GrainModeBase.h"

#include <cstdint>

namespace qv
{

// "Seq": slices of the last eight steps of playing, rearranged into a 16-step
// rhythm that is drawn afresh every one to eight cycles.
class SeqMode : public GrainModeBase
{
public:
    static constexpr int numSteps = 16;
    static constexpr int numSlices = 8;

    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }

    int64_t nextStep = 0;
    int stepIndex = 0;
    int cyclesSinceRefresh = 1048576;     // the first pattern start draws one
    int64_t slicePositions[numSlices] {}; // slice k (1..8) at index k - 1
    int stepSlices[numSteps] {};          // 0: a rest
    float stepSpeeds[numSteps] {};        // 0: a rest
    float stepCutoffs[numSteps] {};

private:
    // The step due now: a new pattern every so many cycles, the step and its layer.
    void playDueStep (WetContext& context);
    void refreshPattern (WetContext& context, int step);
    void playStep (WetContext& context, int step);
    void playLayer (WetContext& context, int step);
};

} // namespace qv
