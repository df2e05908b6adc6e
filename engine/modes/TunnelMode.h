#pragma once

#include "modes/GrainModeBase.h"

#include <cstdint>

namespace qv
{

// Each drone's loop length relative to the base length.
inline constexpr float tunnelLengthRatios[3] = { 1.0f, 1.5f, 0.75f };

// Wet mode 7: three drones, each repeating one slice of recent audio (two
// loop lengths long, every loop length) until its hold time sends it to
// fresh audio.
class TunnelMode : public GrainModeBase
{
public:
    struct Drone
    {
        int64_t nextTime = 0;
        double position = 0.0;
        int started = 0;
        int holdLeft = 0;
        float lfoPhase = 0.0f;
    };

    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void scheduleGrains (WetContext& context) override;
    bool tellsQuietCalls() const override { return true; }
    int quietCalls (int limit, const float* nextLevels) const override;
    void skipQuiet (int calls, const WetContext& context) override;

    Drone drones[3];
    float lastLevel = 0.0f;
    int64_t lastOnset = -1; // D moves its drones on each new onset

private:
    // Each call moves the drones' LFOs on by one sample.
    void stepLfos();
    // The drones' own work, on the samples before which none is due.
    void scheduleDrones (WetContext& context, bool attack);
    // Brings quietUntil forward to the drone's next grain or hold end.
    void noteNextEvent (const Drone& drone);

    // Before this sample no drone's grain falls due and no hold ends.
    int64_t quietUntil = 0;
    bool starting = true; // set by reset, cleared by the next setParams

    // Derived from the params whenever the knobs they come from change.
    struct DerivedFrom
    {
        float time, modify, shape, sampleRate;
    };
    DerivedFrom derivedFrom { -1.0f, -1.0f, -1.0f, 0.0f };
    float baseLoopSamples = 0.0f;
    int holdSamples = 1;
    float toneHz = 400.0f;
    // Each drone's LFO phase advance per sample.
    float lfoSteps[3] {};
};

} // namespace qv
