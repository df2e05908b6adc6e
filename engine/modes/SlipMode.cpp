#include "modes/SlipMode.h"

#include "dsp/Pan.h"
#include "dsp/SinePolynomial.h"
#include "dsp/SoftClip.h"
#include "dsp/ValueMaps.h"

#include <algorithm>
#include <cmath>

namespace qv
{

namespace
{
constexpr float twoPi = 6.28318530717959f;

// The faster a read, the more decimated the history level it needs.
int historyLevelForSpeed (float speed)
{
    const float s = std::abs (speed);
    return s <= 1.02f ? 0 : (s <= 2.02f ? 1 : 2);
}
} // namespace

void SlipMode::reset()
{
    phase = 0.0f;
    feedbackLeft = feedbackRight = 0.0f;
    panPhase = 0.0f;
    readLevel = fadingLevel = -1;
    levelFade = 1.0f;
}

void SlipMode::setParams (const ModeParams& newParams, WetContext&)
{
    params = newParams;
    windowLength = 0.012f * newParams.sampleRate * std::pow (150.0f, std::clamp (newParams.time, 0.0f, 1.0f));
    speed = steppedPitchSpeed (newParams.modify);
    if (newParams.reverse)
        speed = -speed;
    feedbackAmount = 0.88f * newParams.activity;
    windowShape = newParams.shape;
    levelFadeStep = 1.0f / std::max (levelFadeSeconds * newParams.sampleRate, 1.0f);
}

void SlipMode::followLevel (float speedNow)
{
    const int wanted = historyLevelForSpeed (speedNow);
    if (readLevel < 0)
        readLevel = wanted;
    if (wanted != readLevel)
    {
        // Turning back mid-fade reverses the fade where it stands.
        levelFade = wanted == fadingLevel ? 1.0f - levelFade : 0.0f;
        fadingLevel = readLevel;
        readLevel = wanted;
    }
    if (fadingLevel >= 0)
    {
        levelFade += levelFadeStep;
        if (levelFade >= 1.0f)
        {
            levelFade = 1.0f;
            fadingLevel = -1;
        }
    }
}

void SlipMode::getHistoryFeedback (float& left, float& right)
{
    left = feedbackLeft;
    right = feedbackRight;
}

void SlipMode::process (float, float, WetContext& context, float& outL, float& outR)
{
    const float b = context.vibratoRatio * speed;

    // One signed step for every speed: below 1 the heads fall behind, above
    // 1 they catch up, and the read position stays continuous as the speed
    // crosses 1.
    // A step is far below 1 (the window is at least 12 ms long), so one
    // wrap either way keeps the phase in 0..1.
    phase += (1.0f - b) / windowLength;
    if (phase >= 1.0f)
        phase -= 1.0f;
    else if (phase < 0.0f)
        phase += 1.0f;
    if (phase >= 1.0f)
        phase = 0.0f; // a tiny negative phase plus 1 rounds to 1

    const auto& history = context.history;
    followLevel (b);
    const double now = (double) history.playClock;
    const float s = windowShape;

    // The second head is half a window on, where sin²(π (m + 0.5)) is
    // 1 - sin²(π m).
    const float window0 = sineSquaredWindow (phase);
    const float rawWindows[2] = { window0, 1.0f - window0 };

    float windows[2];
    double positions[2];
    for (int head = 0; head < 2; ++head)
    {
        float m = phase + 0.5f * (float) head;
        if (m >= 1.0f)
            m -= 1.0f;

        float w = rawWindows[head];
        if (s > 0.0f)
        {
            // Flatter and harder-edged as the shape rises, and a little quieter.
            const float t = std::clamp ((0.5f - std::abs (m - 0.5f)) * (38.0f * s + 2.0f), 0.0f, 1.0f);
            w = (w + (t - w) * s) * (1.0f - 0.25f * s);
        }
        windows[head] = w;
        positions[head] = now - (double) (windowLength * m + minimumDistance);
    }

    // All four reads before any sum, so none waits on another's result.
    const auto readHeads = [&] (int level, float& sumL, float& sumR) {
        const float l0 = history.read (0, level, positions[0]), r0 = history.read (1, level, positions[0]);
        const float l1 = history.read (0, level, positions[1]), r1 = history.read (1, level, positions[1]);
        sumL = windows[0] * l0 + windows[1] * l1;
        sumR = windows[0] * r0 + windows[1] * r1;
    };
    float sumL, sumR;
    readHeads (readLevel, sumL, sumR);
    if (fadingLevel >= 0)
    {
        float fadingL, fadingR;
        readHeads (fadingLevel, fadingL, fadingR);
        sumL = fadingL + levelFade * (sumL - fadingL);
        sumR = fadingR + levelFade * (sumR - fadingR);
    }

    if (params.spread)
    {
        panPhase += 0.5f / std::max (windowLength, 64.0f);
        if (panPhase >= 1.0f)
            panPhase -= 1.0f;
        float gainLeft, gainRight;
        equalPowerPan (std::sin (twoPi * panPhase) * params.width, gainLeft, gainRight);
        const float mono = 0.5f * (sumL + sumR);
        sumL = gainLeft * mono;
        sumR = gainRight * mono;
    }

    feedbackLeft = softClip (feedbackAmount * sumL);
    feedbackRight = softClip (feedbackAmount * sumR);
    outL = sumL;
    outR = sumR;
}

} // namespace qv
