/*
 * Tests ReverbMode on its own, outside the engine. The fixture prepares and resets one mode, feeds
 * a mono signal to both inputs, sets the params every 64 samples and keeps the mid of the stereo
 * output. The decay tests fill the reverb with a second of white noise, then filter the silent
 * tail and fit its decay time with measureDecaySeconds. The other tests check freeze, how
 * out-of-range variations are treated and that reset empties the tail.
 */
#include "ReverbTestSupport.h"
#include "WetContext.h"
#include "modes/ReverbMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace qv;
using namespace qv::reverbtest;

namespace
{
constexpr float sampleRate = 48000.0f;

class ReverbModeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mode = std::make_unique<ReverbMode>();
        context = std::make_unique<WetContext>();
        mode->prepare (sampleRate);
        mode->reset();
        // Shape 1 is the brightest tone, so damping hardly shortens the 1 kHz band.
        modeParams.shape = 1.0f;
        modeParams.sampleRate = sampleRate;
    }

    void apply() { mode->setParams (modeParams, *context); }

    // Runs a mono input through the mode, setting its params every 64 samples
    // as the engine does, and returns the mid of the output.
    std::vector<float> run (const std::vector<float>& input)
    {
        std::vector<float> out (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            // Because 0 % 64 is 0, the params are applied before the very first sample, so a
            // test's settings hold from the start.
            if (i % 64 == 0)
                apply();
            float l, r;
            mode->process (input[i], input[i], *context, l, r);
            out[i] = 0.5f * (l + r);
        }
        return out;
    }

    // For example, runSilence (0.2f) runs 9600 zero samples at 48 kHz.
    std::vector<float> runSilence (float seconds) { return run (std::vector<float> ((size_t) (seconds * sampleRate), 0.0f)); }

    // Declared before the mode, so denormal flushing starts before the mode exists and stays in
    // force until after it is destroyed.
    ScopedFlushDenormals flush;
    std::unique_ptr<ReverbMode> mode;
    std::unique_ptr<WetContext> context;
    ModeParams modeParams;
};

struct DecayCase
{
    int variation;
    float time;
    double expectedSeconds;
};

class ReverbModeDecay : public ReverbModeTest, public ::testing::WithParamInterface<DecayCase>
{
};
} // namespace

// The 1 kHz band decays in 0.4 * 40^time seconds, 1.6 times longer in Cloud.
TEST_P (ReverbModeDecay, OneKilohertzBandDecaysInTheTimeTheKnobSets)
{
    const auto c = GetParam();
    modeParams.variation = c.variation;
    modeParams.time = c.time;

    run (whiteNoise ((int) sampleRate, 0.3f));
    // The tail lasts 0.6 of the expected decay, about 36 of its 60 dB, clamped to 1 to 8 s. For
    // example, 16 s gives 9.6 s, clamped to 8 s, and 0.4 s gives 0.24 s, raised to 1 s.
    const float tailSeconds = (float) std::clamp (c.expectedSeconds * 0.6, 1.0, 8.0);
    const auto tail = runSilence (tailSeconds);

    // A 0.4 s decay falls 150 dB per second, which is 7.5 dB per 50 ms window but only 1.5 dB per
    // 10 ms window. Short decays need the finer window to get enough points on the fitted line.
    const float window = c.expectedSeconds < 1.0 ? 0.01f : 0.05f;
    const double measured = measureDecaySeconds (bandPass (tail, 1000.0f, sampleRate), sampleRate, window);
    EXPECT_NEAR (measured, c.expectedSeconds, 0.15 * c.expectedSeconds) << "variation " << c.variation << " time " << c.time;
}

// At time 0.5 the expected decay is 0.4 × √40 ≈ 2.53 s. Cloud multiplies every value by 1.6, for
// example 16 s becomes 25.6 s.
INSTANTIATE_TEST_SUITE_P (HallAndCloud,
                          ReverbModeDecay,
                          ::testing::Values (DecayCase { 1, 0.0f, 0.4 },
                                             DecayCase { 1, 0.5f, 0.4 * std::sqrt (40.0) },
                                             DecayCase { 1, 1.0f, 16.0 },
                                             DecayCase { 2, 0.0f, 0.64 },
                                             DecayCase { 2, 0.5f, 0.64 * std::sqrt (40.0) },
                                             DecayCase { 2, 1.0f, 25.6 }));

