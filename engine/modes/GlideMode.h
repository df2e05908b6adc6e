#pragma once

#include "modes/GrainModeBase.h"

#include <cstdint>

namespace qv
{

// Start and end speed of the glide by variation: A half up to normal, B double
// down to half, C normal up to double, D both directions at once (the second
// voice swaps them).
inline constexpr float glideStartSpeeds[4] = { 0.5f, 2.0f, 1.0f, 0.5f };
inline constexpr float glideEndSpeeds[4] = { 1.0f, 0.5f, 2.0f, 2.0f };

// "Glide": two overlapping loops, half a step apart, whose reading speed
// slides between two speeds from grain to grain.
class GlideMode : public GrainModeBase
{
public:
    struct Voice
    {
        int64_t nextTime = 0;
        double position = 0.0;
        int repeatsLeft = 0;
        float progress = 0.0f;
        float direction = 1.0f;
    };

    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }

    Voice voices[2];

private:
    // The grains of the voices whose time has come.
    void startDueVoices (WetContext& context);
};

} // namespace qv
