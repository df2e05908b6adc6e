#pragma once

#include "modes/WetMode.h"

namespace qv
{

// Placeholder for a wet mode that is not built yet: outputs silence.
class SilentMode : public WetMode
{
public:
    void reset() override {}
    void process (float, float, WetContext&, float& outL, float& outR) override
    {
        outL = 0.0f;
        outR = 0.0f;
    }
};

} // namespace qv
