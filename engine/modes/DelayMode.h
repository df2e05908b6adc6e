#pragma once

#include "dsp/Interpolation.h"
#include "dsp/Lanes.h"
#include "dsp/LazySweep.h"
#include "modes/WetMode.h"

#include <cstdint>
#include <vector>

namespace qv
{

// Wet mode 1: a stereo delay with damped feedback, wow and flutter by
// activity and ping-pong with spread. A new delay crossfades between two read
// heads without a pitch change; with classic on the delay glides instead and
// bends the pitch.
class DelayMode : public WetMode
{
public:
    void prepare (float sampleRate) override;
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void process (float inL, float inR, WetContext& context, float& outL, float& outR) override;
    bool takesChunks() const override { return true; }
    void processChunk (float* left, float* right, int numSamples) override;
    int64_t heldSoundReach() const override;

    // The closest any read comes to the write position, wow and flutter
    // included: the cubic read takes the slot two past the one it starts
    // from, and the slot at writeIndex is only written after the reads.
    static constexpr float minimumReadDelay = 4.0f;

    // What a sample changes, apart from the line; processChunk keeps a copy
    // in locals over its loop. The filters run left in lane 0 and right in
    // lane 1; the other lanes carry nothing that is heard.
    struct State
    {
        int64_t writeIndex = 0;
        float headDelayA = 1000.0f;
        float headDelayB = 1000.0f;
        float crossfadePosition = 1.0f; // 1: no crossfade running
        bool headASounding = true;
        float glideDelay = 0.0f;
        float slowPhase = 0.0f;
        float flutterPhase = 0.0f;
        Float4 damp {};
        Float4 dcLastInput {}, dcLastOutput {};
    };

    // Both channels in one ring (writeInterleavedDelayRing), sized in prepare
    // from the rate.
    std::vector<float> line;
    int32_t lineMask = 0;
    LazySweep sweep;
    State state;
    float targetDelay = 1000.0f; // 0: none set since reset
    float glideTarget = 0.0f;
    float glideCoefficient = 0.0f;
    float feedback = 0.3f;
    float modulationDepth = 0.0f; // wow depth, samples
    Float4 dampCoefficients { 1.0f, 1.0f, 1.0f, 1.0f };
    float sampleRate = 48000.0f;
    // What a sample at sampleRate adds to the wow's and the flutter's phase
    // and to a head crossfade's position; set in prepare.
    float wowStep = 0.0f, flutterStep = 0.0f, crossfadeStep = 0.0f;

private:
    // The constants of a sample, copied into locals for a chunk so that the
    // line's stores cannot make the compiler reload them.
    struct Settings
    {
        float glideTarget, glideCoefficient, targetDelay, feedback, modulationDepth;
        float wowStep, flutterStep, crossfadeStep; // per sample
        float inputGain, width;
        bool classic, spread;
        Float4 dampCoefficients;
        int32_t lineMask;
        bool lineSwept; // every slot not written since the reset reads as zero
    };

    Settings settings() const;
    // Zeroes the line's next slots of the sweep for that many samples.
    void sweepForNext (int samples);
    static void advancePhases (const Settings& k, State& s);
    static float advanceModulation (const Settings& k, State& s);
    // The samples a chunk's loop takes its modulation for at once.
    static constexpr int maximumRun = 64;
    static void advanceModulationRun (const Settings& k, State& s, int n, float* modulation);
    static void step (const Settings& k, State& s, float* ring, float m, float inL, float inR, float& outL, float& outR);
    void processOne (float inL, float inR, float& outL, float& outR);
    void processOneWithAvx (float inL, float inR, float& outL, float& outR);
    void runChunk (float* left, float* right, int numSamples);
    void runChunkWithAvx (float* left, float* right, int numSamples);
};

} // namespace qv
