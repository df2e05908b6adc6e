#pragma once

#include "modes/GrainModeBase.h"
#include "modes/GrainScheduling.h"

#include <cstdint>

namespace qv
{

// Speed of loop i = 0..3 by variation: A normal and double, B normal and half,
// C all double, D half, normal, double and quad.
inline constexpr float mosaicSpeeds[4][4] = {
    { 1.0f, 2.0f, 1.0f, 2.0f },
    { 1.0f, 0.5f, 1.0f, 0.5f },
    { 2.0f, 2.0f, 2.0f, 2.0f },
    { 0.5f, 1.0f, 2.0f, 4.0f },
};

// "Mosaic": up to four overlapping loops of what was just played, each
// replaying one stretch at its own speed a number of times before grabbing
// the newest audio again.
class MosaicMode : public GrainModeBase
{
public:
    struct Loop
    {
        int64_t nextTime = 0;
        double position = 0.0;
        int repeatsLeft = 0;
        float speed = 1.0f;
        float pan = 0.0f;
    };

    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }

    Loop loops[4];

private:
    grains::RoundedKnob roundedActivity;

    // Out of line, so that the samples starting nothing skip its set-up.
    void startDueLoops (WetContext& context, int count);
};

} // namespace qv
