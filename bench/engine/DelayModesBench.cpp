#include "EngineBenchRunner.h"

#include <string>

namespace
{
using namespace qvbench;

// The delay family in every form it takes: Delay and Slip have no variations,
// so their switches stand in for them.
struct DelayModeCase
{
    const char* name;
    int wetMode;
    int variation;
    bool classic;
    bool spread;
    bool reverse;
};

constexpr DelayModeCase delayModeCases[] = {
    { "Delay/Heads", 1, 0, false, false, false },
    { "Delay/ClassicGlide", 1, 0, true, false, false },
    { "Delay/PingPong", 1, 0, false, true, false },
    { "Slip/Forward", 2, 0, false, false, false },
    { "Slip/Reverse", 2, 0, false, false, true },
    { "Slip/Spread", 2, 0, false, true, false },
    { "Pattern/A", 12, 0, false, false, false },
    { "Pattern/B", 12, 1, false, false, false },
    { "Pattern/C", 12, 2, false, false, false },
    { "Pattern/D", 12, 3, false, false, false },
    { "Warp/A", 13, 0, false, false, false },
    { "Warp/B", 13, 1, false, false, false },
    { "Warp/C", 13, 2, false, false, false },
    { "Warp/D", 13, 3, false, false, false },
};

// Default knobs, or modify and activity at the top: the longest feedback, the
// most taps, the deepest wow and Slip's fastest read.
void delayModeAwake (benchmark::State& state, DelayModeCase c, bool atMaximum)
{
    EngineParams params;
    params.wetMode = c.wetMode;
    params.variation = c.variation;
    params.classic = c.classic;
    params.spread = c.spread;
    params.reverse = c.reverse;
    if (atMaximum)
        params.wetModify = params.activity = 1.0f;
    runAwake (state, params);
}

const bool registered = [] {
    for (const auto& c : delayModeCases)
        for (bool atMaximum : { false, true })
            benchmark::RegisterBenchmark ((std::string ("delayModeAwake/") + c.name + (atMaximum ? "/Maximum" : "/Default")).c_str(), delayModeAwake, c, atMaximum);
    return true;
}();
} // namespace
