#pragma once

#include "dsp/Interpolation.h"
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
    int64_t heldSoundReach() const override;

    // The closest any read comes to the write position, wow and flutter
    // included: the cubic read takes the slot two past the one it starts
    // from, and the slot at writeIndex is only written after the reads.
    static constexpr float minimumReadDelay = 4.0f;

    std::vector<float> lineLeft, lineRight; // sized in prepare from the rate, a power of two
    int64_t lineMask = 0;
    int64_t writeIndex = 0;
    float headDelayA = 1000.0f;
    float headDelayB = 1000.0f;
    float targetDelay = 1000.0f;    // 0: none set since reset
    float crossfadePosition = 1.0f; // 1: no crossfade running
    float crossfadeStep = 0.0f;
    bool headASounding = true;
    float glideDelay = 0.0f;
    float glideTarget = 0.0f;
    float glideCoefficient = 0.0f;
    float feedback = 0.3f;
    float slowPhase = 0.0f;
    float flutterPhase = 0.0f;
    float modulationDepth = 0.0f; // wow depth, samples
    float dampLeft = 0.0f, dampCoefficientLeft = 1.0f;
    float dampRight = 0.0f, dampCoefficientRight = 1.0f;
    float dcLastInputLeft = 0.0f, dcLastOutputLeft = 0.0f, dcCoefficientLeft = 0.9995f;
    float dcLastInputRight = 0.0f, dcLastOutputRight = 0.0f, dcCoefficientRight = 0.9995f;
    float sampleRate = 48000.0f;

private:
    void readTaps (float delaySamples, float& tapL, float& tapR) const;
    // The head that is fading out blended into the taps, while a crossfade runs.
    void blendFadingHead (float modulation, float& tapL, float& tapR);
};

} // namespace qv