// Below 260 Hz the tail dies in 0.72 of the time (Hall); the one-pole split
// lets a little of the upper band's decay into the low band.
TEST_F (ReverbModeTest, LowBandDecaysAboutSeventyPercentAsLong)
{
    modeParams.variation = 1;
    modeParams.time = 0.5f;
    modeParams.modify = 1.0f;
    run (whiteNoise ((int) sampleRate, 0.3f));
    const auto tail = runSilence (3.0f);

    const double high = measureDecaySeconds (bandPass (tail, 1000.0f, sampleRate), sampleRate, 0.05f);
    const double low = measureDecaySeconds (lowPass (tail, 120.0f, sampleRate), sampleRate, 0.05f);
    ASSERT_GT (high, 0.0);
    // The measured low-to-high ratio must lie between 0.66 and 0.78.
    EXPECT_NEAR (low / high, 0.72, 0.06);
}

TEST_F (ReverbModeTest, FreezeHoldsTheTailFlatAndIgnoresNewInput)
{
    modeParams.variation = 1;
    modeParams.time = 0.5f;
    modeParams.shape = 0.5f;
    run (whiteNoise ((int) sampleRate, 0.3f));
    runSilence (0.2f);

    // A second mode, identical so far, gets loud input while frozen.
    auto twin = std::make_unique<ReverbMode>();
    // The twin is built with the same prepare and reset, so replaying the same deterministic noise
    // (seed 1) brings it to the same state the first mode reached before freezing.
    twin->prepare (sampleRate);
    twin->reset();

    modeParams.freeze = true;
    const auto frozen = runSilence (10.0f);

    std::vector<double> levels;
    for (int second = 0; second < 10; ++second)
        levels.push_back (20.0 * std::log10 (rms (frozen.data() + second * (int) sampleRate, (int) sampleRate)));
    for (double level : levels)
        EXPECT_NEAR (level, levels.front(), 1.0);
    EXPECT_GT (levels.front(), -40.0);

    // Replay the same history on the twin, then freeze it under loud noise.
    std::swap (mode, twin);
    modeParams.freeze = false;
    run (whiteNoise ((int) sampleRate, 0.3f));
    runSilence (0.2f);
    modeParams.freeze = true;
    const auto frozenUnderNoise = run (whiteNoise (10 * (int) sampleRate, 0.8f, 99));
    // Every 997th sample must match exactly, although the twin is fed 0.8 noise with a different
    // seed (99).
    for (size_t i = 0; i < frozen.size(); i += 997)
        ASSERT_EQ (frozenUnderNoise[i], frozen[i]) << "input leaked into the frozen tail at sample " << i;

    // Releasing the freeze lets the tail decay again.
    modeParams.freeze = false;
    const auto released = runSilence (3.0f);
    // The level in the third second after release must be at least 20 dB below the frozen level.
    const double end = 20.0 * std::log10 (rms (released.data() + 2 * (int) sampleRate, (int) sampleRate));
    EXPECT_LT (end, levels.front() - 20.0);
}

TEST_F (ReverbModeTest, VariationsOutsideTheRangeActAsTheNearestOne)
{
    const auto input = whiteNoise (8192, 0.3f);
    const std::pair<int, int> cases[] = { { -3, 0 }, { 9, 3 } };
    for (auto [outside, nearest] : cases)
    {
        modeParams.variation = nearest;
        // Prepare and reset come before each run, so the nearest-variation run and the
        // outside-variation run start from the same state and must agree sample for sample.
        mode->prepare (sampleRate);
        mode->reset();
        const auto expected = run (input);

        modeParams.variation = outside;
        mode->prepare (sampleRate);
        mode->reset();
        const auto actual = run (input);
        EXPECT_EQ (actual, expected) << "variation " << outside;
    }
}

TEST_F (ReverbModeTest, ResetSilencesTheTail)
{
    run (whiteNoise ((int) sampleRate, 0.3f));
    mode->reset();
    const auto after = runSilence (2.0f);
    // The RMS must be exactly zero, not merely small.
    EXPECT_EQ (rms (after.data(), (int) after.size()), 0.0);
}
