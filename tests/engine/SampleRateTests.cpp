#include "DelayModesTestSupport.h"
#include "GrainModeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace qv;

// Times and grain rates at 44.1 to 192 kHz, heard as at 48 kHz.
namespace
{
constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
constexpr int delay = 1, haze = 6, pattern = 12;

// An engine at the rate with the wet path exact and alone: full clock,
// picked samples (four samples late), no dry signal.
struct RateEngine
{
    explicit RateEngine (double rate)
        : sampleRate (rate)
    {
        engine.prepare (rate, 64);
        params.classic = true;
        params.mix = 1.0f;
        params.dryKill = true;
    }

    // The larger magnitude of the two channels, for a mono input.
    std::vector<float> run (const std::vector<float>& input)
    {
        const auto out = delaytest::renderStereo (engine, params, input);
        std::vector<float> louder (input.size());
        for (size_t i = 0; i < louder.size(); ++i)
            louder[i] = std::max (std::abs (out.left[i]), std::abs (out.right[i]));
        return louder;
    }

    int samples (double seconds) const { return (int) std::lround (seconds * sampleRate); }

    double sampleRate;
    qvsupport::ScopedFlushDenormals flush;
    SoundEngine engine;
    EngineParams params;
};

struct EchoCase
{
    const char* name;
    int wetMode;
    double bpm;
    int division;   // the syncDivisions row
    double seconds; // the note, or the mode's longest time where that is shorter
};

// The modes' longest times: 258048 and 29127.111 samples at 48 kHz.
constexpr double longestDelaySeconds = 5.376, longestStepSeconds = 0.6068148;

const EchoCase echoCases[] = {
    { "Delay120Bpm2Bars", delay, 120.0, 14, 4.0 },
    { "Delay80Bpm2BarsAtTheLongestDelay", delay, 80.0, 14, longestDelaySeconds },
    { "Pattern120BpmDottedEighth", pattern, 120.0, 7, 0.375 },
    { "Pattern120BpmQuarter", pattern, 120.0, 8, 0.5 },
    { "Pattern90BpmQuarterAtTheLongestStep", pattern, 90.0, 8, longestStepSeconds },
};

struct RateCase
{
    EchoCase echo;
    double rate;
};

std::vector<RateCase> rateCases()
{
    std::vector<RateCase> cases;
    for (const auto& echo : echoCases)
        for (double rate : rates)
            cases.push_back ({ echo, rate });
    return cases;
}

class SyncedEcho : public ::testing::TestWithParam<RateCase>
{
};
} // namespace

// One click: its first echo (Delay with one repeat, Pattern with one tap)
// lands on the synced note, or on the mode's longest time, at every rate.
TEST_P (SyncedEcho, LandsOnTheBeatAtEveryRate)
{
    const auto& [c, rate] = GetParam();
    RateEngine e (rate);
    e.params.wetMode = c.wetMode;
    e.params.sync = true;
    e.params.bpm = c.bpm;
    e.params.wetTime = (float) c.division / 14.0f;
    e.params.wetModify = 0.0f;
    e.params.activity = 0.0f;
    e.params.shape = 1.0f;

    // A faint offset keeps the engine from sleeping through the wait.
    const int clickAt = e.samples (0.1); // after the fade from the start-up mode
    std::vector<float> input ((size_t) (clickAt + e.samples (c.seconds + 0.2)), 2.0e-5f);
    input[(size_t) clickAt] = 0.5f;
    const auto out = e.run (input);

    size_t loudest = (size_t) clickAt + 16;
    for (size_t i = loudest; i < out.size(); ++i)
        if (out[i] > out[loudest])
            loudest = i;
    const double arrival = (double) ((long) loudest - clickAt - 4) / rate;
    EXPECT_NEAR (arrival, c.seconds, 0.001);
}

INSTANTIATE_TEST_SUITE_P (DelayAndPattern, SyncedEcho, ::testing::ValuesIn (rateCases()), [] (const auto& info) {
    return std::string (info.param.echo.name) + "At" + std::to_string ((int) info.param.rate);
});

