#include "DelayModesTestSupport.h"
#include "modes/MultiTapMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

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

// Warp C shifts each tap by its own interval: octaves, fifths, a fourth. D
// blends every odd tap k with its octave-up copy by 0.5 + 0.5 sin (k), most
// on taps 1 and 7, and leaves the even taps plain. The shifter's output is a
// comb of lines 48000 × |1 - ratio| / 3360 Hz apart around the shifted pitch;
// at 2 kHz those lie within 0.7 % of each other.
TEST_F (MultiTapModeTest, WarpCAndDShiftTapsByTheirIntervals)
{
    struct Case
    {
        int variation;
        std::vector<std::pair<int, double>> semitonesByTap;
    };
    const Case cases[] = {
        { 2, { { 0, 12 }, { 1, 7 }, { 2, 19 }, { 3, -12 }, { 4, 24 }, { 5, 5 }, { 6, 12 }, { 7, -5 } } },
        { 3, { { 0, 0 }, { 1, 12 }, { 7, 12 } } },
    };
    for (const auto& c : cases)
    {
        restart (13);
        params.variation = c.variation;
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
        for (auto [k, semitones] : c.semitonesByTap)
        {
            const size_t from = (size_t) (impulseAt + engineLatency + (k + 1) * step + window);
            const double expected = 2000.0 * std::pow (2.0, semitones / 12.0);
            const double measured = dominantFrequency (mid, from, burst - window, 0.9 * expected, 1.1 * expected);
            EXPECT_NEAR (measured, expected, 0.01 * expected) << "variation " << c.variation << " tap " << k;
        }
    }
}

// Tap k sounds at 1 - 0.85 x (1 - 2 shape) below a shape of 0.5, and at
// 1 - 0.85 (1 - x) (2 shape - 1) above, x = k / max(n, 1) for n + 1 taps; it
// pans to ±(0.6 x + 0.4) of the width (half of it without spread), the even
// taps left; and the taps share 1 / sqrt(tap count) of the level.
TEST (MultiTapModeDirect, TapLevelsFollowShapeSpreadAndCount)
{
    struct Case
    {
        float shape;
        bool spread;
        float width, activity;
    };
    const Case cases[] = {
        { 0.0f, false, 0.75f, 1.0f },
        { 1.0f, true, 1.0f, 1.0f },
        { 0.25f, true, 0.5f, 3.0f / 7.0f }, // four taps
    };
    const int step = 1000, at = 100;
    for (const auto& c : cases)
    {
        ModeDriver driver (std::make_unique<MultiTapMode> (0));
        driver.params.delayLength = (float) step;
        driver.params.modify = 0.0f;
        driver.params.shape = c.shape;
        driver.params.spread = c.spread;
        driver.params.width = c.width;
        driver.params.activity = c.activity;
        const auto out = driver.run (impulse (at + 9 * step, at, 0.01f)); // small: the soft clip in the line stays linear

        const int n = (int) std::lround (7.0 * c.activity);
        const double w = c.spread ? c.width : 0.5 * c.width;
        for (int k = 0; k <= n; ++k)
        {
            const double x = (double) k / std::max (n, 1);
            const double gain = c.shape < 0.5f ? 1.0 - 0.85 * x * (1.0 - 2.0 * c.shape) : 1.0 - 0.85 * (1.0 - x) * (2.0 * c.shape - 1.0);
            const double pan = (k % 2 == 0 ? -1.0 : 1.0) * (0.6 * x + 0.4) * w;
            const double angle = (pan + 1.0) * pi / 4.0;
            const double level = 0.01 * gain / std::sqrt (n + 1.0);
            const long echo = at + (k + 1) * step;
            SCOPED_TRACE (testing::Message() << "shape " << c.shape << " spread " << c.spread << " tap " << k);
            EXPECT_NEAR (areaAround (out.left, echo, 2), std::sqrt (2.0) * std::cos (angle) * level, 2e-5);
            EXPECT_NEAR (areaAround (out.right, echo, 2), std::sqrt (2.0) * std::sin (angle) * level, 2e-5);
        }
    }
}

