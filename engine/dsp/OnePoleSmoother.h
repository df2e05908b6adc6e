#pragma once

#include <algorithm>
#include <cmath>

namespace qv
{

// Exponential glide towards a target; the coefficient is set in prepare.
struct OnePoleSmoother
{
    float current = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;

    void setTimeConstant (float seconds, float sampleRate)
    {
        coefficient = std::exp (-1.0f / std::max (seconds * sampleRate, 1.0f));
    }

    void setCurrentAndTarget (float value)
    {
        current = target = value;
    }

    float step()
    {
        current = (current - target) * coefficient + target;
        return current;
    }
};

} // namespace qv
