#pragma once

#include "dsp/Interpolation.h"
#include "dsp/OnePoleSmoother.h"
#include "dsp/Svf.h"
#include "modes/WetMode.h"

#include <cstdint>
#include <vector>

namespace qv
{

// Wet modes 12 "Pattern" (variant 0) and 13 "Warp" (variant 1): one to eight
// taps on a gliding step, fed back from the last tap, alternating left and
// right. Pattern picks the rhythm by variation; Warp keeps the straight one
// and treats each tap: A a level-following low-pass, B a resonant band-pass,
// C a pitch shift, D every other tap blended with an octave-up copy.
class MultiTapMode : public WetMode
{
public:
    explicit MultiTapMode (int variantIndex)
        : variant (variantIndex)
    {
    }

    void prepare (float sampleRate) override;
    void reset() override;
    void setParams (const ModeParams& newParams, WetContext& context) override;
    void process (float inL, float inR, WetContext& context, float& outL, float& outR) override;

    static constexpr int maxTaps = 8;
    static constexpr int lineSize = delayRingSize; // the ring readDelayCubic reads
    static constexpr float minimumStep = 64.0f;
    static constexpr float maximumStep = 29127.111f; // eight steps stay inside the line

    struct DcBlocker
    {
        float lastInput = 0.0f;
        float lastOutput = 0.0f;
        float pole = 0.9995f;
    };

    const int variant;
    std::vector<float> lineLeft, lineRight;
    int64_t writeIndex = 0;
    float tapMultiples[maxTaps] {};
    float tapGains[maxTaps] {};
    float tapPans[maxTaps] {};
    float tapSemitones[maxTaps] {};
    float tapCutoffs[maxTaps] {}; // Hz; Warp B only
    int tapCount = 4;
    float feedback = 0.3f;
    float sampleRate = 48000.0f;
    Svf filtersLeft[maxTaps], filtersRight[maxTaps];
    float shifterPhases[maxTaps] {};
    DcBlocker dcLeft, dcRight;
    OnePoleSmoother step;
    float inputLevel = 0.0f;

private:
    void retuneLevelFilters();

    // Per-tap constants of the sample loop, worked out in setParams.
    float outputGainLeft[maxTaps] {}; // pan law × tap gain × 1/√tapCount
    float outputGainRight[maxTaps] {};
    float shifterRatios[maxTaps] {}; // 2^(semitones / 12)
    float shifterIncrements[maxTaps] {};
    float octaveBlend[maxTaps] {}; // Warp D's share of the shifted copy
    int treatment = -1;            // Warp's variation, -1 in Pattern
    float bandPassGain = 0.0f;     // Warp B: 2.4 × k of the tap filters
    float shifterWindow = 3360.0f; // samples
};

} // namespace qv
