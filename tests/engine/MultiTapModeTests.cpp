#include "DelayModesTestSupport.h"
#include "modes/MultiTapMode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;
using namespace qv::delaytest;

namespace
{
constexpr int impulseAt = 4800; // after the 60 ms fade from the start-up mode

class MultiTapModeTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        setUpTaps (12);
    }

    void setUpTaps (int wetMode)
    {
        params.wetMode = wetMode;
        params.sync = false;
        params.wetModify = 0.0f; // no feedback
        params.activity = 1.0f;  // eight taps
    }

    void restart (int wetMode)
    {
        freshEngine();
        setUpTaps (wetMode);
    }

    // The free delay length a time knob gives: 12 ms × 166.67^t.
    static double stepFor (float time) { return 576.0 * std::pow (166.66667, (double) time); }
};

const float multiples[4][8] = {
    { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f },
    { 0.75f, 1.5f, 2.0f, 2.75f, 3.5f, 4.0f, 4.75f, 5.5f },
    { 0.333f, 0.667f, 1.0f, 1.333f, 2.0f, 2.333f, 2.667f, 3.0f },
    { 1.0f, 1.8f, 2.45f, 2.95f, 3.35f, 3.65f, 3.88f, 4.0f },
};
} // namespace

// Each variation places the eight taps at its own multiples of the step,
// alternating left and right.
TEST_F (MultiTapModeTest, PatternTapsFallOnTheirRhythm)
{
    const float time = 0.3f;
    const double step = stepFor (time);
    for (int variation = 0; variation < 4; ++variation)
    {
        restart (12);
        params.wetTime = time;
        params.variation = variation;
        const auto out = renderStereo (*engine, params, impulse (impulseAt + (int) (8.5 * step), impulseAt));
        const auto mid = out.mid();
        for (int k = 0; k < 8; ++k)
        {
            const double expected = impulseAt + engineLatency + multiples[variation][k] * step;
            const double at = centroidAround (mid, peakIndex (mid, (long) expected - 20, (long) expected + 20), 4);
            EXPECT_NEAR (at, expected, 0.25) << "variation " << variation << " tap " << k;
            const double l = energyAround (out.left, std::lround (at), 4), r = energyAround (out.right, std::lround (at), 4);
            if (k % 2 == 0)
                EXPECT_GT (l, r) << "variation " << variation << " tap " << k;
            else
                EXPECT_LT (l, r) << "variation " << variation << " tap " << k;
        }
    }
}

// Activity sets the tap count, lround(7 × activity) + 1; nothing sounds
// where a missing tap would be.
TEST_F (MultiTapModeTest, ActivitySetsTheTapCount)
{
    const float time = 0.3f;
    const double step = stepFor (time);
    for (auto [activity, count] : { std::pair { 0.0f, 1 }, std::pair { 0.3f, 3 }, std::pair { 0.5f, 5 }, std::pair { 1.0f, 8 } })
    {
        restart (12);
        params.wetTime = time;
        params.activity = activity;
        const auto mid = renderStereo (*engine, params, impulse (impulseAt + (int) (8.5 * step), impulseAt)).mid();
        int heard = 0;
        for (int k = 0; k < 8; ++k)
            heard += energyAround (mid, impulseAt + engineLatency + std::lround ((k + 1) * step), 8) > 1e-4 ? 1 : 0;
        EXPECT_EQ (heard, count) << "activity " << activity;
    }
}

// With one tap the feedback re-enters at every step, 0.97 × modify^0.9 of the
// echo before.
TEST_F (MultiTapModeTest, FeedbackFromTheLastTap)
{
    const float time = 0.3f;
    const long step = std::lround (stepFor (time));
    for (float modify : { 0.5f, 1.0f })
    {
        restart (12);
        params.wetTime = time;
        params.activity = 0.0f;
        params.wetModify = modify;
        const auto mid = renderStereo (*engine, params, impulse (impulseAt + 4 * (int) step, impulseAt, 0.1f)).mid();
        const long first = impulseAt + engineLatency + step;
        const double a1 = areaAround (mid, first, 6), a2 = areaAround (mid, first + step, 6), a3 = areaAround (mid, first + 2 * step, 6);
        const double expected = 0.97 * std::pow (modify, 0.9);
        EXPECT_NEAR (a2 / a1, expected, 0.01) << modify;
        EXPECT_NEAR (a3 / a2, expected, 0.01) << modify;
    }
}

