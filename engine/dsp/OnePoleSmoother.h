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

    // True when a step would return current unchanged, so every further step
    // would too: callers may then use current as a constant gain. Exact, not
    // a tolerance: a glide ends on a fixed point of the rounded step.
    bool isSettled() const
    {
        return (current - target) * coefficient + target == current;
    }
};

} // namespace qv
