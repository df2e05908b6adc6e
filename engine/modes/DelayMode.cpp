#include "modes/DelayMode.h"

#include "dsp/RingSize.h"
#include "dsp/SoftClip.h"
#include "dsp/StereoDelayRead.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 6.28318530717959f;
constexpr float wowHz = 0.55f;
constexpr float flutterHz = 6.3f;
constexpr float flutterDepth = 0.12f; // relative to the wow
constexpr float crossfadeSeconds = 0.045f;
} // namespace

void DelayMode::prepare (float newSampleRate)
{
    sampleRate = newSampleRate;
    // The longest delay and 85 ms (4096 samples at 48 kHz) for the wow and
    // the cubic read's neighbours.
    const int lineSize = ringSizeAtRate (262144.0, sampleRate);
    lineMask = lineSize - 1;
    lineLeft.assign ((size_t) lineSize, 0.0f);
    lineRight.assign ((size_t) lineSize, 0.0f);
    glideCoefficient = std::exp (-1.0f / std::max (0.26f * sampleRate, 1.0f));
    reset();
}

void DelayMode::reset()
{
    // The lines are cleared lazily: until writeIndex has gone once round
    // them, readTaps takes the slots not written since as zero. Sweeping
    // megabytes would cost the audio thread a block's worth at a switch.
    writeIndex = 0;
    crossfadePosition = 1.0f;
    headASounding = true;
    headDelayA = headDelayB = targetDelay = 0.0f;
    dampLeft = dampRight = 0.0f;
    dcLastInputLeft = dcLastOutputLeft = dcLastInputRight = dcLastOutputRight = 0.0f;
}

void DelayMode::setParams (const ModeParams& newParams, WetContext&)
{
    const bool wasClassic = params.classic;
    params = newParams;

    const float d = playedEchoDelay (newParams.delayLength, sampleRate);
    if (targetDelay <= 0.0f)
        headDelayA = headDelayB = glideDelay = glideTarget = d;
    else if (newParams.classic != wasClassic)
    {
        // Each form takes over where the other one reads, so the switch is
        // heard neither as a jump nor as a swoop from a delay gone stale.
        float& soundingHead = headASounding ? headDelayA : headDelayB;
        if (newParams.classic)
            glideDelay = soundingHead;
        else
            soundingHead = glideDelay;
    }
    targetDelay = glideTarget = d;

    feedback = newParams.freeze ? 1.0f : std::pow (newParams.modify, 0.85f);
    modulationDepth = newParams.activity * newParams.activity * 0.0035f * sampleRate;

    float cutoffHz = newParams.freeze ? 20000.0f : 1400.0f * std::pow (14.285714f, std::clamp (newParams.shape, 0.0f, 1.0f));
    cutoffHz = std::max (std::min (cutoffHz, 0.49f * sampleRate), 5.0f);
    dampCoefficientLeft = dampCoefficientRight = 1.0f - std::exp (-twoPi * cutoffHz / sampleRate);
}

int64_t DelayMode::heldSoundReach() const
{
    // Every head a read may use: both crossfading heads, the next one and the glide.
    const float longest = std::max ({ headDelayA, headDelayB, targetDelay, glideDelay });
    return (int64_t) (longest + (1.0f + flutterDepth) * std::abs (modulationDepth)) + 4;
}

__attribute__ ((always_inline)) inline void DelayMode::readTaps (float delaySamples, float& tapL, float& tapR) const
{
    const float delay = std::max (delaySamples, minimumReadDelay);
    if (writeIndex > lineMask)
        readDelayCubicStereo (writeIndex, lineLeft.data(), lineRight.data(), lineMask, delay, tapL, tapR);
    else
        readDelayCubicStereoSinceClear (writeIndex, lineLeft.data(), lineRight.data(), lineMask, delay, tapL, tapR);
}

void DelayMode::blendFadingHead (float modulation, float& tapL, float& tapR)
{
    float oldL, oldR;
    readTaps ((headASounding ? headDelayB : headDelayA) + modulation, oldL, oldR);
    const float a = crossfadePosition * (pi * 0.5f);
    const float fadeOut = std::cos (a), fadeIn = std::sin (a);
    tapL = oldL * fadeOut + tapL * fadeIn;
    tapR = oldR * fadeOut + tapR * fadeIn;
    crossfadePosition += crossfadeStep;
}

void DelayMode::process (float inL, float inR, WetContext&, float& outL, float& outR)
{
    slowPhase += wowHz / sampleRate;
    if (slowPhase >= 1.0f)
        slowPhase -= 1.0f;
    flutterPhase += flutterHz / sampleRate;
    if (flutterPhase >= 1.0f)
        flutterPhase -= 1.0f;
    const float m = modulationDepth * (std::sin (twoPi * slowPhase) + flutterDepth * std::sin (twoPi * flutterPhase));

    float tapL, tapR;
    if (params.classic)
    {
        glideDelay = (glideDelay - glideTarget) * glideCoefficient + glideTarget;
        readTaps (glideDelay + m, tapL, tapR);
        // A head crossfade that was running when classic came on fades out
        // under the glide, which starts from the incoming head.
        if (crossfadePosition < 1.0f)
            blendFadingHead (m, tapL, tapR);
    }
    else
    {
        if (crossfadePosition >= 1.0f && std::abs ((headASounding ? headDelayA : headDelayB) - targetDelay) > 0.5f)
        {
            (headASounding ? headDelayB : headDelayA) = targetDelay;
            crossfadePosition = 0.0f;
            crossfadeStep = 1.0f / (crossfadeSeconds * sampleRate);
            headASounding = ! headASounding;
        }
        readTaps ((headASounding ? headDelayA : headDelayB) + m, tapL, tapR);
        if (crossfadePosition < 1.0f)
            blendFadingHead (m, tapL, tapR);
    }

    const float g = params.freeze ? 0.0f : 1.0f;
    dampLeft += (tapL - dampLeft) * dampCoefficientLeft;
    dampRight += (tapR - dampRight) * dampCoefficientRight;
    const float fbL = dampLeft * feedback;
    const float fbR = dampRight * feedback;

    float wL, wR;
    if (params.spread)
    {
        // Mono input into the left line; each repeat crosses to the other line.
        wL = 0.5f * (inL + inR) * g + fbR;
        wR = fbL;
        const float mid = 0.5f * (tapL + tapR);
        outL = mid + (tapL - mid) * params.width;
        outR = mid + (tapR - mid) * params.width;
    }
    else
    {
        wL = fbL + g * inL;
        wR = fbR + g * inR;
        outL = tapL;
        outR = tapR;
    }

    const float yL = wL - dcLastInputLeft + dcCoefficientLeft * dcLastOutputLeft;
    dcLastInputLeft = wL;
    dcLastOutputLeft = yL;
    const float yR = wR - dcLastInputRight + dcCoefficientRight * dcLastOutputRight;
    dcLastInputRight = wR;
    dcLastOutputRight = yR;

    const size_t slot = (size_t) (writeIndex & lineMask);
    lineLeft[slot] = softClip (yL);
    lineRight[slot] = softClip (yR);
    ++writeIndex;
}

} // namespace qv
