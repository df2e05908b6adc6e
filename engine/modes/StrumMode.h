#pragma once

#include "modes/GrainModeBase.h"
#include "modes/GrainScheduling.h"

#include <cstdint>

namespace qv
{

// Wet mode 8: each onset starts a rhythmic chain of repeats of the most
// recent notes, each repeat 0.86 of the one before.
class StrumMode : public GrainModeBase
{
public:
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }

    int64_t nextRepeat = 0;
    int64_t nextEcho = 0;
    int cascadeIndex = 0;
    int repeatsDone = 1048576; // silent until the next onset
    int64_t lastOnset = -1;
    int firedCount = 0;

private:
    // B's second copy comes 3.1 % later than the repeats.
    static int64_t echoSamples (int step) { return (int64_t) (1.031f * (float) step); }

    bool starting = true; // set by reset, cleared by the next setParams
    grains::RoundedKnob roundedModify;

    // The repeat and the echo due on this sample, once an onset has set them going.
    void fireDue (WetContext& context, int step);
    void fireRepeat (WetContext& context, int64_t onset, float speed, float amplitude, int step);
};

} // namespace qv