// Warp C shifts each tap by its own interval: octaves, fifths, a fourth. The
// shifter's output is a comb of lines 48000 × |1 - ratio| / 3360 Hz apart
// around the shifted pitch; at 2 kHz those lie within 0.7 % of each other.
TEST_F (MultiTapModeTest, WarpCShiftsEachTapByItsInterval)
{
    const double semitones[8] = { 12, 7, 19, -12, 24, 5, 12, -5 };
    restart (13);
    params.variation = 2;
    params.wetTime = 0.624f; // a step of about 14000 samples
    const double step = stepFor (params.wetTime);
    const int burst = 9600;
    auto input = sine (2000.0, burst);
    input.insert (input.begin(), impulseAt, 0.0f);
    input.resize ((size_t) (impulseAt + 8.5 * step + burst), 0.0f);
    const auto mid = renderStereo (*engine, params, input).mid();

    // While both heads read inside the burst: past the 70 ms window, before
    // the burst's end.
    const int window = (int) (0.07 * 48000.0);
    for (int k = 0; k < 8; ++k)
    {
        const size_t from = (size_t) (impulseAt + engineLatency + (k + 1) * step + window);
        const double expected = 2000.0 * std::pow (2.0, semitones[k] / 12.0);
        const double measured = dominantFrequency (mid, from, burst - window, 0.9 * expected, 1.1 * expected);
        EXPECT_NEAR (measured, expected, 0.01 * expected) << "tap " << k;
    }
}

namespace
{
struct BoundCase
{
    int variant;
    int variation;
};

// One mode of each case at the top of feedback: eight taps on a 50 ms step.
class MultiTapBounded : public ::testing::TestWithParam<BoundCase>
{
protected:
    MultiTapBounded()
        : driver (std::make_unique<MultiTapMode> (GetParam().variant))
    {
        driver.params.variation = GetParam().variation;
        driver.params.delayLength = 2400.0f;
        driver.params.modify = 1.0f;
        driver.params.activity = 1.0f;
    }

    ModeDriver driver;
};
} // namespace

// Modify 1 feeds 0.97 back; a full-scale square wave whose period divides the
// loop would add up in phase without the soft clip in the loop, and a held
// offset would linger without its DC blocker.
TEST_P (MultiTapBounded, TopFeedbackStaysBoundedAndSheds)
{
    EXPECT_LT (loudest (driver.run (square (20 * 48000, 480))), 6.0f);
    EXPECT_LT (std::abs (offsetLeftInTheLoop (driver)), 0.01);
}

INSTANTIATE_TEST_SUITE_P (PatternAndWarp,
                          MultiTapBounded,
                          ::testing::Values (BoundCase { 0, 0 }, BoundCase { 0, 2 }, BoundCase { 1, 0 }, BoundCase { 1, 1 }, BoundCase { 1, 2 }, BoundCase { 1, 3 }));

namespace
{
class MultiTapReset : public MultiTapBounded
{
};
} // namespace

// Reset forgets the lines, the filters, the DC blockers and the feedback of
// the last sample: silence after it stays exactly silent through every tap.
TEST_P (MultiTapReset, LeavesNothingToHear)
{
    driver.run (square (48000, 480));
    driver.mode->reset();
    EXPECT_EQ (loudest (driver.run (std::vector<float> (10 * 2400, 0.0f))), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (PatternAndWarp,
                          MultiTapReset,
                          ::testing::Values (BoundCase { 0, 0 }, BoundCase { 0, 1 }, BoundCase { 0, 2 }, BoundCase { 0, 3 }, BoundCase { 1, 0 }, BoundCase { 1, 1 }, BoundCase { 1, 2 }, BoundCase { 1, 3 }));