// The step is held between 64 and 29127.111 samples (eight steps fit the line).
TEST (MultiTapModeDirect, StepIsHeldWithinItsRange)
{
    for (auto [asked, held] : { std::pair { 10.0, 64.0 }, std::pair { 100.0, 100.0 }, std::pair { 40000.0, 29127.111 } })
    {
        ModeDriver driver (std::make_unique<MultiTapMode> (0));
        driver.params.delayLength = (float) asked;
        driver.params.activity = 0.0f; // one tap, one step late
        driver.params.modify = 0.0f;
        const int at = 100;
        const auto mid = driver.run (impulse (at + 30000, at)).mid();
        const long peak = peakIndex (mid, at + 16, (long) mid.size());
        EXPECT_NEAR (centroidAround (mid, peak, 3) - at, held, 0.01) << asked;
    }
}

// A new step glides there with a 120 ms time constant: an impulse sent as
// the step jumps from 4800 to 9600 samples comes back when t = 9600 - 4800
// exp (-t / 5760), at about 8500 samples instead of 9600.
TEST (MultiTapModeDirect, StepGlidesOverOneHundredAndTwentyMilliseconds)
{
    ModeDriver driver (std::make_unique<MultiTapMode> (0));
    driver.params.delayLength = 4800.0f;
    driver.params.activity = 0.0f;
    driver.params.modify = 0.0f;
    driver.run (std::vector<float> (9600, 0.0f));
    driver.params.delayLength = 9600.0f;
    const auto mid = driver.run (impulse (12000, 0)).mid();

    double t = 9600.0;
    for (int i = 0; i < 50; ++i)
        t = 9600.0 - 4800.0 * std::exp (-t / (0.12 * sampleRate));
    const long peak = peakIndex (mid, 6000, 12000);
    EXPECT_NEAR (centroidAround (mid, peak, 6), t, 3.0);
}

// Warp's treatments of a one-tap, centred line, measured on a tone: A a
// low-pass (Q 0.9) at 250 × 56^0.15 Hz while the input is silent to the level
// follower; B a band-pass at 260 Hz with Q 11 shape + 3 and a gain of 2.4 at
// its centre. Tap 0's level is 1 at shape 0 and 0.15 at shape 1.
TEST (MultiTapModeDirect, WarpFiltersSitWhereTheyAreTuned)
{
    struct Case
    {
        int variation;
        float shape;
        double hz;
    };
    const Case cases[] = { { 0, 0.0f, 2000.0 }, { 1, 0.0f, 260.0 }, { 1, 0.0f, 300.0 }, { 1, 1.0f, 300.0 } };
    for (const auto& c : cases)
    {
        ModeDriver driver (std::make_unique<MultiTapMode> (1));
        driver.params.variation = c.variation;
        driver.params.shape = c.shape;
        driver.params.width = 0.0f;
        driver.params.activity = 0.0f;
        driver.params.modify = 0.0f;
        driver.params.delayLength = 480.0f;
        const auto out = driver.run (sine (c.hz, 2 * 48000, 0.01f));
        for (const bool right : { false, true })
        {
            const auto& channel = right ? out.right : out.left;
            const double measured = std::sqrt (reverbtest::tonePower (channel.data() + 24000, 48000, c.hz, sampleRate) * 4.0);

            // The filters' response is the analogue one at the prewarped
            // frequency; Warp B tunes the right channel's 1 % higher.
            const double fc = (c.variation == 0 ? 250.0 * std::pow (56.0, 0.15) : 260.0) * (right && c.variation == 1 ? 1.01 : 1.0);
            const double q = c.variation == 0 ? 0.9 : 11.0 * c.shape + 3.0;
            const double r = std::tan (pi * c.hz / sampleRate) / std::tan (pi * fc / sampleRate);
            const double denominator = std::sqrt ((1.0 - r * r) * (1.0 - r * r) + (r / q) * (r / q));
            const double response = c.variation == 0 ? 1.0 / denominator : 2.4 * (r / q) / denominator;
            const double tapLevel = c.shape < 0.5f ? 1.0 : 0.15;
            EXPECT_NEAR (measured, 0.01 * tapLevel * response, 0.02 * 0.01 * tapLevel * response) << c.variation << " " << c.shape << " " << c.hz << (right ? " right" : " left");
        }
    }
}

