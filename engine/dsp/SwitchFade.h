#pragma once

#include <algorithm>

namespace qv
{

// A linear fade between a stage's bypass (0) and its output (1), so that the
// stage switches in and out without a step. It lands exactly on both ends:
// settled at 1, blend gives the stage's output bit for bit.
struct SwitchFade
{
    float position = 0.0f;
    float increment = 1.0f;
    bool on = false; // the end it heads for

    void setFadeTime (float seconds, float sampleRate) { increment = 1.0f / std::max (seconds * sampleRate, 1.0f); }

    // Goes to an end at once.
    void jump (bool wanted)
    {
        on = wanted;
        position = wanted ? 1.0f : 0.0f;
    }

    bool isOff() const { return ! on && position <= 0.0f; }
    bool isSettled() const { return position == (on ? 1.0f : 0.0f); }

    float step()
    {
        position = on ? std::min (position + increment, 1.0f) : std::max (position - increment, 0.0f);
        return position;
    }

    // The bypassed signal faded into the processed one: processed itself at 1.
    static float blend (float bypassed, float processed, float position) { return processed + (1.0f - position) * (bypassed - processed); }

    // One sample of a stereo stage: left and right (bypassed) become the
    // processed pair, blended and stepped while fading, else outright.
    void apply (bool fading, float& left, float& right, float processedLeft, float processedRight)
    {
        if (fading)
        {
            const float a = step();
            left = blend (left, processedLeft, a);
            right = blend (right, processedRight, a);
        }
        else
        {
            left = processedLeft;
            right = processedRight;
        }
    }
};

} // namespace qv
