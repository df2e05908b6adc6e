#include "GrainModeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qv;
using namespace qv::graintest;

namespace
{
constexpr int callSize = 64;
constexpr int shortStep = 4800;

struct StepChangeCase
{
    const char* name;
    int mode;
    float modify;
    int eventEvery; // samples between the mode's events at the short step
};

class StepChange : public GrainModeFixture, public ::testing::WithParamInterface<StepChangeCase>
{
protected:
    // Whether a grain started in the last call.
    bool grainStarted()
    {
        for (const auto& voice : SoundEngineTestAccess::context (*engine).grains.voices)
            if (voice.active && voice.age < callSize)
                return true;
        return false;
    }
};
} // namespace

// A steady tone (an onset at its start) plays with the step at two bars at
// 20 bpm, 24 s; one second in, the step drops to 100 ms. The mode's next
// grain comes within one new step, not after what was left of the old one.
TEST_P (StepChange, AShorterStepTakesEffectNow)
{
    const auto c = GetParam();
    params.wetMode = c.mode;
    params.variation = 0;
    params.activity = 1.0f;
    params.wetModify = c.modify;
    params.sync = true;
    params.bpm = 20.0;
    params.wetTime = 1.0f; // "2 bars"

    std::vector<float> tone;
    appendSine (tone, seconds (3.0), 300.0, 0.3f, 0.25);
    float l[callSize], r[callSize];
    int at = 0;
    auto play = [&] {
        std::copy (tone.begin() + at, tone.begin() + at + callSize, l);
        std::copy (l, l + callSize, r);
        engine->process (l, r, callSize, params);
        at += callSize;
    };
    while (at < seconds (1.0))
        play();

    params.sync = false;
    params.wetTime = timeForStep (shortStep);
    const int switchedAt = at;
    int firstGrain = -1;
    while (firstGrain < 0 && at + callSize <= (int) tone.size())
    {
        play();
        if (grainStarted())
            firstGrain = at - callSize;
    }
    ASSERT_GE (firstGrain, 0) << c.name;
    EXPECT_LE (firstGrain - switchedAt, c.eventEvery) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    Schedulers, StepChange,
    ::testing::Values (StepChangeCase { "Mosaic", 3, 0.0f, shortStep },
                       StepChangeCase { "Seq", 4, 1.0f, shortStep },
                       StepChangeCase { "Glide", 5, 0.0f, shortStep },
                       StepChangeCase { "Strum", 8, 1.0f, shortStep },
                       StepChangeCase { "Blocks", 9, 1.0f, shortStep / 2 },
                       // A burst at four in five grid points: within a few.
                       StepChangeCase { "Interrupt", 10, 1.0f, 4 * shortStep },
                       StepChangeCase { "Arp", 11, 1.0f, shortStep }));