// Warp B tunes the tap filters its own way; back in Warp A they are tuned to
// the level again, also where it has not moved, so after a reset A sounds
// exactly as an A that never left.
TEST (MultiTapModeDirect, WarpARetunesItsFiltersAfterWarpB)
{
    ModeDriver visited (std::make_unique<MultiTapMode> (1)), stayed (std::make_unique<MultiTapMode> (1));
    for (ModeDriver* driver : { &visited, &stayed })
    {
        driver->params.variation = 0;
        driver->params.activity = 1.0f;
        driver->params.delayLength = 3000.0f;
    }
    const auto noise = reverbtest::whiteNoise (9600, 0.5f);
    visited.run (noise);
    stayed.run (noise);
    visited.params.variation = 1;
    visited.run (noise);
    visited.params.variation = 0;
    visited.mode->reset();
    stayed.mode->reset();
    const auto back = visited.run (noise), never = stayed.run (noise);
    EXPECT_EQ (back.left, never.left);
    EXPECT_EQ (back.right, never.right);
}

// A new step moves the very next sample's reads, as it does where the
// pattern's tables are worked out again with it: one mode takes the new step
// alone, its twin with a change of shape and back.
TEST (MultiTapModeDirect, ANewStepMovesTheVeryNextSamplesReads)
{
    for (const int variant : { 0, 1 })
        for (const int variation : { 0, 2 })
        {
            SCOPED_TRACE (testing::Message() << "variant " << variant << " variation " << variation);
            ModeParams p;
            p.sampleRate = sampleRate;
            p.variation = variation;
            p.delayLength = 4800.0f;
            p.modify = 0.5f;
            p.activity = 0.5f;
            p.shape = 0.3f;
            auto context = std::make_unique<WetContext>();
            MultiTapMode alone (variant), twin (variant);
            const auto noise = reverbtest::whiteNoise (24000, 0.5f, 7);
            std::vector<float> outAlone, outTwin;
            const auto run = [&] (MultiTapMode& mode, std::vector<float>& out, size_t from, size_t to) {
                for (size_t i = from; i < to; ++i)
                {
                    float l, r;
                    mode.process (noise[i], -noise[i], *context, l, r);
                    out.push_back (l);
                    out.push_back (r);
                }
            };
            for (auto* mode : { &alone, &twin })
            {
                mode->prepare (sampleRate);
                mode->setParams (p, *context);
            }
            run (alone, outAlone, 0, 12000);
            run (twin, outTwin, 0, 12000);

            ModeParams moved = p, reshaped = p;
            moved.delayLength = reshaped.delayLength = 6000.0f;
            reshaped.shape = 0.6f;
            alone.setParams (moved, *context);
            twin.setParams (reshaped, *context);
            twin.setParams (moved, *context);
            run (alone, outAlone, 12000, noise.size());
            run (twin, outTwin, 12000, noise.size());
            ASSERT_GT (peakMagnitude (outAlone, 24000), 0.01f);
            EXPECT_EQ (std::memcmp (outAlone.data(), outTwin.data(), sizeof (float) * outAlone.size()), 0);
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

// A chunk gives the bits of one process call per sample in every pattern and
// every Warp treatment that takes chunks, through tap counts that change the
// shifter's lane layout, a moving step, freeze and the lines' first lap after
// a reset, the same as after a reset that followed silence. Warp A follows
// the input level sample by sample and takes none.
TEST (MultiTapChunks, GiveTheBitsOfOneCallPerSample)
{
    ModeParams base;
    base.delayLength = 3000.0f;
    base.modify = 0.6f;
    base.shape = 0.4f;
    base.activity = 0.0f; // one tap
    auto with = [&] (float activity, float delay, bool freeze) {
        ModeParams p = base;
        p.activity = activity;
        p.delayLength = delay;
        p.freeze = freeze;
        return p;
    };
    // The lines wrap at 262144 samples. Eight taps on a long step read far
    // behind the writing early in the first lap.
    const std::vector<ParamsFrom> schedule = { { 0, base },
                                               { 20000, with (1.0f, 24000.0f, false) },
                                               { 40000, with (0.3f, 5000.0f, false) },
                                               { 80000, with (0.6f, 5000.0f, true) },
                                               { 120000, with (0.85f, 1500.0f, false) },
                                               { 160000, with (1.0f, 1500.0f, false) },
                                               { 265000, with (0.5f, 8000.0f, false) } };
    for (int variant : { 0, 1 })
        for (int variation = 0; variation < 4; ++variation)
        {
            SCOPED_TRACE (testing::Message() << "variant " << variant << " variation " << variation);
            std::vector<ParamsFrom> played = schedule;
            for (auto& step : played)
                step.params.variation = variation;
            MultiTapMode probe (variant);
            probe.setParams (played.front().params, *std::make_unique<WetContext>());
            EXPECT_TRUE (probe.takesChunks());
            // Warp A follows the level, which a chunk takes beside it (below).
            const bool followsLevel = variant == 1 && variation == 0;
            if (! followsLevel)
                for (const bool quietReference : { false, true })
                    EXPECT_EQ (firstSampleWhereChunksDiffer ([variant] { return std::make_unique<MultiTapMode> (variant); }, played, 300000, quietReference), -1) << "quiet reference " << quietReference;
        }
}

// Given the levels the context would report, Warp A takes chunks too, with
// the bits of one process call per sample that finds each level there.
TEST (MultiTapChunks, WarpAGivenTheLevelsGivesTheBitsOfOneCallPerSample)
{
    reverbtest::ScopedFlushDenormals flush;
    auto context = std::make_unique<WetContext>();
    MultiTapMode bySample (1), byChunk (1);
    ModeParams params;
    params.variation = 0;
    params.activity = 0.6f;
    params.modify = 0.6f;
    params.delayLength = 2000.0f;
    const int n = 60000;
    const auto inL = reverbtest::whiteNoise (n, 0.5f, 5), inR = reverbtest::whiteNoise (n, 0.5f, 9);
    // The cutoff moves with the level and stays at its top for a while.
    std::vector<float> levels ((size_t) n);
    for (int i = 0; i < n; ++i)
        levels[(size_t) i] = 0.1f + 0.1f * (float) std::sin (2.0 * pi * i / 7000.0);
    bySample.prepare (sampleRate);
    byChunk.prepare (sampleRate);
    std::vector<float> expectL ((size_t) n), expectR ((size_t) n), gotL = inL, gotR = inR;
    constexpr int lengths[] = { 1, 5, 64, 256, 93, 1000, 2 };
    for (int done = 0, c = 0; done < n; ++c)
    {
        bySample.setParams (params, *context);
        byChunk.setParams (params, *context);
        const int length = std::min (lengths[c % 7], n - done);
        for (int i = done; i < done + length; ++i)
        {
            context->inputLevel = levels[(size_t) i];
            bySample.process (inL[(size_t) i], inR[(size_t) i], *context, expectL[(size_t) i], expectR[(size_t) i]);
        }
        byChunk.processChunkWithLevels (gotL.data() + done, gotR.data() + done, levels.data() + done, length);
        done += length;
    }
    EXPECT_EQ (std::memcmp (expectL.data(), gotL.data(), sizeof (float) * (size_t) n), 0);
    EXPECT_EQ (std::memcmp (expectR.data(), gotR.data(), sizeof (float) * (size_t) n), 0);
}