namespace
{
class HazeAtRate : public ::testing::TestWithParam<double>
{
};
} // namespace

// Haze at its longest reach, 7 s back: the history holds less at high rates,
// yet the cloud keeps its five grains a second (each grain one run of its
// window on a constant input).
TEST_P (HazeAtRate, KeepsItsGrainRateAtTheLongestReach)
{
    RateEngine e (GetParam());
    e.params.wetMode = haze;
    e.params.sync = false;
    e.params.width = 0.0f;
    e.params.variation = 0;
    e.params.activity = 0.0f;
    e.params.wetTime = 0.0f;
    e.params.wetModify = 1.0f;

    const int warmUp = e.samples (7.5), counted = e.samples (20.0);
    const auto out = e.run (std::vector<float> ((size_t) (warmUp + counted), 0.5f));
    const auto runs = graintest::nonZeroRuns (out, warmUp);
    EXPECT_NEAR ((double) runs.size() / 20.0, 5.0, 0.05 * 5.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, HazeAtRate, ::testing::ValuesIn (rates), [] (const auto& info) { return std::to_string ((int) info.param); });

namespace
{
class FreezeAtRate : public ::testing::TestWithParam<double>
{
};
} // namespace

// Freeze in a mode without its own loops the last synced step of the wet
// output, here one bar of 2 s at 120 bpm, up to 2.73 s at every rate: a click
// in it comes round every 2 s.
TEST_P (FreezeAtRate, LoopsTheSyncedBarAtEveryRate)
{
    RateEngine e (GetParam());
    installMode (e.engine, 5, ScriptedMode::passThrough);
    e.params.wetMode = 5;
    e.params.sync = true;
    e.params.bpm = 120.0;
    e.params.wetTime = 13.0f / 14.0f;

    std::vector<float> input ((size_t) e.samples (1.0), 0.0f);
    input[(size_t) e.samples (0.3)] = 0.5f;
    e.run (input);
    e.params.freeze = true;
    const auto frozen = e.run (std::vector<float> ((size_t) e.samples (4.5), 0.0f));

    auto clickFrom = [&] (size_t from) {
        while (from < frozen.size() && frozen[from] < 0.25f)
            ++from;
        return from;
    };
    const size_t first = clickFrom ((size_t) e.samples (0.05));
    const size_t second = clickFrom (first + (size_t) e.samples (0.1));
    ASSERT_LT (second, frozen.size());
    EXPECT_NEAR ((double) (second - first) / GetParam(), 2.0, 0.001);
}

INSTANTIATE_TEST_SUITE_P (Rates, FreezeAtRate, ::testing::ValuesIn (rates), [] (const auto& info) { return std::to_string ((int) info.param); });

namespace
{
class VibratoAtRate : public ::testing::TestWithParam<double>
{
};
} // namespace

// At its slowest and deepest the delay vibrato's swing is held at its longest
// delay, 85 ms at every rate: a click comes out that much later.
TEST_P (VibratoAtRate, HoldsItsLongestDelayInSeconds)
{
    RateEngine e (GetParam());
    installMode (e.engine, delay, ScriptedMode::passThrough);
    e.params.wetMode = delay;
    e.params.pitchDepth = 1.0f;
    e.params.pitchRate = 0.0f; // 0.05 Hz: the swing reaches past the longest delay for seconds

    std::vector<float> input ((size_t) e.samples (1.0), 0.0f);
    const size_t click = (size_t) e.samples (0.5);
    input[click] = 0.5f;
    const auto out = e.run (input);
    const auto loudest = (size_t) (std::max_element (out.begin() + (long) click, out.end()) - out.begin());
    EXPECT_NEAR ((double) (loudest - click) / GetParam(), 4088.0 / 48000.0, 0.001);
}

INSTANTIATE_TEST_SUITE_P (Rates, VibratoAtRate, ::testing::ValuesIn (rates), [] (const auto& info) { return std::to_string ((int) info.param); });
