#pragma once

namespace qv
{

// Turns each change of a looper switch's on state into a one-block trigger.
struct LooperTriggers
{
    float previous[4] {};

    // After a reset the current values become the previous ones and nothing fires.
    void update (const float (&current)[4], bool reset, int (&triggers)[4])
    {
        for (int k = 0; k < 4; ++k)
        {
            triggers[k] = (! reset && (previous[k] > 0.5f) != (current[k] > 0.5f)) ? 1 : 0;
            previous[k] = current[k];
        }
    }
};

} // namespace qv
